#pragma once
// A file of a folder opened for appending relative to the folder's handle.

#include <memory>
#include <string_view>

#include "platform/Platform.h"
#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

WinError OpenFileToAppend(HANDLE folder, std::u16string_view name, std::unique_ptr<AppendingFile>& file);

}  // namespace kivo::win32
