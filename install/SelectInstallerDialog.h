#pragma once
// The server-type question: Managed, Direct or Cancel.

#include <span>

#include "install/ModalDialog.h"

namespace kivo {

// Dialog templates: Japanese and English.
inline constexpr int selectInstallerTemplateJapanese = 104;
inline constexpr int selectInstallerTemplateEnglish = 105;

class CSelectInstallerDialog : public CModalDialog {
public:
    explicit CSelectInstallerDialog(int templateId) : CModalDialog(templateId) {}
    ~CSelectInstallerDialog() override = default;

    int managedChosen = 0;

    void OnClickedManaged();
    void OnClickedDirect();
    void OnClickedCancel();

protected:
    std::span<const CommandEntry> GetCommandTable() const override;
    bool OnInitDialog() override;
};

}  // namespace kivo
