"""What the launcher touches on Windows, as the Wine scenarios and tools name it:
its program and packages, the registry keys, the uninstall entry's values and
the values of its own records, the product's window titles and driver files,
and the server-type dialog's buttons. The scenarios, the Python checks and
tools/ (through kivo_e2e) take these names from here and spell none of them;
the launcher's own copy is core/Footprint.h. The carried settings' value names
are not here: each scenario writes the settings it needs as the product has
them."""

PROGRAM_NAME = "kivo_server_install.exe"
RUN_LOG_NAME = "kivo_server_install.log"   # in %TEMP%, named after the program file
PACKAGE_NAMES = {
    ("M", 32): "qdal0111_mg_32.exe",
    ("M", 64): "qdal0111_mg_64.exe",
    ("D", 32): "qdal0111_dr_32.exe",
    ("D", 64): "qdal0111_dr_64.exe",
}

# Where earlier releases are found (both registry views), and the values of an
# entry that the launcher reads.
UNINSTALL_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
DISPLAY_NAME_VALUE = "DisplayName"
DISPLAY_VERSION_VALUE = "DisplayVersion"
INSTALL_LOCATION_VALUE = "InstallLocation"
UNINSTALL_STRING_VALUE = "UninstallString"
WINDOWS_INSTALLER_VALUE = "WindowsInstaller"   # REG_DWORD 1 in Windows Installer's own entries

# The product's own settings of an installed release (read in the 32-bit view),
# and the value under it that /KIVOUPDATE registers the second run in.
PRODUCT_KEY = r"HKLM\Software\Halvorn\KIVO\kivo"
POST_REBOOT_VALUE = "PostRebootProc"

# The settings saved between the two runs of an upgrade, in the product's
# per-user tree (which a cleaning uninstaller removes whole).
USER_TREE = r"HKCU\Software\Halvorn\KIVO"
UPGRADE_KEY = r"HKCU\Software\Halvorn\Kivo\qdalUpgrade"
UNINSTALL_MARK_VALUE = "UninstallReported"
# Beside the settings when the second run waits in RunOnce: its command, as
# written there, which a run held before the restart writes back.
SECOND_RUN_COMMAND_VALUE = "SecondRunCommand"

# The second run, registered for the next logon.
RUN_ONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
SECOND_RUN_VALUE = "qdalUpgrade"

# The launcher's own stable key (32-bit view). Its REG_SZ value names the
# product code of the release whose uninstall a run started; a later run that
# still finds that release installed stops with 220 instead of uninstalling it
# again.
LAUNCHER_KEY = r"HKLM\SOFTWARE\Halvorn\UpgradeLauncher"
UNINSTALLED_PRODUCT_CODE_VALUE = "UninstalledProductCode"

# Made volatile (32-bit view) after an uninstall reported success; gone at the
# next restart of Windows. While it is there, every run stops with 3010.
RESTART_PENDING_KEY = LAUNCHER_KEY + r"\RestartPending"
# The stable subkey that a run asks for under it: refused (1021) under the
# volatile mark; made under a stale stable key, which is then deleted.
RESTART_PENDING_PROBE = "VolatilityProbe"

# A first run as SYSTEM: the second run's task (Task Scheduler folder and name),
# and the stem of the protected copy of the release under ProgramData (the stem
# and 16 random hexadecimal digits).
SECOND_RUN_TASK_FOLDER = "\\Halvorn"
SECOND_RUN_TASK_NAME = "kivo_server_install second run"
STAGED_FOLDER_STEM = "kivo_server_install.staged-"
# A run as LocalSystem logs in this folder under ProgramData (RUN_LOG_NAME in it).
SYSTEM_RUN_LOG_FOLDER = "kivo_server_install.logs"
# The record of each staged folder a run made (32-bit view): a subkey named as
# the folder, with the volume's serial (REG_QWORD) and the folder's file ID
# (REG_BINARY, 16 bytes). Only a recorded folder is ever removed.
STAGED_FOLDERS_KEY = LAUNCHER_KEY + r"\StagedFolders"
STAGED_FOLDER_VOLUME_SERIAL_VALUE = "VolumeSerial"
STAGED_FOLDER_FILE_ID_VALUE = "FileId"

# The product's windows that the upgrade closes before the uninstall, in order.
CONSOLE_BLANKING_TITLE = "kivoConsoleBlanking"
MONITOR_TITLE = "KIVO Monitor"
WINDOW_TITLES = (CONSOLE_BLANKING_TITLE, MONITOR_TITLE)

# The server-type dialog's buttons (control ids), as box_answerer presses them.
MANAGED_BUTTON = 1001
DIRECT_BUTTON = 1002

# Driver files under the install location whose presence turns a setting on.
CREDENTIAL_DRIVER = r"driver\CredentialProvider\kivoCredentialProvider.dll"
SMART_CARD_DRIVER = r"driver\SmartCard\winscard_32.dll"

# Registry value types as reg_tool dumps them.
REG_SZ, REG_EXPAND_SZ, REG_DWORD = 1, 2, 4
