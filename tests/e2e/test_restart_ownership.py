"""Who restarts Windows, under Wine: /NORESTART leaves it to the caller (exit code
3010, no restart request, the uninstaller and the package told not to restart
either) through both runs of an upgrade and in an interactive first
installation; a second run started by hand removes the upgrade's leftover
RunOnce value, also one that a renamed copy of the launcher registered;
/norestart in lower case is only passed on."""

import shutil
import unittest

from kivo_e2e import (EARLIER_NAME as NAME, PACKAGE_NAMES, PROGRAM_NAME, RESTART_REQUIRED,
                      PrefixTestCase, log_lines, utf16, windows_command_line)
from kivo_footprint import REG_SZ, RUN_ONCE_KEY, SECOND_RUN_VALUE, UPGRADE_KEY
from kivo_texts import CAPTION, NOT_INSTALLED, START, YES_NO, installed

DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])
DIRECT_64 = PACKAGE_NAMES["D", 64]
CONFIRM_UNINSTALL = (f"Uninstallation of {NAME}.\n\nWindows must be restarted after the uninstallation, "
                     "and this program does not restart it: restart Windows yourself.\n"
                     f"Do you want to uninstall {NAME}?\n")
UNINSTALLED = (f"{NAME} is uninstalling ...\n"
               f"{NAME} uninstall end.\nA restart of Windows is needed.\n")
UNINSTALL_RESTART_NEEDED = (f"The uninstallation of {NAME} is completed when Windows is restarted.\n\n"
                            "Restart Windows. When this account next logs on after the restart, this program "
                            "runs again and installs V01L11. You can also run the same command again after "
                            "the restart.\n")
CONFIRM_INSTALL = ('V01L11 Server Type is "Direct Type".\n\nWindows must be restarted after the '
                   "installation, and this program does not restart it: restart Windows yourself.\n\n"
                   "Do you want to install V01L11?\n")
INSTALLED = "V01L11 installer start.\nV01L11 installer end.\nA restart of Windows is needed.\n"
INSTALL_RESTART_NEEDED = ("The installation of V01L11 is completed when Windows is restarted.\n\n"
                          "Restart Windows to complete it.\n")
LEFT_TO_CALLER = "Restart left to the caller (/NORESTART)"


class RestartOwnershipTest(PrefixTestCase):

    def run_once(self):
        return self.prefix.dump_key(64, RUN_ONCE_KEY) or {}

    def test_quiet_two_run_upgrade_leaves_both_restarts_to_the_caller(self):
        setup = self.prefix.make_setup_folder("upgrade", packages=DIRECT_PACKAGES)
        uninstaller = self.prefix.install_earlier_release(version=None, settings=[("GUILang", 1041)])

        first = self.prefix.run(setup, ["/Q", "/NORESTART"], answers=[])
        self.assertEqual(first.exit_code, RESTART_REQUIRED, first.console)
        self.assertEqual(first.restarts, [])
        self.assertEqual(first.uninstaller_runs, [uninstaller + " /qn /norestart"])
        self.assertEqual(first.console, START + installed(NAME) + CONFIRM_UNINSTALL
                         + CONFIRM_UNINSTALL + UNINSTALLED + UNINSTALL_RESTART_NEEDED)
        self.assert_log_ends_with(first, f"Uninstall : /c {uninstaller} /qn /norestart",
                                  "Uninstall exit code : 0", LEFT_TO_CALLER)
        self.assertEqual(first.boxes, [])
        # The second run is registered with the same arguments, so it too
        # leaves the restart to the caller.
        second = self.run_second_as_at_logon(f'"{setup.dos}\\{PROGRAM_NAME}"  "/Q" "/NORESTART"')
        self.assertEqual(second.exit_code, RESTART_REQUIRED, second.console)
        self.assertEqual(second.restarts, [])
        (package, cmdline), = second.package_runs
        self.assertEqual(package, DIRECT_64)
        self.assertTrue(cmdline.startswith(f'"{setup.dos}\\{DIRECT_64}" /l1041 /s /v"/qn INSTALLDIR='),
                        cmdline)
        self.assertTrue(cmdline.endswith(' /NORESTART"'), cmdline)
        self.assertEqual(second.console, START + NOT_INSTALLED + INSTALLED + INSTALL_RESTART_NEEDED)
        self.assert_log_ends_with(second, "Clear upgrade info.", "Install exit code : 0",
                                  LEFT_TO_CALLER)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))

    def test_interactive_first_installation_confirms_then_says_to_restart(self):
        setup = self.prefix.make_setup_folder("interactive", packages=DIRECT_PACKAGES)
        run = self.prefix.run(setup, ["/NORESTART"], answers=["yes", "ok"])
        self.assertEqual([(b.caption, b.text, b.buttons) for b in run.boxes],
                         [(CAPTION, CONFIRM_INSTALL, YES_NO),
                          (CAPTION, INSTALL_RESTART_NEEDED, ["OK"])])
        self.assertEqual(run.package_runs,
                         [(DIRECT_64, f'"{setup.dos}\\{DIRECT_64}" /v"/qf /NORESTART"')])
        self.assertEqual(run.console, START + NOT_INSTALLED + INSTALLED + INSTALL_RESTART_NEEDED)
        self.assertEqual(run.restarts, [])
        self.assertEqual(run.exit_code, RESTART_REQUIRED)

    def test_second_run_started_by_hand_removes_the_leftover_run_once_value(self):
        setup = self.prefix.make_setup_folder("by_hand", packages=DIRECT_PACKAGES)
        command = f'"{setup.dos}\\{PROGRAM_NAME}"  "/Q"'
        self.prefix.registry(("set-sz", 64, RUN_ONCE_KEY, SECOND_RUN_VALUE, command),
                             ("set-sz", 64, RUN_ONCE_KEY, "OtherProduct", "other.exe /setup"))
        try:
            run = self.prefix.run(setup, ["/Q"], answers=[])
            self.assertEqual(run.exit_code, 0, run.console)
            self.assertIn(log_lines("Clear upgrade info.", "Remove RunOnce", "Install exit code : 0"),
                          run.log_added)
            values = self.run_once()
            self.assertNotIn(SECOND_RUN_VALUE, values)
            self.assertEqual(values.get("OtherProduct"), (REG_SZ, utf16("other.exe /setup")))
            self.assertEqual(len(run.restarts), 1)
        finally:
            self.prefix.registry(("set-sz", 64, RUN_ONCE_KEY, "OtherProduct", ""),
                                 ("delete-value", 64, RUN_ONCE_KEY, "OtherProduct"))

    def test_a_renamed_first_runs_value_goes_with_a_run_under_the_usual_name(self):
        # A packaging step renamed the launcher: the first run is setup.exe.
        setup = self.prefix.make_setup_folder("renamed", packages=DIRECT_PACKAGES)
        shutil.copy2(setup.unix / PROGRAM_NAME, setup.unix / "setup.exe")
        self.prefix.install_earlier_release()
        renamed = f"{setup.dos}\\setup.exe"
        first = self.prefix.run(setup, command_line=windows_command_line(renamed, ["/Q"]), answers=[])
        self.assertEqual(first.exit_code, 0, first.console)
        self.assertEqual(len(first.restarts), 1)
        self.assertEqual(self.prefix.second_run_value(), (REG_SZ, utf16(f'"{renamed}"  "/Q"')))

        # After the restart, before any logon, the usual name by hand: the
        # value is the launcher's by its name, so it goes.
        self.prefix.restart()
        second = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual(second.exit_code, 0, second.console)
        self.assertIn(log_lines("Clear upgrade info.", "Remove RunOnce", "Install exit code : 0"),
                      second.log_added)
        self.assertIsNone(self.prefix.second_run_value())
        self.assertEqual(len(second.restarts), 1)

    def test_lower_case_norestart_is_only_passed_on(self):
        setup = self.prefix.make_setup_folder("lower_case", packages=DIRECT_PACKAGES)
        run = self.prefix.run(setup, ["/Q", "/norestart"], answers=[])
        self.assertEqual(run.package_runs,
                         [(DIRECT_64, f'"{setup.dos}\\{DIRECT_64}" /s /v"/qn /norestart"')])
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(run.restarts), 1)
        self.assert_log_ends_with(run, "Shutdown by KIVO installer.")


if __name__ == "__main__":
    unittest.main()
