"""The upgrade road under Wine: an installed Direct release in the 32-bit view whose
uninstall command runs our stand-in uninstaller. The package check (an empty
package found before anything is uninstalled), the confirmation (console under
/Q, boxes otherwise), the settings key and the second-run command left behind,
the product's windows closed, the uninstall command and its exit code, and the
restart request. Its guards: an empty uninstall command stops the upgrade
before anything is saved; a second-run command too long for RunOnce stops it
before the uninstall (the product's PostRebootProc has no limit); the same
command again before the restart changes nothing, except that a run started
early by a logon writes back the RunOnce value that the logon took; a stable
key at the restart-pending path holds nothing and is deleted."""

import shutil
import time
import unittest

from kivo_e2e import (EARLIER_CODE as CODE, EARLIER_ENTRY as ENTRY, EARLIER_LOCATION as LOCATION,
                      EARLIER_NAME as NAME, PACKAGE_NAMES, PROGRAM_NAME, REMOVES_THE_RELEASE,
                      RESTART_REQUIRED, PrefixTestCase, forget_product, log_lines, second_run_command,
                      utf16)
from kivo_footprint import (LAUNCHER_KEY, POST_REBOOT_VALUE, PRODUCT_KEY, REG_DWORD, REG_SZ,
                            RESTART_PENDING_KEY, RESTART_PENDING_PROBE, SECOND_RUN_COMMAND_VALUE,
                            UNINSTALL_MARK_VALUE, UNINSTALLED_PRODUCT_CODE_VALUE, UPGRADE_KEY, USER_TREE,
                            WINDOW_TITLES)
from kivo_texts import (CAPTION, INSTALLER_END, INSTALLER_START, NO_PACKAGE, NOT_INSTALLED,
                        RESTART_FIRST, START, YES_NO, cannot_uninstall, confirm_uninstall,
                        installed, still_installed, uninstalled, uninstalling)

INSTALLED = installed(NAME)
CONFIRM = confirm_uninstall(NAME)
REFUSED = f"Cancel uninstallation of {NAME}.\n{PROGRAM_NAME} normal end.\n"
UNINSTALLING = uninstalling(NAME)
UNINSTALLED = uninstalled(NAME)
RESTART_QUESTION = (f"When the System is rebooted,\n  the uninstallation of {NAME} is completed.\n\n"
                    "The system is rebooted.\n")
CANNOT_REGISTER = ("The command that runs this program again after the restart cannot be registered:\n"
                   "the registry or the task cannot be written, or the command is longer than RunOnce allows"
                   " (see the run log).\n"
                   f"{NAME} has not been uninstalled.\nAbnormal end.\n")

QUIET_ROAD_CONSOLE = START + INSTALLED + CONFIRM + CONFIRM + UNINSTALLING + UNINSTALLED
DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])

# The product's settings as detection reads them (32-bit view), chosen so that
# every carried field differs from its default and from its neighbours.
PRODUCT_SETTINGS = [
    ("GUILang", 1041), ("ClipboardLinkDisable", 5), ("LocalUseDisable", 0),
    ("BlackOutDisable", 1), ("CollaborationDisable", 1), ("RemotePrintDisable", 0),
    ("VirtualAudioDisable", 1), ("USBRedirectEnable", 1), ("SmartCardEnable", 1),
    ("SimpleSignOn", 0), ("UpdateMode", 7), ("AutoUpdateServer", "http://updates.example/kivo"),
    ("UpdateWeek", 5), ("UpdateTime", 9),
]


def dword(number):
    return (REG_DWORD, number.to_bytes(4, "little"))


def sz(text):
    return (REG_SZ, utf16(text))


# The settings key that the quiet road leaves: fifteen values, names as stored.
SAVED_SETTINGS = {
    "GUILang": dword(1041), "InstallDir": sz(LOCATION), "ExeType": dword(1),
    "ClipboardLinkDisable": dword(1), "LocalUseDsiable": dword(0), "BllackOutDisable": dword(1),
    "RemotePrintDisable": dword(0), "VirtualAudioDisable": dword(1),
    "USBRedirectEnable": dword(1), "SimpleSignOn": dword(0), "SmartCard": dword(1),
    "UpdateMode": dword(7), "UpdateUrl": sz("http://updates.example/kivo"),
    "UpdateWeek": dword(5), "UpdateTime": dword(9),
}
# After an uninstall that reported success, the key also holds the mark that
# stops a loop should the release still be there at the next run.
SAVED_AFTER_UNINSTALL = {**SAVED_SETTINGS, UNINSTALL_MARK_VALUE: dword(1)}


def kept(saved, command):
    """A settings key as the road leaves it, with the RunOnce command kept beside it."""
    return {**saved, SECOND_RUN_COMMAND_VALUE: sz(command)}

READ_BACK = [
    "Verify Installation Info", "GUILang : 1041", f"Location : {LOCATION}", "Type : Standalone",
    "Clipboard : OFF", "LocalUse : ON", "BlackOut : OFF", "RemotePrint : ON",
    "VirtualAudio : OFF", "USBRedirect : ON", "SmartCard : ON", "SimpleSignOn : OFF",
    "UpdateMode : 1", "UpdateUrl : http://updates.example/kivo", "UpdateWeek : 5",
    "UpdateTime : 9",
]


class UpgradeRoadCase(PrefixTestCase):
    """An installed V01L10 Direct release, seeded afresh for every scenario."""

    def install_release(self, *uninstaller_args):
        """Registers the release; its uninstall command runs the stand-in with these
        arguments. Returns that command."""
        return self.prefix.install_earlier_release(
            uninstall=self.prefix.uninstall_command(*uninstaller_args), settings=PRODUCT_SETTINGS)

    def uninstaller_runs(self, run):
        return run.uninstaller_runs

    def second_run_value(self):
        return self.prefix.second_run_value()

    def assert_nothing_left_behind(self, run):
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assertIsNone(self.second_run_value())
        self.assertEqual(self.uninstaller_runs(run), [])
        self.assertEqual(run.restarts, [])
        self.assertIsNotNone(self.prefix.dump_key(32, ENTRY), "the release is still installed")

    def open_product_windows(self):
        """Both product windows, each in its own stand-in, once they can be found."""
        windows = [self.prefix.start(None, command_line=f'"{self.prefix.helper("product_window.exe")}"'
                                     f' "{title}"') for title in WINDOW_TITLES]
        deadline = time.monotonic() + 30
        for window in windows:
            record = window.run_dir / "record.jsonl"
            while not (record.exists() and '"ready"' in record.read_text()):
                self.assertLess(time.monotonic(), deadline, "a product window did not open")
                time.sleep(0.1)
        return windows


class QuietRoadTest(UpgradeRoadCase):
    """/Q runs: no box, and the road goes through to the restart request."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=PACKAGE_NAMES.values())
        cls.managed_only = cls.prefix.make_setup_folder(
            "managed", packages=(PACKAGE_NAMES["M", 32], PACKAGE_NAMES["M", 64]))

    def test_quiet_road_leaves_settings_and_second_run_and_restarts(self):
        uninstaller = self.install_release(*REMOVES_THE_RELEASE)
        windows = self.open_product_windows()
        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        closed = [w.finish() for w in windows]

        self.assertEqual(run.console, QUIET_ROAD_CONSOLE)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.boxes, [])
        self.assertEqual(self.uninstaller_runs(run), [uninstaller + " /qn /norestart"])
        self.assertIsNone(self.prefix.dump_key(32, ENTRY), "the release is uninstalled")
        self.assertEqual(len(run.restarts), 1)

        command = second_run_command(self.setup, "/Q")
        self.assertEqual(command, '"C:\\setup\\kivo_server_install.exe"  "/Q"')
        self.assertEqual(self.second_run_value(), (REG_SZ, utf16(command)))
        self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY), kept(SAVED_AFTER_UNINSTALL, command))

        for title, window in zip(WINDOW_TITLES, closed):
            self.assertEqual([r["event"] for r in window.records if r.get("title") == title],
                             ["ready", "WM_CLOSE"], title)

        self.assert_log_ends_with(
            run, "use qdal0111_dr_64.exe", "Reboot after uninstallation", *READ_BACK,
            f"Set RunOnce : {command}", f"Uninstall : /c {uninstaller} /qn /norestart",
            "Uninstall exit code : 0", "Shutdown by KIVO installer.")

    def test_quoted_uninstaller_in_a_folder_with_parentheses_and_a_blank_runs(self):
        # cmd.exe /c would strip the command's own first and last quote and run
        # C:\Program (9009): the launcher quotes such a command once more.
        folder = "C:\\Program Files (x86)\\Halvorn\\KIVO (V01L10)"
        self.prefix.unix(folder).mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.prefix.unix(self.prefix.helper("stand_in_uninstaller.exe")),
                     self.prefix.unix(folder + "\\stand_in_uninstaller.exe"))
        uninstaller = (f'"{folder}\\stand_in_uninstaller.exe" ' + " ".join(REMOVES_THE_RELEASE)
                       + f" /X{CODE}")
        self.prefix.install_earlier_release(uninstall=uninstaller, settings=PRODUCT_SETTINGS)

        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(run.console, QUIET_ROAD_CONSOLE)
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(self.uninstaller_runs(run), [uninstaller + " /qn /norestart"])
        self.assertIsNone(self.prefix.dump_key(32, ENTRY), "the release is uninstalled")
        self.assertEqual(len(run.restarts), 1)
        self.assertIn(log_lines(f'Uninstall : /c "{uninstaller} /qn /norestart"',
                                "Uninstall exit code : 0"), run.log_added)

    def test_managed_switch_over_a_direct_installation(self):
        self.install_release()
        run = self.prefix.run(self.setup, ["/Q", "/M"], answers=[])
        self.assertEqual(run.console, QUIET_ROAD_CONSOLE)
        self.assertEqual(run.exit_code, 0)
        self.assertIn(log_lines("use qdal0111_mg_64.exe"), run.log_added)
        self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY)["ExeType"], dword(1),
                         "the installed type is saved, the switch travels in the command")
        self.assertEqual(self.second_run_value(),
                         (REG_SZ, utf16(second_run_command(self.setup, "/Q", "/M"))))
        self.assertEqual(len(run.restarts), 1)

    def test_kivoupdate_registers_the_second_run_with_the_product(self):
        self.install_release()
        run = self.prefix.run(self.setup, ["/Q", "/KIVOUPDATE"], answers=[])
        self.assertEqual(run.exit_code, 0)
        command = second_run_command(self.setup, "/Q", "/KIVOUPDATE")
        self.assertEqual(self.prefix.dump_key(32, PRODUCT_KEY).get(POST_REBOOT_VALUE),
                         (REG_SZ, utf16(command)))
        self.assertNotIn(POST_REBOOT_VALUE, self.prefix.dump_key(64, PRODUCT_KEY) or {})
        self.assertIsNone(self.second_run_value())
        self.assertIn(log_lines(f"Set RunOnce : {command}"), run.log_added)
        self.assertEqual(len(run.restarts), 1)

    def test_failing_uninstaller_stops_without_restart_and_drops_the_second_run(self):
        # (the uninstaller's exit code, the launcher's): another installation in
        # progress is handed on, the code that deployment tools retry on.
        for code, exit_code in ((1603, 1), (1618, 1618)):
            with self.subTest(code=code):
                uninstaller = self.install_release("--exit", str(code))
                run = self.prefix.run(self.setup, ["/Q"], answers=[])
                self.assertEqual(run.console, START + INSTALLED + CONFIRM + CONFIRM + UNINSTALLING
                                 + f"{NAME} uninstall abnormal end({code})\n")
                self.assertEqual(run.exit_code, exit_code)
                self.assertEqual(run.boxes, [])
                self.assertEqual(run.restarts, [])
                self.assertEqual(self.uninstaller_runs(run), [uninstaller + " /qn /norestart"])
                self.assert_log_ends_with(run, f"Uninstall exit code : {code}", "Remove RunOnce")
                self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY),
                                 kept(SAVED_SETTINGS, second_run_command(self.setup, "/Q")))
                self.assertIsNone(self.second_run_value(),
                                  "no upgrade restarts by itself at the next logon")

    def test_missing_package_stops_before_anything_is_written(self):
        self.install_release()
        run = self.prefix.run(self.managed_only, ["/Q"], answers=[])
        self.assertEqual(run.console, START + INSTALLED + NO_PACKAGE)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.boxes, [])
        self.assert_log_ends_with(run, "No installation module")
        self.assert_nothing_left_behind(run)


    def test_empty_package_stops_before_anything_is_uninstalled(self):
        # An interrupted copy: the name is there, the program is not.
        setup = self.prefix.make_setup_folder("empty_package", packages=DIRECT_PACKAGES)
        (setup.unix / PACKAGE_NAMES["D", 64]).write_bytes(b"")
        self.install_release()
        run = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual(run.console, START + INSTALLED + (
            f"The appropriate installer ({PACKAGE_NAMES['D', 64]}) cannot be found.\n"
            "Install failed.\nAbnormal end.\n"))
        self.assertEqual(run.exit_code, 1)
        self.assert_log_ends_with(run, f"Installer {PACKAGE_NAMES['D', 64]} cannot be used : it is empty")
        self.assert_nothing_left_behind(run)


class InteractiveRoadTest(UpgradeRoadCase):
    """Runs without /Q: the confirmation and the restart question as boxes."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=PACKAGE_NAMES.values())
        cls.empty = cls.prefix.make_setup_folder("empty")

    def boxes(self, run):
        return [(b.caption, b.text, b.buttons) for b in run.boxes]

    def test_no_at_the_confirmation_writes_nothing(self):
        self.install_release()
        run = self.prefix.run(self.setup, [], answers=["no", "ok"])
        self.assertEqual(self.boxes(run), [(CAPTION, CONFIRM, YES_NO),
                                           (CAPTION, REFUSED, ["OK"])])
        self.assertEqual(run.console, START + INSTALLED + CONFIRM + REFUSED)
        self.assertEqual(run.exit_code, 0)
        self.assert_log_ends_with(run, "use qdal0111_dr_64.exe",
                                  "Confirm reboot after uninstallation", "refused")
        self.assert_nothing_left_behind(run)

    def test_yes_at_the_confirmation_then_the_restart_answer_decides(self):
        # (answer to message 211, restart requests)
        for answer, restarts in (("no", 0), ("yes", 1)):
            with self.subTest(answer=answer):
                uninstaller = self.install_release(*REMOVES_THE_RELEASE)
                run = self.prefix.run(self.setup, [], answers=["yes", answer])
                self.assertEqual(self.boxes(run), [(CAPTION, CONFIRM, YES_NO),
                                                   (CAPTION, RESTART_QUESTION, YES_NO)])
                self.assertEqual(run.console, START + INSTALLED + CONFIRM + UNINSTALLING
                                 + UNINSTALLED)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(self.uninstaller_runs(run), [uninstaller + " /norestart"],
                                 "no /qn without /Q")
                self.assertEqual(len(run.restarts), restarts)
                self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY),
                                 kept(SAVED_AFTER_UNINSTALL, second_run_command(self.setup)))
                self.assertEqual(self.second_run_value(),
                                 (REG_SZ, utf16(second_run_command(self.setup))))

    def test_missing_package_shows_the_error_box(self):
        self.install_release()
        run = self.prefix.run(self.empty, [], answers=["ok"])
        self.assertEqual(self.boxes(run), [(CAPTION, NO_PACKAGE, ["OK"])])
        self.assertEqual(run.console, START + INSTALLED + NO_PACKAGE)
        self.assertEqual(run.exit_code, 1)
        self.assert_nothing_left_behind(run)


class CleaningUninstallerTest(UpgradeRoadCase):
    """An uninstaller that removes the product's per-user tree, HKCU\\Software\\Halvorn\\KIVO,
    which holds the stored settings (registry names are case-insensitive). The first
    run writes them again after the uninstall; the second run, started as Windows
    starts it at logon, goes on with them."""

    # Every carried setting of PRODUCT_SETTINGS, as the package gets it.
    CARRIED = ('/l1041 /s /v"/qn INSTALLDIR=\\"C:\\KIVO\\Server\\" KIVO_CLIPBOARD_LINK=0'
               ' KIVO_LOCALUSE=1 KIVO_PRINTER=1 KIVO_AUDIO=0 KIVO_UOI=1 KIVO_CREDENTIAL=0'
               ' KIVO_SMARTCARD=1 KIVO_UPDATE=0 KIVO_UPDATE_URL=\\"http://updates.example/kivo\\"'
               ' KIVO_UPDATE_WEEK=5 KIVO_UPDATE_TIME=9"')

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=PACKAGE_NAMES.values())

    def upgrade_twice(self, *uninstaller_args):
        """The quiet first run, checked up to its restart, and the second run."""
        uninstaller = self.install_release(*uninstaller_args, "--delete-key", USER_TREE)
        first = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(first.exit_code, 0, first.console)
        self.assertEqual([(r["cmdline"], r["deleted"]) for r in self.uninstaller_runs_with_result(first)],
                         [(uninstaller + " /qn /norestart", 0)])
        self.assert_log_ends_with(first, "Uninstall exit code : 0",
                                  "Written again after the uninstall : upgrade info",
                                  "Shutdown by KIVO installer.")
        self.assertEqual(len(first.restarts), 1)
        self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY),
                         kept(SAVED_AFTER_UNINSTALL, second_run_command(self.setup, "/Q")))

        second = self.run_second_as_at_logon(second_run_command(self.setup, "/Q"))
        return first, second

    def uninstaller_runs_with_result(self, run):
        return run.records_of("stand_in_uninstaller.exe")

    def test_release_gone_the_second_run_installs_with_every_carried_setting(self):
        first, second = self.upgrade_twice(*REMOVES_THE_RELEASE)
        packages = [cmdline for _, cmdline in second.package_runs]
        self.assertEqual(packages, [f'"{self.setup.dos}\\qdal0111_dr_64.exe" {self.CARRIED}'])
        self.assertEqual(second.exit_code, 0, second.console)
        self.assertEqual(len(second.restarts), 1)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assert_log_ends_with(second, "Install : " + self.CARRIED, "Clear upgrade info.",
                                  "Install exit code : 0", "Shutdown by KIVO installer.")

    def test_release_left_the_second_run_stops_with_220_and_no_second_restart(self):
        # An uninstaller that is no Windows Installer's, answers 0 and removes
        # nothing; then the same command as a deployment tool runs it again: one
        # uninstall and one restart in all.
        first, second = self.upgrade_twice()
        self.assertEqual(self.prefix.dump_key(32, LAUNCHER_KEY),
                         {UNINSTALLED_PRODUCT_CODE_VALUE: sz(CODE)})
        again = [self.prefix.run(self.setup, ["/Q"], answers=[]) for _ in range(2)]
        for run in (second, *again):
            self.assertTrue(run.console.endswith(still_installed(NAME)), run.console)
            self.assertEqual(run.exit_code, 1)
            self.assertEqual(run.restarts, [])
            self.assertEqual(self.uninstaller_runs(run), [], "not uninstalled again")
            self.assert_log_ends_with(run, "Still installed after a reported uninstall")
        self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY),
                         kept(SAVED_AFTER_UNINSTALL, second_run_command(self.setup, "/Q")),
                         "the settings and the mark stay")
        self.assertIsNone(self.second_run_value())

class RestartFirstTest(UpgradeRoadCase):
    """A deployment tool runs the same command again before the restart that completes
    the uninstall, or a logon runs the second run early: that run changes nothing
    but the RunOnce value the logon took, and ends with 3010. The restart is the
    one Wine has: the wineserver ends, and the launcher's volatile mark with it; a
    stable key of that name outlives it, and holds no run."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=PACKAGE_NAMES.values())

    def test_the_same_command_before_the_restart_changes_nothing(self):
        self.install_release(*REMOVES_THE_RELEASE)
        first = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual((first.console, first.exit_code), (QUIET_ROAD_CONSOLE, 0))
        self.assertEqual(len(first.restarts), 1)
        self.assertEqual(self.prefix.dump_key(32, RESTART_PENDING_KEY), {}, "the mark is there")
        saved = self.prefix.dump_key(64, UPGRADE_KEY)
        command = second_run_command(self.setup, "/Q")

        again = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual((again.console, again.exit_code), (START + RESTART_FIRST, RESTART_REQUIRED))
        self.assertEqual(again.records, [], "no package, no uninstaller, no restart request")
        self.assertEqual(again.log_body, log_lines(
            f"Restart pending after an uninstall ({RESTART_PENDING_KEY}): nothing changed"))
        self.assertIsNone(self.prefix.dump_key(32, RESTART_PENDING_KEY + "\\" + RESTART_PENDING_PROBE),
                          "Wine refused a stable key under the volatile mark")
        self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY), saved)
        self.assertEqual(self.second_run_value(), (REG_SZ, utf16(command)))

        self.prefix.restart(end_server=True)
        self.assertIsNone(self.prefix.dump_key(32, RESTART_PENDING_KEY), "gone with the restart")
        second = self.run_second_as_at_logon(command)
        self.assertEqual(second.console, START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END)
        self.assertEqual(second.exit_code, 0)
        self.assertEqual([package for package, _ in second.package_runs], [PACKAGE_NAMES["D", 64]])
        self.assertEqual(len(second.restarts), 1)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))


    def test_a_stable_key_at_the_mark_path_holds_no_run(self):
        # An import of an exported key (a backup restored) makes it stable: it
        # outlives the restart, and would hold every run until deleted by hand.
        self.prefix.registry(*forget_product([CODE]))
        self.prefix.wine(["reg", "add", RESTART_PENDING_KEY, "/v", "Imported", "/d", "from a backup",
                          "/reg:32", "/f"])
        self.prefix.wine(["reg", "add", RESTART_PENDING_KEY + "\\Sub", "/reg:32", "/f"])
        self.prefix.restart(end_server=True)
        self.assertIsNotNone(self.prefix.dump_key(32, RESTART_PENDING_KEY), "stable: kept by the restart")

        run = self.prefix.run(self.setup, ["/Q", "/D"], answers=[])
        self.assertEqual((run.console, run.exit_code),
                         (START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END, 0))
        self.assertEqual([package for package, _ in run.package_runs], [PACKAGE_NAMES["D", 64]])
        self.assertIn(log_lines(f"Stale restart pending key deleted ({RESTART_PENDING_KEY}): not volatile",
                                "find an installed module"), run.log_added)
        self.assertIsNone(self.prefix.dump_key(32, RESTART_PENDING_KEY), "deleted with its subtree")
        self.assertIsNotNone(self.prefix.dump_key(32, RESTART_PENDING_KEY.rsplit("\\", 1)[0]),
                             "never its parent")

    def test_a_logon_before_the_restart_keeps_the_second_run(self):
        # Windows deletes the RunOnce value before it runs the command at a
        # logon; a logon before the restart runs the second run early.
        self.install_release(*REMOVES_THE_RELEASE)
        first = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual((first.console, first.exit_code), (QUIET_ROAD_CONSOLE, 0))
        command = second_run_command(self.setup, "/Q")
        registered = self.second_run_value()
        self.assertEqual(self.prefix.take_second_run_command(), command)

        early = self.prefix.run_command(command)
        self.assertEqual((early.console, early.exit_code), (START + RESTART_FIRST, RESTART_REQUIRED))
        self.assertEqual(early.records, [], "no package, no uninstaller, no restart request")
        self.assertEqual(early.log_body, log_lines(
            f"Restart pending after an uninstall ({RESTART_PENDING_KEY}): nothing changed",
            f"Write RunOnce back : {command}"))
        self.assertEqual(self.second_run_value(), registered, "written back byte for byte")

        self.prefix.restart(end_server=True)
        second = self.run_second_as_at_logon(command)
        self.assertEqual((second.console, second.exit_code),
                         (START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END, 0))
        self.assertEqual([package for package, _ in second.package_runs], [PACKAGE_NAMES["D", 64]])
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))


class GuardsTest(PrefixTestCase):
    """Upgrades that must stop before the uninstall: an empty uninstall command,
    and a second-run command too long for RunOnce."""

    # A setup folder about 200 characters deep: one padded argument brings the
    # second-run command to 260 characters, the most RunOnce may hold, or 261.
    DEEP_FOLDER = "deep\\" + "\\".join(f"level{i}_" + "k" * 24 for i in range(6))

    def install_release(self, uninstall=None):
        return self.prefix.install_earlier_release(
            uninstall=uninstall, version=None,
            settings=[("GUILang", 1041), ("AutoUpdateServer", "")])

    def test_empty_uninstall_command_stops_before_anything_is_saved(self):
        setup = self.prefix.make_setup_folder(packages=DIRECT_PACKAGES)
        self.install_release(uninstall="")
        run = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual(run.console, START + INSTALLED + cannot_uninstall(NAME))
        self.assert_log_ends_with(run, f"use {PACKAGE_NAMES['D', 64]}", "No uninstall command")
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.restarts, [])
        self.assertEqual(run.records, [], "nothing was started")
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assertIsNone(self.prefix.second_run_value())
        self.assertIsNotNone(self.prefix.dump_key(32, ENTRY))

    def padded_arguments(self, setup, length, *switches):
        url = "KIVO_UPDATE_URL=http://u/"
        base = len(second_run_command(setup, *switches, url))
        arguments = [*switches, url + "p" * (length - base)]
        self.assertEqual(len(second_run_command(setup, *arguments)), length)
        return arguments

    def test_runonce_limit_and_postrebootproc(self):
        setup = self.prefix.make_setup_folder(self.DEEP_FOLDER, packages=DIRECT_PACKAGES)
        self.assertGreater(len(setup.program), 200)
        # (length, extra switches, whether the upgrade goes through)
        cases = [(260, [], True), (261, [], False), (300, ["/KIVOUPDATE"], True)]
        for length, switches, goes_through in cases:
            with self.subTest(length=length, switches=switches):
                self.install_release()
                arguments = self.padded_arguments(setup, length, "/Q", *switches)
                command = second_run_command(setup, *arguments)
                run = self.prefix.run(setup, arguments, answers=[])
                uninstalls = run.uninstaller_runs
                post_reboot = (self.prefix.dump_key(32, PRODUCT_KEY) or {}).get(POST_REBOOT_VALUE)
                if goes_through:
                    self.assertEqual(run.console, START + INSTALLED + CONFIRM + CONFIRM
                                     + UNINSTALLING + UNINSTALLED)
                    self.assertEqual(run.exit_code, 0)
                    self.assertEqual(len(run.restarts), 1)
                    self.assertEqual(len(uninstalls), 1)
                    self.assertIn(log_lines(f"Set RunOnce : {command}"), run.log_added)
                    self.assertIsNotNone(self.prefix.dump_key(64, UPGRADE_KEY))
                    where = (post_reboot, self.prefix.second_run_value())
                    expected = (REG_SZ, utf16(command))
                    self.assertEqual(where, (expected, None) if switches else (None, expected))
                else:
                    self.assertEqual(run.console, START + INSTALLED + CONFIRM + CONFIRM
                                     + CANNOT_REGISTER)
                    self.assertEqual(run.exit_code, 1)
                    self.assertEqual(run.restarts, [])
                    self.assertEqual(uninstalls, [])
                    self.assert_log_ends_with(
                        run, f"Set RunOnce failed : the command is {length} characters long")
                    self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
                    self.assertIsNone(self.prefix.second_run_value())
                    self.assertIsNone(post_reboot)
                    self.assertIsNotNone(self.prefix.dump_key(32, ENTRY))
                self.assertEqual(run.package_runs, [])


if __name__ == "__main__":
    unittest.main()
