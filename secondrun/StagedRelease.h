#pragma once
// The protected copy of the release that a second run started by Task
// Scheduler runs from: this program and the packages of this Windows' bitness,
// copied into a new folder directly under ProgramData that only SYSTEM and
// Administrators can change. A task that runs as SYSTEM must never start a
// program from a folder that users can write, and the folder that the first
// run came from may be gone by the time the task runs.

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

// The staged folder's name for a run that started at `runStart`: the stem of
// the footprint and the time as yyyymmddThhmmss.
std::u16string StagedFolderName(const LocalTime& runStart);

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

// Removes every earlier staged folder of this program under ProgramData (a
// junction or link is removed as a link, never followed), makes the new folder
// `StagedFolderName(runStart)` with its protected access list in one call that
// fails if the name exists (an existing folder is never taken over), and
// copies `fileNames` from `sourceFolder` into it as new files. A copy that
// fails removes the new folder again. Nothing is staged when ProgramData
// cannot be found (PathNotFound, the failed path empty).
StagingResult StageRelease(Platform& platform, std::u16string_view sourceFolder,
                           const std::vector<std::u16string>& fileNames, const LocalTime& runStart);

// The first of `fileNames` that is not a file in `folder`; none when the
// staged copy is whole.
std::optional<std::u16string> MissingStagedFile(Platform& platform, std::u16string_view folder,
                                                const std::vector<std::u16string>& fileNames);

}  // namespace kivo
