/*
 * Writes, checks, rewrites and removes the command that starts the second run. The command lives
 * in one of two registry places: the user's RunOnce key, or the PostRebootProc value of the
 * product's machine-wide settings key when the command line sets postRebootProc. Every function
 * picks the place again from the command line it is given. A check or removal therefore finds what
 * a set wrote only when given the same command line. RemoveAnyRunOnce clears both places
 * regardless, and all access goes through the 32-bit view.
 */
#include "upgrade/SecondRun.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/RegistryValues.h"
#include "settings/InstallationSettings.h"
#include "settings/SecondRunValue.h"

namespace kivo {

namespace {

struct SecondRunPlace {
    RegistryRoot root;
    std::u16string_view keyPath;
    std::u16string_view valueName;
    std::u16string_view logName;
};

// Windows runs the command at the user's next logon.
constexpr SecondRunPlace runOnce{RegistryRoot::CurrentUser, runOnceKeyPath, secondRunValueName, u"RunOnce"};
// The product's post-restart processing runs the command instead.
constexpr SecondRunPlace postRebootProc{RegistryRoot::LocalMachine, productSettingsKeyPath, postRebootProcValueName,
                                        u"PostRebootProc"};

const SecondRunPlace& PlaceFor(const CCommandLine& commandLine) {
    return commandLine.postRebootProc ? postRebootProc : runOnce;
}

// Removes the value; `onlyIfPresent` keeps an absent value from being logged.
void Remove(CKivoServerInstallApp& app, const SecondRunPlace& place, bool onlyIfPresent) {
    std::unique_ptr<RegistryKey> key;
    // The 32-bit view is where the detection reads the product's key.
    WinError result =
        app.platform.OpenKey(place.root, place.keyPath, RegistryView::Bits32, RegistryAccess::Write, key);
    // When the key cannot be opened, the delete is skipped and the open's error becomes the
    // result.
    if (result == winerror::Success) result = key->DeleteValue(place.valueName);
    // FileNotFound counts as absent whether it came from the key or from the value.
    if (onlyIfPresent && result == winerror::FileNotFound) return;
    if (result == winerror::Success) {
        app.log.Printf(u"Remove %s\n", place.logName);
    } else {
        app.log.Printf(u"Remove %s failed(%d)\n", place.logName, static_cast<int>(result));
    }
}

// Folder and program name are quoted together, so a path with blanks stays one argument. The
// command is rebuilt the same way for writing and for checking.
std::u16string SecondRunCommand(const CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    // Each quoted argument brings its own leading blank.
    return u"\"" + app.programFolder + app.programName + u"\" " + commandLine.quotedArguments;
}

WinError Write(CKivoServerInstallApp& app, const SecondRunPlace& place, std::u16string_view command) {
    std::unique_ptr<RegistryKey> key;
    // CreateKey opens the key or creates it when missing, so Write needs no earlier key.
    WinError result = app.platform.CreateKey(place.root, place.keyPath, RegistryView::Bits32, key);
    if (result == winerror::Success) result = SetStringValue(*key, place.valueName, command);
    return result;
}

}  // namespace

bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const SecondRunPlace& place = PlaceFor(commandLine);
    const std::u16string command = SecondRunCommand(app, commandLine);
    // Only RunOnce has the length limit; a PostRebootProc command of any length is written. The
    // check comes before any write, so an overlong command leaves the key untouched.
    if (!commandLine.postRebootProc && command.size() > longestRunOnceCommand) {
        app.log.Printf(u"Set RunOnce failed : the command is %d characters long\n", static_cast<int>(command.size()));
        return false;
    }
    const WinError result = Write(app, place, command);
    if (result != winerror::Success) {
        app.log.Printf(u"Set %s failed(%d)\n", place.logName, static_cast<int>(result));
        return false;
    }
    app.log.Printf(u"Set RunOnce : %s\n", command);
    return true;
}

bool SecondRunIsRegistered(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const SecondRunPlace& place = PlaceFor(commandLine);
    std::unique_ptr<RegistryKey> key;
    if (app.platform.OpenKey(place.root, place.keyPath, RegistryView::Bits32, RegistryAccess::Read, key) !=
        winerror::Success) {
        return false;
    }
    // The stored value must be a string whose bytes match the command rebuilt now from
    // programFolder, programName and quotedArguments. Any difference reads as not registered.
    return HoldsValue(*key, place.valueName, RegistryType::String,
                      StringValueBytes(SecondRunCommand(app, commandLine)));
}

WinError WriteSecondRunAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    // Writes without the RunOnce length check and without a log line; the caller gets the
    // registry's result.
    return Write(app, PlaceFor(commandLine), SecondRunCommand(app, commandLine));
}

std::u16string_view SecondRunPlaceName(const CCommandLine& commandLine) {
    return PlaceFor(commandLine).logName;
}

void RemoveRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    Remove(app, PlaceFor(commandLine), false);
}

void RemoveAnyRunOnce(CKivoServerInstallApp& app) {
    // Each place is tried in turn, and a place that holds no value logs nothing.
    for (const SecondRunPlace* place : {&runOnce, &postRebootProc}) Remove(app, *place, true);
}

}  // namespace kivo
