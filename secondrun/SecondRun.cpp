#include "secondrun/SecondRun.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "secondrun/ThisProgramsCommand.h"

namespace kivo {

namespace {

struct SecondRunPlace {
    RegistryRoot root;
    std::u16string_view keyPath;
    std::u16string_view valueName;
    std::u16string_view logName;
    // How an administrator deletes the value by hand, in the same account.
    std::u16string_view rootName;
    std::u16string_view viewSwitch;
};

// Both places are read and written in the 32-bit view: the one in which the
// detection reads the product's key, and the one the shipping program sees.
constexpr RegistryView placeView = RegistryView::Bits32;

// Windows runs the command at the user's next logon.
constexpr SecondRunPlace runOnce{RegistryRoot::CurrentUser, runOnceKeyPath, secondRunValueName, u"RunOnce", u"HKCU",
                                 u""};
// The product's post-restart processing runs the command instead.
constexpr SecondRunPlace postRebootProc{RegistryRoot::LocalMachine, productSettingsKeyPath, postRebootProcValueName,
                                        u"PostRebootProc", u"HKLM", u" /reg:32"};
constexpr std::array<const SecondRunPlace*, 2> everyPlace{&runOnce, &postRebootProc};

// A command longer than this is not one that this program wrote: the
// longest command line Windows starts is 32767 characters.
constexpr std::uint32_t commandBufferBytes = 32768 * 2;

const SecondRunPlace& PlaceFor(const CCommandLine& commandLine) {
    return commandLine.postRebootProc ? postRebootProc : runOnce;
}

std::u16string SecondRunCommand(const CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    // Each quoted argument brings its own leading blank.
    return u"\"" + app.programFolder + app.programName + u"\" " + commandLine.quotedArguments;
}

WinError Write(CKivoServerInstallApp& app, const SecondRunPlace& place, std::u16string_view command) {
    std::unique_ptr<RegistryKey> key;
    WinError result = app.platform.CreateKey(place.root, place.keyPath, placeView, key);
    if (result == winerror::Success) result = SetStringValue(*key, place.valueName, command);
    return result;
}

enum class Removal { NotThere, NotThisProgram, Removed, Failed };

struct RemovalOutcome {
    Removal removal;
    WinError error = winerror::Success;
};

// Removes the place's value only when it holds this program's command. The
// value is read first, so that a key that cannot be opened for writing is
// only a failure when our command is really there.
RemovalOutcome RemoveThisProgramsCommand(CKivoServerInstallApp& app, const SecondRunPlace& place) {
    std::unique_ptr<RegistryKey> readable;
    const WinError opened = app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Read, readable);
    if (opened == winerror::FileNotFound) return {Removal::NotThere};
    // Whether our command is there cannot be told: count it as there.
    if (opened != winerror::Success) return {Removal::Failed, opened};

    ValueQuery query;
    const std::optional<std::u16string> command =
        QueryTextValue(*readable, place.valueName, commandBufferBytes, &query);
    if (!command) {
        if (query.error == winerror::FileNotFound) return {Removal::NotThere};
        // Another type, or longer than any command: not ours.
        if (query.error == winerror::UnsupportedType || query.error == winerror::MoreData) {
            return {Removal::NotThisProgram};
        }
        return {Removal::Failed, query.error};
    }
    if (!IsThisProgramsCommand(app.platform, *command, app.programName)) return {Removal::NotThisProgram};

    std::unique_ptr<RegistryKey> writable;
    WinError deleted = app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Write, writable);
    if (deleted == winerror::Success) deleted = writable->DeleteValue(place.valueName);
    if (deleted == winerror::FileNotFound) return {Removal::NotThere};
    if (deleted != winerror::Success) return {Removal::Failed, deleted};
    return {Removal::Removed};
}

// Removes and logs what was removed or could not be; true when this
// program's command is left there.
bool RemoveAndLog(CKivoServerInstallApp& app, const SecondRunPlace& place, WinError& error) {
    const RemovalOutcome outcome = RemoveThisProgramsCommand(app, place);
    error = outcome.error;
    switch (outcome.removal) {
        case Removal::NotThere:
        case Removal::NotThisProgram:
            return false;
        case Removal::Removed:
            app.log.Printf(u"Remove %s\n", place.logName);
            return false;
        case Removal::Failed:
            app.log.Printf(u"Remove %s failed(%d)\n", place.logName, static_cast<int>(outcome.error));
            return true;
    }
    return true;
}

std::u16string DeleteCommand(const SecondRunPlace& place) {
    return u"reg delete \"" + std::u16string(place.rootName) + u"\\" + std::u16string(place.keyPath) + u"\" /v " +
           std::u16string(place.valueName) + std::u16string(place.viewSwitch) + u" /f";
}

}  // namespace

bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const SecondRunPlace& place = PlaceFor(commandLine);
    const std::u16string command = SecondRunCommand(app, commandLine);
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
    if (app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Read, key) != winerror::Success) {
        return false;
    }
    return HoldsValue(*key, place.valueName, RegistryType::String,
                      StringValueBytes(SecondRunCommand(app, commandLine)));
}

WinError WriteSecondRunAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    return Write(app, PlaceFor(commandLine), SecondRunCommand(app, commandLine));
}

std::u16string_view SecondRunPlaceName(const CCommandLine& commandLine) {
    return PlaceFor(commandLine).logName;
}

void RemoveRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    WinError ignored = winerror::Success;
    (void)RemoveAndLog(app, PlaceFor(commandLine), ignored);
}

void RemoveAnyRunOnce(CKivoServerInstallApp& app) {
    WinError ignored = winerror::Success;
    for (const SecondRunPlace* place : everyPlace) (void)RemoveAndLog(app, *place, ignored);
}

std::vector<LeftoverSecondRun> RemoveLeftoverSecondRun(CKivoServerInstallApp& app) {
    std::vector<LeftoverSecondRun> leftovers;
    for (const SecondRunPlace* place : everyPlace) {
        WinError error = winerror::Success;
        if (RemoveAndLog(app, *place, error)) leftovers.push_back({place->logName, error, DeleteCommand(*place)});
    }
    return leftovers;
}

}  // namespace kivo
