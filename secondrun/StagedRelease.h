#pragma once
// The protected copy of the release that a second run started by Task
// Scheduler runs from: this program and the packages of this Windows' bitness,
// copied into a new folder directly under ProgramData that only SYSTEM and
// Administrators can change. A task that runs as SYSTEM must never start a
// program from a folder that users can write, and the folder that the first
// run came from may be gone by the time the task runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "packages/KivoInstaller.h"
#include "platform/Platform.h"

namespace kivo {

// The file names to stage, all from the program's folder: this program's own
// file name first, then every package of `bitness` that is there.
std::vector<std::u16string> ReleaseFilesToStage(const CKivoServerInstallApp& app,
                                                const CKivoInstallerCollection& installers,
                                                WindowsBitness bitness);

// `name` in `folder`, with one backslash between them.
std::u16string Joined(std::u16string_view folder, std::u16string_view name);

// A staged folder's name: the stem of the footprint and `random` as 16
// hexadecimal digits, so that nobody can take the name in advance.
std::u16string StagedFolderName(std::uint64_t random);

// How many names a staging tries when each is taken.
inline constexpr int stagedFolderNameTries = 5;

struct StagingResult {
    // 0 when every file was staged; else the error of the step that failed.
    WinError error = winerror::Success;
    // The folder or file whose step failed: an earlier staged folder that
    // could not be removed, the new folder, or the source file of a copy.
    std::u16string failedPath;
    // When a copy failed and the partial copy could not be removed either:
    // that removal's error (the folder is then left behind). 0 otherwise.
    WinError cleanupError = winerror::Success;
    // When staged: the new folder, and the staged program in it.
    std::u16string folder;
    std::u16string program;
};

// Removes the earlier staged folders that are ours and that no task starts
// from (secondrun/StagedFolders.h; what cannot be removed is logged and
// left), makes the new folder with its protected access list under a random
// name, in one call that fails if the name exists (an existing folder is
// never taken over; a taken name is tried again with another, up to
// stagedFolderNameTries names, then AlreadyExists), records it with the
// identity its own handle reports before anything is copied, and copies
// `fileNames` from `sourceFolder` into it as new files. A record or a copy
// that fails removes the new folder (and its record) again. Nothing is
// staged when ProgramData cannot be found (PathNotFound, the failed path
// empty).
StagingResult StageRelease(CKivoServerInstallApp& app, std::u16string_view sourceFolder,
                           const std::vector<std::u16string>& fileNames);

// Stages again into `folder`, the recorded folder that the task starts from,
// after an uninstaller took files from it: copies the files that are missing.
// A folder that is gone is made again under its name and recorded anew; a
// folder that is not ours by its record is refused (AccessDenied).
StagingResult StageAgain(CKivoServerInstallApp& app, std::u16string_view sourceFolder,
                         const std::vector<std::u16string>& fileNames, std::u16string_view folder);

// The first of `fileNames` that is not a file in `folder`; none when the
// staged copy is whole.
std::optional<std::u16string> MissingStagedFile(Platform& platform, std::u16string_view folder,
                                                const std::vector<std::u16string>& fileNames);

}  // namespace kivo
