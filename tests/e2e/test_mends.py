"""The upgrade's guards and the package's option string under Wine: an empty
uninstall command stops the upgrade before anything is saved; a second-run
command too long for RunOnce stops it before the uninstall (the product's
PostRebootProc has no limit); trailing backslashes and double quotes in
override and stored values stay inside the one /v argument of the package."""

import unittest

from kivo_e2e import (PACKAGE_NAMES, PROGRAM_NAME, UNINSTALL_KEY, PrefixTestCase, product_code,
                      split_command_line, utf16)

UPGRADE_KEY = r"HKCU\Software\Halvorn\Kivo\qdalUpgrade"
RUN_ONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
PRODUCT_KEY = r"HKLM\Software\Halvorn\KIVO\kivo"
REG_SZ = 1
CODE = product_code("V01L10", "Direct")
ENTRY = UNINSTALL_KEY + "\\" + CODE
NAME = "ZOLK Remote Desktop Server V01L10"
PACKAGE = PACKAGE_NAMES["D", 64]
DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])

START = "kivo_server_install.exe start.\n"
INSTALLED = f"[info] {NAME} is installed.\n"
CONFIRM = (f"Uninstallation of {NAME}.\n\nIt reboots when the uninstallation ends.\n"
           "Is uninstallation executed?\n")
CANNOT_UNINSTALL = (f"The uninstall command of {NAME} is missing, empty or unreadable.\n"
                    "Uninstallation is not executed.\nAbnormal end.\n")
CANNOT_REGISTER = ("The command that runs this program again after the restart cannot be registered:\n"
                   "the registry cannot be written, or the command is longer than RunOnce allows"
                   " (see the run log).\n"
                   f"Uninstallation of {NAME} is not executed.\nAbnormal end.\n")
UNINSTALLED = f"{NAME} is uninstalling ...\n{NAME} uninstall end.\nReboot system.\n"

# The properties of a release whose settings key holds only GUILang and the
# update server: every other setting at its default.
DEFAULT_PROPERTIES = (" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=1 KIVO_PRINTER=1 KIVO_AUDIO=1"
                      " KIVO_UOI=0 KIVO_CREDENTIAL=0 KIVO_SMARTCARD=0 KIVO_UPDATE=1")


def log_lines(*lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def second_run_command(setup, *args):
    # Each quoted argument brings its own leading blank.
    return f'"{setup.dos}\\{PROGRAM_NAME}" ' + "".join(f' "{a}"' for a in args)


class MendsCase(PrefixTestCase):

    def install_release(self, location="C:\\KIVO\\Server\\", update_server="", uninstall=None):
        """An installed V01L10 Direct release, the registry otherwise clean;
        by default its uninstall command removes it."""
        if uninstall is None:
            uninstall = (self.prefix.helper("stand_in_uninstaller.exe")
                         + f" --delete-key {ENTRY} --view 32 /X{CODE}")
        self.prefix.registry(
            ("delete-tree", 64, UPGRADE_KEY), ("delete-tree", 32, PRODUCT_KEY),
            ("delete-tree", 32, ENTRY),
            # (set first: deleting an absent value is an error)
            ("set-sz", 64, RUN_ONCE_KEY, "qdalUpgrade", ""),
            ("delete-value", 64, RUN_ONCE_KEY, "qdalUpgrade"),
            ("set-sz", 32, ENTRY, "DisplayName", NAME),
            ("set-sz", 32, ENTRY, "InstallLocation", location),
            ("set-sz", 32, ENTRY, "UninstallString", uninstall),
            ("set-dword", 32, PRODUCT_KEY, "GUILang", 1041),
            ("set-sz", 32, PRODUCT_KEY, "AutoUpdateServer", update_server))

    def second_run_value(self):
        return (self.prefix.dump_key(64, RUN_ONCE_KEY) or {}).get("qdalUpgrade")

    def package_runs(self, run):
        return [r["cmdline"] for r in run.records if r["who"].startswith("qdal")]

    def package_arguments(self, run, setup):
        """The package's arguments as it splits its own command line, after
        checking that the run log shows the same parameters."""
        [command_line] = self.package_runs(run)
        program = f'"{setup.dos}\\{PACKAGE}" '
        self.assertTrue(command_line.startswith(program), command_line)
        self.assertIn(log_lines("Install : " + command_line[len(program):]), run.log_added)
        return split_command_line(command_line)[1:]


class EmptyUninstallCommandTest(MendsCase):

    def test_stops_before_anything_is_saved(self):
        setup = self.prefix.make_setup_folder(packages=DIRECT_PACKAGES)
        self.install_release(uninstall="")
        run = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual(run.console, START + INSTALLED + CANNOT_UNINSTALL)
        self.assertTrue(run.log_added.endswith(
            log_lines(f"use {PACKAGE}", "No uninstall command")), run.log_added)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.restarts, [])
        self.assertEqual(run.records, [], "nothing was started")
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assertIsNone(self.second_run_value())
        self.assertIsNotNone(self.prefix.dump_key(32, ENTRY))


class LongSecondRunTest(MendsCase):
    """A setup folder about 200 characters deep: one padded argument brings the
    second-run command to 260 characters, the most RunOnce may hold, or 261."""

    FOLDER = "deep\\" + "\\".join(f"level{i}_" + "k" * 24 for i in range(6))

    def padded_arguments(self, setup, length, *switches):
        url = "KIVO_UPDATE_URL=http://u/"
        base = len(second_run_command(setup, *switches, url))
        arguments = [*switches, url + "p" * (length - base)]
        self.assertEqual(len(second_run_command(setup, *arguments)), length)
        return arguments

    def test_runonce_limit_and_postrebootproc(self):
        setup = self.prefix.make_setup_folder(self.FOLDER, packages=DIRECT_PACKAGES)
        self.assertGreater(len(setup.program), 200)
        # (length, extra switches, whether the upgrade goes through)
        cases = [(260, [], True), (261, [], False), (300, ["/KIVOUPDATE"], True)]
        for length, switches, goes_through in cases:
            with self.subTest(length=length, switches=switches):
                self.install_release()
                arguments = self.padded_arguments(setup, length, "/Q", *switches)
                command = second_run_command(setup, *arguments)
                run = self.prefix.run(setup, arguments, answers=[])
                uninstalls = run.records_of("stand_in_uninstaller.exe")
                post_reboot = (self.prefix.dump_key(32, PRODUCT_KEY) or {}).get("PostRebootProc")
                if goes_through:
                    self.assertEqual(run.console, START + INSTALLED + CONFIRM + CONFIRM
                                     + UNINSTALLED)
                    self.assertEqual(run.exit_code, 0)
                    self.assertEqual(len(run.restarts), 1)
                    self.assertEqual(len(uninstalls), 1)
                    self.assertIn(log_lines(f"Set RunOnce : {command}"), run.log_added)
                    self.assertIsNotNone(self.prefix.dump_key(64, UPGRADE_KEY))
                    where = (post_reboot, self.second_run_value())
                    expected = (REG_SZ, utf16(command))
                    self.assertEqual(where, (expected, None) if switches else (None, expected))
                else:
                    self.assertEqual(run.console, START + INSTALLED + CONFIRM + CONFIRM
                                     + CANNOT_REGISTER)
                    self.assertEqual(run.exit_code, 1)
                    self.assertEqual(run.restarts, [])
                    self.assertEqual(uninstalls, [])
                    self.assertTrue(run.log_added.endswith(log_lines(
                        f"Set RunOnce failed : the command is {length} characters long")),
                        run.log_added)
                    self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
                    self.assertIsNone(self.second_run_value())
                    self.assertIsNone(post_reboot)
                    self.assertIsNotNone(self.prefix.dump_key(32, ENTRY))
                self.assertEqual(self.package_runs(run), [])


class OptionStringTest(MendsCase):
    """What the package gets as its arguments, split as it splits them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=DIRECT_PACKAGES)

    def test_trailing_backslashes_across_the_restart(self):
        # (folder installed, update server, first-run arguments, the /v argument;
        #  an override is always quoted)
        cases = [
            ("C:\\KIVO\\Server\\", "\\\\updsrv\\kivo\\",
             ["/Q", "INSTALLDIR=D:\\Kivo\\", "KIVO_UPDATE_WEEK=3"],
             '/v/qn INSTALLDIR="D:\\Kivo\\"' + DEFAULT_PROPERTIES
             + ' KIVO_UPDATE_URL="\\\\updsrv\\kivo\\" KIVO_UPDATE_WEEK="3" KIVO_UPDATE_TIME=0'),
            ("C:\\", "", ["/Q"],
             '/v/qn INSTALLDIR="C:\\"' + DEFAULT_PROPERTIES
             + " KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0"),
        ]
        for location, update_server, arguments, options in cases:
            with self.subTest(location=location, arguments=arguments):
                self.install_release(location, update_server)
                first = self.prefix.run(self.setup, arguments, answers=[])
                self.assertEqual((first.exit_code, len(first.restarts)), (0, 1), first.console)
                command = self.second_run_value()[1].decode("utf-16-le").rstrip("\0")
                # Windows deletes the value before it runs the command at logon.
                self.prefix.registry(("delete-value", 64, RUN_ONCE_KEY, "qdalUpgrade"))
                second = self.prefix.start(None, command_line=command, answers=[]).finish()

                self.assertEqual(self.package_arguments(second, self.setup),
                                 ["/l1041", "/s", options])
                self.assertEqual(second.exit_code, 0)
                self.assertEqual(len(second.restarts), 1)
                self.assertIn(log_lines("Clear upgrade info.", "Install exit code : 0"),
                              second.log_added)
                self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
                self.assertIsNone(self.second_run_value())

    def test_double_quote_in_an_override(self):
        self.prefix.registry(("delete-tree", 64, UPGRADE_KEY), ("delete-tree", 32, ENTRY))
        run = self.prefix.run(self.setup, ["/Q", 'KIVO_UPDATE_URL=http://a/"b'], answers=[])
        # No stored folder: the overrides alone, the quote doubled inside its value.
        self.assertEqual(self.package_arguments(run, self.setup),
                         ["/s", '/v/qn KIVO_UPDATE_URL="http://a/""b"'])
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(run.restarts), 1)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))


if __name__ == "__main__":
    unittest.main()
