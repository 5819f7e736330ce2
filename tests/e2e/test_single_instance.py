"""The single-instance guard: a run started while another waits in its box stops
as a duplicate, quietly or with its own box, with Windows Installer's 1618 on which
deployment tools retry; of eight runs started at once, exactly one goes on.
Duplicates leave the run log alone."""

import unittest

from kivo_e2e import PrefixTestCase
from kivo_texts import CAPTION, DUPLICATE, NO_INSTALLER, NOT_INSTALLED, START

WENT_ON = START + NOT_INSTALLED + NO_INSTALLER
RUNS = 8
ANOTHER_RUN = 1618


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
        self.assertEqual(quiet.exit_code, ANOTHER_RUN)
        self.assertEqual(quiet.boxes, [])

        # The first run still holds the guard: a second duplicate, now with its box.
        interactive = self.prefix.run(setup, [], answers=["ok"],
                                      box_text_contains="Duplicate run.")
        self.assertEqual(interactive.console, START + DUPLICATE)
        self.assertEqual(interactive.exit_code, ANOTHER_RUN)
        self.assertEqual([(b.caption, b.text, b.buttons) for b in interactive.boxes],
                         [(CAPTION, DUPLICATE, ["OK"])])

        self.assertEqual(self.prefix.read_run_log(), log_before, "duplicates leave the log alone")
        self.prefix.answer_boxes(["ok"], text_contains="installer cannot be found")
        result = first.finish()
        self.assertEqual(result.console, WENT_ON)
        self.assertEqual(result.exit_code, 1)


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
                         [(CAPTION, DUPLICATE, ["OK"])] * (RUNS - 1))
        self.assertEqual(sorted(r.console for r in results),
                         sorted([WENT_ON] + [START + DUPLICATE] * (RUNS - 1)))
        self.assertEqual(sorted(r.exit_code for r in results), [1] + [ANOTHER_RUN] * (RUNS - 1))
        log_added = self.prefix.read_run_log()[len(log_before):]
        self.assertEqual(log_added.split(b"\r\n").count(b"========"), 1, log_added.decode("latin-1"))


if __name__ == "__main__":
    unittest.main()
