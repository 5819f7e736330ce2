#pragma once
// What an entry's own handle reports: attributes, identity, owner and links;
// and whether its access list is a given one.

#include <string_view>

#include "platform/Platform.h"
#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

// The handle needs FILE_READ_ATTRIBUTES and READ_CONTROL.
WinError ReadFacts(HANDLE handle, EntryFacts& facts);

// Whether the DACL of the object the handle names (READ_CONTROL) is the one
// `sddl` gives: the same protection and the same entries in the same order.
WinError HasAccessList(HANDLE handle, std::u16string_view sddl, bool& same);

// The error of a call that reported failure; never 0.
WinError FailureCode();

}  // namespace kivo::win32
