#pragma once
// COM and OLE automation, which only Task Scheduler's interfaces need: a run
// as LocalSystem, or one that finds a staged release. ole32.dll and
// oleaut32.dll are loaded at the first such call; a first installation by
// anybody else never maps them.

#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

struct ComFunctions {
    decltype(&::CoInitializeEx) initialize = nullptr;
    decltype(&::CoUninitialize) uninitialize = nullptr;
    decltype(&::CoCreateInstance) createInstance = nullptr;
    decltype(&::SysAllocStringLen) allocString = nullptr;
    decltype(&::SysStringLen) stringLength = nullptr;
    decltype(&::SysFreeString) freeString = nullptr;
};

// Every function, or null when a library or a function is missing; loaded
// once, and kept for the life of the process.
const ComFunctions* Com();

}  // namespace kivo::win32
