"""The Wine suite's own stand-ins, checked once so that the scenarios can trust
what they record: exact command lines, full exit codes, registry bytes, a
restart request that ends nothing, a window that records WM_CLOSE; and the
harness's hang rule, which gives up on a run only when it stops getting on."""

import time
import unittest
from pathlib import Path

from kivo_e2e import RESTART_REQUIRED, HangLimits, PrefixTestCase, UNINSTALL_KEY, utf16
from kivo_footprint import DISPLAY_NAME_VALUE, MONITOR_TITLE

AWKWARD = r'/i "C:\a b\\" KIVO_X="say ""hi""" 日本語 /qn'

# The hang rule with figures short enough for a quick test.
QUICK = HangLimits(quiet=4, ceiling=12)


def processes_in(prefix, program):
    """Process ids of `program` running in `prefix` (any other prefix's are not ours)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            command = (entry / "cmdline").read_bytes()
            environment = (entry / "environ").read_bytes().split(b"\0")
        except (OSError, ValueError):
            continue
        if program.encode() in command and f"WINEPREFIX={prefix}".encode() in environment:
            found.append(int(entry.name))
    return found


class StandInsTest(PrefixTestCase):

    def test_package_records_its_exact_command_line_and_exits_with_the_chosen_code(self):
        setup = self.prefix.make_setup_folder(packages=["qdal0111_dr_64.exe"],
                                              exit_codes={"qdal0111_dr_64.exe": RESTART_REQUIRED})
        command_line = f'"{setup.dos}\\qdal0111_dr_64.exe" {AWKWARD}'
        run = self.prefix.run(setup, command_line=command_line)
        self.assertEqual(run.exit_code, RESTART_REQUIRED, "full exit codes, not the low byte")
        [package] = run.records_of("qdal0111_dr_64.exe")
        self.assertEqual(package["cmdline"], command_line)
        self.assertEqual(package["cwd"], setup.dos)

    def test_uninstaller_removes_its_entry_and_exits_with_the_chosen_code(self):
        entry = UNINSTALL_KEY + r"\{00000000-1111-2222-3333-444444444444}"
        self.prefix.registry(("set-sz", 32, entry, DISPLAY_NAME_VALUE, "Old release"))
        setup = self.prefix.make_setup_folder()
        uninstaller = self.prefix.helper("stand_in_uninstaller.exe")
        run = self.prefix.run(
            setup, command_line=f'"{uninstaller}" --exit 1603 --delete-key "{entry}" --view 32 /qn')
        self.assertEqual(run.exit_code, 1603)
        self.assertEqual(run.records_of("stand_in_uninstaller.exe")[0]["deleted"], 0)
        self.assertIsNone(self.prefix.dump_key(32, entry))
        self.assertIsNotNone(self.prefix.dump_key(32, UNINSTALL_KEY))

    def test_restart_request_is_recorded_and_ends_no_window(self):
        window = self.prefix.open_product_window(MONITOR_TITLE)
        try:
            setup = self.prefix.make_setup_folder()
            run = self.prefix.run(
                setup, command_line=r"C:\windows\system32\wineboot.exe --end-session")
            self.assertEqual(len(run.restarts), 1)
            self.assertIsNone(window.process.poll(), "the window lives on")
            self.assertEqual(window.events(), ["ready"])
        finally:
            window.close()

    def test_registry_values_keep_their_exact_bytes_and_types(self):
        key = r"HKCU\Software\KivoE2e\Values"
        self.prefix.registry(
            ("delete-tree", 64, r"HKCU\Software\KivoE2e"),
            ("set-sz", 64, key, "Terminated", "ab\tc\\"),
            ("set-sz-nonul", 64, key, "Unterminated", "日本"),
            ("set-dword", 64, key, "Number", 4294967295),
            ("set-raw", 64, key, "Odd", 3, "00ff"),
        )
        self.assertEqual(self.prefix.dump_key(64, key), {
            "Terminated": (1, utf16("ab\tc\\")),
            "Unterminated": (1, utf16("日本", terminate=False)),
            "Number": (4, b"\xff\xff\xff\xff"),
            "Odd": (3, b"\x00\xff"),
        })
        self.prefix.registry(("delete-tree", 64, r"HKCU\Software\KivoE2e"))
        self.assertIsNone(self.prefix.dump_key(64, key))

    def test_registry_views_are_apart(self):
        key = r"HKLM\SOFTWARE\KivoE2eView"
        self.prefix.registry(("set-dword", 32, key, "View", 32))
        self.assertEqual(self.prefix.dump_key(32, key), {"View": (4, b"\x20\0\0\0")})
        self.assertIsNone(self.prefix.dump_key(64, key))
        self.prefix.registry(("delete-tree", 32, key))

    def test_a_run_is_given_up_only_once_it_stops_getting_on(self):
        setup = self.prefix.make_setup_folder()
        slow = self.prefix.helper("slow_program.exe")
        # (arguments, why the harness gives up or None, seconds it takes at least;
        # how much longer depends on the machine's load, and the reason tells
        # which limit ended it)
        cases = [
            # a line every half second: longer than the quiet limit in all, and it ends
            ("500 14", None, 7),
            # nothing at all, for ever
            ("0 0 --then-hang", f"made no progress for {QUICK.quiet:g} s", QUICK.quiet),
            # three lines, then silence: the quiet limit counts from the last line
            ("1000 3 --then-hang", f"made no progress for {QUICK.quiet:g} s", 3 + QUICK.quiet),
            # a line every half second, for ever
            ("500 1000000", f"was still running after {QUICK.ceiling:g} s", QUICK.ceiling),
        ]
        for arguments, reason, at_least in cases:
            with self.subTest(arguments):
                started = time.monotonic()
                running = self.prefix.start(setup, command_line=f"{slow} {arguments}", limits=QUICK)
                if reason is None:
                    run = running.finish()
                    self.assertEqual(run.exit_code, 0)
                    self.assertEqual(run.console.count("line "), 14)
                else:
                    with self.assertRaisesRegex(AssertionError, "did not finish: it " + reason):
                        running.finish()
                    self.assertEqual(processes_in(self.prefix.path, "slow_program.exe"), [],
                                     "a run given up leaves nothing running")
                self.assertGreaterEqual(time.monotonic() - started, at_least)


if __name__ == "__main__":
    unittest.main()
