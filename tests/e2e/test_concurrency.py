"""Eight launchers started at once in one prefix: the single-instance guard lets
exactly one go on; the other seven stop as duplicates and leave the run log alone."""

import unittest

from kivo_e2e import PROGRAM_NAME, PrefixTestCase

START = "kivo_server_install.exe start.\n"
WENT_ON = (START + "[info] ZOLK Remote Desktop Server is not installed.\n"
           "V01L11 installer cannot be found.\nkivo_server_install.exe stop run.\n")
DUPLICATE = "Duplicate run.\nkivo_server_install.exe end.\n"
RUNS = 8


class EightRunsAtOnceTest(PrefixTestCase):

    def test_one_run_goes_on_and_the_others_stop_as_duplicates(self):
        setup = self.prefix.make_setup_folder()
        log_before = self.prefix.read_run_log()
        runs = [self.prefix.start(setup, []) for _ in range(RUNS)]
        try:
            # The run that went on waits in its box, holding the guard, until every
            # other run has met the guard and shown its own box.
            waiting = self.prefix.answer_boxes(["leave"], text_contains="installer cannot be found")
            duplicates = self.prefix.answer_boxes(["ok"] * (RUNS - 1),
                                                  text_contains="Duplicate run.")
            self.prefix.answer_boxes(["ok"], text_contains="installer cannot be found")
        finally:
            results = [run.finish() for run in runs]

        self.assertEqual(len(waiting), 1)
        self.assertEqual([(b.caption, b.text, b.buttons) for b in duplicates],
                         [(PROGRAM_NAME, DUPLICATE, ["OK"])] * (RUNS - 1))
        self.assertEqual(sorted(r.console for r in results),
                         sorted([WENT_ON] + [START + DUPLICATE] * (RUNS - 1)))
        self.assertEqual([r.exit_code for r in results], [1] * RUNS)
        log_added = self.prefix.read_run_log()[len(log_before):]
        self.assertEqual(log_added.split(b"\r\n").count(b"========"), 1, log_added.decode("latin-1"))


if __name__ == "__main__":
    unittest.main()
