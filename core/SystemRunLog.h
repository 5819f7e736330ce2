#pragma once
// The run log of a run as LocalSystem, in the folder systemRunLogFolderName
// under ProgramData, named as in %TEMP%. A deployment tool's agent gives
// SYSTEM a %TEMP% that any user can write to, where a file of the log's name
// could be made first; and the task's run may get another %TEMP% than the
// first run.
//
// The folder is made with the protected folders' access list (LocalSystem
// and Administrators only). It is used only when its own handle, opened
// without following a reparse point, shows a folder that is no reparse
// point, owned by LocalSystem or Administrators, with exactly that access
// list: a folder that a standard user made first fails. The log file is
// opened relative to that handle, never through a reparse point, and used
// only with one link and LocalSystem or Administrators as owner.

#include <memory>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kivo {

struct SystemRunLog {
    std::unique_ptr<AppendingFile> file;  // set when the log can be written there
    std::u16string path;                  // the file's path, or the folder's when the folder failed
    std::u16string_view whyNot;           // empty when `file` is set
    WinError error = winerror::Success;   // the failed call's, when there was one
};

SystemRunLog OpenSystemRunLog(Platform& platform, std::u16string_view baseName);

}  // namespace kivo
