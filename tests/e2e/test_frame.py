"""The program frame under Wine: start line, exit codes, single instance, run-log
header, quiet runs, Japanese boxes, argument quoting and the message formatter."""

import datetime
import re
import shutil
import unittest

from kivo_e2e import PrefixTestCase, TIME_TEXT

START = "kivo_server_install.exe start.\n"
NOT_INSTALLED = "[info] ZOLK Remote Desktop Server is not installed.\n"
NO_INSTALLER = "V01L11 installer cannot be found.\nkivo_server_install.exe stop run.\n"
NO_INSTALLER_JA = "V01L11のインストーラが見つかりません。\nkivo_server_install.exeを終了します。\n"
DUPLICATE = "Duplicate run.\nkivo_server_install.exe end.\n"
CAPTION = "kivo_server_install.exe"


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

    def test_runs_append_to_the_run_log(self):
        first = self.prefix.run(self.setup, ["/Q"])
        second = self.prefix.run(self.setup, ["/Q"])
        log = self.prefix.read_run_log()
        self.assertTrue(log.endswith(first.log_added + second.log_added))
        self.assertTrue(second.log_added.startswith(b"========\r\n"))


class ConcurrentRunsTest(PrefixTestCase):
    """A second run while the first one waits in its error box."""

    def test_second_run_stops_at_the_single_instance_guard(self):
        setup = self.prefix.make_setup_folder()
        first = self.prefix.start(setup, [])
        waiting = self.prefix.answer_boxes(["leave"], text_contains="installer cannot be found")
        self.assertEqual(len(waiting), 1, "the first run waits in its message-201 box")
        log_before = self.prefix.read_run_log()

        quiet = self.prefix.run(setup, ["/Q"], answers=[], box_text_contains="Duplicate run.")
        self.assertEqual(quiet.console, START + DUPLICATE)
        self.assertEqual(quiet.exit_code, 1)
        self.assertEqual(quiet.boxes, [])

        # The first run still holds the guard: a second duplicate, now with its box.
        interactive = self.prefix.run(setup, [], answers=["ok"],
                                      box_text_contains="Duplicate run.")
        self.assertEqual(interactive.console, START + DUPLICATE)
        self.assertEqual(interactive.exit_code, 1)
        self.assertEqual([(b.caption, b.text, b.buttons) for b in interactive.boxes],
                         [(CAPTION, DUPLICATE, ["OK"])])

        self.assertEqual(self.prefix.read_run_log(), log_before, "duplicates leave the log alone")
        self.prefix.answer_boxes(["ok"], text_contains="installer cannot be found")
        result = first.finish()
        self.assertEqual(result.console, START + NOT_INSTALLED + NO_INSTALLER)
        self.assertEqual(result.exit_code, 1)


class RealWindowsChecksTest(PrefixTestCase):
    """Our own pieces compared with the real Windows functions."""

    def check(self, helper):
        done = self.prefix.run_helper(helper, [])
        self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", errors="replace"))

    def test_quoted_arguments_survive_windows_argument_parsing(self):
        self.check("quote_check.exe")

    def test_simulated_formatter_matches_format_message(self):
        self.check("format_check.exe")


if __name__ == "__main__":
    unittest.main()
