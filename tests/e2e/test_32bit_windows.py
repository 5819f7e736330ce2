"""32-bit Windows (a WINEARCH=win32 prefix running the x86 program): one registry
view, no 64-bit pass, and the `_32` packages on both roads, never a `_64` one."""

import unittest

import test_detection as detection
import test_install_road as install_road
import test_upgrade_road as upgrade_road
from kivo_e2e import DIRECT_BUTTON, MANAGED_BUTTON, PACKAGE_NAMES, log_lines
from kivo_texts import NO_INSTALLER, NO_PACKAGE, NOT_INSTALLED, START

MANAGED_32, DIRECT_32 = PACKAGE_NAMES["M", 32], PACKAGE_NAMES["D", 32]
PACKAGES_32 = (MANAGED_32, DIRECT_32)
PACKAGES_64 = (PACKAGE_NAMES["M", 64], PACKAGE_NAMES["D", 64])
ALL_PACKAGES = tuple(PACKAGE_NAMES.values())


class DetectionOn32BitWindowsTest(detection.DetectionCase):

    def test_edition_in_the_only_view(self):
        self.register(32, detection.V01L10_DIRECT, "ZOLK Remote Desktop Server V01L10")
        run = self.run_quietly()
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\n"
                         f"found an installed 32bit module({detection.V01L10_DIRECT}).\r\n"
                         + self.report(detection.V01L10_DIRECT, "V01L10 Direct",
                                       self.DEFAULT_SETTINGS)
                         + "No installation module\r\n")

    def test_nothing_installed_without_a_64_bit_pass(self):
        # An entry without a display name: a 64-bit pass would open it again and
        # say so ("found an installed 64bit module"), as the only view is both.
        self.register(32, detection.V01L10_DIRECT, "")
        run = self.run_quietly()
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\nNo installed module\r\n"
                         "No installed module\r\nNo installer in C:\\setup\r\n")


class InstallRoadOn32BitWindowsTest(install_road.InstallRoadCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.all = cls.prefix.make_setup_folder("all", packages=ALL_PACKAGES)
        cls.direct = cls.prefix.make_setup_folder(
            "direct", packages=(DIRECT_32, PACKAGE_NAMES["D", 64]))
        cls.only_32 = cls.prefix.make_setup_folder("only32", packages=PACKAGES_32)
        cls.only_64 = cls.prefix.make_setup_folder("only64", packages=PACKAGES_64)

    def setUp(self):
        self.clear_settings()

    def test_the_32_bit_package_by_each_rule(self):
        # (rule, stored settings, arguments, setup folder, package run)
        cases = [
            ("stored Direct type", [("ExeType", 1)], ["/Q"], self.all, DIRECT_32),
            ("stored Managed type", [("ExeType", 0)], ["/Q"], self.all, MANAGED_32),
            ("/M switch", None, ["/Q", "/M"], self.all, MANAGED_32),
            ("/D switch", None, ["/Q", "/D"], self.all, DIRECT_32),
            ("Direct present only", None, ["/Q"], self.direct, DIRECT_32),
        ]
        for rule, settings, arguments, setup, package in cases:
            with self.subTest(rule):
                if settings is None:
                    self.clear_settings()
                else:
                    self.seed_settings(settings)
                run = self.prefix.run(setup, arguments, answers=[])
                self.assertEqual([name for name, _ in self.package_runs(run)], [package])
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(len(run.restarts), 1)

    def test_dialog_with_only_the_32_bit_packages_beside_the_program(self):
        # (dialog answer, package run)
        for answer, package in ((MANAGED_BUTTON, MANAGED_32), (DIRECT_BUTTON, DIRECT_32)):
            with self.subTest(answer=answer):
                run = self.prefix.run(self.only_32, [], answers=[answer, "yes", "no"])
                self.assertEqual(run.boxes[0].buttons,
                                 ["&Managed type", "&Direct Type", "&Cancel"])
                self.assert_package_got(run, self.only_32, package, '/v"/qf"')
                self.assertEqual(run.exit_code, 0)

    def test_missing_32_bit_package_is_not_replaced_by_the_64_bit_one(self):
        # (stored settings, arguments)
        cases = [(None, ["/Q"]), (None, ["/Q", "/D"]), (None, ["/Q", "/M"]),
                 ([("ExeType", 1)], ["/Q"])]
        for settings, arguments in cases:
            with self.subTest(settings=settings, arguments=arguments):
                if settings is None:
                    self.clear_settings()
                else:
                    self.seed_settings(settings)
                run = self.prefix.run(self.only_64, arguments, answers=[])
                self.assertEqual(run.console, START + NOT_INSTALLED + NO_INSTALLER)
                self.assertEqual(run.exit_code, 1)
                self.assertEqual(self.package_runs(run), [])
                self.assertEqual(run.restarts, [])
                self.assertTrue(run.log_body.endswith(log_lines("No installer in C:\\only64")))


class UpgradeRoadOn32BitWindowsTest(upgrade_road.UpgradeRoadCase):

    def test_missing_32_bit_package_stops_before_anything_is_written(self):
        only_64 = self.prefix.make_setup_folder("only64", packages=PACKAGES_64)
        self.install_release()
        run = self.prefix.run(only_64, ["/Q"], answers=[])
        self.assertEqual(run.console, START + upgrade_road.INSTALLED + NO_PACKAGE)
        self.assertEqual(run.exit_code, 1)
        self.assert_log_ends_with(run, "No installation module")
        self.assert_nothing_left_behind(run)


class UpgradeAcrossRestartOn32BitWindowsTest(install_road.UpgradeAcrossRestartTest):
    PACKAGE = DIRECT_32


if __name__ == "__main__":
    unittest.main()
