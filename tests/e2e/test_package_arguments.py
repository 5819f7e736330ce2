"""What the package gets as its arguments under Wine, split as it splits them:
trailing backslashes and double quotes in override and stored values stay
inside the one /v argument, across the restart of an upgrade and in a first
installation."""

import unittest

from kivo_e2e import EARLIER_ENTRY, PACKAGE_NAMES, PrefixTestCase, log_lines, split_command_line
from kivo_footprint import UPGRADE_KEY

PACKAGE = PACKAGE_NAMES["D", 64]
DIRECT_PACKAGES = (PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64])

# The properties of a release whose settings key holds only GUILang and the
# update server: every other setting at its default.
DEFAULT_PROPERTIES = (" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=1 KIVO_PRINTER=1 KIVO_AUDIO=1"
                      " KIVO_UOI=0 KIVO_CREDENTIAL=0 KIVO_SMARTCARD=0 KIVO_UPDATE=1")


class PackageArgumentsTest(PrefixTestCase):
    """What the package gets as its arguments, split as it splits them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder(packages=DIRECT_PACKAGES)

    def package_arguments(self, run, setup):
        """The package's arguments as it splits its own command line, after
        checking that the run log shows the same parameters."""
        [(_, command_line)] = run.package_runs
        program = f'"{setup.dos}\\{PACKAGE}" '
        self.assertTrue(command_line.startswith(program), command_line)
        self.assertIn(log_lines("Install : " + command_line[len(program):]), run.log_added)
        return split_command_line(command_line)[1:]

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
                self.prefix.install_earlier_release(
                    location=location, version=None,
                    settings=[("GUILang", 1041), ("AutoUpdateServer", update_server)])
                first = self.prefix.run(self.setup, arguments, answers=[])
                self.assertEqual((first.exit_code, len(first.restarts)), (0, 1), first.console)
                self.prefix.restart()
                second = self.prefix.run_command(self.prefix.take_second_run_command())

                self.assertEqual(self.package_arguments(second, self.setup),
                                 ["/l1041", "/s", options])
                self.assertEqual(second.exit_code, 0)
                self.assertEqual(len(second.restarts), 1)
                self.assertIn(log_lines("Clear upgrade info.", "Install exit code : 0"),
                              second.log_added)
                self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))
                self.assertIsNone(self.prefix.second_run_value())

    def test_double_quote_in_an_override(self):
        self.prefix.registry(("delete-tree", 64, UPGRADE_KEY), ("delete-tree", 32, EARLIER_ENTRY))
        run = self.prefix.run(self.setup, ["/Q", 'KIVO_UPDATE_URL=http://a/"b'], answers=[])
        # No stored folder: the overrides alone, the quote doubled inside its value.
        self.assertEqual(self.package_arguments(run, self.setup),
                         ["/s", '/v/qn KIVO_UPDATE_URL="http://a/""b"'])
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(len(run.restarts), 1)
        self.assertIsNone(self.prefix.dump_key(64, UPGRADE_KEY))


if __name__ == "__main__":
    unittest.main()
