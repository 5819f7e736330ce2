// Starting programs through the shell, and closing other programs' windows.

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::ToWide;
using win32::UniqueHandle;

class Win32Process final : public ProcessHandle {
public:
    explicit Win32Process(UniqueHandle handle) : handle_(std::move(handle)) {}

    void WaitForExit() override { ::WaitForSingleObject(handle_.Get(), INFINITE); }

    std::optional<std::uint32_t> ExitCode() override {
        DWORD code = 0;
        if (!::GetExitCodeProcess(handle_.Get(), &code)) {
            return std::nullopt;
        }
        return code;
    }

private:
    UniqueHandle handle_;
};

}  // namespace

StartResult Win32Platform::StartProgram(const StartRequest& request) {
    const std::wstring verb = ToWide(request.verb);
    const std::wstring file = ToWide(request.file);
    const std::wstring parameters = ToWide(request.parameters);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the launch is complete when the call returns. NO_UI: the
    // shell shows no box of its own, which would block a silent run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    if (request.noUi) {
        info.fMask |= SEE_MASK_FLAG_NO_UI;
    }
    info.hwnd = nullptr;
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;

    StartResult result;
    const bool succeeded = ::ShellExecuteExW(&info) != FALSE;
    const WinError lastError = ::GetLastError();
    result.error =
        ShellStartError(succeeded, lastError, reinterpret_cast<std::intptr_t>(info.hInstApp));
    if (info.hProcess) {
        result.process = std::make_unique<Win32Process>(UniqueHandle(info.hProcess));
    }
    return result;
}

bool Win32Platform::SendCloseToWindow(std::u16string_view title) {
    const HWND window = ::FindWindowW(nullptr, ToWide(title).c_str());
    if (!window) {
        return false;
    }
    // Returns once the window has handled the message.
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    return true;
}

}  // namespace kivo
