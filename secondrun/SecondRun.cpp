#include "secondrun/SecondRun.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "secondrun/StagedFolders.h"
#include "secondrun/StagedRelease.h"
#include "secondrun/TaskDefinition.h"
#include "secondrun/ThisProgramsCommand.h"

namespace kivo {

namespace {

struct RegistryPlace {
    SecondRunPlace place;
    RegistryRoot root;
    std::u16string_view keyPath;
    std::u16string_view valueName;
    // How an administrator deletes the value by hand, in the same account.
    std::u16string_view rootName;
    std::u16string_view viewSwitch;
    // The product writes its own post-restart command here too: only this
    // program's is removed. A place that is the launcher's by name is
    // removed whatever it holds.
    bool shared;
};

// Both places are read and written in the 32-bit view: the one in which the
// detection reads the product's key, and the one the shipping program sees.
constexpr RegistryView placeView = RegistryView::Bits32;

// Windows runs the command at the user's next logon.
constexpr RegistryPlace runOnce{SecondRunPlace::RunOnce, RegistryRoot::CurrentUser, runOnceKeyPath,
                                secondRunValueName, u"HKCU", u"", false};
// The product's post-restart processing runs the command instead.
constexpr RegistryPlace postRebootProc{SecondRunPlace::PostRebootProc, RegistryRoot::LocalMachine,
                                       productSettingsKeyPath, postRebootProcValueName, u"HKLM", u" /reg:32",
                                       true};
constexpr std::array<const RegistryPlace*, 2> registryPlaces{&runOnce, &postRebootProc};

// A command longer than this is not one that this program wrote: the
// longest command line Windows starts is 32767 characters.
constexpr std::uint32_t commandBufferBytes = 32768 * 2;

const RegistryPlace& RegistryPlaceOf(SecondRunPlace place) {
    return place == SecondRunPlace::PostRebootProc ? postRebootProc : runOnce;
}

std::u16string Quoted(std::u16string_view program) { return u"\"" + std::u16string(program) + u"\""; }

std::u16string ThisProgram(const CKivoServerInstallApp& app) { return app.programFolder + app.programName; }

WinError WriteValue(CKivoServerInstallApp& app, const RegistryPlace& place, std::u16string_view command) {
    std::unique_ptr<RegistryKey> key;
    WinError result = app.platform.CreateKey(place.root, place.keyPath, placeView, key);
    if (result == winerror::Success) result = SetStringValue(*key, place.valueName, command);
    return result;
}

HResult WriteTask(CKivoServerInstallApp& app, std::u16string_view program, std::u16string_view arguments) {
    const std::optional<std::u16string> definition = SecondRunTaskDefinition(program, arguments);
    // E_INVALIDARG: a character that the definition cannot carry.
    if (!definition) return 0x80070057u;
    return app.platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, *definition);
}

std::u16string TaskPath() { return std::u16string(secondRunTaskFolder) + u"\\" + std::u16string(secondRunTaskName); }

enum class Removal { NotThere, NotThisProgram, Removed, Failed };

struct RemovalOutcome {
    Removal removal;
    std::int32_t error = 0;
};

// Deletes the place's value.
RemovalOutcome DeleteFromRegistry(CKivoServerInstallApp& app, const RegistryPlace& place) {
    std::unique_ptr<RegistryKey> writable;
    WinError deleted = app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Write, writable);
    if (deleted == winerror::Success) deleted = writable->DeleteValue(place.valueName);
    if (deleted == winerror::FileNotFound) return {Removal::NotThere};
    if (deleted != winerror::Success) return {Removal::Failed, static_cast<std::int32_t>(deleted)};
    return {Removal::Removed};
}

// Whether the value is there, of any type and length.
WinError ValuePresence(RegistryKey& key, std::u16string_view name) {
    std::uint32_t size = 0;
    const WinError result = key.QueryValue(name, nullptr, size);
    return result == winerror::MoreData ? winerror::Success : result;
}

// Removes the place's value: the launcher's own by name, the shared one
// only when it holds this program's command. The value is read first, so
// that a key that cannot be opened for writing is only a failure when our
// value is really there.
RemovalOutcome RemoveFromRegistry(CKivoServerInstallApp& app, const RegistryPlace& place) {
    std::unique_ptr<RegistryKey> readable;
    const WinError opened = app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Read, readable);
    if (opened == winerror::FileNotFound) return {Removal::NotThere};
    // Whether our command is there cannot be told: count it as there.
    if (opened != winerror::Success) return {Removal::Failed, static_cast<std::int32_t>(opened)};

    if (!place.shared) {
        const WinError present = ValuePresence(*readable, place.valueName);
        if (present == winerror::FileNotFound) return {Removal::NotThere};
        if (present != winerror::Success) return {Removal::Failed, static_cast<std::int32_t>(present)};
        return DeleteFromRegistry(app, place);
    }
    ValueQuery query;
    const std::optional<std::u16string> command =
        QueryTextValue(*readable, place.valueName, commandBufferBytes, &query);
    if (!command) {
        if (query.error == winerror::FileNotFound) return {Removal::NotThere};
        // Another type, or longer than any command: not ours.
        if (query.error == winerror::UnsupportedType || query.error == winerror::MoreData) {
            return {Removal::NotThisProgram};
        }
        return {Removal::Failed, static_cast<std::int32_t>(query.error)};
    }
    if (!IsThisProgramsCommand(app.platform, *command, ThisProgram(app))) return {Removal::NotThisProgram};
    return DeleteFromRegistry(app, place);
}

// Removes the task, the launcher's own by its folder and name, whatever
// program its action starts.
RemovalOutcome RemoveTask(CKivoServerInstallApp& app) {
    RegisteredTask task;
    const HResult found = app.platform.FindTask(secondRunTaskFolder, secondRunTaskName, task);
    if (found == hresult::FileNotFound) return {Removal::NotThere};
    if (found != hresult::Ok) return {Removal::Failed, static_cast<std::int32_t>(found)};
    const HResult deleted = app.platform.DeleteTask(secondRunTaskFolder, secondRunTaskName);
    if (deleted == hresult::FileNotFound) return {Removal::NotThere};
    if (deleted != hresult::Ok) return {Removal::Failed, static_cast<std::int32_t>(deleted)};
    return {Removal::Removed};
}

// Logs what was removed or could not be; true when this program's command
// is left there.
bool Logged(CKivoServerInstallApp& app, SecondRunPlace place, const RemovalOutcome& outcome) {
    const std::u16string_view name = SecondRunPlaceName(place);
    switch (outcome.removal) {
        case Removal::NotThere:
        case Removal::NotThisProgram:
            return false;
        case Removal::Removed:
            app.log.Printf(u"Remove %s\n", name);
            return false;
        case Removal::Failed:
            if (place == SecondRunPlace::Task) {
                app.log.Printf(u"Remove %s failed(0x%x)\n", name, outcome.error);
            } else {
                app.log.Printf(u"Remove %s failed(%d)\n", name, outcome.error);
            }
            return true;
    }
    return true;
}

std::u16string RegistryDeleteCommand(const RegistryPlace& place) {
    return u"reg delete \"" + std::u16string(place.rootName) + u"\\" + std::u16string(place.keyPath) + u"\" /v " +
           std::u16string(place.valueName) + std::u16string(place.viewSwitch) + u" /f";
}

std::u16string TaskDeleteCommand() { return u"schtasks /delete /tn \"" + TaskPath() + u"\" /f"; }

// The folder of this program without its trailing backslash.
std::u16string_view OwnFolder(const CKivoServerInstallApp& app) {
    std::u16string_view folder = app.programFolder;
    if (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
    return folder;
}

// Removes every staged release of this launcher but the one this run started
// from and the one a registered task starts from; each is logged.
void RemoveOtherStagedReleases(CKivoServerInstallApp& app) { RemoveStagedFolders(app, OwnFolder(app)); }

// Whether this launcher's task may be registered. Only a first run as
// LocalSystem registers it, and that run first stages a release; a run as
// LocalSystem also finds the task of an earlier build whose folder is gone.
// Every other first installation is spared Task Scheduler's connection.
bool TaskMayBeRegistered(CKivoServerInstallApp& app) {
    return app.platform.ProcessIsLocalSystem() || StagedReleaseMayExist(app);
}

}  // namespace

// The command of the second run. Each quoted argument brings its own
// leading blank. The task's run has no caller to leave the restart to.
std::u16string SecondRunCommand(const CKivoServerInstallApp& app, const CCommandLine& commandLine,
                                const SecondRunTarget& target) {
    if (target.place == SecondRunPlace::Task) {
        return Quoted(target.stagedProgram) + u" " + commandLine.quotedArgumentsAtSystemStart;
    }
    return Quoted(ThisProgram(app)) + u" " + commandLine.quotedArguments;
}

SecondRunPlace PlaceOfSecondRun(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    if (commandLine.postRebootProc) return SecondRunPlace::PostRebootProc;
    // LocalSystem never logs on: its RunOnce value would never run.
    return app.platform.ProcessIsLocalSystem() ? SecondRunPlace::Task : SecondRunPlace::RunOnce;
}

std::u16string_view SecondRunPlaceName(SecondRunPlace place) {
    switch (place) {
        case SecondRunPlace::RunOnce: return u"RunOnce";
        case SecondRunPlace::PostRebootProc: return u"PostRebootProc";
        case SecondRunPlace::Task: return u"task";
    }
    return u"RunOnce";
}

bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine, const SecondRunTarget& target) {
    const std::u16string command = SecondRunCommand(app, commandLine, target);
    if (target.place == SecondRunPlace::RunOnce && command.size() > longestRunOnceCommand) {
        app.log.Printf(u"Set RunOnce failed : the command is %d characters long\n", static_cast<int>(command.size()));
        return false;
    }
    if (target.place == SecondRunPlace::Task) {
        if (const HResult result = WriteTask(app, target.stagedProgram, commandLine.quotedArgumentsAtSystemStart)) {
            app.log.Printf(u"Register task failed(0x%x)\n", static_cast<int>(result));
            return false;
        }
        app.log.Printf(u"Set RunOnce : %s\n", command);
        app.log.Printf(u"Register task : %s\n", TaskPath());
        return true;
    }
    const RegistryPlace& place = RegistryPlaceOf(target.place);
    if (const WinError result = WriteValue(app, place, command)) {
        app.log.Printf(u"Set %s failed(%d)\n", SecondRunPlaceName(target.place), static_cast<int>(result));
        return false;
    }
    app.log.Printf(u"Set RunOnce : %s\n", command);
    return true;
}

bool SecondRunIsRegistered(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                           const SecondRunTarget& target) {
    if (target.place == SecondRunPlace::Task) {
        RegisteredTask task;
        if (app.platform.FindTask(secondRunTaskFolder, secondRunTaskName, task) != hresult::Ok) return false;
        return task.enabled && task.program == target.stagedProgram &&
               task.arguments == commandLine.quotedArgumentsAtSystemStart;
    }
    const RegistryPlace& place = RegistryPlaceOf(target.place);
    std::unique_ptr<RegistryKey> key;
    if (app.platform.OpenKey(place.root, place.keyPath, placeView, RegistryAccess::Read, key) != winerror::Success) {
        return false;
    }
    return HoldsValue(*key, place.valueName, RegistryType::String,
                      StringValueBytes(SecondRunCommand(app, commandLine, target)));
}

bool WriteSecondRunAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                         const SecondRunTarget& target) {
    if (target.place == SecondRunPlace::Task) {
        const HResult result = WriteTask(app, target.stagedProgram, commandLine.quotedArgumentsAtSystemStart);
        if (result != hresult::Ok) app.log.Printf(u"Write task again failed(0x%x)\n", static_cast<int>(result));
        return result == hresult::Ok;
    }
    const WinError result = WriteValue(app, RegistryPlaceOf(target.place), SecondRunCommand(app, commandLine, target));
    if (result != winerror::Success) {
        app.log.Printf(u"Write %s again failed(%d)\n", SecondRunPlaceName(target.place), static_cast<int>(result));
    }
    return result == winerror::Success;
}

void RemoveRunOnce(CKivoServerInstallApp& app, const SecondRunTarget& target) {
    if (target.place == SecondRunPlace::Task) {
        (void)Logged(app, SecondRunPlace::Task, RemoveTask(app));
        RemoveOtherStagedReleases(app);
        return;
    }
    (void)Logged(app, target.place, RemoveFromRegistry(app, RegistryPlaceOf(target.place)));
}

void RemoveAnyRunOnce(CKivoServerInstallApp& app) {
    for (const RegistryPlace* place : registryPlaces) (void)Logged(app, place->place, RemoveFromRegistry(app, *place));
    (void)Logged(app, SecondRunPlace::Task, RemoveTask(app));
    RemoveOtherStagedReleases(app);
}

std::vector<LeftoverSecondRun> RemoveLeftoverSecondRun(CKivoServerInstallApp& app) {
    std::vector<LeftoverSecondRun> leftovers;
    for (const RegistryPlace* place : registryPlaces) {
        const RemovalOutcome outcome = RemoveFromRegistry(app, *place);
        if (Logged(app, place->place, outcome)) {
            leftovers.push_back({SecondRunPlaceName(place->place), outcome.error, RegistryDeleteCommand(*place)});
        }
    }
    if (!IsTaskRun(app) && TaskMayBeRegistered(app)) {
        const RemovalOutcome outcome = RemoveTask(app);
        if (Logged(app, SecondRunPlace::Task, outcome)) {
            leftovers.push_back({SecondRunPlaceName(SecondRunPlace::Task), outcome.error, TaskDeleteCommand()});
        }
        RemoveOtherStagedReleases(app);
    }
    return leftovers;
}

bool IsTaskRun(CKivoServerInstallApp& app) { return IsOwnStagedFolder(app, OwnFolder(app)); }

bool RemoveOwnTask(CKivoServerInstallApp& app) {
    return !Logged(app, SecondRunPlace::Task, RemoveTask(app));
}

bool RegisterOwnTaskAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const HResult result = WriteTask(app, ThisProgram(app), commandLine.quotedArguments);
    if (result != hresult::Ok) {
        app.log.Printf(u"Register task again failed(0x%x)\n", static_cast<int>(result));
        return false;
    }
    app.log.Printf(u"Register task again : %s\n", TaskPath());
    return true;
}

void RetireOwnStagedRelease(CKivoServerInstallApp& app) {
    RetireOwnStagedFolder(app, OwnFolder(app), ThisProgram(app));
    RemoveOtherStagedReleases(app);
}

}  // namespace kivo
