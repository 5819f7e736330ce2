#pragma once
// A function of a system DLL that only some runs need: the DLL is loaded when
// the function is first asked for, not imported, so that a run that never
// needs it does not map it at its start. The DLL search is limited to the
// system folder before anything is loaded (Win32System.cpp).

#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

// The exported function `name` of `library`, as `Function`; null when either
// is missing.
template <typename Function>
Function FindFunction(HMODULE library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

}  // namespace kivo::win32
