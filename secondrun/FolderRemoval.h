#pragma once
// Removing a folder that is already open through its own handle, with
// everything in it, as code that runs as SYSTEM must: each entry is judged by
// a handle of its own, opened by name relative to its folder's handle and
// never through a reparse point; a junction or link is removed as itself and
// never entered. The same walk runs on Windows and on the simulated Windows.
//
// Whether the folder may be removed at all (its record, identity and owner)
// is the caller's judgement (secondrun/StagedFolders.h).

#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kivo {

struct RemovalFailure {
    std::u16string path;  // the entry that stayed
    WinError error = winerror::Success;
};

// Deletes everything in `folder` and then `folder` itself (when its handle
// closes, which the caller does right after). `path` names the folder in the
// failure. Goes on after a failure and returns the first one; none when all
// went. A read-only file has the attribute cleared through its own handle
// first; a file that cannot be deleted (the running program's) stays, and
// with it the folders above it.
std::optional<RemovalFailure> RemoveOpenFolder(OpenEntry& folder, std::u16string_view path);

}  // namespace kivo
