#pragma once
// An entry of a folder opened relative to the folder's handle.

#include <string_view>

#include "platform/Platform.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WindowsApi.h"
// After windows.h: the NtCreateFile flags (FILE_OPEN, FILE_OPEN_IF, ...).
#include <winternl.h>

namespace kivo::win32 {

// How NtCreateFile is asked to open the entry.
struct RelativeOpen {
    ACCESS_MASK access;
    ULONG sharing;
    ULONG disposition;  // FILE_OPEN, FILE_OPEN_IF, ...
    ULONG options;      // FILE_OPEN_REPARSE_POINT, ...
};

// Opens `name`, one component of the folder `folder` (no separator, no "."
// or ".."), relative to the folder's handle; `opened` is untouched on
// failure.
WinError OpenRelative(HANDLE folder, std::u16string_view name, const RelativeOpen& how, UniqueFileHandle& opened);

}  // namespace kivo::win32
