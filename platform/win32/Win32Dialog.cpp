// Message boxes and the modal dialog built from the program's templates.

#include <exception>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::ToWide;

UINT BoxFlags(BoxStyle style) {
    switch (style) {
    case BoxStyle::ErrorOk:
        return MB_ICONERROR | MB_OK;
    case BoxStyle::InformationYesNo:
        return MB_ICONINFORMATION | MB_YESNO;
    case BoxStyle::InformationOk:
        break;
    }
    return MB_ICONINFORMATION | MB_OK;
}

class Win32DialogWindow final : public DialogWindow {
public:
    explicit Win32DialogWindow(HWND window) : window_(window) {}
    void SetCaption(std::u16string_view caption) override {
        ::SetWindowTextW(window_, ToWide(caption).c_str());
    }
    void End(int code) override { ::EndDialog(window_, code); }

private:
    HWND window_;
};

// What the dialog procedure needs across messages. An exception must not
// unwind through the dialog manager's frames: it ends the dialog and is
// raised again once the modal loop has returned.
struct DialogRun {
    DialogEvents& events;
    std::exception_ptr failure;
};

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    }
    auto* run = reinterpret_cast<DialogRun*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!run || (message != WM_INITDIALOG && message != WM_COMMAND)) {
        return FALSE;
    }
    Win32DialogWindow dialog(window);
    try {
        if (message == WM_INITDIALOG) {
            return run->events.OnInitDialog(dialog) ? TRUE : FALSE;
        }
        run->events.OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    } catch (...) {
        run->failure = std::current_exception();
        ::EndDialog(window, -1);
    }
    return TRUE;
}

// The manifest asks for the themed common controls (version 6), which also
// draw the buttons and texts of the boxes and the dialog. Registering their
// classes before the first window is the documented way to have them in use.
// The library is loaded here, at the first box or dialog, not imported: a
// quiet run shows none, and loading it at every start costs more time than
// the rest of a quiet run's own work. It stays loaded for the life of the
// process, since the windows it draws use its code until the process ends;
// the DLL search is already limited to the system folder.
void UseThemedControls() {
    static const bool registered = [] {
        const HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
        const FARPROC found = controls ? ::GetProcAddress(controls, "InitCommonControlsEx") : nullptr;
        if (!found) {
            return false;
        }
        using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const auto initialise = reinterpret_cast<InitCommonControlsExFunction>(
            reinterpret_cast<void (*)()>(found));
        const INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_STANDARD_CLASSES};
        return initialise(&classes) != FALSE;
    }();
    (void)registered;
}

}  // namespace

BoxAnswer Win32Platform::ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                        BoxStyle style) {
    UseThemedControls();
    return static_cast<BoxAnswer>(::MessageBoxW(nullptr, ToWide(text).c_str(),
                                                ToWide(caption).c_str(), BoxFlags(style)));
}

int Win32Platform::RunModalDialog(int templateId, DialogEvents& events) {
    UseThemedControls();
    DialogRun run{events, nullptr};
    // The module handle, not null: the template's icon control loads icon
    // resources from this instance.
    const INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr),
                                             MAKEINTRESOURCEW(templateId), nullptr,
                                             DialogProcedure, reinterpret_cast<LPARAM>(&run));
    if (run.failure) {
        std::rethrow_exception(run.failure);
    }
    return static_cast<int>(result);
}

bool Win32Platform::InitDialogFramework() {
    // The dialog manager of user32 needs no set-up of its own.
    return true;
}

}  // namespace kivo
