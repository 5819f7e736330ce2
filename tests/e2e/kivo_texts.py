"""What the launcher says, as the Wine scenarios expect it to the letter: its
console texts (the same texts its message boxes show), written here once by
hand. A text that names the installed release takes that release's display
name."""

from kivo_footprint import LAUNCHER_KEY, PROGRAM_NAME, UNINSTALLED_PRODUCT_CODE_VALUE

START = f"{PROGRAM_NAME} start.\n"
NOT_INSTALLED = "[info] ZOLK Remote Desktop Server is not installed.\n"
NO_INSTALLER = f"V01L11 installer cannot be found.\n{PROGRAM_NAME} stop run.\n"
NO_INSTALLER_JA = f"V01L11のインストーラが見つかりません。\n{PROGRAM_NAME}を終了します。\n"
DUPLICATE = f"Duplicate run.\n{PROGRAM_NAME} end.\n"
NO_PACKAGE = "The appropriate installer (UNKNOWN) cannot be found.\nInstall failed.\nAbnormal end.\n"
RESTART_FIRST = ("The uninstallation of the earlier release is completed when Windows is restarted.\n"
                 f"Windows has not been restarted yet, so {PROGRAM_NAME} changed nothing.\n\n"
                 "Restart Windows first.\n")
STORED_UNREADABLE = ("The stored settings cannot be read, or are incomplete (see the run log).\n"
                     "V01L11 has not been installed.\n"
                     "Abnormal end.\n")

# The install road.
INSTALLER_START = "V01L11 installer start.\n"
INSTALLER_END = "V01L11 installer end.\nreboot system.\n"

# Box captions are the program's file name.
CAPTION = PROGRAM_NAME
YES_NO = ["&Yes", "&No"]


def installed(name):
    return f"[info] {name} is installed.\n"


def confirm_uninstall(name):
    return (f"Uninstallation of {name}.\n\nIt reboots when the uninstallation ends.\n"
            "Is uninstallation executed?\n")


def uninstalling(name):
    return f"{name} is uninstalling ...\n"


def uninstalled(name):
    return f"{name} uninstall end.\nReboot system.\n"


def cannot_uninstall(name):
    return (f"The uninstall command of {name} is missing, empty or unreadable.\n"
            f"{name} has not been uninstalled.\nAbnormal end.\n")


def still_installed(name):
    return (f"{name} is still installed after its uninstallation.\n"
            "It is not uninstalled again, in this account or any other. Find out why its uninstallation"
            " left it installed; then, to allow one more attempt, run this command as an administrator:\n"
            f'reg delete "{LAUNCHER_KEY}" /v {UNINSTALLED_PRODUCT_CODE_VALUE} /reg:32 /f\n'
            "Abnormal end.\n")
