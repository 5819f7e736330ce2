// The records of the staged folders, the check that a folder is ours, and
// the removal of the ones that no task starts from.

#include "secondrun/StagedFolders.h"

#include <array>
#include <optional>

#include "core/Footprint.h"
#include "secondrun/FolderRemoval.h"

namespace kivo {
namespace {

// Every record of a staged folder is read, created and deleted in the 32-bit registry view, under
// HKLM.
constexpr RegistryView recordView = RegistryView::Bits32;

// One record is a subkey named like the folder, e.g. the folder name N gives stagedFoldersKeyPath
// + "\N".
std::u16string RecordPath(std::u16string_view name) {
    return std::u16string(stagedFoldersKeyPath) + u"\\" + std::u16string(name);
}

// Adds a backslash only when the folder lacks one: "C:\ProgramData" and "C:\ProgramData\" both
// give "C:\ProgramData\N"; an empty folder gives just the name.
std::u16string Inside(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path.append(name);
}

// A name that can only mean a folder directly under ProgramData with the stem.
bool IsStagedFolderName(Platform& platform, std::u16string_view name) {
    // The name must be longer than the stem, so the bare stem is refused; its start is compared as
    // a file name (SameFileName), and a backslash, slash or colon would reach outside ProgramData
    // or name a stream.
    return name.size() > stagedReleaseFolderStem.size() &&
           platform.SameFileName(name.substr(0, stagedReleaseFolderStem.size()), stagedReleaseFolderStem) &&
           name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// The identity in one record; none when a value is missing or malformed.
std::optional<FileIdentity> ReadIdentity(RegistryKey& records, std::u16string_view name) {
    std::unique_ptr<RegistryKey> record;
    if (records.OpenSubKey(name, RegistryAccess::Read, record) != winerror::Success) return std::nullopt;
    FileIdentity identity;
    // The volume serial is stored as an 8-byte QWORD; both its type and its exact size must match,
    // or the record counts as unreadable.
    std::array<std::uint8_t, 8> serial{};
    std::uint32_t size = serial.size();
    RegistryType type = RegistryType::None;
    if (record->QueryValue(stagedFolderVolumeSerialValueName, serial.data(), size, &type) != winerror::Success ||
        type != RegistryType::Qword || size != serial.size()) {
        return std::nullopt;
    }
    // Rebuilds the serial little-endian: byte 0 is the lowest, so bytes 88 77 66 55 44 33 22 11
    // (hex) give 0x1122334455667788, the reverse of RecordStagedFolder.
    for (std::size_t at = 0; at < serial.size(); ++at) {
        identity.volumeSerial |= static_cast<std::uint64_t>(serial[at]) << (8 * at);
    }
    // The file id must be binary and fill fileId exactly; a shorter or longer value is refused.
    size = identity.fileId.size();
    if (record->QueryValue(stagedFolderFileIdValueName, identity.fileId.data(), size, &type) != winerror::Success ||
        type != RegistryType::Binary || size != identity.fileId.size()) {
        return std::nullopt;
    }
    return identity;
}

// The folder the task's program lies in.
std::u16string_view FolderOf(std::u16string_view program) {
    // "C:\P\S\prog.exe" gives "C:\P\S"; a program with no backslash gives an empty folder.
    const std::size_t separator = program.find_last_of(u'\\');
    return separator == std::u16string_view::npos ? std::u16string_view() : program.substr(0, separator);
}

}  // namespace

// Returns only the records that still match a folder under `programData`, and forgets (with a
// run-log line) each record that is malformed, whose folder is gone, or whose folder now has
// another identity.
std::vector<StagedFolderRecord> ReadStagedFolderRecords(CKivoServerInstallApp& app, std::u16string_view programData) {
    std::vector<StagedFolderRecord> kept;
    std::unique_ptr<RegistryKey> records;
    const WinError opened =
        app.platform.OpenKey(RegistryRoot::LocalMachine, stagedFoldersKeyPath, recordView, RegistryAccess::Read, records);
    // No records key means nothing was ever staged: an empty list, with no log line.
    if (opened == winerror::FileNotFound) return kept;
    std::vector<std::u16string> names;
    WinError listed = opened;
    if (listed == winerror::Success) listed = records->SubKeyNames(names);
    if (listed != winerror::Success) {
        app.log.Printf(u"Read staged folder records failed(%d)\n", static_cast<int>(listed));
        return kept;
    }
    for (const std::u16string& name : names) {
        const std::optional<FileIdentity> identity =
            IsStagedFolderName(app.platform, name) ? ReadIdentity(*records, name) : std::nullopt;
        std::u16string_view why;
        if (!identity) {
            why = u"unreadable record";
        } else {
            std::unique_ptr<OpenEntry> folder;
            const WinError error = app.platform.OpenEntryNoFollow(Inside(programData, name), folder);
            // Only a folder that surely does not exist is forgotten; any other open error keeps
            // the record, since the folder may still be there.
            if (error == winerror::FileNotFound || error == winerror::PathNotFound) {
                why = u"gone";
            } else if (error == winerror::Success && folder->Facts().identity != *identity) {
                why = u"another folder";
            }
        }
        if (why.empty()) {
            kept.push_back({name, *identity});
            continue;
        }
        // A failed forget leaves the record, so the next read meets it again and retries.
        const WinError forgotten = ForgetStagedFolder(app.platform, name);
        if (forgotten == winerror::Success) {
            app.log.Printf(u"Forget staged folder %s : %s\n", name, why);
        } else {
            app.log.Printf(u"Forget staged folder %s failed(%d)\n", name, static_cast<int>(forgotten));
        }
    }
    return kept;
}

// Errs toward true: any doubt about the records key or the ProgramData listing means a staged
// release may exist, so Task Scheduler is asked.
bool StagedReleaseMayExist(CKivoServerInstallApp& app) {
    std::unique_ptr<RegistryKey> records;
    const WinError opened =
        app.platform.OpenKey(RegistryRoot::LocalMachine, stagedFoldersKeyPath, recordView, RegistryAccess::Read, records);
    if (opened != winerror::FileNotFound) {
        std::vector<std::u16string> names;
        // An unopenable key, an unlistable key or any subkey at all counts as a possible staged
        // release.
        if (opened != winerror::Success || records->SubKeyNames(names) != winerror::Success || !names.empty()) {
            return true;
        }
    }
    const std::optional<std::u16string> programData = app.platform.ProgramDataFolder();
    std::vector<std::u16string> entries;
    // Without records, a stem-named entry in ProgramData (or not knowing ProgramData) still
    // counts.
    return !programData || app.platform.ListFolder(*programData, stagedReleaseFolderStem, entries) != winerror::Success ||
           !entries.empty();
}

WinError RecordStagedFolder(Platform& platform, std::u16string_view name, const FileIdentity& identity) {
    std::unique_ptr<RegistryKey> record;
    WinError result = platform.CreateKey(RegistryRoot::LocalMachine, RecordPath(name), recordView, record);
    // Splits the serial into bytes, lowest first, matching what ReadIdentity reassembles.
    std::array<std::uint8_t, 8> serial{};
    for (std::size_t at = 0; at < serial.size(); ++at) {
        serial[at] = static_cast<std::uint8_t>(identity.volumeSerial >> (8 * at));
    }
    // The file id is written only after the serial succeeded; the first failure stops the later
    // writes.
    if (result == winerror::Success) {
        result = record->SetValue(stagedFolderVolumeSerialValueName, RegistryType::Qword, serial);
    }
    if (result == winerror::Success) {
        result = record->SetValue(stagedFolderFileIdValueName, RegistryType::Binary, identity.fileId);
    }
    // Half a record is no record: it would only be read as unreadable.
    if (result != winerror::Success) (void)ForgetStagedFolder(platform, name);
    return result;
}

WinError ForgetStagedFolder(Platform& platform, std::u16string_view name) {
    const WinError deleted = platform.DeleteKey(RegistryRoot::LocalMachine, RecordPath(name), recordView);
    // A record already gone counts as forgotten, so forgetting twice succeeds.
    return deleted == winerror::FileNotFound ? winerror::Success : deleted;
}

// "GetSecurityInfo function" (learn.microsoft.com/windows/win32/api/aclapi/
// nf-aclapi-getsecurityinfo) on the folder's own handle names its owner; a
// folder that a standard user made is that user's.
CheckedFolder OpenOwnStagedFolder(Platform& platform, std::u16string_view path, const StagedFolderRecord& record) {
    CheckedFolder result;
    std::unique_ptr<OpenEntry> folder;
    // Opened without following a reparse point, so a link is judged as itself and its target is
    // never reached.
    result.error = platform.OpenEntryNoFollow(path, folder);
    if (result.error != winerror::Success) {
        result.notOurs = u"cannot be opened";
        return result;
    }
    const EntryFacts& facts = folder->Facts();
    if (facts.reparsePoint) {
        result.notOurs = u"a link";
    } else if (!facts.folder) {
        result.notOurs = u"not a folder";
    } else if (facts.identity != record.identity) {
        result.notOurs = u"another folder";
    } else if (facts.owner != EntryOwner::LocalSystem && facts.owner != EntryOwner::Administrators) {
        result.notOurs = u"owned by another account";
    } else {
        // A handle is returned only when every check passed; `notOurs` then stays empty and the
        // caller works through this very handle.
        result.handle = std::move(folder);
    }
    return result;
}

bool IsOwnStagedFolder(CKivoServerInstallApp& app, std::u16string_view folder) {
    // The name first: every run asks, and only a staged copy's folder has
    // the stem; the shell is asked for ProgramData only then.
    const std::size_t separator = folder.find_last_of(u'\\');
    // A path with no backslash cannot lie directly under ProgramData.
    if (separator == std::u16string_view::npos) return false;
    const std::u16string_view name = folder.substr(separator + 1);
    if (!IsStagedFolderName(app.platform, name)) return false;
    const std::optional<std::u16string> programData = app.platform.ProgramDataFolder();
    if (!programData || !app.platform.SameFileName(folder.substr(0, separator), *programData)) return false;
    // ReadStagedFolderRecords may forget stale records along the way; the first record whose name
    // matches decides the answer.
    for (const StagedFolderRecord& record : ReadStagedFolderRecords(app, *programData)) {
        if (app.platform.SameFileName(record.name, name)) {
            return OpenOwnStagedFolder(app.platform, folder, record).handle != nullptr;
        }
    }
    return false;
}

namespace {

// The folder that the registered task starts from (empty when there is no
// task); none, with a run-log line, when that cannot be told.
std::optional<std::u16string> FolderTheTaskStarts(CKivoServerInstallApp& app) {
    RegisteredTask task;
    const HResult found = app.platform.FindTask(secondRunTaskFolder, secondRunTaskName, task);
    // No task is reported as an empty folder, which callers read as "nothing to keep for a task".
    if (found == hresult::FileNotFound) return std::u16string();
    if (found != hresult::Ok) {
        app.log.Printf(u"Keep staged releases : the task cannot be read(0x%x)\n", static_cast<int>(found));
        return std::nullopt;
    }
    return std::u16string(FolderOf(task.program));
}

}  // namespace

// Deletes each recorded, still-ours staged folder except `keep` and the task's folder; an
// unrecorded stem folder is only logged, never touched.
void RemoveStagedFolders(CKivoServerInstallApp& app, std::u16string_view keep) {
    const std::optional<std::u16string> programData = app.platform.ProgramDataFolder();
    if (!programData) return;

    // A task before its folder: the folder that a registered task starts
    // from stays, whoever's task it is.
    const std::optional<std::u16string> taskFolder = FolderTheTaskStarts(app);
    // When the task cannot be read, its folder is unknown, so nothing is removed rather than risk
    // the folder it starts from.
    if (!taskFolder) return;

    const std::vector<StagedFolderRecord> records = ReadStagedFolderRecords(app, *programData);
    const auto recorded = [&](std::u16string_view name) {
        for (const StagedFolderRecord& record : records) {
            if (app.platform.SameFileName(record.name, name)) return true;
        }
        return false;
    };
    std::vector<std::u16string> names;
    // A failed listing is only logged: the names serve the log alone, and the records are still
    // processed.
    if (const WinError listed = app.platform.ListFolder(*programData, stagedReleaseFolderStem, names)) {
        app.log.Printf(u"Find staged release failed(%d)\n", static_cast<int>(listed));
    }
    for (const std::u16string& name : names) {
        if (!recorded(name)) app.log.Printf(u"Leave %s : not a staged release of this launcher\n", Inside(*programData, name));
    }

    for (const StagedFolderRecord& record : records) {
        const std::u16string path = Inside(*programData, record.name);
        // `keep` is compared with the full path, so the caller passes a folder without a trailing
        // backslash.
        if (!keep.empty() && app.platform.SameFileName(path, keep)) continue;
        if (!taskFolder->empty() && app.platform.SameFileName(path, *taskFolder)) {
            app.log.Printf(u"Keep staged release %s : the task starts it\n", path);
            continue;
        }
        // The checks are repeated here, just before removal, on the handle that then does the
        // removing, so the checked folder and the removed one are the same.
        CheckedFolder folder = OpenOwnStagedFolder(app.platform, path, record);
        if (!folder.handle) {
            // No error means the folder opened but failed a check; an error means it could not
            // even be opened.
            if (folder.error == winerror::Success) {
                app.log.Printf(u"Leave %s : %s\n", path, folder.notOurs);
            } else {
                app.log.Printf(u"Remove staged release %s failed(%d)\n", path, static_cast<int>(folder.error));
            }
            continue;
        }
        const std::optional<RemovalFailure> failure = RemoveOpenFolder(*folder.handle, path);
        folder.handle.reset();  // the folder goes as its handle closes
        // On a partial removal the record is kept, so a later run finds the folder and tries
        // again.
        if (failure) {
            app.log.Printf(u"Remove staged release %s failed(%d) : %s\n", path, static_cast<int>(failure->error),
                           failure->path);
            continue;
        }
        app.log.Printf(u"Remove staged release %s\n", path);
        // The record goes only after the folder went, so a removed folder never leaves a stale
        // record.
        if (const WinError forgotten = ForgetStagedFolder(app.platform, record.name)) {
            app.log.Printf(u"Forget staged folder %s failed(%d)\n", record.name, static_cast<int>(forgotten));
        }
    }
}

// The running program cannot delete its own file, so its folder is emptied now and the rest is
// left for the restart; a folder the task still starts from is kept.
void RetireOwnStagedFolder(CKivoServerInstallApp& app, std::u16string_view folder, std::u16string_view program) {
    const std::optional<std::u16string> taskFolder = FolderTheTaskStarts(app);
    if (!taskFolder) return;
    if (!taskFolder->empty() && app.platform.SameFileName(*taskFolder, folder)) {
        app.log.Printf(u"Keep staged release %s : the task starts it\n", folder);
        return;
    }
    const std::optional<std::u16string> programData = app.platform.ProgramDataFolder();
    if (!programData) return;
    // Stays "not recorded" when no record names this folder, and then nothing is deleted.
    CheckedFolder checked;
    checked.notOurs = u"not recorded";
    for (const StagedFolderRecord& record : ReadStagedFolderRecords(app, *programData)) {
        if (app.platform.SameFileName(Inside(*programData, record.name), folder)) {
            checked = OpenOwnStagedFolder(app.platform, folder, record);
        }
    }
    if (!checked.handle) {
        app.log.Printf(u"Leave %s : %s\n", folder, checked.notOurs);
        return;
    }
    // Deletes every file it can: the packages; this program is running.
    (void)RemoveOpenFolder(*checked.handle, folder);
    checked.handle.reset();
    // The program comes before its folder: a folder can only be deleted once it is empty.
    for (const std::u16string_view path : {program, folder}) {
        if (const WinError left = app.platform.DeleteAtNextRestart(path)) {
            app.log.Printf(u"Delete at restart %s failed(%d)\n", path, static_cast<int>(left));
        }
    }
    app.log.Printf(u"Remove staged release %s at the next restart\n", folder);
}

}  // namespace kivo
