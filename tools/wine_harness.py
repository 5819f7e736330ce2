"""How the scripts in tools/ reach the Wine harness of tests/e2e: the one place
that puts tests/e2e on the import path. The harness never imports or runs
anything from tools/.

    from wine_harness import ROOT, harness
    e2e = harness("demo")   # kivo_e2e, with the x64 build's defaults set

It also holds the earlier release that the demo and the guide's logs upgrade.
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))


def harness(work_name, program=True):
    """The harness (kivo_e2e), its environment defaulting to the x64 build: its
    helpers, its program unless `program` is False (the caller chooses it), and
    a scratch folder build/<work_name> for the prefixes."""
    if program:
        os.environ.setdefault("KIVO_E2E_PROGRAM",
                              str(ROOT / "dist" / "x64" / "kivo_server_install.exe"))
    os.environ.setdefault("KIVO_E2E_HELPERS", str(ROOT / "build" / "x64" / "helpers"))
    os.environ.setdefault("KIVO_E2E_WORK", str(ROOT / "build" / work_name))
    import kivo_e2e
    return kivo_e2e


def install_earlier_release(prefix):
    """The harness's earlier release (Direct V01L10, 32-bit view) as the guide shows
    it: a few non-default settings, and the stand-in uninstaller that removes it."""
    prefix.install_earlier_release(
        version="1.10.0", location=r"C:\Program Files (x86)\KIVO\Server",
        settings=[("GUILang", 1041), ("ClipboardLinkDisable", 1), ("UpdateWeek", 3),
                  ("UpdateTime", 2)])


def take_second_run_command(prefix):
    """After the restart (the harness's), the command the first run registered,
    removed from RunOnce as Windows removes a RunOnce value before it runs its
    command at the logon after it."""
    prefix.restart()
    command = prefix.take_second_run_command()
    if command is None:
        raise SystemExit("no second-run command was stored")
    return command


def print_console_and_log(run):
    """A run's console and what it appended to the run log, line ends as on Linux."""
    print("--- console")
    print(run.console, end="")
    print("--- run log (this run)")
    print(run.log_added.decode("latin-1").replace("\r\n", "\n"), end="")
