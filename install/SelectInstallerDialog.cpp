/*
 * Gives the server-type dialog its three buttons. Managed sets managedChosen and ends with OK.
 * Direct ends with OK and leaves managedChosen false. Cancel ends with Cancel.
 */
#include "install/SelectInstallerDialog.h"

namespace kivo {

std::span<const CModalDialog::CommandEntry> CSelectInstallerDialog::GetCommandTable() const {
    // The table is static because the returned span must outlive this call.
    static const CommandEntry table[] = {
        {managedButtonId, static_cast<Handler>(&CSelectInstallerDialog::OnClickedManaged)},
        {directButtonId, static_cast<Handler>(&CSelectInstallerDialog::OnClickedDirect)},
        {idCancel, static_cast<Handler>(&CSelectInstallerDialog::OnClickedCancel)},
    };
    return table;
}

bool CSelectInstallerDialog::OnInitDialog() {
    // The base result is dropped; returning true keeps focus on the first control.
    CModalDialog::OnInitDialog();
    SetWindowText(caption_);
    return true;
}

void CSelectInstallerDialog::OnClickedManaged() {
    managedChosen = true;
    EndDialog(idOk);
}

void CSelectInstallerDialog::OnClickedDirect() {
    EndDialog(idOk);
}

void CSelectInstallerDialog::OnClickedCancel() {
    EndDialog(idCancel);
}

}  // namespace kivo
