#pragma once
// The stand-ins keep their Windows handles in the same small owners as the
// launcher's back end, so that no call site closes anything by hand.

#include "platform/win32/Handles.h"

namespace helpers {

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

using UniqueFileHandle = kivo::win32::Owner<FileHandleTraits>;
using UniqueHandle = kivo::win32::UniqueHandle;  // processes and threads
using UniqueKey = kivo::win32::UniqueRegistryKey;
using kivo::win32::UniqueLocalMemory;

}  // namespace helpers
