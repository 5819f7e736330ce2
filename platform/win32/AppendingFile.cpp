#include "platform/win32/AppendingFile.h"

#include "platform/win32/EntryFacts.h"
#include "platform/win32/Handles.h"
#include "platform/win32/RelativeOpen.h"

namespace kivo::win32 {
namespace {

class Win32AppendingFile final : public AppendingFile {
public:
    Win32AppendingFile(UniqueFileHandle handle, const EntryFacts& facts) : handle_(std::move(handle)), facts_(facts) {}

    const EntryFacts& Facts() const override { return facts_; }

    // "WriteFile function" (learn.microsoft.com/windows/win32/api/fileapi/
    // nf-fileapi-writefile): an offset of 0xFFFFFFFF in both halves writes
    // at the end of the file, as the handle's append-only access does too.
    WinError Append(std::span<const std::uint8_t> bytes) override {
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        if (!::WriteFile(handle_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd)) {
            return FailureCode();
        }
        return written == bytes.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
    }

private:
    UniqueFileHandle handle_;
    EntryFacts facts_;
};

}  // namespace

// Relative to the folder's handle (RelativeOpen.cpp): FILE_OPEN_IF opens the
// file or makes it, with the access list that the folder passes on;
// FILE_OPEN_REPARSE_POINT opens a reparse point itself;
// FILE_NON_DIRECTORY_FILE refuses a folder. Appending only (FILE_APPEND_DATA
// without FILE_WRITE_DATA): nothing already written can be overwritten
// through this handle.
WinError OpenFileToAppend(HANDLE folder, std::u16string_view name, std::unique_ptr<AppendingFile>& file) {
    UniqueFileHandle handle;
    const RelativeOpen how{FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT};
    if (const WinError error = OpenRelative(folder, name, how, handle)) return error;
    EntryFacts facts;
    if (const WinError error = ReadFacts(handle.Get(), facts)) return error;
    file = std::make_unique<Win32AppendingFile>(std::move(handle), facts);
    return ERROR_SUCCESS;
}

}  // namespace kivo::win32
