#pragma once
// The least modal-dialog framework the launcher needs: a dialog built from a
// template resource, a command table from control id to member handler, an
// initialisation hook, and the end codes 1 (OK) and 2 (Cancel). The window
// itself lives behind Platform::RunModalDialog.

#include <span>
#include <string_view>

#include "platform/Platform.h"

namespace kivo {

class CModalDialog {
public:
    using Handler = void (CModalDialog::*)();

    // One button-click command (notification code 0) routed to a handler.
    struct CommandEntry {
        int controlId;
        Handler handler;
    };

    // End codes, and the control ids of the standard buttons.
    static constexpr int idOk = 1;
    static constexpr int idCancel = 2;

    explicit CModalDialog(int templateId) : templateId_(templateId) {}
    virtual ~CModalDialog() = default;
    CModalDialog(const CModalDialog&) = delete;
    CModalDialog& operator=(const CModalDialog&) = delete;

    // Runs the dialog until it ends. Returns the end code: 1 or 2, or -1 when
    // the window cannot be created.
    int DoModal(Platform& platform);

    // Ends the modal run with `code`. Without a window, does nothing.
    void EndDialog(int code);
    // The dialog's caption, while its window exists.
    void SetWindowText(std::u16string_view text);


protected:
    // The dialog's own commands; the base dialog has none.
    virtual std::span<const CommandEntry> GetCommandTable() const { return {}; }
    // Called once the window and its controls exist; true gives the keyboard
    // focus to the first control.
    virtual bool OnInitDialog() { return true; }

private:
    class Events;

    // A command: the table first, then the defaults for OK and Cancel.
    void DispatchCommand(int controlId, int notificationCode);

    int templateId_;
    DialogWindow* window_ = nullptr;  // set only while DoModal runs
};

}  // namespace kivo
