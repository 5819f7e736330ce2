#include "core/RestartPending.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/Footprint.h"

namespace kivo {

namespace {

constexpr auto root = RegistryRoot::LocalMachine;
constexpr auto view = RegistryView::Bits32;

}  // namespace

void MarkRestartPending(CKivoServerInstallApp& app) {
    const std::u16string_view path = restartPendingKeyPath;
    const std::u16string_view parent = path.substr(0, path.rfind(u'\\'));
    std::unique_ptr<RegistryKey> key;
    if (const WinError created = app.platform.CreateKey(root, parent, view, key); created != winerror::Success) {
        app.log.Printf(u"Mark restart pending failed(%d)\n", static_cast<int>(created));
        return;
    }
    key.reset();
    if (const WinError deleted = app.platform.DeleteKey(root, path, view);
        deleted != winerror::Success && deleted != winerror::FileNotFound) {
        app.log.Printf(u"Remove old restart pending mark failed(%d)\n", static_cast<int>(deleted));
        return;
    }
    if (const WinError created = app.platform.CreateVolatileKey(root, path, view, key); created != winerror::Success) {
        app.log.Printf(u"Mark restart pending failed(%d)\n", static_cast<int>(created));
    }
}

bool RestartIsPending(CKivoServerInstallApp& app) {
    std::unique_ptr<RegistryKey> key;
    const WinError opened = app.platform.OpenKey(root, restartPendingKeyPath, view, RegistryAccess::Read, key);
    if (opened != winerror::Success) {
        if (opened != winerror::FileNotFound) {
            // Stopping on a mark that may not be there could hold every later
            // run, restart or not.
            app.log.Printf(u"Check restart pending failed(%d)\n", static_cast<int>(opened));
        }
        return false;
    }
    key.reset();

    // Only a volatile key is the mark: a stable one (a backup or an image
    // restored, an import of an export) would outlive every restart.
    // Windows refuses a stable subkey under a volatile key:
    // ERROR_CHILD_MUST_BE_VOLATILE, "Cannot create a stable subkey under a
    // volatile parent key" ("System Error Codes (1000-1299)",
    // learn.microsoft.com/windows/win32/debug/system-error-codes--1000-1299-;
    // RegCreateKeyExW, learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regcreatekeyexw).
    const std::u16string probe =
        std::u16string(restartPendingKeyPath) + u"\\" + std::u16string(restartPendingProbeKeyName);
    std::unique_ptr<RegistryKey> probed;
    const WinError made = app.platform.CreateKey(root, probe, view, probed);
    probed.reset();
    if (made == winerror::ChildMustBeVolatile) return true;
    if (made != winerror::Success) {
        // Whether the mark is real cannot be told: it holds, as a mark does.
        app.log.Printf(u"Check restart pending key failed(%d)\n", static_cast<int>(made));
        return true;
    }
    // Stale: deleted with the probe and anything under it, never its parent.
    const WinError deleted = app.platform.DeleteKey(root, restartPendingKeyPath, view);
    if (deleted == winerror::Success || deleted == winerror::FileNotFound) {
        app.log.Printf(u"Stale restart pending key deleted (HKLM\\%s): not volatile\n", restartPendingKeyPath);
    } else {
        app.log.Printf(u"Stale restart pending key not deleted (HKLM\\%s): failed(%d)\n", restartPendingKeyPath,
                       static_cast<int>(deleted));
    }
    return false;
}

}  // namespace kivo
