// Files and folders opened through handles of their own, never through a
// reparse point (what the handle reports is read in EntryFacts.cpp);
// listing, relative opens, clearing the read-only attribute and deletion, all
// on the handle. And the system's random number generator.

#include <winternl.h>

#include <vector>

#include "platform/win32/AppendingFile.h"
#include "platform/win32/EntryFacts.h"
#include "platform/win32/Handles.h"
#include "platform/win32/RelativeOpen.h"
#include "platform/win32/SystemFunction.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::FromWide;
using win32::ToWide;
using win32::FailureCode;
using win32::ReadFacts;
using win32::UniqueFileHandle;

// What every entry is opened with: deletion, its owner, its attributes (read
// and written), its listing; shared for reading and writing, never for
// deletion, so that nobody renames, replaces or deletes it while it is open.
constexpr ACCESS_MASK entryAccess =
    DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
constexpr DWORD entrySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

class Win32OpenEntry final : public OpenEntry {
public:
    Win32OpenEntry(UniqueFileHandle handle, const EntryFacts& facts) : handle_(std::move(handle)), facts_(facts) {}

    const EntryFacts& Facts() const override { return facts_; }

    // "GetFileInformationByHandleEx function" (learn.microsoft.com/windows/
    // win32/api/fileapi/nf-fileapi-getfileinformationbyhandleex):
    // FileIdBothDirectoryRestartInfo, then FileIdBothDirectoryInfo until
    // ERROR_NO_MORE_FILES.
    WinError ListNames(std::vector<std::u16string>& names) override {
        std::vector<std::u16string> found;
        std::vector<LONGLONG> storage(64 * 1024 / sizeof(LONGLONG));
        auto* buffer = reinterpret_cast<unsigned char*>(storage.data());
        const DWORD bufferSize = static_cast<DWORD>(storage.size() * sizeof(LONGLONG));
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        for (;;) {
            if (!::GetFileInformationByHandleEx(handle_.Get(), kind, buffer, bufferSize)) {
                const WinError error = FailureCode();
                if (error == ERROR_NO_MORE_FILES) break;
                return error;
            }
            kind = FileIdBothDirectoryInfo;
            for (std::size_t offset = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
                const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") found.push_back(FromWide(name));
                if (entry->NextEntryOffset == 0) break;
                offset += entry->NextEntryOffset;
            }
        }
        names = std::move(found);
        return ERROR_SUCCESS;
    }

    // Relative to this handle, so no path above it is resolved again;
    // FILE_OPEN_REPARSE_POINT opens a reparse point itself.
    WinError OpenChild(std::u16string_view name, std::unique_ptr<OpenEntry>& child) override {
        UniqueFileHandle handle;
        const win32::RelativeOpen how{entryAccess, entrySharing, FILE_OPEN,
                                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                                          FILE_SYNCHRONOUS_IO_NONALERT};
        if (const WinError error = win32::OpenRelative(handle_.Get(), name, how, handle)) return error;
        EntryFacts facts;
        if (const WinError error = ReadFacts(handle.Get(), facts)) return error;
        child = std::make_unique<Win32OpenEntry>(std::move(handle), facts);
        return ERROR_SUCCESS;
    }

    WinError HasAccessList(std::u16string_view sddl, bool& same) override {
        return win32::HasAccessList(handle_.Get(), sddl, same);
    }

    WinError OpenFileToAppend(std::u16string_view name, std::unique_ptr<AppendingFile>& file) override {
        return win32::OpenFileToAppend(handle_.Get(), name, file);
    }

    // FileBasicInfo through the same handle; zero times are left as they are
    // ("FILE_BASIC_INFO structure", learn.microsoft.com/windows/win32/api/
    // winbase/ns-winbase-file_basic_info).
    WinError ClearReadOnly() override {
        FILE_BASIC_INFO basic{};
        if (!::GetFileInformationByHandleEx(handle_.Get(), FileBasicInfo, &basic, sizeof basic)) return FailureCode();
        FILE_BASIC_INFO changed{};
        changed.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(handle_.Get(), FileBasicInfo, &changed, sizeof changed)) return FailureCode();
        facts_.readOnly = false;
        return ERROR_SUCCESS;
    }

    // "SetFileInformationByHandle function" (learn.microsoft.com/windows/
    // win32/api/fileapi/nf-fileapi-setfileinformationbyhandle) with
    // FileDispositionInfo ("FILE_DISPOSITION_INFO structure", .../winbase/
    // ns-winbase-file_disposition_info): the entry goes when the last handle
    // to it closes; a reparse point goes as itself.
    WinError Delete() override {
        FILE_DISPOSITION_INFO disposition{TRUE};
        return ::SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &disposition, sizeof disposition)
                   ? ERROR_SUCCESS
                   : FailureCode();
    }

private:
    UniqueFileHandle handle_;
    EntryFacts facts_;
};

}  // namespace

// "CreateFileW function" (learn.microsoft.com/windows/win32/api/fileapi/
// nf-fileapi-createfilew): FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point
// itself, FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened.
WinError Win32Platform::OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) {
    UniqueFileHandle handle(::CreateFileW(ToWide(path).c_str(), entryAccess, entrySharing, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return FailureCode();
    EntryFacts facts;
    if (const WinError error = ReadFacts(handle.Get(), facts)) return error;
    entry = std::make_unique<Win32OpenEntry>(std::move(handle), facts);
    return ERROR_SUCCESS;
}

// "BCryptGenRandom function" (learn.microsoft.com/windows/win32/api/bcrypt/
// nf-bcrypt-bcryptgenrandom) with the system-preferred generator. bcrypt.dll
// is loaded here, not imported: only staging asks, and the DLL search is
// already limited to the system folder.
WinError Win32Platform::RandomBytes(std::span<std::uint8_t> bytes) {
    using GenRandom = NTSTATUS(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
    static const GenRandom generate = [] {
        const HMODULE library = ::LoadLibraryW(L"bcrypt.dll");
        return library != nullptr ? win32::FindFunction<GenRandom>(library, "BCryptGenRandom") : nullptr;
    }();
    if (generate == nullptr) return ERROR_PROC_NOT_FOUND;
    constexpr ULONG systemPreferred = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
    const NTSTATUS status = generate(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), systemPreferred);
    return status < 0 ? ::RtlNtStatusToDosError(status) : ERROR_SUCCESS;
}

}  // namespace kivo
