"""What every run shows and writes, on a clean machine whose setup folder holds
no package: the console texts and exit code, the error box of an interactive run
(none under /Q, Japanese for a Japanese user), and the run log's header, name
and appending, and no run log when TEMP is empty or relative."""

import datetime
import re
import shutil
import unittest

from kivo_e2e import TIME_TEXT, PrefixTestCase
from kivo_footprint import RUN_LOG_NAME
from kivo_texts import CAPTION, NO_INSTALLER, NO_INSTALLER_JA, NOT_INSTALLED, START


class NoPackagesTest(PrefixTestCase):
    """A clean machine and a setup folder without any package."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder()

    def test_quiet_run_reports_the_missing_installer_on_the_console_only(self):
        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.boxes, [], "/Q shows no box")
        self.assertEqual(run.restarts, [])

    def test_interactive_run_shows_the_missing_installer_in_an_error_box(self):
        run = self.prefix.run(self.setup, [], answers=["ok"])
        self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual([(b.caption, b.text, b.buttons) for b in run.boxes],
                         [(CAPTION, NO_INSTALLER, ["OK"])])

    def test_japanese_user_gets_the_box_in_japanese_and_the_console_in_english(self):
        run = self.prefix.run(self.setup, [], language="ja", answers=["enter"])
        self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
        self.assertEqual([(b.caption, b.text) for b in run.boxes], [(CAPTION, NO_INSTALLER_JA)])
        self.assertEqual(run.exit_code, 1)

    def test_run_log_header_bytes(self):
        # (arguments, the argument line as the log stores it)
        cases = [
            ([], b"C:\\setup\\kivo_server_install.exe \r\n"),
            (["/Q", "/L1041", "KEY=with space", "caf\u00e9", "\u65e5\u672c\u8a9e"],
             b"C:\\setup\\kivo_server_install.exe /Q /L1041 KEY=with space caf\xe9 ??? \r\n"),
        ]
        for arguments, argument_line in cases:
            with self.subTest(arguments=arguments):
                before = datetime.datetime.now().replace(microsecond=0)
                run = self.prefix.run(self.setup, arguments, answers=["ok"])
                after = datetime.datetime.now()
                header = re.match(
                    rb"========\r\nkivo_server_install\.exe invoked at (" + TIME_TEXT.pattern +
                    rb")\r\n\r\n", run.log_added)
                self.assertIsNotNone(header, run.log_added[:200])
                invoked = datetime.datetime.strptime(header.group(1).decode(),
                                                     "%a %b %d %H:%M:%S %Y")
                self.assertTrue(before <= invoked <= after, (before, invoked, after))
                self.assertEqual(run.log_added[header.end():][:len(argument_line)], argument_line)

    def test_a_percent_sign_in_the_program_name_is_taken_literally(self):
        name = "kivo %TEMP% install.exe"
        shutil.copy2(self.setup.unix / "kivo_server_install.exe", self.setup.unix / name)
        log = self.prefix.temp_dir / "kivo %TEMP% install.log"
        log.unlink(missing_ok=True)
        run = self.prefix.start(None, command_line=f'"{self.setup.dos}\\{name}" /Q').finish()
        self.assertEqual(run.exit_code, 1, run.console)
        self.assertTrue(log.read_bytes().startswith(
            b"========\r\nkivo %TEMP% install.exe invoked at "), log.read_bytes()[:100])

    def test_no_run_log_where_nobody_looks(self):
        # An empty TEMP would put the log at the root of the drive, a relative
        # one in the current folder (the setup folder here).
        strays = [self.prefix.drive_c / RUN_LOG_NAME, self.setup.unix / RUN_LOG_NAME]
        for temp in ("", "."):
            with self.subTest(temp=temp):
                for stray in strays:
                    stray.unlink(missing_ok=True)
                before = self.prefix.read_run_log()
                run = self.prefix.run(self.setup, ["/Q"], answers=[], windows_env={"TEMP": temp})
                self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
                self.assertEqual(run.exit_code, 1)
                for stray in strays:
                    self.assertFalse(stray.exists(), stray)
                self.assertEqual(self.prefix.read_run_log(), before)

    def test_runs_append_to_the_run_log(self):
        first = self.prefix.run(self.setup, ["/Q"])
        second = self.prefix.run(self.setup, ["/Q"])
        log = self.prefix.read_run_log()
        self.assertTrue(log.endswith(first.log_added + second.log_added))
        self.assertTrue(second.log_added.startswith(b"========\r\n"))


if __name__ == "__main__":
    unittest.main()
