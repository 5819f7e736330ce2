#include "upgrade/SecondRun.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/RegistryValues.h"
#include "settings/InstallationSettings.h"

namespace kivo {

namespace {

struct SecondRunPlace {
    RegistryRoot root;
    std::u16string_view keyPath;
    std::u16string_view valueName;
};

// Windows runs the command at the user's next logon.
constexpr SecondRunPlace runOnce{RegistryRoot::CurrentUser,
                                 u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", u"qdalUpgrade"};
// The product's post-restart processing runs the command instead.
constexpr SecondRunPlace postRebootProc{RegistryRoot::LocalMachine, productSettingsKeyPath,
                                        u"PostRebootProc"};

}  // namespace

bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const SecondRunPlace& place = commandLine.postRebootProc ? postRebootProc : runOnce;
    std::unique_ptr<RegistryKey> key;
    // The 32-bit view is where the detection reads the product's key.
    if (app.platform.CreateKey(place.root, place.keyPath, RegistryView::Bits32, key) != winerror::Success) {
        return false;
    }
    // Each quoted argument brings its own leading blank.
    const std::u16string command = u"\"" + app.programFolder + app.programName + u"\" " + commandLine.quotedArguments;
    if (SetStringValue(*key, place.valueName, command) != winerror::Success) return false;
    app.log.Printf(u"Set RunOnce : %s\n", command);
    return true;
}

}  // namespace kivo
