#include "install/ModalDialog.h"

namespace kivo {

namespace {
constexpr int buttonClicked = 0;
}  // namespace

// Binds the platform's window callbacks to one dialog for one modal run.
class CModalDialog::Events : public DialogEvents {
public:
    explicit Events(CModalDialog& dialog) : dialog_(dialog) {}

    bool OnInitDialog(DialogWindow& window) override {
        dialog_.window_ = &window;
        return dialog_.OnInitDialog();
    }

    void OnCommand(DialogWindow& window, int controlId, int notificationCode) override {
        dialog_.window_ = &window;
        dialog_.DispatchCommand(controlId, notificationCode);
    }

private:
    CModalDialog& dialog_;
};

int CModalDialog::DoModal(Platform& platform) {
    Events events(*this);
    const int code = platform.RunModalDialog(templateId_, events);
    window_ = nullptr;
    return code;
}

void CModalDialog::EndDialog(int code) {
    if (window_ != nullptr) {
        window_->End(code);
    }
}

void CModalDialog::SetWindowText(std::u16string_view text) {
    if (window_ != nullptr) {
        window_->SetCaption(text);
    }
}

void CModalDialog::DispatchCommand(int controlId, int notificationCode) {
    if (notificationCode != buttonClicked) {
        return;
    }
    for (const CommandEntry& entry : GetCommandTable()) {
        if (entry.controlId == controlId) {
            (this->*entry.handler)();
            return;
        }
    }
    // Enter on OK, and Escape or the close box as Cancel, when the dialog
    // does not handle them itself.
    if (controlId == idOk) {
        EndDialog(idOk);
    } else if (controlId == idCancel) {
        EndDialog(idCancel);
    }
}

}  // namespace kivo
