"""Our own pieces compared with the real Windows functions: argument quoting
against CommandLineToArgvW, the simulated message formatter against
FormatMessageW, and awkward argument vectors across the restart (the launcher's
second-run quoting, a real REG_SZ value and the real CommandLineToArgvW give
every vector back; second_run_check.exe, one process per seed)."""

import json
import unittest

from kivo_e2e import PrefixTestCase

SEEDS = (1, 20240617, 4242)
VECTORS = 1000


class SecondRunArgumentsTest(PrefixTestCase):

    def test_generated_vectors_come_back_identical(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                done = self.prefix.run_helper("second_run_check.exe", [str(seed), str(VECTORS)])
                lines = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
                self.assertTrue(lines, done.stderr)
                summary, mismatches = lines[-1], lines[:-1]
                self.assertEqual(done.returncode, 0, json.dumps(mismatches, ensure_ascii=False,
                                                                indent=1))
                self.assertEqual((summary["vectors"], summary["mismatches"]), (VECTORS, 0))
                # Every kind of awkwardness was tried, many times over.
                for feature, count in summary["features"].items():
                    self.assertGreater(count, 100, feature)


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
