#!/usr/bin/env python3
"""Prints the example run logs quoted in docs/admin-guide.md, from real runs of
the x64 program under Wine with stand-ins (like tools/demo.py):

1. an upgrade of an installed Direct release V01L10, first run, /Q;
2. its second run, with the command that the first run registered;
3. a first installation on a machine with nothing installed, /Q /D /L1041 KIVO_PRINTER=0;
4. the same upgrade as 1 and 2 with /Q /D /NORESTART, the restarts left to the caller.

Run after building the x64 preset: python3 tools/guide_logs.py"""

import sys

from wine_harness import (harness, install_earlier_release, print_console_and_log,
                          take_second_run_command)

e2e = harness("guide-logs")
RUN_ONCE, UPGRADE_INFO = e2e.RUN_ONCE_KEY, e2e.UPGRADE_KEY

REG_TYPES = {1: "REG_SZ", 4: "REG_DWORD"}


def show(title, run):
    print(f"\n=== {title}: {run.command_line}")
    print(f"--- exit code {run.exit_code}; restart requested: {'yes' if run.restarts else 'no'}")
    packages = [r for r in run.records if r.get("who", "").startswith("qdal")]
    for record in run.records_of("stand_in_uninstaller.exe") + packages:
        print(f"--- {record['who']} got: {record['cmdline']}")
    print_console_and_log(run)


def show_key(prefix, key):
    values = prefix.dump_key(32, key)
    print(f"--- {key}: " + ("absent" if values is None else ""))
    for name, (kind, data) in sorted((values or {}).items()):
        shown = (int.from_bytes(data, "little") if kind == 4
                 else data.decode("utf-16-le").rstrip("\0"))
        print(f"    {name} ({REG_TYPES.get(kind, kind)}) = {shown}")


def main():
    prefix = e2e.WinePrefix("guide-logs")
    try:
        print(f"run log: {prefix.dos(prefix.run_log_path)}")
        setup = prefix.make_setup_folder(packages=e2e.PACKAGE_NAMES.values())
        install_earlier_release(prefix)

        first = prefix.run(setup, ["/Q"], answers=[])
        show("1. Upgrade, first run", first)
        show_key(prefix, RUN_ONCE)
        show_key(prefix, UPGRADE_INFO)
        command = take_second_run_command(prefix)
        second = prefix.run_command(command, setup)
        show("2. Upgrade, second run (after the restart)", second)
        show_key(prefix, UPGRADE_INFO)

        fresh = e2e.WinePrefix("guide-logs-fresh")
        try:
            fresh_setup = fresh.make_setup_folder(packages=e2e.PACKAGE_NAMES.values())
            install = fresh.run(fresh_setup, ["/Q", "/D", "/L1041", "KIVO_PRINTER=0"], answers=[])
            show("3. First installation", install)
        finally:
            fresh.close()
        caller = e2e.WinePrefix("guide-logs-norestart")
        try:
            caller_setup = caller.make_setup_folder(packages=e2e.PACKAGE_NAMES.values())
            install_earlier_release(caller)
            caller_first = caller.run(caller_setup, ["/Q", "/D", "/NORESTART"], answers=[])
            show("4a. Upgrade with /NORESTART, first run", caller_first)
            show_key(caller, RUN_ONCE)
            caller_command = take_second_run_command(caller)
            caller_second = caller.run_command(caller_command, caller_setup)
            show("4b. Upgrade with /NORESTART, second run (after the caller's restart)", caller_second)
        finally:
            caller.close()
        ok = (first.exit_code == 0 and second.exit_code == 0 and install.exit_code == 0
              and caller_first.exit_code == e2e.RESTART_REQUIRED
              and caller_second.exit_code == e2e.RESTART_REQUIRED)
        return 0 if ok else 1
    finally:
        prefix.close()


if __name__ == "__main__":
    sys.exit(main())
