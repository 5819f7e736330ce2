#include "app/RunFlow.h"

#include <array>
#include <memory>
#include <new>

#include "core/CommandLine.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "core/KivoServerInstallApp.h"
#include "core/RestartPending.h"
#include "detect/InstalledModule.h"
#include "detect/InstalledModuleReport.h"
#include "install/InstallRoad.h"
#include "secondrun/KeptRunOnce.h"
#include "secondrun/SecondRun.h"
#include "settings/CarriedSettings.h"
#include "upgrade/UninstallAndRestart.h"

namespace kivo {
namespace {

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
    platform.WriteToConsole(u"Initialization is failed.\n");
    platform.WriteToConsole(u"Abormal end.\n");  // the product's spelling, kept
    return nullptr;
}

// True when another run holds the single-instance mutex; this run has then
// told the user and must stop.
bool AnotherRunIsActive(CKivoServerInstallApp& app) {
    if (app.TakeInstanceMutex(instanceMutexName)) return false;
    app.Say(Message::AlreadyRunning, {app.programName});
    return true;
}

// Windows has not restarted since an uninstall: installing now could lose
// files to the deletions that the restart makes, and the earlier release may
// still be registered until then. The run changes nothing and says so, except
// that it writes back the RunOnce command that a logon before the restart
// consumed in starting it.
int StopUntilRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    app.log.Printf(u"Restart pending after an uninstall (HKLM\\%s): nothing changed\n", restartPendingKeyPath);
    const HeldRunOnce runOnce = WriteRunOnceBackWhileHeld(app, commandLine);
    app.Say(Message::RestartFirst, {app.programName});
    if (runOnce == HeldRunOnce::NotWrittenBack) app.Say(Message::SecondRunNotWrittenBack, {app.programName});
    return exitcode::restartRequired;
}

// The task's run starts only after an uninstall that reported success, so a
// release installed now survived it: uninstalling again from a system start,
// where nobody sees a message, could loop. The stored settings and the
// uninstall's record stay for the administrator; the task goes, and only once
// it is gone its staged copy, which the task would otherwise still start.
int StopTaskRunFindingRelease(CKivoServerInstallApp& app) {
    app.log.Printf(u"Installed release found by the task's run: not uninstalled again\n");
    if (RemoveOwnTask(app)) RetireOwnStagedRelease(app);
    return exitcode::stopped;
}

void WriteRunHeader(CKivoServerInstallApp& app, const std::vector<std::u16string>& arguments) {
    app.log.Printf(u"========\n");
    app.log.Printf(u"%s invoked at %s\n", app.programName, TimeText(app.platform.Now()));
    for (const std::u16string& argument : arguments) app.log.Printf(u"%s ", argument);
    app.log.Printf(u"\n");
}

}  // namespace

void AnnounceUpgradeRoad(CKivoServerInstallApp& app, const CInstalledModule& module) {
    app.Say(Message::Installed, {module.displayName});
    WriteInstalledModuleReport(app.log, module);
}

void AnnounceInstallRoad(CKivoServerInstallApp& app) {
    app.log.Printf(u"No installed module\n");
    app.Say(Message::NotInstalled);
}

int RunProgram(Platform& platform, const std::vector<std::u16string>& arguments) {
    const std::unique_ptr<CKivoServerInstallApp> app = CreateApp(platform);
    if (!app) return exitcode::stopped;

    const std::vector<std::u16string_view> overridable = OverridableProperties();
    const CCommandLine commandLine(arguments, overridable);
    // Decided before the single-instance check, whose message would
    // otherwise wait in a box that nobody sees.
    app->UseCommandLine(commandLine);
    // Windows Installer's answer to the same situation: deployment tools
    // retry on it, whereas 1 is a failure for them.
    if (AnotherRunIsActive(*app)) return exitcode::anotherInstallationRunning;

    app->log.Open(app->programBaseName);
    WriteRunHeader(*app, arguments);
    if (!app->log.WhyNotSystemLog().empty()) app->log.Printf(u"%s\n", app->log.WhyNotSystemLog());
    if (app->Unattended()) {
        // "No visible window station: run as under /Q", "Session 0: ...".
        std::u16string reason(app->UnattendedBecause());
        reason[0] = static_cast<char16_t>(reason[0] - u'a' + u'A');
        app->log.Printf(u"%s: run as under /Q\n", reason);
    }
    if (RestartIsPending(*app)) return StopUntilRestart(*app, commandLine);

    if (const std::unique_ptr<CInstalledModule> module = FindInstalledModule(*app)) {
        AnnounceUpgradeRoad(*app, *module);
        if (IsTaskRun(*app)) return StopTaskRunFindingRelease(*app);
        return UninstallAndRestart(*app, *module, commandLine);
    }
    AnnounceInstallRoad(*app);
    return InstallAndRestart(*app, commandLine);
}

}  // namespace kivo
