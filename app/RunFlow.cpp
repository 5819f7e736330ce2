#include "app/RunFlow.h"

#include <array>
#include <memory>
#include <new>

#include "app/CommandLine.h"
#include "app/InstalledModuleReport.h"
#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "detect/InstalledModule.h"
#include "install/KivoInstaller.h"
#include "upgrade/KivoUpgradeInfo.h"

namespace kivo {
namespace {

constexpr std::u16string_view instanceMutexName = u"upgrade_KIVO_server";

// The runtime's fixed time text, "Thu Dec 17 09:05:07 2026\n".
std::u16string TimeText(const LocalTime& time) {
    static constexpr std::array<std::u16string_view, 7> weekdays{u"Sun", u"Mon", u"Tue", u"Wed",
                                                                 u"Thu", u"Fri", u"Sat"};
    static constexpr std::array<std::u16string_view, 12> months{
        u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    auto twoDigits = [](int value) {
        std::u16string text = DecimalText(value);
        return text.size() < 2 ? u"0" + text : text;
    };
    std::u16string text;
    text += weekdays[static_cast<std::size_t>(time.dayOfWeek % 7)];
    text += u' ';
    text += months[static_cast<std::size_t>((time.month + 11) % 12)];
    text += u' ' + twoDigits(time.day) + u' ' + twoDigits(time.hour) + u':' + twoDigits(time.minute) +
            u':' + twoDigits(time.second) + u' ' + DecimalText(time.year) + u'\n';
    return text;
}

std::unique_ptr<CKivoServerInstallApp> CreateApp(Platform& platform) {
    try {
        return std::make_unique<CKivoServerInstallApp>(platform);
    } catch (const StartupFailure&) {
    } catch (const std::bad_alloc&) {
    }
    platform.WriteConsole(u"Initialization is failed.\n");
    platform.WriteConsole(u"Abormal end.\n");
    return nullptr;
}

// Inputs: the command line. Output: true when another run holds the
// single-instance mutex (this run has then told the user and must stop).
bool AnotherRunIsActive(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    WinError lastError = winerror::Success;
    app.instanceMutex = app.platform.CreateOwnedMutex(instanceMutexName, lastError);
    if (lastError != winerror::AlreadyExists) return false;
    app.ReleaseInstanceMutex();
    app.WriteMessage(200, {app.programName});
    if (!commandLine.quiet) app.ShowMessage(BoxStyle::InformationOk, 200, {app.programName});
    return true;
}

void WriteRunHeader(CKivoServerInstallApp& app, const std::vector<std::u16string>& arguments) {
    LogPrintf(u"========\n");
    LogPrintf(u"%s invoked at %s\n", app.programName, TimeText(app.platform.Now()));
    for (const std::u16string& argument : arguments) LogPrintf(u"%s ", argument);
    LogPrintf(u"\n");
}

// Install road. Returns the exit code.
int RunInstallRoad(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    LogPrintf(u"No installed module\n");
    app.WriteMessage(202);

    const CKivoInstallerCollection installers;
    CKivoUpgradeInfo upgradeInfo(nullptr);
    const InstallerChoice choice = app.SelectInstaller(installers, upgradeInfo, commandLine);
    if (choice.cancelled) return 1;
    if (choice.package != nullptr && choice.package->Exists(app))
        return app.InstallPackage(*choice.package, upgradeInfo, commandLine);

    LogPrintf(u"No installer in %s\n", app.platform.CurrentDirectory().value_or(std::u16string{}));
    const std::vector<MessageInsert> inserts{std::u16string(releaseLabel), app.programName};
    app.WriteMessage(201, inserts);
    if (!commandLine.quiet) app.ShowMessage(BoxStyle::ErrorOk, 201, inserts);
    return 1;
}

}  // namespace

int RunProgram(Platform& platform, const std::vector<std::u16string>& arguments) {
    const std::unique_ptr<CKivoServerInstallApp> app = CreateApp(platform);
    if (!app) return 1;

    const CCommandLine commandLine(arguments);
    if (AnotherRunIsActive(*app, commandLine)) return 1;

    InitRunLog(platform, &app->programName);
    WriteRunHeader(*app, arguments);

    if (const std::unique_ptr<CInstalledModule> module = FindInstalledModule(platform)) {
        app->WriteMessage(203, {module->displayName});
        WriteInstalledModuleReport(*module);
        return app->UninstallAndRestart(*module, commandLine);
    }
    return RunInstallRoad(*app, commandLine);
}

}  // namespace kivo
