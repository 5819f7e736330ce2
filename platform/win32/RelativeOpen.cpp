/*
 * Opens one named entry inside an already open folder with NtCreateFile, passing the folder handle
 * as the root directory so that only this single component is looked up. The name is checked,
 * widened and wrapped in UNICODE_STRING and OBJECT_ATTRIBUTES, and a failing NTSTATUS is turned
 * into a Win32 error.
 */
#include "platform/win32/RelativeOpen.h"

#include <winternl.h>

#include <string>

#include "platform/win32/WideText.h"

namespace kivo::win32 {

// "NtCreateFile function (winternl.h)" (learn.microsoft.com/windows/win32/
// api/winternl/nf-winternl-ntcreatefile): the name is relative to the
// folder's handle (RootDirectory), so no path above it is resolved again.
WinError OpenRelative(HANDLE folder, std::u16string_view name, const RelativeOpen& how, UniqueFileHandle& opened) {
    // A separator or a dot name would let the lookup leave this folder, so each one is refused
    // before any system call.
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos) {
        return ERROR_INVALID_NAME;
    }
    std::wstring wide = ToWide(name);
    // Length and MaximumLength count bytes, not characters, and no terminating NUL is included.
    UNICODE_STRING objectName{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                              static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result = ::NtCreateFile(&handle, how.access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                           how.sharing, how.disposition, how.options, nullptr, 0);
    if (result < 0) return ::RtlNtStatusToDosError(result);
    // Only a successful open replaces `opened`.
    opened = UniqueFileHandle(handle);
    return ERROR_SUCCESS;
}

}  // namespace kivo::win32
