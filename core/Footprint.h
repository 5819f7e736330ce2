#pragma once
// Everything this program touches on a server outside its own folder and run
// log: registry keys and value names, the single-instance mutex, the windows
// it closes, the driver files it looks for, and the task and the staged copy
// of a first run as SYSTEM. The production code, the unit tests, the fuzz
// targets, the benchmark's scenario driver and the Windows helpers take the
// names from here, and the Wine scenarios from tests/e2e/kivo_footprint.py;
// texts that show a name to a person (messages, run-log lines, and the tests'
// expected copies of them) keep it as text. tests/unit/FootprintTest.cpp
// spells each name out as the product must write it, so a wrong name here
// cannot pass the tests unnoticed.
//
// The carried settings' value names (in the product's key and in the upgrade
// key) are columns of the one settings table, settings/CarriedSettings.cpp;
// this header holds the keys they live in.

#include <string_view>

namespace kivo {

// --- Registry: the earlier release ------------------------------------------

// HKLM, read in the 32-bit and then the 64-bit view: one subkey per product code.
inline constexpr std::u16string_view uninstallKeyPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Value names of an uninstall entry.
inline constexpr std::u16string_view displayNameValueName = u"DisplayName";
inline constexpr std::u16string_view displayVersionValueName = u"DisplayVersion";
inline constexpr std::u16string_view installLocationValueName = u"InstallLocation";
inline constexpr std::u16string_view uninstallStringValueName = u"UninstallString";
// REG_DWORD 1 in an entry that Windows Installer wrote; the entry's key name is
// then the product code that it uninstalls by.
inline constexpr std::u16string_view windowsInstallerValueName = u"WindowsInstaller";

// HKLM, 32-bit view: the product's own settings key. It also holds the
// product's post-restart command, where /KIVOUPDATE puts the second run.
inline constexpr std::u16string_view productSettingsKeyPath = u"Software\\Halvorn\\KIVO\\kivo";
inline constexpr std::u16string_view postRebootProcValueName = u"PostRebootProc";

// --- Registry: what the upgrade carries across the restart --------------------

// HKCU, 32-bit view: the upgrade settings key, deleted whole by the install road.
inline constexpr std::u16string_view upgradeInfoKeyPath = u"Software\\Halvorn\\Kivo\\qdalUpgrade";
// Beside the carried settings: the earlier release's uninstaller reported success.
inline constexpr std::u16string_view uninstallReportedValueName = u"UninstallReported";
// Beside them, for a second run in RunOnce: its command, as written there.
// Windows deletes a RunOnce value before it runs it, so a logon before the
// restart starts the second run early; held, that run writes it back.
inline constexpr std::u16string_view secondRunCommandValueName = u"SecondRunCommand";

// HKCU, 32-bit view: the value through which Windows starts the second run at
// the next logon.
inline constexpr std::u16string_view runOnceKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr std::u16string_view secondRunValueName = u"qdalUpgrade";

// HKLM, 32-bit view: the launcher's own stable key, outside the product's keys
// (HKLM ...\KIVO\kivo, HKCU ...\Kivo\qdalUpgrade; names are case-insensitive),
// so that no cleaning uninstaller takes what it holds.
inline constexpr std::u16string_view launcherKeyPath = u"SOFTWARE\\Halvorn\\UpgradeLauncher";
// In the launcher's key, REG_SZ: the product code of the release whose
// uninstall a run started, written right before it and kept once the
// uninstaller reported success. A run of any account that still finds that
// release installed does not uninstall it again.
inline constexpr std::u16string_view uninstalledProductCodeValueName = u"UninstalledProductCode";

// HKLM, 32-bit view, under the launcher's key: a volatile key that Windows
// drops at its next restart, made right after an uninstall reported success.
// While it is there every run stops before choosing a road: the uninstall is
// completed only by that restart.
inline constexpr std::u16string_view restartPendingKeyPath = u"SOFTWARE\\Halvorn\\UpgradeLauncher\\RestartPending";
static_assert(restartPendingKeyPath.starts_with(launcherKeyPath));
// A stable subkey that a run asks to create under that key to tell whether
// the key is volatile: Windows refuses a stable key under a volatile one.
// Under a stable key it is made, and deleted with that key.
inline constexpr std::u16string_view restartPendingProbeKeyName = u"VolatilityProbe";

// --- Task Scheduler and the staged release -----------------------------------

// Where a first run as SYSTEM registers its second run: a task started at the
// next system start, in this Task Scheduler folder, under this name.
inline constexpr std::u16string_view secondRunTaskFolder = u"\\Halvorn";
inline constexpr std::u16string_view secondRunTaskName = u"kivo_server_install second run";

// The protected copy of the release that such a task starts: a folder directly
// under ProgramData named by this stem and 16 random hexadecimal digits.
inline constexpr std::u16string_view stagedReleaseFolderStem = u"kivo_server_install.staged-";

// HKLM, 32-bit view, under the launcher's key: one subkey per staged folder
// that a run made, named as the folder, recorded before anything is copied
// into it. Only a recorded folder whose identity is still the recorded one is
// ever removed.
inline constexpr std::u16string_view stagedFoldersKeyPath = u"SOFTWARE\\Halvorn\\UpgradeLauncher\\StagedFolders";
static_assert(stagedFoldersKeyPath.starts_with(launcherKeyPath));
// In each record: REG_QWORD, the volume's serial number; REG_BINARY, the
// folder's 16-byte file ID on that volume.
inline constexpr std::u16string_view stagedFolderVolumeSerialValueName = u"VolumeSerial";
inline constexpr std::u16string_view stagedFolderFileIdValueName = u"FileId";

// --- Objects and windows ----------------------------------------------------

// One run per machine: held in the session and, with this prefix, globally.
inline constexpr std::u16string_view instanceMutexName = u"upgrade_KIVO_server";
inline constexpr std::u16string_view globalNamespacePrefix = u"Global\\";

// The product's windows, asked to close before its uninstall runs.
inline constexpr std::u16string_view consoleBlankingWindowTitle = u"kivoConsoleBlanking";
inline constexpr std::u16string_view monitorWindowTitle = u"KIVO Monitor";

// --- Files ------------------------------------------------------------------

// Driver files under the earlier release's install folder that tell what was
// installed when its settings key does not say.
inline constexpr std::u16string_view credentialProviderDriverFile =
    u"\\driver\\CredentialProvider\\kivoCredentialProvider.dll";
inline constexpr std::u16string_view smartCardDriverFile = u"\\driver\\SmartCard\\winscard_32.dll";

// The earlier release's uninstall command runs through this shell.
inline constexpr std::u16string_view uninstallShell = u"cmd.exe";

// The run log: this folder (expanded), the program's base name, this extension.
inline constexpr std::u16string_view runLogFolder = u"%TEMP%";
inline constexpr std::u16string_view runLogExtension = u".log";
// The run log's folder for a run as LocalSystem, directly under ProgramData:
// both runs of an upgrade by a deployment tool log into one file there. Its
// name never begins with the staged stem, so that it is never taken for a
// staged release.
inline constexpr std::u16string_view systemRunLogFolderName = u"kivo_server_install.logs";
static_assert(!systemRunLogFolderName.starts_with(stagedReleaseFolderStem));

}  // namespace kivo
