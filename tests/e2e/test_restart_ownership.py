"""Who restarts Windows, under Wine: /NORESTART leaves it to the caller (exit code
3010, no restart request, the uninstaller and the package told not to restart
either) through both runs of an upgrade and in an interactive first
installation; a second run started by hand removes the upgrade's leftover
RunOnce value; /norestart in lower case is only passed on."""

import unittest

from kivo_e2e import (PACKAGE_NAMES, PROGRAM_NAME, RESTART_REQUIRED, UNINSTALL_KEY, PrefixTestCase,
                      product_code, utf16)

UPGRADE_KEY = r"HKCU\Software\Halvorn\Kivo\qdalUpgrade"
RUN_ONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
PRODUCT_KEY = r"HKLM\Software\Halvorn\KIVO\kivo"
REG_SZ = 1

DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])
DIRECT_64 = PACKAGE_NAMES["D", 64]
CODE = product_code("V01L10", "Direct")
ENTRY = UNINSTALL_KEY + "\\" + CODE
NAME = "ZOLK Remote Desktop Server V01L10"

START = "kivo_server_install.exe start.\n"
NOT_INSTALLED = "[info] ZOLK Remote Desktop Server is not installed.\n"
CONFIRM_UNINSTALL = (f"Uninstallation of {NAME}.\n\nWindows must be restarted when the uninstallation "
                     "ends; this program does not restart it.\nIs uninstallation executed?\n")
UNINSTALLED = (f"{NAME} is uninstalling ...\n"
               f"{NAME} uninstall end.\nA restart of Windows is needed.\n")
UNINSTALL_RESTART_NEEDED = (f"The uninstallation of {NAME} is completed when Windows is restarted.\n\n"
                            "Restart Windows. After the restart, the second run of this program installs "
                            "V01L11.\n")
CONFIRM_INSTALL = ('V01L11 Server Type is "Direct Type".\n\nWindows must be restarted when the '
                   "installation ends; this program does not restart it.\n\nIs installation executed?\n")
INSTALLED = "V01L11 installer start.\nV01L11 installer end.\nA restart of Windows is needed.\n"
INSTALL_RESTART_NEEDED = ("The installation of V01L11 is completed when Windows is restarted.\n\n"
                          "Restart Windows to complete it.\n")
LEFT_TO_CALLER = "Restart left to the caller (/NORESTART)"


def log_lines(*lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


class RestartOwnershipTest(PrefixTestCase):

    def package_runs(self, run):
        return [(r["who"], r["cmdline"]) for r in run.records if r["who"].startswith("qdal")]

    def run_once(self):
        return self.prefix.dump_key(64, RUN_ONCE_KEY) or {}

    def test_quiet_two_run_upgrade_leaves_both_restarts_to_the_caller(self):
        setup = self.prefix.make_setup_folder("upgrade", packages=DIRECT_PACKAGES)
        uninstaller = (self.prefix.helper("stand_in_uninstaller.exe")
                       + f" --delete-key {ENTRY} --view 32 /X{CODE}")
        self.prefix.registry(
            ("delete-tree", 64, UPGRADE_KEY),
            ("set-sz", 32, ENTRY, "DisplayName", NAME),
            ("set-sz", 32, ENTRY, "InstallLocation", "C:\\KIVO\\Server\\"),
            ("set-sz", 32, ENTRY, "UninstallString", uninstaller),
            ("set-dword", 32, PRODUCT_KEY, "GUILang", 1041))

        first = self.prefix.run(setup, ["/Q", "/NORESTART"], answers=[])
        self.assertEqual(first.exit_code, RESTART_REQUIRED, first.console)
        self.assertEqual(first.restarts, [])
        self.assertEqual([r["cmdline"] for r in first.records_of("stand_in_uninstaller.exe")],
                         [uninstaller + " /qn /norestart"])
        self.assertEqual(first.console, START + f"[info] {NAME} is installed.\n" + CONFIRM_UNINSTALL
                         + CONFIRM_UNINSTALL + UNINSTALLED + UNINSTALL_RESTART_NEEDED)
        self.assertTrue(first.log_added.endswith(log_lines(
            f"Uninstall : /c {uninstaller} /qn /norestart", "Uninstall exit code : 0", LEFT_TO_CALLER)))
        self.assertEqual(first.boxes, [])
        # The second run is registered with the same arguments, so it too
        # leaves the restart to the caller.
        command = f'"{setup.dos}\\{PROGRAM_NAME}"  "/Q" "/NORESTART"'
        self.assertEqual(self.run_once().get("qdalUpgrade"), (REG_SZ, utf16(command)))

        # Windows deletes the value before it runs the command at logon.
        self.prefix.registry(("delete-value", 64, RUN_ONCE_KEY, "qdalUpgrade"))
        second = self.prefix.start(None, command_line=command, answers=[]).finish()
        self.assertEqual(second.exit_code, RESTART_REQUIRED, second.console)
        self.assertEqual(second.restarts, [])
        (package, cmdline), = self.package_runs(second)
        self.assertEqual(package, DIRECT_64)
        self.assertTrue(cmdline.startswith(f'"{setup.dos}\\{DIRECT_64}" /l1041 /s /v"/qn INSTALLDIR='),
                        cmdline)
        self.assertTrue(cmdline.endswith(' /NORESTART"'), cmdline)
        self.assertEqual(second.console, START + NOT_INSTALLED + INSTALLED + INSTALL_RESTART_NEEDED)
        self.assertTrue(second.log_added.endswith(log_lines(
            "Clear upgrade info.", "Install exit code : 0", LEFT_TO_CALLER)))
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))

    def test_interactive_first_installation_confirms_then_says_to_restart(self):
        setup = self.prefix.make_setup_folder("interactive", packages=DIRECT_PACKAGES)
        run = self.prefix.run(setup, ["/NORESTART"], answers=["yes", "ok"])
        self.assertEqual([(b.caption, b.text, b.buttons) for b in run.boxes],
                         [(PROGRAM_NAME, CONFIRM_INSTALL, ["&Yes", "&No"]),
                          (PROGRAM_NAME, INSTALL_RESTART_NEEDED, ["OK"])])
        self.assertEqual(self.package_runs(run),
                         [(DIRECT_64, f'"{setup.dos}\\{DIRECT_64}" /v"/qf /NORESTART"')])
        self.assertEqual(run.console, START + NOT_INSTALLED + INSTALLED + INSTALL_RESTART_NEEDED)
        self.assertEqual(run.restarts, [])
        self.assertEqual(run.exit_code, RESTART_REQUIRED)

    def test_second_run_started_by_hand_removes_the_leftover_run_once_value(self):
        setup = self.prefix.make_setup_folder("by_hand", packages=DIRECT_PACKAGES)
        command = f'"{setup.dos}\\{PROGRAM_NAME}"  "/Q"'
        self.prefix.registry(("set-sz", 64, RUN_ONCE_KEY, "qdalUpgrade", command),
                             ("set-sz", 64, RUN_ONCE_KEY, "OtherProduct", "other.exe /setup"))
        try:
            run = self.prefix.run(setup, ["/Q"], answers=[])
            self.assertEqual(run.exit_code, 0, run.console)
            self.assertIn(log_lines("Clear upgrade info.", "Remove RunOnce", "Install exit code : 0"),
                          run.log_added)
            values = self.run_once()
            self.assertNotIn("qdalUpgrade", values)
            self.assertEqual(values.get("OtherProduct"), (REG_SZ, utf16("other.exe /setup")))
            self.assertEqual(len(run.restarts), 1)
        finally:
            self.prefix.registry(("set-sz", 64, RUN_ONCE_KEY, "OtherProduct", ""),
                                 ("delete-value", 64, RUN_ONCE_KEY, "OtherProduct"))

    def test_lower_case_norestart_is_only_passed_on(self):
        setup = self.prefix.make_setup_folder("lower_case", packages=DIRECT_PACKAGES)
        run = self.prefix.run(setup, ["/Q", "/norestart"], answers=[])
        self.assertEqual(self.package_runs(run),
                         [(DIRECT_64, f'"{setup.dos}\\{DIRECT_64}" /s /v"/qn /norestart"')])
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(run.restarts), 1)
        self.assertTrue(run.log_added.endswith(log_lines("Shutdown by KIVO installer.")))


if __name__ == "__main__":
    unittest.main()
