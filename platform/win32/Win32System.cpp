// Process-wide facts and requests: bitness, the single-instance mutex, the
// user's locale, the own module, the environment, the clock and the restart.

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::FromWide;
using win32::ToWide;
using win32::UniqueHandle;

class Win32Mutex final : public MutexHandle {
public:
    explicit Win32Mutex(UniqueHandle handle) : handle_(std::move(handle)) {}
    void Release() override { ::ReleaseMutex(handle_.Get()); }

private:
    UniqueHandle handle_;
};

// Unicode paths reach 32767 units; a longer answer means the call misbehaves.
constexpr DWORD MaximumPathUnits = 32768;

}  // namespace

void LimitDllSearchToSystem32() {
    // Looked up rather than imported: Windows 7 has the call only with a
    // later update, and the program must still start without it.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (found) {
        using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
        const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void (*)()>(found));
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            return;
        }
    }
    // Without it, at least take the current folder out of the search.
    ::SetDllDirectoryW(L"");
}

std::optional<bool> Win32Platform::IsWow64Process() {
#ifdef _WIN64
    // A 64-bit process runs on 64-bit Windows, where the shipping 32-bit
    // build would get "yes".
    return true;
#else
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64)) {
        return std::nullopt;
    }
    return wow64 != FALSE;
#endif
}

std::unique_ptr<MutexHandle> Win32Platform::CreateOwnedMutex(std::u16string_view name,
                                                             WinError& lastError) {
    UniqueHandle handle(::CreateMutexW(nullptr, TRUE, ToWide(name).c_str()));
    lastError = ::GetLastError();
    if (!handle) {
        return nullptr;
    }
    return std::make_unique<Win32Mutex>(std::move(handle));
}

std::optional<std::uint32_t> Win32Platform::ProcessSessionId() {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        return std::nullopt;
    }
    return session;
}

std::uint32_t Win32Platform::GetUserDefaultLCID() {
    return ::GetUserDefaultLCID();
}

bool Win32Platform::HasModuleHandle() {
    return ::GetModuleHandleW(nullptr) != nullptr;
}

std::u16string Win32Platform::ModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            return FromWide(buffer.data(), length);
        }
        // Truncated: the result filled the whole buffer.
        if (size >= MaximumPathUnits) {
            return {};
        }
        buffer.resize(size * 2);
    }
}

std::optional<std::u16string> Win32Platform::ExpandEnvironment(std::u16string_view text) {
    const std::wstring source = ToWide(text);
    DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    // The environment may grow between the calls; ask again until it fits.
    while (needed != 0) {
        std::vector<wchar_t> buffer(needed);
        const DWORD written = ::ExpandEnvironmentStringsW(source.c_str(), buffer.data(), needed);
        if (written == 0) {
            break;
        }
        if (written <= needed) {
            return FromWide(buffer.data(), written - 1);
        }
        needed = written;
    }
    return std::nullopt;
}

std::optional<std::u16string> Win32Platform::CurrentDirectory() {
    DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    while (needed != 0) {
        std::vector<wchar_t> buffer(needed);
        const DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
        if (length == 0) {
            break;
        }
        if (length < needed) {
            return FromWide(buffer.data(), length);
        }
        needed = length;
    }
    return std::nullopt;
}

LocalTime Win32Platform::Now() {
    SYSTEMTIME time{};
    ::GetLocalTime(&time);
    return LocalTime{time.wYear, time.wMonth,  time.wDay,   time.wDayOfWeek,
                     time.wHour, time.wMinute, time.wSecond};
}

namespace {

// The last error of a call that reported failure; never 0, even when the call
// left none.
WinError FailureCode() {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

}  // namespace

std::optional<bool> Win32Platform::WindowStationIsVisible() {
    // The station handle belongs to the process and is not closed.
    const HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
        return std::nullopt;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void Win32Platform::WaitMilliseconds(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

WinError Win32Platform::EnableShutdownPrivilege() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                            token.Receive())) {
        return FailureCode();
    }
    LUID shutdown{};
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown)) {
        return FailureCode();
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = shutdown;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) {
        return FailureCode();
    }
    // The call succeeds even when the token lacks the privilege; only the
    // last error, ERROR_NOT_ALL_ASSIGNED, tells.
    return ::GetLastError();
}

WinError Win32Platform::ExitWindowsReboot(std::uint32_t reason) {
    return ::ExitWindowsEx(EWX_REBOOT, reason) ? ERROR_SUCCESS : FailureCode();
}

WinError Win32Platform::InitiateSystemRestart(std::uint32_t reason) {
    return ::InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, TRUE, reason) ? ERROR_SUCCESS
                                                                                 : FailureCode();
}

}  // namespace kivo
