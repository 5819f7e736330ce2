#!/usr/bin/env python3
"""The launcher's performance figures (docs/performance.md explains them):

1. its time under Wine against a floor: a quiet first installation
   (`kivo_server_install.exe /Q`, one stand-in package, nothing installed)
   against tests/helpers/floor.cpp, which only starts the same package the same
   way, waits and asks for the restart; alternating pairs in one prefix with a
   warm wineserver; the median of the per-pair ratios and the medians of each;
2. the sizes and DLL imports of dist/x86 and dist/x64;
3. callgrind's instruction counts (Ir) of whole runs on the simulated Windows
   (build/profile, tests/bench/run_scenario.cpp).

tools/benchmark.sh installs valgrind, builds what is needed and runs this.
Prints the figures as markdown; --write-doc also puts them into
docs/performance.md between its figure markers. Not a test: nothing fails on a
slow figure, only on a run that did not do what it should."""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from wine_harness import ROOT, harness

# The template's helpers (stand-in package, wineboot recorder) are the x64 ones;
# each configuration brings its own floor and program into the setup folder.
os.environ["KIVO_E2E_HELPERS"] = str(ROOT / "build" / "x64" / "helpers")
os.environ.setdefault("KIVO_E2E_WORK", f"/tmp/kivo-benchmark-{os.getuid()}")
e2e = harness("benchmark", program=False)

DOC = ROOT / "docs" / "performance.md"
BEGIN, END = "<!-- figures:begin -->", "<!-- figures:end -->"
OBJDUMP = {"x86": "i686-w64-mingw32-objdump", "x64": "x86_64-w64-mingw32-objdump"}
SCENARIO_DRIVER = ROOT / "build" / "profile" / "tests" / "bench" / "kivo_run_scenario"
SCENARIOS = {
    "upgrade": "whole upgrade, both runs (/Q; earlier Direct release installed)",
    "install": "install road, first installation (/Q; nothing installed)",
}
# Every run of the launcher's logic goes through this function.
RUN_FUNCTION = "kivo::RunProgram*"


# --- 1. time under Wine ------------------------------------------------------------

class Bench:
    """One prefix with a warm server and a setup folder holding the program,
    the floor and one stand-in package of the machine's bitness."""

    PACKAGE = e2e.PACKAGE_NAMES[("D", 64)]

    def __init__(self, arch):
        self.arch = arch
        os.environ["KIVO_E2E_PROGRAM"] = str(ROOT / "dist" / arch / e2e.PROGRAM_NAME)
        self.prefix = e2e.WinePrefix(f"bench-{arch}")  # wineserver -p, a throwaway start
        self.setup = self.prefix.make_setup_folder(packages=[self.PACKAGE])
        shutil.copy2(ROOT / "build" / arch / "helpers" / "floor.exe", self.setup.unix / "floor.exe")
        self.package = self.setup.dos + "\\" + self.PACKAGE

    def close(self):
        self.prefix.close()

    def _timed(self, args):
        """Milliseconds from the start of `wine` to its end, and what the
        package and the restart recorder wrote (collected after the clock)."""
        run_dir = self.prefix.new_run_dir()
        record = run_dir / "record.jsonl"
        env = e2e.wine_env(self.prefix.path, e2e.RUN_OVERRIDES, "en",
                           {"KIVO_E2E_RECORD": self.prefix.dos(run_dir) + "\\record.jsonl"})
        started = time.perf_counter()
        done = subprocess.run(["wine", *args], env=env, cwd=self.setup.unix, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        elapsed = (time.perf_counter() - started) * 1000
        # Wine starts the restart recorder detached: wait for its line, so that
        # it never runs into the next measured start.
        deadline = time.monotonic() + 10
        while True:
            records = e2e.read_jsonl(record)
            if any(r.get("who") == "wineboot" for r in records) or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        package_runs = [r["cmdline"] for r in records if r.get("who") == self.PACKAGE]
        restarts = [r for r in records if r.get("who") == "wineboot" and "--end-session" in r["cmdline"]]
        if done.returncode != 0 or len(package_runs) != 1 or len(restarts) != 1:
            raise SystemExit(f"{args[0]}: exit {done.returncode}, package runs {package_runs}, "
                             f"restart requests {len(restarts)}: not the run to measure")
        return elapsed, package_runs[0]

    def launcher(self):
        return self._timed([self.setup.program, "/Q"])

    def launcher_dlls(self):
        """The DLLs that the launcher's own process loads in one quiet first
        installation, in load order, from Wine's +loaddll trace (untimed)."""
        run_dir = self.prefix.new_run_dir()
        env = e2e.wine_env(self.prefix.path, e2e.RUN_OVERRIDES, "en",
                           {"KIVO_E2E_RECORD": self.prefix.dos(run_dir) + "\\record.jsonl",
                            "WINEDEBUG": "+loaddll"})
        done = subprocess.run(["wine", self.setup.program, "/Q"], env=env, cwd=self.setup.unix,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise SystemExit(f"traced run: exit {done.returncode}: not the run to measure")
        loads = re.findall(r"^([0-9a-f]+):trace:loaddll:\S+ Loaded L\"([^\"]+)\"", done.stderr, re.MULTILINE)
        program = e2e.PROGRAM_NAME.lower()
        own = next((pid for pid, path in loads if path.lower().endswith("\\" + program)), None)
        return [path.rsplit("\\", 1)[-1] for pid, path in loads if pid == own and not path.lower().endswith(program)]

    def floor(self, parameters):
        return self._timed([self.setup.dos + "\\floor.exe", self.package, parameters])

    def measure(self, pairs):
        # An untimed launcher run shows the parameters the package gets; the
        # floor passes the very same, and an untimed floor run proves it.
        _, launcher_command = self.launcher()
        quoted_package = f'"{self.package}" '
        if not launcher_command.startswith(quoted_package):
            raise SystemExit(f"unexpected package command line: {launcher_command!r}")
        parameters = launcher_command[len(quoted_package):]
        _, floor_command = self.floor(parameters)
        if floor_command != launcher_command:
            raise SystemExit(f"the floor started {floor_command!r}, the launcher {launcher_command!r}")
        launcher_ms, floor_ms = [], []
        for pair in range(pairs):
            # Alternate which one goes first, so that neither always follows the other.
            if pair % 2 == 0:
                launcher_ms.append(self.launcher()[0])
                floor_ms.append(self.floor(parameters)[0])
            else:
                floor_ms.append(self.floor(parameters)[0])
                launcher_ms.append(self.launcher()[0])
        return launcher_command, launcher_ms, floor_ms


# What a quiet first installation by an administrator must not load: Task
# Scheduler's COM server and what it brings, and COM itself.
NOT_LOADED = ("taskschd.dll", "xmllite.dll", "ole32.dll", "oleaut32.dll")


def trace_figures(arches):
    lines = ["### DLLs loaded by the launcher's process (`WINEDEBUG=+loaddll`, one quiet first installation)", ""]
    for arch in arches:
        bench = Bench(arch)
        try:
            bench.launcher()  # the same warm start as the timed runs
            dlls = bench.launcher_dlls()
        finally:
            bench.close()
        loaded = [dll for dll in dlls if dll.lower() in NOT_LOADED]
        verdict = f"loads {', '.join(loaded)}" if loaded else f"none of {', '.join(NOT_LOADED)}"
        lines.append(f"- {arch}: {', '.join(dlls)}; {verdict}.")
    return lines


def wine_figures(pairs):
    lines = ["### Time under Wine: launcher against the floor", ""]
    reason = e2e.why_32bit_programs_cannot_run()
    arches = ["x64"] if reason else ["x64", "x86"]
    lines += ["| Program against floor | Pairs | Median ratio launcher/floor | Launcher median | "
              "Floor median | Ratio range (min–max) |", "|---|---|---|---|---|---|"]
    notes = []
    for arch in arches:
        print(f"[wine] {arch}: {pairs} pairs ...", file=sys.stderr)
        bench = Bench(arch)
        try:
            command, launcher_ms, floor_ms = bench.measure(pairs)
        finally:
            bench.close()
        ratios = [a / b for a, b in zip(launcher_ms, floor_ms)]
        lines.append(f"| {arch} against {arch} | {pairs} | {statistics.median(ratios):.3f} | "
                     f"{statistics.median(launcher_ms):.1f} ms | {statistics.median(floor_ms):.1f} ms | "
                     f"{min(ratios):.2f}–{max(ratios):.2f} |")
        notes.append(f"- {arch}: the package got `{command}` from both.")
    if reason:
        lines.append("| x86 against x86 | – | skipped | – | – | – |")
        notes.append(f"- x86: skipped, {reason} (`tests/e2e/probe-32bit-kernel.sh`).")
    return lines + [""] + notes + [""] + trace_figures(arches)


# --- 2. sizes and imports --------------------------------------------------------

def size_figures():
    lines = ["### Size and imports", "", "| Program | Bytes | Imported DLLs |", "|---|---|---|"]
    for arch in ("x86", "x64"):
        program = ROOT / "dist" / arch / e2e.PROGRAM_NAME
        dump = subprocess.run([OBJDUMP[arch], "-p", str(program)], capture_output=True, text=True,
                              check=True).stdout
        dlls = re.findall(r"^\s*DLL Name: (\S+)", dump, re.MULTILINE)
        lines.append(f"| `dist/{arch}/{e2e.PROGRAM_NAME}` | {program.stat().st_size:,} | "
                     f"{', '.join(dlls)} |")
    return lines


# --- 3. instruction counts ----------------------------------------------------------

def callgrind_ir(scenario, run_only):
    with tempfile.TemporaryDirectory(prefix="kivo-callgrind-") as work:
        out = Path(work) / "callgrind.out"
        options = ["--collect-atstart=no", f"--toggle-collect={RUN_FUNCTION}"] if run_only else []
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *options,
                               str(SCENARIO_DRIVER), scenario], capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"the {scenario} scenario failed under callgrind:\n{done.stderr}")
        totals = re.search(r"^(?:summary|totals): (\d+)", out.read_text(), re.MULTILINE)
        return int(totals.group(1))


def instruction_figures():
    lines = ["### Instructions on the simulated Windows (callgrind, `profile` preset)", "",
             "| Scenario | Ir, whole process | Ir, inside `RunProgram` only |", "|---|---|---|"]
    for scenario, title in SCENARIOS.items():
        print(f"[callgrind] {scenario} ...", file=sys.stderr)
        lines.append(f"| {title} | {callgrind_ir(scenario, False):,} | {callgrind_ir(scenario, True):,} |")
    return lines


# --- the report ------------------------------------------------------------------

def provenance():
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True,
                            text=True).stdout.strip()
    dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=ROOT,
                           capture_output=True, text=True).stdout.strip()
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                          env={**os.environ, "WINEDEBUG": "-all"}).stdout.strip()
    debian = Path("/etc/debian_version").read_text().strip() if Path("/etc/debian_version").exists() else "?"
    valgrind = subprocess.run(["valgrind", "--version"], capture_output=True, text=True).stdout.strip()
    load = os.getloadavg()[0]
    return [f"Made {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC by "
            f"`tools/benchmark.sh` at commit `{commit}`{' with local changes' if dirty else ''}, on "
            f"{os.cpu_count()} cores, Debian {debian}, kernel {platform.release()}, {wine}, {valgrind}; "
            f"load average {load:.2f} at the end (the machine is shared)."]


def write_doc(section):
    text = DOC.read_text(encoding="utf-8")
    start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    DOC.write_text(text[:start] + "\n" + section + "\n" + text[end:], encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", type=int, default=40, help="launcher/floor pairs under Wine (default 40)")
    parser.add_argument("--write-doc", action="store_true", help="rewrite the figures in docs/performance.md")
    parser.add_argument("--skip-wine", action="store_true", help="leave out the timing under Wine")
    args = parser.parse_args()

    lines = []
    if not args.skip_wine:
        lines += wine_figures(args.pairs) + [""]
    lines += size_figures() + [""] + instruction_figures() + [""] + provenance()
    section = "\n".join(lines)
    print(section)
    if args.write_doc:
        write_doc(section)
        print(f"\nwritten into {DOC.relative_to(ROOT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
