#pragma once
// The staged folders that this launcher made, and only those: each is
// recorded (HKLM, 32-bit view, stagedFoldersKeyPath) before anything is
// copied into it, with the identity that its own handle reported. A standard
// user can make folders, files and junctions under ProgramData with the
// staged folders' stem, and owns them; code that runs as SYSTEM never
// removes or follows any of those.
//
// A recorded folder is removed only when, opened once without following a
// reparse point and without sharing deletion, its handle reports no reparse
// point, the recorded identity, and LocalSystem or Administrators as owner;
// that handle is kept until the folder is gone (secondrun/FolderRemoval.h).
//
// A task before its folder: a folder that the registered task starts from is
// never removed, so that a task that could not be deleted keeps its folder
// (and its record), and no user can put a program where it starts one.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "platform/Platform.h"

namespace kivo {

struct StagedFolderRecord {
    std::u16string name;  // the folder's name under ProgramData
    FileIdentity identity;
};

// The records whose folder is there with its recorded identity. Every other
// record is deleted, with one run-log line each ("Forget staged folder
// <name> : gone | another folder | unreadable record"): the record of a
// folder that a restart deleted goes at the next run that reads them.
std::vector<StagedFolderRecord> ReadStagedFolderRecords(CKivoServerInstallApp& app, std::u16string_view programData);

// Whether a staged release of this launcher may be here: the launcher's key
// records a staged folder, or an entry with the staged stem lies under
// ProgramData. True when either cannot be told.
bool StagedReleaseMayExist(CKivoServerInstallApp& app);

// Records the folder `name` with `identity`; 0 or the registry's error (the
// record is then not there).
WinError RecordStagedFolder(Platform& platform, std::u16string_view name, const FileIdentity& identity);

// Deletes the record of `name`; gone already counts as done.
WinError ForgetStagedFolder(Platform& platform, std::u16string_view name);

// A staged folder opened and judged.
struct CheckedFolder {
    std::unique_ptr<OpenEntry> handle;  // set only when it is ours
    WinError error = winerror::Success;  // the open's error, when it failed
    std::u16string_view notOurs;         // why it is not ours; empty when it is
};

// Opens `path` once, without following it, and judges it against `record`.
CheckedFolder OpenOwnStagedFolder(Platform& platform, std::u16string_view path, const StagedFolderRecord& record);

// Whether `folder` (a full path, no trailing backslash) is a recorded staged
// folder directly under ProgramData that is ours by that check.
bool IsOwnStagedFolder(CKivoServerInstallApp& app, std::u16string_view folder);

// Removes every recorded staged folder that is ours, except `keep` (the
// running program's, may be empty) and the one that the registered task
// starts from; all of them stay when whether a task is registered cannot be
// told. Each removal or failure is logged, and each other entry with the stem
// is logged and left. A folder removed loses its record.
void RemoveStagedFolders(CKivoServerInstallApp& app, std::u16string_view keep);

// The task's run, once its task is gone: removes its own folder, `folder`,
// with everything in it but the running program's file, and leaves that file
// and then the folder for deletion at the next restart; the record goes at
// the first run after that. Nothing is removed while a registered task still
// starts from the folder, or when it is not ours by its record.
void RetireOwnStagedFolder(CKivoServerInstallApp& app, std::u16string_view folder, std::u16string_view program);

}  // namespace kivo
