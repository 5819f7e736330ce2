"""An earlier release installed by the real Windows Installer from an MSI made
with wixl: the whole upgrade across the restart with its real uninstall, both
when its entry's uninstall command removes it (ARPNOMODIFY set) and when that
command is a maintenance pass that would remove nothing: the launcher removes
Windows Installer's own entries by their product code either way."""

import shutil
import subprocess
import unittest
from xml.sax.saxutils import quoteattr

from kivo_e2e import (CLEAR_SECOND_RUN, EARLIER_CODE as CODE, EARLIER_ENTRY as ENTRY,
                      EARLIER_NAME as NAME, FORGET_LAUNCHER_KEY, PACKAGE_NAMES, PROGRAM_NAME,
                      PrefixTestCase, log_lines, utf16)
from kivo_footprint import (PRODUCT_KEY, REG_DWORD, REG_EXPAND_SZ, REG_SZ, SECOND_RUN_COMMAND_VALUE,
                            UNINSTALL_MARK_VALUE, UNINSTALL_STRING_VALUE, UPGRADE_KEY, WINDOWS_INSTALLER_VALUE)
from kivo_texts import START, confirm_uninstall, installed, uninstalled, uninstalling
LOCATION = "C:\\ZOLK\\Remote Desktop Server\\"
URL = "http://updates.example/kivo"
# What the release writes under its settings key (PRODUCT_KEY).
RELEASE_SETTINGS = [
    ("GUILang", 1041), ("ClipboardLinkDisable", 1), ("LocalUseDisable", 1),
    ("BlackOutDisable", 0), ("CollaborationDisable", 1), ("RemotePrintDisable", 1),
    ("VirtualAudioDisable", 0), ("USBRedirectEnable", 1), ("SmartCardEnable", 0),
    ("SimpleSignOn", 1), ("UpdateMode", 0), ("AutoUpdateServer", URL), ("UpdateWeek", 5),
    ("UpdateTime", 23),
]


def dword(number):
    return (REG_DWORD, number.to_bytes(4, "little"))


SAVED_SETTINGS = {
    "GUILang": dword(1041), "InstallDir": (REG_SZ, utf16(LOCATION)), "ExeType": dword(1),
    "ClipboardLinkDisable": dword(1), "LocalUseDsiable": dword(1), "BllackOutDisable": dword(0),
    "RemotePrintDisable": dword(1), "VirtualAudioDisable": dword(0),
    "USBRedirectEnable": dword(1), "SimpleSignOn": dword(1), "SmartCard": dword(0),
    "UpdateMode": dword(0), "UpdateUrl": (REG_SZ, utf16(URL)), "UpdateWeek": dword(5),
    "UpdateTime": dword(23),
}
MARK = UNINSTALL_MARK_VALUE


def with_kept_command(command):
    """The saved settings and, beside them, the RunOnce command as registered."""
    return {**SAVED_SETTINGS, SECOND_RUN_COMMAND_VALUE: (REG_SZ, utf16(command))}

INSTALLED = installed(NAME)
FIRST_RUN_CONSOLE = (START + INSTALLED + confirm_uninstall(NAME) + confirm_uninstall(NAME)
                     + uninstalling(NAME) + uninstalled(NAME))
# Whatever the entry's own command, the release is removed by its product code.
UNINSTALL_PARAMETERS = f"/c MsiExec.exe /X{CODE} /qn /norestart"


def release_source(no_modify):
    root, key = PRODUCT_KEY.split("\\", 1)
    values = "\n".join(
        f'          <RegistryValue Name="{name}" Type="integer" Value="{value}"/>'
        if isinstance(value, int) else
        f'          <RegistryValue Name="{name}" Type="string" Value={quoteattr(value)}/>'
        for name, value in RELEASE_SETTINGS)
    no_modify = '    <Property Id="ARPNOMODIFY" Value="1"/>\n' if no_modify else ""
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{CODE}" Name="{NAME}" Language="1033" Version="1.10.3" Manufacturer="Halvorn"
           UpgradeCode="{{5B1D3C0E-7A0B-4C52-9E41-2F7C6A1D0B10}}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
{no_modify}    <Property Id="ARPINSTALLLOCATION" Value={quoteattr(LOCATION)}/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Settings" Guid="{{0F3C8E52-6B1A-4D7E-A1C9-3E5B7D2F4A60}}">
        <RegistryKey Root="{root}" Key="{key}">
{values}
        </RegistryKey>
      </Component>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Settings"/></Feature>
  </Product>
</Wix>
"""


class RealInstallerCase(PrefixTestCase):
    """The release's MSI, built for this group, and the setup folder of the new one."""

    NO_MODIFY = None  # ARPNOMODIFY set: uninstall command /X, else /I

    @classmethod
    def setUpClass(cls):
        if shutil.which("wixl") is None:
            raise AssertionError("wixl is missing: run tools/install-prerequisites.sh")
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=PACKAGE_NAMES.values())
        source = cls.prefix.root / "release.wxs"
        source.write_text(release_source(cls.NO_MODIFY), encoding="utf-8")
        subprocess.run(["wixl", "-o", str(cls.prefix.unix("C:\\release.msi")), str(source)],
                       check=True, timeout=60)

    def install_release(self):
        # Windows Installer keeps its own record of the product: remove it properly
        # before the same product code is installed again.
        self.prefix.wine(["msiexec", "/x", CODE, "/qn"], timeout=120)
        done = self.prefix.wine(["msiexec", "/i", "C:\\release.msi", "/qn"], timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        command = ("MsiExec.exe /X" if self.NO_MODIFY else "MsiExec.exe /I") + CODE
        entry = self.prefix.dump_key(32, ENTRY)
        self.assertEqual(entry[UNINSTALL_STRING_VALUE], (REG_EXPAND_SZ, utf16(command)))
        self.assertEqual(entry[WINDOWS_INSTALLER_VALUE], dword(1))
        self.prefix.registry(("delete-tree", 64, UPGRADE_KEY), *CLEAR_SECOND_RUN,
                             FORGET_LAUNCHER_KEY)

    def first_run(self):
        """The quiet first run, up to its restart request; returns the command
        registered for the second run."""
        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(run.console, FIRST_RUN_CONSOLE)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.boxes, [])
        self.assertEqual(len(run.restarts), 1)
        self.assertIn(log_lines(f"Uninstall : {UNINSTALL_PARAMETERS}", "Uninstall exit code : 0"),
                      run.log_added)
        command = f'"{self.setup.dos}\\{PROGRAM_NAME}"  "/Q"'
        self.assertEqual(self.prefix.second_run_value(), (REG_SZ, utf16(command)))
        return command

    def saved_settings(self):
        """The upgrade settings key without the uninstall mark, and the mark."""
        saved = dict(self.prefix.dump_key(64, UPGRADE_KEY) or {})
        return saved, saved.pop(MARK, None)

    def upgrade_across_the_restart(self):
        self.install_release()
        command = self.first_run()
        self.assertIsNone(self.prefix.dump_key(32, ENTRY), "Windows Installer removed the release")
        self.assertEqual(self.saved_settings(), (with_kept_command(command), dword(1)))

        # Windows deletes the RunOnce value before it runs the command at logon.
        self.prefix.restart()
        self.assertEqual(self.prefix.take_second_run_command(), command)
        second = self.prefix.run_command(command)
        # The folder goes without its trailing backslash.
        parameters = (f'/l1041 /s /v"/qn INSTALLDIR=\\"{LOCATION[:-1]}\\" KIVO_CLIPBOARD_LINK=0'
                      ' KIVO_LOCALUSE=0 KIVO_PRINTER=0 KIVO_AUDIO=1 KIVO_UOI=1 KIVO_CREDENTIAL=1'
                      f' KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_URL=\\"{URL}\\"'
                      ' KIVO_UPDATE_WEEK=5 KIVO_UPDATE_TIME=23"')
        package = PACKAGE_NAMES["D", 64]
        self.assertEqual(second.package_runs,
                         [(package, f'"{self.setup.dos}\\{package}" {parameters}')])
        self.assertEqual(second.exit_code, 0)
        self.assertEqual(len(second.restarts), 1)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))


class RemovingUninstallTest(RealInstallerCase):
    """ARPNOMODIFY set: the entry's command, MsiExec.exe /X{code}, removes the release."""

    NO_MODIFY = True

    def test_whole_upgrade_across_the_restart(self):
        self.upgrade_across_the_restart()


class MaintenancePassTest(RealInstallerCase):
    """ARPNOMODIFY not set: the entry's command, MsiExec.exe /I{code}, would be a
    maintenance pass that exits 0 under /qn and leaves the release installed."""

    NO_MODIFY = False

    def test_whole_upgrade_across_the_restart(self):
        self.upgrade_across_the_restart()


if __name__ == "__main__":
    unittest.main()
