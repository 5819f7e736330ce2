#include <memory>
#include <string>
#include <string_view>

#include "app/CommandLine.h"
#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "platform/RegistryValues.h"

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
constexpr SecondRunPlace postRebootProc{RegistryRoot::LocalMachine, u"Software\\Halvorn\\KIVO\\kivo",
                                        u"PostRebootProc"};

}  // namespace

// Inputs: programFolder, programName, the command line's quotedArguments and
// postRebootProc. Writes the second-run command; true when it was stored.
bool CKivoServerInstallApp::SetRunOnce(const CCommandLine& commandLine) {
    const SecondRunPlace& place = commandLine.postRebootProc ? postRebootProc : runOnce;
    std::unique_ptr<RegistryKey> key;
    // The 32-bit view is where the detection reads the product's key.
    if (platform.CreateKey(place.root, place.keyPath, RegistryView::Bits32, key) != winerror::Success) {
        return false;
    }
    // Each quoted argument brings its own leading blank.
    const std::u16string command = u"\"" + programFolder + programName + u"\" " + commandLine.quotedArguments;
    if (SetStringValue(*key, place.valueName, command) != winerror::Success) return false;
    LogPrintf(u"Set RunOnce : %s\n", command);
    return true;
}

}  // namespace kivo
