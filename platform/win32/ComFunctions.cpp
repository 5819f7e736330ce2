/*
 * Looks up the COM and OLE automation entry points in ole32.dll and oleaut32.dll on the first call
 * to Com(), then hands out the same table for the rest of the process. BstrTraits frees strings
 * through that table.
 */
#include "platform/win32/ComFunctions.h"

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFunction.h"

namespace kivo::win32 {

const ComFunctions* Com() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. The libraries are never freed, so the pointers stay valid.
    static const ComFunctions functions = [] {
        const HMODULE ole = ::LoadLibraryW(L"ole32.dll");
        const HMODULE automation = ::LoadLibraryW(L"oleaut32.dll");
        ComFunctions found;
        found.initialize = FindFunction<decltype(found.initialize)>(ole, "CoInitializeEx");
        found.uninitialize = FindFunction<decltype(found.uninitialize)>(ole, "CoUninitialize");
        found.createInstance = FindFunction<decltype(found.createInstance)>(ole, "CoCreateInstance");
        found.allocString = FindFunction<decltype(found.allocString)>(automation, "SysAllocStringLen");
        found.stringLength = FindFunction<decltype(found.stringLength)>(automation, "SysStringLen");
        found.freeString = FindFunction<decltype(found.freeString)>(automation, "SysFreeString");
        return found;
    }();
    // The table never changes once it is built, so every call gives the same answer.
    const bool complete = functions.initialize && functions.uninitialize && functions.createInstance &&
                          functions.allocString && functions.stringLength && functions.freeString;
    return complete ? &functions : nullptr;
}

// A BSTR exists only once Com() has answered.
void BstrTraits::Close(Type text) { Com()->freeString(text); }

}  // namespace kivo::win32
