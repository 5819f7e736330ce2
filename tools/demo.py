#!/usr/bin/env python3
"""The launcher's main job under Wine, end to end: an earlier Direct release
(V01L10) is installed; the administrator runs `kivo_server_install.exe /Q`
from the release folder; Windows restarts and runs the stored second-run
command at the next logon; the new release's package is installed with the
carried settings. Stand-ins of our own play the packages, the uninstaller and
Windows' restart; everything happens in a throwaway Wine prefix."""

import os
import sys

from wine_harness import (ROOT, harness, install_earlier_release, print_console_and_log,
                          take_second_run_command)

e2e = harness("demo", program=False)


def choose_program():
    """The shipping x86 program where this machine runs 32-bit code, else the x64 build."""
    if "KIVO_E2E_PROGRAM" in os.environ:
        print(f"Program: {os.environ['KIVO_E2E_PROGRAM']} (as given)")
        return
    reason = e2e.why_32bit_programs_cannot_run()
    arch = "x64" if reason else "x86"
    os.environ["KIVO_E2E_PROGRAM"] = str(ROOT / "dist" / arch / e2e.PROGRAM_NAME)
    if reason:
        print(f"Program: dist/x64 (the x86 program cannot run: {reason}), on 64-bit Windows")
    else:
        print("Program: dist/x86, the shipping 32-bit program, on 64-bit Windows")


def show(title, run, prefix):
    print(f"\n=== {title}: exit code {run.exit_code}")
    print_console_and_log(run)
    for record in run.records:
        if record.get("who", "").startswith(("qdal", "stand_in")):
            print(f"--- {record['who']} ran: {record['cmdline']} (exit {record['exit']})")
    print(f"--- restart requested: {'yes' if run.restarts else 'no'}")


def main():
    choose_program()
    prefix = e2e.WinePrefix("demo")
    try:
        setup = prefix.make_setup_folder(packages=e2e.PACKAGE_NAMES.values())
        install_earlier_release(prefix)
        print(f"Installed: {e2e.EARLIER_NAME} (Direct) as {e2e.EARLIER_CODE}")

        first = prefix.run(setup, ["/Q"], answers=[])
        show("First run: kivo_server_install.exe /Q", first, prefix)
        command = take_second_run_command(prefix)
        print(f"--- RunOnce {e2e.SECOND_RUN_VALUE}: {command}")
        print(f"--- stored settings: {sorted((prefix.dump_key(32, e2e.UPGRADE_KEY) or {}).keys())}")

        # Windows runs the RunOnce entry at the next logon.
        second = prefix.run_command(command, setup)
        show("Second run, as Windows starts it after the restart", second, prefix)
        left = prefix.dump_key(32, e2e.UPGRADE_KEY)
        print(f"--- stored settings after the install: {'gone' if left is None else 'still there'}")
        ok = first.exit_code == 0 and second.exit_code == 0 and left is None
        print("\nUpgrade " + ("completed." if ok else "FAILED."))
        return 0 if ok else 1
    finally:
        prefix.close()


if __name__ == "__main__":
    sys.exit(main())
