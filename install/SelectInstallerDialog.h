#pragma once
// The server-type question: Managed, Direct or Cancel.

#include <span>
#include <string>

#include "install/ModalDialog.h"
#include "res/DialogIds.h"

namespace kivo {

// Dialog templates: Japanese and English.
inline constexpr int selectInstallerTemplateJapanese = IDD_SELECT_INSTALLER_JAPANESE;
inline constexpr int selectInstallerTemplateEnglish = IDD_SELECT_INSTALLER_ENGLISH;
// The buttons that choose the server type.
inline constexpr int managedButtonId = IDC_MANAGED;
inline constexpr int directButtonId = IDC_DIRECT;

class CSelectInstallerDialog : public CModalDialog {
public:
    // `caption` replaces the template's fixed one: the launcher's own name.
    CSelectInstallerDialog(int templateId, std::u16string caption)
        : CModalDialog(templateId), caption_(std::move(caption)) {}
    ~CSelectInstallerDialog() override = default;

    bool managedChosen = false;

    void OnClickedManaged();
    void OnClickedDirect();
    void OnClickedCancel();

protected:
    std::span<const CommandEntry> GetCommandTable() const override;
    bool OnInitDialog() override;

private:
    std::u16string caption_;
};

}  // namespace kivo
