#include "core/RestartPending.h"

#include <memory>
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
    if (opened == winerror::Success) return true;
    if (opened != winerror::FileNotFound) {
        // Stopping on a mark that may not be there could hold every later
        // run, restart or not.
        app.log.Printf(u"Check restart pending failed(%d)\n", static_cast<int>(opened));
    }
    return false;
}

}  // namespace kivo
