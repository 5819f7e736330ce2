"""The install road under Wine: the package chosen by switch, stored type, presence or
the server-type dialog; the command line the package gets; the stored settings
cleared, or restored when the package fails; the restart; and a whole upgrade
across the restart, from the installed release to the new package."""

import shutil
import unittest

from kivo_e2e import (EARLIER_ENTRY, PACKAGE_NAMES, PROGRAM_NAME, REMOVES_THE_RELEASE,
                      RESTART_REQUIRED, PrefixTestCase, log_lines, value_commands)
from kivo_footprint import DIRECT_BUTTON, MANAGED_BUTTON, SECOND_RUN_VALUE, UPGRADE_KEY
from kivo_texts import (CAPTION, INSTALLER_END, INSTALLER_START, NO_INSTALLER, NOT_INSTALLED, START,
                        YES_NO)

ALL_PACKAGES = tuple(PACKAGE_NAMES.values())
DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])
MANAGED_64, DIRECT_64 = PACKAGE_NAMES["M", 64], PACKAGE_NAMES["D", 64]

CONFIRM_DIRECT = ('V01L11 Server Type is "Direct Type".\n\nIt reboots when the installation ends.'
                  "\n\nIs installation executed?\n")
CONFIRM_MANAGED = CONFIRM_DIRECT.replace("Direct Type", "Managed Type")
RESTART_QUESTION = ("When the System is rebooted.\n the installation of V01L11 is completed.\n\n"
                    "The The System is rebooted.\n")


def cancelled(program=PROGRAM_NAME):
    return f"Cancel the installation of V01L11.\n{program} end.\n"


def cancelled_ja(program=PROGRAM_NAME):
    return f"V01L11のインストールをキャンセルします。\n{program}を終了します。\n"


# The stored settings of the worked example, as the upgrade's first run saves them.
WORKED_EXAMPLE_SETTINGS = [
    ("GUILang", 1041), ("InstallDir", "D:\\Apps\\Server\\"), ("ExeType", 1),
    ("ClipboardLinkDisable", 0), ("LocalUseDsiable", 1), ("BllackOutDisable", 1),
    ("RemotePrintDisable", 0), ("VirtualAudioDisable", 0), ("USBRedirectEnable", 1),
    ("SimpleSignOn", 1), ("SmartCard", 0), ("UpdateMode", 0), ("UpdateUrl", ""),
    ("UpdateWeek", 3), ("UpdateTime", 2),
]
WORKED_EXAMPLE_LOAD_LOG = [
    "GUILang : 1041", "Location : D:\\Apps\\Server\\", "Type : Standalone", "Clipboard : ON",
    "LocalUse : OFF", "BlackOut : OFF", "RemotePrint : ON", "VirtualAudio : ON",
    "USBRedirect : ON", "SmartCard : OFF", "SimpleSignOn : ON", "UpdateMode : 0", "UpdateUrl : ",
    "UpdateWeek : 3", "UpdateTime : 2",
]
WORKED_EXAMPLE_PARAMETERS = (
    '/l1041 /v"/qf INSTALLDIR=\\"D:\\Apps\\Server\\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0'
    ' KIVO_PRINTER=\\"0\\" KIVO_AUDIO=1 KIVO_UOI=1 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0'
    ' KIVO_UPDATE=1 KIVO_UPDATE_WEEK=3 KIVO_UPDATE_TIME=2"')


def log_body(run):
    return run.log_body


class InstallRoadCase(PrefixTestCase):
    """Helpers shared by the scenario groups: settings, package records."""

    def seed_settings(self, values):
        self.prefix.registry(("delete-tree", 64, UPGRADE_KEY), ("create", 64, UPGRADE_KEY),
                             *value_commands(64, UPGRADE_KEY, values))

    def clear_settings(self):
        self.prefix.registry(("delete-tree", 64, UPGRADE_KEY))

    def package_runs(self, run):
        return run.package_runs

    def assert_package_got(self, run, setup, package, parameters):
        # The shell puts the quoted path of the package in front of the parameters.
        self.assertEqual(self.package_runs(run),
                         [(package, f'"{setup.dos}\\{package}" {parameters}')])


class InstallExecutionTest(InstallRoadCase):
    """The chosen package run with the carried settings, and what follows its end."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder("install", packages=ALL_PACKAGES)
        cls.direct_only = cls.prefix.make_setup_folder("direct", packages=DIRECT_PACKAGES)

    def setUp(self):
        self.clear_settings()
        self.set_exit_code(self.setup, DIRECT_64, 0)

    @staticmethod
    def set_exit_code(setup, package, code):
        (setup.unix / (package + ".exitcode")).write_text(str(code))

    def test_worked_example(self):
        self.seed_settings(WORKED_EXAMPLE_SETTINGS)
        run = self.prefix.run(self.setup, ["KIVO_PRINTER=0"], answers=["yes", "yes"])

        # The stored Direct type decides: no dialog although both types are present.
        self.assertEqual([(b.caption, b.text, b.buttons) for b in run.boxes],
                         [(CAPTION, CONFIRM_DIRECT, YES_NO), (CAPTION, RESTART_QUESTION, YES_NO)])
        self.assert_package_got(run, self.setup, DIRECT_64, WORKED_EXAMPLE_PARAMETERS)
        self.assertEqual(log_body(run), log_lines(
            "find an installed module", "No installed module", "No installed module",
            *WORKED_EXAMPLE_LOAD_LOG,
            "Install : " + WORKED_EXAMPLE_PARAMETERS, "Clear upgrade info.", "Install exit code : 0",
            "Shutdown by KIVO installer."))
        self.assertEqual(run.console, START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END)
        self.assertEqual(run.exit_code, 0)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assertEqual(len(run.restarts), 1)

    def test_first_installation_without_settings(self):
        # (arguments, box answers, parameters, boxes expected, restarts)
        cases = [
            ([], ["yes", "no"], '/v"/qf"', [CONFIRM_DIRECT, RESTART_QUESTION], 0),
            (["/Q", "/L1033"], [], '/l1033 /s /v"/qn"', [], 1),
        ]
        for arguments, answers, parameters, boxes, restarts in cases:
            with self.subTest(arguments=arguments):
                run = self.prefix.run(self.direct_only, arguments, answers=answers)
                self.assert_package_got(run, self.direct_only, DIRECT_64, parameters)
                self.assertEqual([b.text for b in run.boxes], boxes)
                self.assertEqual(len(run.restarts), restarts)
                self.assertEqual(run.exit_code, 0)
                self.assertIn(log_lines("No installed module", "Install : " + parameters,
                                        "Clear upgrade info.", "Install exit code : 0"),
                              log_body(run))

    def test_failing_package_keeps_the_settings_for_the_next_run(self):
        # (the package's exit code, the launcher's): another installation in
        # progress is handed on, the code that deployment tools retry on.
        for code, exit_code in ((1603, 1), (1618, 1618)):
            with self.subTest(code=code):
                self.seed_settings(WORKED_EXAMPLE_SETTINGS)
                stored = self.prefix.dump_key(64, UPGRADE_KEY)
                self.set_exit_code(self.setup, DIRECT_64, code)
                run = self.prefix.run(self.setup, ["/Q"], answers=[])

                self.assertEqual(run.console, START + NOT_INSTALLED + INSTALLER_START
                                 + f"V01L11 install abnormal end({code})\n")
                self.assertEqual(run.exit_code, exit_code)
                self.assertEqual(run.restarts, [])
                self.assertEqual(run.boxes, [])
                self.assertIn(log_lines("Clear upgrade info.", f"Install exit code : {code}",
                                        "Restore upgrade info.", "Verify Installation Info"),
                              log_body(run))
                self.assertEqual(self.prefix.dump_key(64, UPGRADE_KEY), stored)

    def test_stored_key_with_a_subkey_is_removed_whole(self):
        self.seed_settings(WORKED_EXAMPLE_SETTINGS)
        self.prefix.registry(("set-dword", 64, UPGRADE_KEY + "\\Left\\Behind", "Stale", 1))
        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(run.exit_code, 0, run.console)
        self.assertIn(log_lines("Clear upgrade info.", "Install exit code : 0"), log_body(run))
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY), "no subkey keeps it alive")

    def test_exit_codes_that_ask_for_a_restart_count_as_success(self):
        for code in (RESTART_REQUIRED, 1641):
            with self.subTest(code=code):
                self.seed_settings(WORKED_EXAMPLE_SETTINGS)
                self.set_exit_code(self.setup, DIRECT_64, code)
                run = self.prefix.run(self.setup, ["/Q"], answers=[])
                self.assertEqual(run.console,
                                 START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END)
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(len(run.restarts), 1)
                self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
                self.assertNotIn(b"Restore upgrade info.", run.log_added)

    def test_stored_folder_with_a_double_quote_is_not_passed(self):
        injected = 'D:\\Apps" TRANSFORMS="C:\\evil.mst'
        defaults = (" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0"
                    " KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=0"
                    " KIVO_UPDATE_TIME=0")
        # (arguments, parameters, whether the stored value is reported as refused)
        cases = [
            (["/Q"], '/s /v"/qn' + defaults + '"', True),
            # The administrator's own folder on the command line wins and is passed.
            (["/Q", "INSTALLDIR=E:\\Srv"], '/s /v"/qn INSTALLDIR=\\"E:\\Srv\\"' + defaults + '"',
             False),
        ]
        for arguments, parameters, refused in cases:
            with self.subTest(arguments=arguments):
                self.seed_settings([("InstallDir", injected), ("ExeType", 1)])
                run = self.prefix.run(self.setup, arguments, answers=[])
                self.assert_package_got(run, self.setup, DIRECT_64, parameters)
                refusal = log_lines("Ignore InstallDir : invalid value") if refused else b""
                self.assertIn(log_lines("Location : " + injected, "Type : Standalone") + refusal
                              + log_lines("Install : " + parameters), log_body(run))
                self.assertEqual(run.exit_code, 0)


class ServerTypeChoiceTest(InstallRoadCase):
    """No settings stored: the server type from the dialog, or the run refused."""

    RENAMED = "zolk_v11_setup.exe"
    DIALOG_TEXT = {
        "en": "Please choose the Server type.\n\n  - Managed Type\n  - Direct Type",
        "ja": "サーバタイプを選択してください。\n\n  - Managed Type\n  - Direct Type",
    }
    DIALOG_BUTTONS = {
        "en": ["&Managed type", "&Direct Type", "&Cancel"],
        "ja": ["Managed (&M)", "Direct (&D)", "キャンセル (&C)"],
    }

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix.registry(("delete-tree", 64, UPGRADE_KEY))
        cls.both = cls.prefix.make_setup_folder("both", packages=ALL_PACKAGES)
        # The dialog's caption and the messages name the program by its own file name.
        shutil.copy2(cls.both.unix / PROGRAM_NAME, cls.both.unix / cls.RENAMED)
        cls.direct_only = cls.prefix.make_setup_folder("direct", packages=DIRECT_PACKAGES)

    def run_renamed(self, language, answers):
        return self.prefix.start(None, command_line=f'"{self.both.dos}\\{self.RENAMED}"',
                                 language=language, answers=answers).finish()

    def test_dialog_answers(self):
        # (dialog answer, package run or None when cancelled)
        cases = [(MANAGED_BUTTON, MANAGED_64), (DIRECT_BUTTON, DIRECT_64), ("2", None),
                 ("enter", MANAGED_64)]
        for language in ("en", "ja"):
            for answer, package in cases:
                with self.subTest(language=language, answer=answer):
                    follow_up = ["yes", "no"] if package else ["ok"]
                    run = self.run_renamed(language, [answer] + follow_up)
                    dialog = run.boxes[0]
                    self.assertEqual(dialog.caption, self.RENAMED)
                    self.assertEqual(dialog.text, self.DIALOG_TEXT[language])
                    self.assertEqual(dialog.buttons, self.DIALOG_BUTTONS[language])
                    self.assertEqual([c[0] for c in dialog.controls if c[1] == "Button"],
                                     [MANAGED_BUTTON, DIRECT_BUTTON, 2])
                    self.assertEqual(len(run.boxes), 3 if package else 2)
                    start = f"{self.RENAMED} start.\n" + NOT_INSTALLED
                    if package is None:
                        self.assertEqual(run.console, start + cancelled(self.RENAMED))
                        expected = (cancelled if language == "en" else cancelled_ja)(self.RENAMED)
                        self.assertEqual((run.boxes[1].caption, run.boxes[1].text),
                                         (self.RENAMED, expected))
                        self.assertEqual(self.package_runs(run), [])
                        self.assertEqual(run.exit_code, 1)
                    else:
                        self.assertEqual(run.console, start + INSTALLER_START + INSTALLER_END)
                        self.assert_package_got(run, self.both, package, '/v"/qf"')
                        self.assertEqual(run.exit_code, 0)
                    self.assertEqual(run.restarts, [])

    def test_escape_cancels(self):
        run = self.run_renamed("en", ["escape", "ok"])
        self.assertEqual([b.text for b in run.boxes[1:]], [cancelled(self.RENAMED)])
        self.assertEqual(self.package_runs(run), [])
        self.assertEqual(run.exit_code, 1)

    def test_quiet_run_with_both_types_is_refused_without_a_dialog(self):
        run = self.prefix.run(self.both, ["/Q"], answers=[])
        self.assertEqual(run.console, START + NOT_INSTALLED + cancelled())
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.boxes, [])
        self.assertEqual(self.package_runs(run), [])

    def test_managed_switch_never_falls_back_to_direct(self):
        run = self.prefix.run(self.direct_only, ["/M"], answers=["ok"])
        self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
        self.assertEqual([b.text for b in run.boxes], [NO_INSTALLER])
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(self.package_runs(run), [])
        self.assertTrue(log_body(run).endswith(log_lines("No installer in C:\\direct")))


class UpgradeAcrossRestartTest(InstallRoadCase):
    """An installed Direct release upgraded quietly: uninstall, restart, then the
    second run that Windows starts at logon installs with the carried settings."""

    PACKAGE = DIRECT_64  # the Direct package of the Windows bitness

    def test_second_run_installs_with_the_carried_settings(self):
        setup = self.prefix.make_setup_folder("upgrade", packages=DIRECT_PACKAGES)
        uninstaller = self.prefix.install_earlier_release(settings=[
            ("GUILang", 1041), ("ClipboardLinkDisable", 1),
            ("AutoUpdateServer", "http://updates.example/kivo"), ("UpdateWeek", 5),
            ("UpdateTime", 9)])
        self.assertEqual(uninstaller, self.prefix.uninstall_command(*REMOVES_THE_RELEASE))

        first = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual(first.exit_code, 0, first.console)
        self.assertIn(log_lines(f"use {self.PACKAGE}"), first.log_added)
        self.assertEqual([(r["cmdline"], r["deleted"]) for r in first.records_of(
            "stand_in_uninstaller.exe")], [(uninstaller + " /qn /norestart", 0)])
        self.assertEqual(len(first.restarts), 1)
        self.assertEqual(self.package_runs(first), [])
        self.assertIsNone(self.prefix.dump_key(32, EARLIER_ENTRY), "the release is gone")
        self.assertIsNotNone(self.prefix.dump_key(64, UPGRADE_KEY))

        # Windows reads RunOnce in its native view and deletes the value before
        # it runs the command at logon.
        second = self.run_second_as_at_logon(f'"{setup.dos}\\{PROGRAM_NAME}"  "/Q"')
        parameters = ('/l1041 /s /v"/qn INSTALLDIR=\\"C:\\KIVO\\Server\\" KIVO_CLIPBOARD_LINK=0'
                      ' KIVO_LOCALUSE=1 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=0'
                      ' KIVO_SMARTCARD=0 KIVO_UPDATE=1'
                      ' KIVO_UPDATE_URL=\\"http://updates.example/kivo\\" KIVO_UPDATE_WEEK=5'
                      ' KIVO_UPDATE_TIME=9"')
        self.assert_package_got(second, setup, self.PACKAGE, parameters)
        self.assertEqual(second.console, START + NOT_INSTALLED + INSTALLER_START + INSTALLER_END)
        self.assertEqual(second.exit_code, 0)
        self.assertEqual(len(second.restarts), 1)
        self.assertEqual(second.boxes, [])
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
        self.assertIsNone(self.prefix.second_run_value(), SECOND_RUN_VALUE)


if __name__ == "__main__":
    unittest.main()
