#include "secondrun/KeptRunOnce.h"

#include <memory>
#include <optional>
#include <string>

#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "secondrun/ThisProgramsCommand.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

namespace {

// Both keys are read and written in the 32-bit view, as the second run's
// places and the settings record are.
constexpr RegistryView view = RegistryView::Bits32;
constexpr RegistryRoot hkcu = RegistryRoot::CurrentUser;

// Room for the longest command line Windows starts, 32767 characters.
constexpr std::uint32_t commandBufferBytes = 32768 * 2;

std::optional<std::u16string> ReadCommand(CKivoServerInstallApp& app, std::u16string_view keyPath,
                                          std::u16string_view valueName, ValueQuery& query) {
    std::unique_ptr<RegistryKey> key;
    query.error = app.platform.OpenKey(hkcu, keyPath, view, RegistryAccess::Read, key);
    if (query.error != winerror::Success) return std::nullopt;
    return QueryTextValue(*key, valueName, commandBufferBytes, &query);
}

// The RunOnce value is the launcher's by its name, whatever command it holds
// (a renamed copy's, say): a text there is a second run that the next logon
// starts.
bool RunOnceHoldsTheLaunchersValue(CKivoServerInstallApp& app) {
    ValueQuery query;
    return ReadCommand(app, runOnceKeyPath, secondRunValueName, query).has_value();
}

}  // namespace

bool KeepRunOnceCommand(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                        const SecondRunTarget& target) {
    if (target.place != SecondRunPlace::RunOnce) return true;
    std::unique_ptr<RegistryKey> key;
    WinError result = app.platform.OpenKey(hkcu, upgradeInfoKeyPath, view, RegistryAccess::Write, key);
    if (result == winerror::Success) {
        result = SetStringValue(*key, secondRunCommandValueName, SecondRunCommand(app, commandLine, target));
    }
    if (result != winerror::Success) {
        app.log.Printf(u"Keep RunOnce command failed(%d)\n", static_cast<int>(result));
        return false;
    }
    return true;
}

HeldRunOnce WriteRunOnceBackWhileHeld(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    // As SYSTEM the second run is the task, with /KIVOUPDATE the product's
    // processing: neither is deleted by a logon.
    if (PlaceOfSecondRun(app, commandLine) != SecondRunPlace::RunOnce) return HeldRunOnce::Untouched;
    // Without the mark this account's first run has not uninstalled.
    if (!UninstallWasReported(app)) return HeldRunOnce::Untouched;
    if (RunOnceHoldsTheLaunchersValue(app)) return HeldRunOnce::Untouched;
    ValueQuery query;
    const std::optional<std::u16string> kept =
        ReadCommand(app, upgradeInfoKeyPath, secondRunCommandValueName, query);
    if (!kept) {
        if (query.error == winerror::FileNotFound) return HeldRunOnce::Untouched;
        app.log.Printf(u"Read %s failed(%d)\n", secondRunCommandValueName, static_cast<int>(query.error));
        return HeldRunOnce::NotWrittenBack;
    }
    if (!IsThisProgramsCommand(app.platform, *kept, app.programFolder + app.programName)) {
        app.log.Printf(u"Ignore %s : not this program's command\n", secondRunCommandValueName);
        return HeldRunOnce::NotWrittenBack;
    }
    std::unique_ptr<RegistryKey> key;
    WinError written = app.platform.CreateKey(hkcu, runOnceKeyPath, view, key);
    if (written == winerror::Success) written = SetStringValue(*key, secondRunValueName, *kept);
    if (written != winerror::Success) {
        app.log.Printf(u"Write RunOnce back failed(%d)\n", static_cast<int>(written));
        return HeldRunOnce::NotWrittenBack;
    }
    app.log.Printf(u"Write RunOnce back : %s\n", *kept);
    return HeldRunOnce::WrittenBack;
}

}  // namespace kivo
