// Who runs this process, and who is logged on in its session: what decides
// which call asks Windows to restart.

#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFunction.h"
#include "platform/win32/Win32Platform.h"

namespace kivo {
namespace {

using win32::UniqueHandle;
using win32::UniqueRemoteDesktopMemory;

struct RemoteDesktopFunctions {
    decltype(&::WTSQuerySessionInformationW) querySession = nullptr;
    decltype(&::WTSFreeMemory) freeMemory = nullptr;
};

// Loaded here, at the restart, not imported: only a run that ends in a
// restart asks, and an import would be mapped at every start. It stays
// loaded for the life of the process; the DLL search is already limited to
// the system folder. Both functions or neither.
const RemoteDesktopFunctions& RemoteDesktop() {
    static const RemoteDesktopFunctions functions = [] {
        RemoteDesktopFunctions found;
        if (const HMODULE library = ::LoadLibraryW(L"wtsapi32.dll")) {
            found.querySession =
                win32::FindFunction<decltype(found.querySession)>(library, "WTSQuerySessionInformationW");
            found.freeMemory = win32::FindFunction<decltype(found.freeMemory)>(library, "WTSFreeMemory");
        }
        if (found.querySession == nullptr || found.freeMemory == nullptr) {
            found = {};
        }
        return found;
    }();
    return functions;
}

// The user of the process's token, in `buffer`; null when it cannot be read.
PSID ProcessTokenUser(std::vector<BYTE>& buffer) {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return nullptr;
    }
    DWORD needed = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_USER)) {
        return nullptr;
    }
    buffer.resize(needed);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), needed, &needed)) {
        return nullptr;
    }
    return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
}

// A text of the process's own session ("WTSQuerySessionInformationW
// function", learn.microsoft.com/windows/win32/api/wtsapi32/nf-wtsapi32-wtsquerysessioninformationw:
// WTS_CURRENT_SESSION is the caller's session); none when it cannot be read.
std::optional<std::wstring> SessionText(WTS_INFO_CLASS what) {
    const RemoteDesktopFunctions& functions = RemoteDesktop();
    if (functions.querySession == nullptr) {
        return std::nullopt;
    }
    UniqueRemoteDesktopMemory text;
    DWORD bytes = 0;
    if (!functions.querySession(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, text.Receive(),
                                &bytes) ||
        !text) {
        return std::nullopt;
    }
    return std::wstring(text.Get());
}

}  // namespace

namespace win32 {

void RemoteDesktopMemoryTraits::Close(Type memory) {
    RemoteDesktop().freeMemory(memory);
}

}  // namespace win32

std::optional<bool> Win32Platform::ProcessUserIsSessionUser() {
    std::vector<BYTE> tokenBuffer;
    const PSID processUser = ProcessTokenUser(tokenBuffer);
    // The session's user by name (WTSUserName, WTSDomainName: "WTS_INFO_CLASS
    // enumeration", learn.microsoft.com/windows/win32/api/wtsapi32/ne-wtsapi32-wts_info_class),
    // turned into a SID and compared by SID: names differ in case and form,
    // a SID does not. Its token (WTSQueryUserToken) is for LocalSystem only.
    const std::optional<std::wstring> user = SessionText(WTSUserName);
    const std::optional<std::wstring> domain = SessionText(WTSDomainName);
    if (processUser == nullptr || !user || !domain) {
        return std::nullopt;
    }
    if (user->empty()) {
        return false;  // nobody is logged on in this session
    }
    const std::wstring account = domain->empty() ? *user : *domain + L"\\" + *user;
    BYTE sessionUser[SECURITY_MAX_SID_SIZE];
    DWORD sidBytes = sizeof sessionUser;
    std::vector<wchar_t> referencedDomain(256);
    DWORD domainUnits = static_cast<DWORD>(referencedDomain.size());
    SID_NAME_USE use{};
    if (!::LookupAccountNameW(nullptr, account.c_str(), sessionUser, &sidBytes, referencedDomain.data(),
                              &domainUnits, &use)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || domainUnits == 0) {
            return std::nullopt;
        }
        referencedDomain.resize(domainUnits);
        sidBytes = sizeof sessionUser;
        if (!::LookupAccountNameW(nullptr, account.c_str(), sessionUser, &sidBytes, referencedDomain.data(),
                                  &domainUnits, &use)) {
            return std::nullopt;
        }
    }
    return ::EqualSid(sessionUser, processUser) != FALSE;
}

bool Win32Platform::ProcessIsLocalSystem() {
    std::vector<BYTE> tokenBuffer;
    const PSID processUser = ProcessTokenUser(tokenBuffer);
    return processUser != nullptr && ::IsWellKnownSid(processUser, WinLocalSystemSid) != FALSE;
}

}  // namespace kivo
