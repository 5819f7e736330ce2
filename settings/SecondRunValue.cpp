/*
 * Deletes the second-run value from the current user's RunOnce key in the 32-bit view; success is
 * logged, and any failure but FileNotFound is logged and said with its code and the release label.
 */
#include "settings/SecondRunValue.h"

#include <memory>
#include <string>

namespace kivo {

void RemoveLeftoverRunOnce(CKivoServerInstallApp& app) {
    std::unique_ptr<RegistryKey> key;
    WinError result =
        app.platform.OpenKey(RegistryRoot::CurrentUser, runOnceKeyPath, RegistryView::Bits32, RegistryAccess::Write, key);
    // An open that fails keeps its own code in result, and the checks below judge it as they would
    // a delete's.
    if (result == winerror::Success) result = key->DeleteValue(secondRunValueName);
    if (result == winerror::FileNotFound) return;  // nothing left over
    if (result == winerror::Success) {
        app.log.Printf(u"Remove RunOnce\n");
        return;
    }
    app.log.Printf(u"Remove RunOnce failed(%d)\n", static_cast<int>(result));
    app.Say(Message::LeftoverSecondRun, {static_cast<int>(result), std::u16string(releaseLabel)});
}

}  // namespace kivo
