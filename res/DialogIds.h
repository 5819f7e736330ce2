// The server-type dialog's resource ids: its two templates and its buttons.
// Included by the resource script, which windres runs through the C
// preprocessor, and by install/SelectInstallerDialog.h; so #define lines only.
#ifndef KIVO_RES_DIALOG_IDS_H
#define KIVO_RES_DIALOG_IDS_H

#define IDD_SELECT_INSTALLER_JAPANESE 104
#define IDD_SELECT_INSTALLER_ENGLISH 105
#define IDC_MANAGED 1001
#define IDC_DIRECT 1002

#endif
