#include "install/SelectInstallerDialog.h"

#include "app/KivoServerInstallApp.h"

namespace kivo {

namespace {
constexpr int idManaged = 1001;
constexpr int idDirect = 1002;
constexpr int idCancel = 2;
}  // namespace

std::span<const CModalDialog::CommandEntry> CSelectInstallerDialog::GetCommandTable() const {
    static const CommandEntry table[] = {
        {idManaged, static_cast<Handler>(&CSelectInstallerDialog::OnClickedManaged)},
        {idDirect, static_cast<Handler>(&CSelectInstallerDialog::OnClickedDirect)},
        {idCancel, static_cast<Handler>(&CSelectInstallerDialog::OnClickedCancel)},
    };
    return table;
}

bool CSelectInstallerDialog::OnInitDialog() {
    CModalDialog::OnInitDialog();
    // The template's caption is a fixed name; show the launcher's own.
    SetWindowText(appName);
    return true;
}

void CSelectInstallerDialog::OnClickedManaged() {
    managedChosen = 1;
    EndDialog(1);
}

void CSelectInstallerDialog::OnClickedDirect() {
    EndDialog(1);
}

void CSelectInstallerDialog::OnClickedCancel() {
    EndDialog(2);
}

}  // namespace kivo
