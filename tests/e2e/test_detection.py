"""Detection of an installed earlier release on a real registry: the search of both
views, the accepted entry, the product's settings and driver files, and the
installed-module report in the run log. The setup folder holds no package, so
every run stops at the package check before anything is changed."""

import unittest

from kivo_e2e import PrefixTestCase, entry_commands, forget_product, product_codes
from kivo_footprint import (CREDENTIAL_DRIVER, DISPLAY_NAME_VALUE, DISPLAY_VERSION_VALUE,
                            INSTALL_LOCATION_VALUE, PRODUCT_KEY as SETTINGS_KEY, SMART_CARD_DRIVER,
                            UNINSTALL_STRING_VALUE)
from kivo_texts import NO_PACKAGE, NOT_INSTALLED, START


CODES = product_codes()
V01L05_MANAGED, V01L10_DIRECT, V01L11_DIRECT = CODES[9], CODES[20], CODES[22]


class DetectionCase(PrefixTestCase):
    """A setup folder without packages and no edition registered at the start."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.setup = cls.prefix.make_setup_folder()

    def setUp(self):
        self.prefix.registry(*forget_product(CODES, entry_views=(32, 64)))

    def register(self, view, code, display_name, location=r"C:\KIVO\Server"):
        self.prefix.registry(*entry_commands(view, code, [
            (DISPLAY_NAME_VALUE, display_name), (DISPLAY_VERSION_VALUE, "1.10.3"),
            (INSTALL_LOCATION_VALUE, location), (UNINSTALL_STRING_VALUE, "MsiExec.exe /X" + code)]))

    def run_quietly(self):
        run = self.prefix.run(self.setup, ["/Q"], answers=[])
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.restarts, [])
        return run

    @staticmethod
    def detection_lines(run):
        """The run log after the header: detection lines, report, and the package check."""
        return run.log_body.decode("latin-1")

    def report(self, code, type_line, settings):
        lines = ["Installed Module:", f"  ProductCode   : {code}", f"  Type          : {type_line}",
                 "  DispVersion   : 1.10.3", r"  Location      : C:\KIVO\Server"] + settings
        return "".join(line + "\r\n" for line in lines)

    DEFAULT_SETTINGS = ["  GuiLang       : 0x409", "  ClipBoard     : ON", "  LocalUse      : ON",
                        "  BlackOut      : ON", "  Collaboration : ON", "  RemotePrint   : ON",
                        "  VirtualAudio  : ON", "  USBRedirect   : OFF", "  SimpleSignOn  : OFF",
                        "  SmartCard     : OFF", "  UpdateMode    : 0", "  UpdateUrl     : ",
                        "  UpdateWeek    : 0", "  UpdateTime    : 0"]


class DetectionTest(DetectionCase):
    """64-bit Windows: the 32-bit view first, then the 64-bit view."""

    def test_edition_in_the_32_bit_view(self):
        self.register(32, V01L10_DIRECT, "ZOLK Remote Desktop Server V01L10")
        run = self.run_quietly()
        self.assertEqual(run.console, START + "[info] ZOLK Remote Desktop Server V01L10 is installed.\n"
                         + NO_PACKAGE)
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\n"
                         f"found an installed 32bit module({V01L10_DIRECT}).\r\n"
                         + self.report(V01L10_DIRECT, "V01L10 Direct", self.DEFAULT_SETTINGS)
                         + "No installation module\r\n")

    def test_edition_in_the_64_bit_view_after_a_rejected_entry(self):
        self.register(64, V01L05_MANAGED, "")  # no display name: passed over
        self.register(64, V01L11_DIRECT, "ZOLK Remote Desktop Server V01L11")
        run = self.run_quietly()
        self.assertIn("[info] ZOLK Remote Desktop Server V01L11 is installed.\n", run.console)
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\n"
                         f"found an installed 64bit module({V01L05_MANAGED}).\r\n"
                         f"found an installed 64bit module({V01L11_DIRECT}).\r\n"
                         f"found an installed 64bit module({V01L11_DIRECT}).\r\n"
                         + self.report(V01L11_DIRECT, "V01L11 Direct", self.DEFAULT_SETTINGS)
                         + "No installation module\r\n")

    def test_settings_key_with_some_values_and_the_driver_files(self):
        self.register(32, V01L10_DIRECT, "ZOLK Remote Desktop Server V01L10")
        self.prefix.registry(
            ("set-dword", 32, SETTINGS_KEY, "GUILang", 1041),
            ("set-dword", 32, SETTINGS_KEY, "ClipboardLinkDisable", 1),
            ("set-dword", 32, SETTINGS_KEY, "SmartCardEnable", 0),  # overrides its driver file
            ("set-sz", 32, SETTINGS_KEY, "AutoUpdateServer", "http://updates.example/kivo"),
            ("set-dword", 32, SETTINGS_KEY, "UpdateWeek", 5),
            ("set-dword", 64, SETTINGS_KEY, "UpdateTime", 9))  # the 64-bit view is never read
        for driver in (CREDENTIAL_DRIVER, SMART_CARD_DRIVER):
            path = self.prefix.unix("C:\\KIVO\\Server\\" + driver)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"MZ")

        run = self.run_quietly()
        settings = ["  GuiLang       : 0x411", "  ClipBoard     : OFF", "  LocalUse      : ON",
                    "  BlackOut      : ON", "  Collaboration : ON", "  RemotePrint   : ON",
                    "  VirtualAudio  : ON", "  USBRedirect   : OFF", "  SimpleSignOn  : ON",
                    "  SmartCard     : OFF", "  UpdateMode    : 0",
                    "  UpdateUrl     : http://updates.example/kivo", "  UpdateWeek    : 5",
                    "  UpdateTime    : 0"]
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\n"
                         f"found an installed 32bit module({V01L10_DIRECT}).\r\n"
                         + self.report(V01L10_DIRECT, "V01L10 Direct", settings)
                         + "No installation module\r\n")

    def test_nothing_installed(self):
        self.register(32, V01L10_DIRECT, "")
        run = self.run_quietly()
        self.assertEqual(self.detection_lines(run),
                         "find an installed module\r\nNo installed module\r\nNo installed module\r\n"
                         "No installer in C:\\setup\r\n")
        self.assertIn(NOT_INSTALLED, run.console)


if __name__ == "__main__":
    unittest.main()
