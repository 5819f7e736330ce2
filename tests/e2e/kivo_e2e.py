"""Runs kivo_server_install.exe under Wine in throwaway prefixes.

One template prefix per test run (null display driver, our wineboot
recorder, the 32-bit Uninstall key, the helper programs under C:\\e2e\\helpers);
each scenario group copies it, keeps one warm wineserver for its scenarios
and removes its copy afterwards. Scenarios speak in terms of the launcher:
a setup folder, a run with arguments, its console, exit code, run-log bytes,
the boxes it showed, what the stand-ins recorded and the registry it left.

The public names are the library; tools/ uses them too (see README.md) and
never a name that starts with an underscore. The product's own names (keys,
values, files, windows) come from kivo_footprint, its texts from kivo_texts.

Environment (set by tests/e2e/CMakeLists.txt; for a manual run see README.md):
  KIVO_E2E_PROGRAM     dist/<x86|x64>/kivo_server_install.exe
  KIVO_E2E_HELPERS     folder of the helper programs (build/<x86|x64>/helpers)
  KIVO_E2E_WORK        scratch folder for the prefixes
  KIVO_E2E_TEMPLATE    the template prefix (made on demand when unset)
  KIVO_E2E_WINEARCH    win64 (the default) or win32: the Windows the prefix stands for
  KIVO_E2E_NEEDS_32BIT 1 when the program or the helpers are 32-bit programs
"""

import atexit
import csv
import dataclasses
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

# PACKAGE_NAMES and the dialog's buttons are the library's too: scenarios and
# tools take them from here.
from kivo_footprint import (DIRECT_BUTTON, DISPLAY_NAME_VALUE, DISPLAY_VERSION_VALUE,  # noqa: F401
                            INSTALL_LOCATION_VALUE, LAUNCHER_KEY, MANAGED_BUTTON, PACKAGE_NAMES, PRODUCT_KEY,
                            PROGRAM_NAME, REG_SZ, RESTART_PENDING_KEY, RUN_LOG_NAME, RUN_ONCE_KEY,
                            SECOND_RUN_VALUE, UNINSTALL_KEY, UNINSTALL_STRING_VALUE, UPGRADE_KEY)

HERE = Path(__file__).resolve().parent

# mscoree/mshtml off: no Mono or Gecko installer during wineboot -i.
BASE_OVERRIDES = "winedbg.exe=d;mscoree=d;mshtml=d"
# Runs of the program load our wineboot recorder: a restart request then
# becomes one recorded call instead of ending every windowed process.
RUN_OVERRIDES = BASE_OVERRIDES + ";wineboot.exe=n"

LANGUAGES = {
    # LANG alone is not enough here: the glibc locale is not generated.
    "en": ("en_US.UTF-8", "cp1252"),
    "ja": ("ja_JP.UTF-8", "cp932"),
}

# "Success, restart required" (ERROR_SUCCESS_REBOOT_REQUIRED): what an installer
# returns when the restart is left to its caller, and what the launcher returns
# then too.
RESTART_REQUIRED = 3010

# The run-log line written just before the launcher asks for a restart.
RESTART_LOG_LINE = b"Shutdown by KIVO installer.\r\n"

# Wine's sporadic start failure; a start of our own is retried on it.
ERROR_NOT_ENOUGH_QUOTA_1359 = 1359

# CTest's SKIP_RETURN_CODE for the configurations that this machine cannot run.
SKIPPED = 77

TIME_TEXT = re.compile(rb"[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}")


@dataclasses.dataclass(frozen=True)
class HangLimits:
    """When the harness gives up on a run of the program: once it has made no
    progress for `quiet` seconds (its console, the run log and the run's own
    records have not grown), or once it has run `ceiling` seconds in all."""
    quiet: float
    ceiling: float


# A fixed limit in all cannot tell slow from hung: a module that passes alone
# in 8 s once failed at a 60 s limit while another build kept both cores busy.
# With two busy loops and another build on the 2 cores (load about 8), the
# longest stretch without progress seen in a run was 11 s and the longest run
# 17 s: 90 s without a byte is a hang, with room to spare. The ceiling only
# ends a run that keeps writing without ending (the longest retries that the
# launcher makes under Wine, its restart requests, end within a minute); it
# stays well below CTest's limit for a module
# (tests/e2e/CMakeLists.txt), so that the harness, not CTest, names the hung
# run and the module's other tests still run.
RUN_LIMITS = HangLimits(quiet=90, ceiling=300)


def _env_path(name, default=None):
    value = os.environ.get(name)
    if value:
        return Path(value)
    if default is not None:
        return Path(default)
    raise unittest.SkipTest(f"{name} is not set (see tests/e2e/README.md)")


def program_path():
    return _env_path("KIVO_E2E_PROGRAM")


def helpers_path():
    return _env_path("KIVO_E2E_HELPERS")


def work_path():
    path = _env_path("KIVO_E2E_WORK", Path(tempfile.gettempdir()) / f"kivo-e2e-{os.getuid()}")
    path.mkdir(parents=True, exist_ok=True)
    return path


def windows_arch():
    """win32 when the prefixes stand for 32-bit Windows, else win64."""
    return os.environ.get("KIVO_E2E_WINEARCH") or "win64"


def why_32bit_programs_cannot_run():
    """None when this machine runs 32-bit Windows programs under Wine; else the reason."""
    if subprocess.run([str(HERE / "probe-32bit-kernel.sh")]).returncode != 0:
        return "this machine's kernel does not run 32-bit x86 code"
    return None


def wine_env(prefix, overrides=BASE_OVERRIDES, language="en", extra=None):
    """The environment of a Wine program in `prefix`."""
    env = dict(os.environ)
    env.update(
        WINEPREFIX=str(prefix),
        WINEARCH=windows_arch(),
        WINEDEBUG="-all",
        WINEDLLOVERRIDES=overrides,
        LC_ALL=LANGUAGES[language][0],
    )
    env.pop("LANG", None)
    env.pop("LANGUAGE", None)
    env.update(extra or {})
    return env


def run_unix(command, env, timeout, **kwargs):
    """One Unix command under `timeout`, never left hanging. Whatever it
    captures must not be inherited by a process that lives on (the session's
    services do), or the wait for the end of its output never ends."""
    return subprocess.run(
        ["timeout", "-k", "5", str(timeout), *command], env=env, timeout=timeout + 15, **kwargs)


def wineserver(prefix, *args):
    """wineserver of `prefix` (-k ends it, -w waits for its end, -p keeps it)."""
    # Always with WINEPREFIX: without it wineserver would act on ~/.wine. A
    # persistent server lives on, so it gets none of our pipes.
    assert prefix, "wineserver needs an explicit prefix"
    run_unix(["wineserver", *args], wine_env(prefix), 60, check=False, stdin=subprocess.DEVNULL,
             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- the editions table ---------------------------------------------------------

EDITIONS_DATA = HERE.parents[1] / "detect" / "known_editions.csv"


def known_editions():
    """(product code, release, type name, server type) rows, in table order, from the
    data file that the launcher's own table is made from."""
    lines = [line for line in EDITIONS_DATA.read_text(encoding="utf-8").splitlines()
             if line and not line.startswith("#")]
    return [tuple(row) for row in csv.reader(lines)]


def product_codes():
    return [row[0] for row in known_editions()]


def product_code(release, server_type):
    """The product code of a release's Direct or Managed edition (its first row)."""
    return [row[0] for row in known_editions() if row[1] == release and row[3] == server_type][0]


# The earlier release that the upgrade scenarios, the demo and the guide's logs
# upgrade: Direct V01L10, its entry in the 32-bit view.
EARLIER_CODE = product_code("V01L10", "Direct")
EARLIER_ENTRY = UNINSTALL_KEY + "\\" + EARLIER_CODE
EARLIER_NAME = "ZOLK Remote Desktop Server V01L10"
EARLIER_LOCATION = "C:\\KIVO\\Server\\"
# Arguments of the stand-in uninstaller that make it remove the earlier release.
REMOVES_THE_RELEASE = ("--delete-key", EARLIER_ENTRY, "--view", "32")


# --- template prefix ---------------------------------------------------------

def make_template(template, helpers=None, registry=()):
    """Creates the template prefix that every scenario group copies; `registry`:
    reg_tool commands run after the template's own."""
    helpers = Path(helpers) if helpers else helpers_path()
    template = Path(template)
    shutil.rmtree(template, ignore_errors=True)
    template.parent.mkdir(parents=True, exist_ok=True)
    try:
        run_unix(["wine", "wineboot", "-i"], wine_env(template), 300, check=True,
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        staged = template / "drive_c" / "e2e" / "helpers"
        staged.mkdir(parents=True)
        for exe in helpers.glob("*.exe"):
            shutil.copy2(exe, staged / exe.name)
        # The recorder replaces Wine's placeholder; only runs with
        # wineboot.exe=n load it, so the session start still boots normally.
        shutil.copy2(helpers / "wineboot.exe",
                     template / "drive_c" / "windows" / "system32" / "wineboot.exe")
        done = run_unix(["wine", r"C:\e2e\helpers\reg_tool.exe", "-"], wine_env(template), 60,
                        capture_output=True, input=reg_batch([
                            ("set-sz", 64, r"HKCU\Software\Wine\Drivers", "Graphics", "null"),
                            # A fresh 64-bit prefix has no 32-bit Uninstall key.
                            ("create", 32, UNINSTALL_KEY),
                            *registry,
                        ]))
        if done.returncode != 0:
            raise RuntimeError(f"seeding the template failed: {done.stdout!r}")
    finally:
        # The display driver counts for desktops started after it; the
        # registry reaches the disk when the server ends.
        wineserver(template, "-k")
        wineserver(template, "-w")
    return template


def remove_template(template):
    """Removes the template and any group prefix that a killed run left
    behind beside it (stopping that prefix's own wineserver first)."""
    template = Path(template)
    for leftover in template.parent.glob("*/prefix"):
        wineserver(leftover, "-k")
        shutil.rmtree(leftover.parent, ignore_errors=True)
    wineserver(template, "-k")
    shutil.rmtree(template, ignore_errors=True)


_made_template = None


def template_path():
    """The fixture's template, or one made for this process when run by hand."""
    global _made_template
    if os.environ.get("KIVO_E2E_TEMPLATE"):
        return Path(os.environ["KIVO_E2E_TEMPLATE"])
    if _made_template is None:
        _made_template = make_template(Path(tempfile.mkdtemp(dir=work_path())) / "template")
        atexit.register(lambda: shutil.rmtree(_made_template.parent, ignore_errors=True))
    return _made_template


# --- results -------------------------------------------------------------------

@dataclasses.dataclass
class Box:
    caption: str
    text: str
    controls: list  # [control id, class, text]
    answer: str

    @property
    def buttons(self):
        return [c[2] for c in self.controls if c[1] == "Button"]


@dataclasses.dataclass
class RunResult:
    exit_code: int
    console_bytes: bytes
    console: str
    stderr: str
    log_added: bytes      # what this run appended to the run log
    boxes: list           # Box, in the order they were answered
    records: list         # stand-in events (dicts), in order
    command_line: str

    @property
    def restarts(self):
        """Restart requests: Wine's end-session call reached our recorder."""
        return [r for r in self.records
                if r.get("who") == "wineboot" and "--end-session" in r.get("cmdline", "")]

    def records_of(self, who):
        return [r for r in self.records if r.get("who") == who]

    @property
    def package_runs(self):
        """(package file name, its command line) for each package started."""
        return [(r["who"], r["cmdline"]) for r in self.records
                if r.get("who", "").startswith("qdal")]

    @property
    def uninstaller_runs(self):
        """The command lines that the stand-in uninstaller got."""
        return [r["cmdline"] for r in self.records_of("stand_in_uninstaller.exe")]

    @property
    def log_body(self):
        """What the run appended to the run log after its header (separator,
        invocation line, empty line, arguments)."""
        return self.log_added.split(b"\r\n", 4)[4]


class SetupFolder:
    """A folder in drive_c holding the program copy and chosen stand-in packages."""

    def __init__(self, prefix, name, packages, exit_codes):
        self.prefix = prefix
        self.dos = "C:\\" + name
        self.unix = prefix.unix(self.dos)
        shutil.rmtree(self.unix, ignore_errors=True)
        self.unix.mkdir(parents=True)
        shutil.copy2(program_path(), self.unix / PROGRAM_NAME)
        stand_in = prefix.unix(prefix.helper("stand_in_package.exe"))
        for package in packages:
            shutil.copy2(stand_in, self.unix / package)
        for package, code in (exit_codes or {}).items():
            (self.unix / (package + ".exitcode")).write_text(str(code))

    @property
    def program(self):
        return self.dos + "\\" + PROGRAM_NAME


class RunningProgram:
    """A run started in the background; finish() waits and collects it."""

    def __init__(self, prefix, setup, command_line, language, answers, box_options, limits,
                 extra_env, windows_env=None):
        self.prefix = prefix
        self.language = language
        self.command_line = command_line
        self.limits = limits
        self.run_dir = prefix.new_run_dir()
        self.log_before = prefix.read_run_log()
        dos_dir = prefix.dos(self.run_dir)
        env = wine_env(prefix.path, RUN_OVERRIDES, language,
                        {"KIVO_E2E_RECORD": dos_dir + "\\record.jsonl", **(extra_env or {})})
        self.answerer = None
        if answers is not None:
            self.answerer = prefix.start_answerer(answers, dos_dir + "\\boxes.jsonl",
                                                  language=language, **box_options)
        (self.run_dir / "command.txt").write_text(command_line, encoding="utf-8")
        if windows_env:
            # Set by launch.exe itself: Wine's start-up replaces an empty TEMP.
            (self.run_dir / "environment.txt").write_text(
                "".join(f"{name}={value}\n" for name, value in windows_env.items()), encoding="utf-8")
        # `timeout` puts the run in a process group of its own, which _stop ends
        # whole; its own limit is only a backstop should this driver die.
        self._launch = dict(
            args=["timeout", "-k", "5", str(limits.ceiling + 60), "wine", prefix.helper("launch.exe"),
                  dos_dir],
            env=env, cwd=setup.unix if setup else prefix.drive_c,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._start()

    def _start(self):
        self.process = subprocess.Popen(**self._launch)
        self._started = time.monotonic()
        self._console = [_PipeReader(self.process.stdout), _PipeReader(self.process.stderr)]

    def _progress(self):
        """What grows while the run gets on: its console, the run log, the run's records."""
        sizes = [len(reader.data) for reader in self._console]
        for path in (self.prefix.run_log_path, *self.run_dir.iterdir()):
            try:
                sizes.append(path.stat().st_size)
            except FileNotFoundError:
                sizes.append(-1)
        return sizes

    def _ended(self, wait):
        """True once the launch has ended and its console is closed; waits up to `wait` s."""
        try:
            self.process.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            return False
        for reader in self._console:
            reader.join(wait)
        return not any(reader.is_alive() for reader in self._console)

    def _watch(self):
        """Waits for the end of the run. Stops it, and says why, once it has made no
        progress for the quiet limit or has run past the ceiling; None when it ended."""
        last_progress = time.monotonic()
        seen = self._progress()
        while not self._ended(0.5):
            now = time.monotonic()
            progress = self._progress()
            if progress != seen:
                seen, last_progress = progress, now
            if now - last_progress >= self.limits.quiet:
                reason = f"made no progress for {self.limits.quiet:g} s"
            elif now - self._started >= self.limits.ceiling:
                reason = f"was still running after {self.limits.ceiling:g} s"
            else:
                continue
            self._stop()
            return reason
        return None

    def _stop(self):
        """Ends every process of the run (launch.exe, the program and what it started)."""
        for sig, grace in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                break
            if self._ended(grace):
                break

    def _launch_never_ran(self, stopped, stdout, stderr):
        """Wine, under load, now and then fails or stalls the start of launch.exe
        itself without a word: no output, and the program never wrote its run log.
        A failed start ends without an exit file; a stalled one is stopped for
        want of progress before launch.exe has said that the program's process
        exists (started.txt). A program that hangs from its first instruction
        has a started.txt, and is named as hung."""
        if stdout or stderr or (self.run_dir / "exit.txt").exists() or \
                self.prefix.read_run_log() != self.log_before:
            return False
        if stopped:
            return stopped.startswith("made no progress") and not (self.run_dir / "started.txt").exists()
        return self.process.returncode not in (0, 124)

    def _console_bytes(self):
        return tuple(bytes(reader.data) for reader in self._console)

    def finish(self):
        stopped = self._watch()
        stdout, stderr = self._console_bytes()
        for attempt in range(2):
            if not self._launch_never_ran(stopped, stdout, stderr):
                break
            time.sleep(0.5 * (attempt + 1))
            self._start()
            stopped = self._watch()
            stdout, stderr = self._console_bytes()
        if self.answerer is not None:
            try:
                # It records each box before answering it, so once the program
                # has ended, one still running waits for a box that never came.
                self.answerer.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                self.answerer.terminate()
                self.answerer.wait()
        exit_file = self.run_dir / "exit.txt"
        if stopped or self.process.returncode == 124 or not exit_file.exists():
            blocking = self.prefix.answer_boxes(["leave"], timeout_ms=500)
            how = stopped or "ended without an exit code"
            raise AssertionError(
                f"the run of {self.command_line!r} did not finish: it {how} "
                f"(launch status {self.process.returncode}; boxes open: {blocking}; "
                f"console {stdout!r}; stderr {stderr!r})")
        log_after = self.prefix.read_run_log()
        if not log_after.startswith(self.log_before):
            raise AssertionError("the run log was rewritten instead of appended to")
        codec = LANGUAGES[self.language][1]
        return RunResult(
            exit_code=int(exit_file.read_text()),
            console_bytes=stdout,
            console=stdout.decode(codec, errors="replace"),
            stderr=stderr.decode("utf-8", errors="replace"),
            log_added=log_after[len(self.log_before):],
            boxes=[Box(**{k: r[k] for k in ("caption", "text", "controls", "answer")})
                   for r in read_jsonl(self.run_dir / "boxes.jsonl") if "caption" in r],
            records=self._records(log_after[len(self.log_before):]),
            command_line=self.command_line,
        )

    def _records(self, log_added, grace=5.0):
        """The stand-ins' records. Wine starts the restart recorder detached, so
        after a run that logged its restart request the record may land a
        moment after the program has ended: wait for it a little."""
        deadline = time.monotonic() + grace
        while True:
            records = read_jsonl(self.run_dir / "record.jsonl")
            if (RESTART_LOG_LINE not in log_added or time.monotonic() > deadline
                    or any(r.get("who") == "wineboot" for r in records)):
                return records
            time.sleep(0.05)


class _PipeReader(threading.Thread):
    """Collects what a pipe brings, as it comes, so that the watch sees it grow."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.data = bytearray()
        self.start()

    def run(self):
        with self.pipe:
            while chunk := os.read(self.pipe.fileno(), 65536):
                self.data += chunk


def read_jsonl(path):
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line]


def _escape(field):
    return field.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def reg_batch(commands):
    """reg_tool's standard input: one command a line, fields split by tabs."""
    return "".join("\t".join(_escape(str(f)) for f in c) + "\n" for c in commands).encode("utf-8")


def value_commands(view, key, values):
    """reg_tool commands that set (name, number or text) pairs under `key`."""
    return [("set-dword" if isinstance(value, int) else "set-sz", view, key, name, value)
            for name, value in values]


# (set first: deleting an absent value is an error)
CLEAR_SECOND_RUN = (("set-sz", 64, RUN_ONCE_KEY, SECOND_RUN_VALUE, ""),
                    ("delete-value", 64, RUN_ONCE_KEY, SECOND_RUN_VALUE))


# What the harness's restart does to the registry: the launcher's volatile
# mark goes, as Windows drops it at a restart (WinePrefix.restart).
FORGET_PENDING_RESTART = ("delete-tree", 32, RESTART_PENDING_KEY)
# The launcher's whole key: the mark above and the record of an uninstall
# started, which a later upgrade of the same release would stop on.
FORGET_LAUNCHER_KEY = ("delete-tree", 32, LAUNCHER_KEY)


def forget_product(codes=(), entry_views=(32,)):
    """reg_tool commands that leave nothing of the product: no saved settings, no
    second run, no settings key in either view, no uninstall entry of these
    editions in these views, and nothing in the launcher's own key: no restart
    pending since an uninstall, no record of an uninstall started."""
    return [("delete-tree", 64, UPGRADE_KEY), *CLEAR_SECOND_RUN, FORGET_LAUNCHER_KEY,
            *[("delete-tree", view, PRODUCT_KEY) for view in (32, 64)],
            *[("delete-tree", view, UNINSTALL_KEY + "\\" + code)
              for code in codes for view in entry_views]]


def entry_commands(view, code, values):
    """reg_tool commands that write an uninstall entry: (name, text) pairs, in order."""
    return [("set-sz", view, UNINSTALL_KEY + "\\" + code, name, text) for name, text in values]


def log_lines(*lines):
    """Run-log lines as the launcher writes them."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def second_run_command(setup, *args):
    """The command that the first run of `setup`'s program with these arguments
    registers for the second: each quoted argument brings its own leading blank."""
    return f'"{setup.dos}\\{PROGRAM_NAME}" ' + "".join(f' "{a}"' for a in args)


def windows_command_line(program, args):
    """The program path quoted, then each argument as Windows parses it back."""
    return f'"{program}"' + "".join(" " + subprocess.list2cmdline([a]) for a in args)


def split_command_line(command_line):
    """The argument vector that a program gets from its command line under the
    Windows rules (CommandLineToArgvW, the C runtime): the program name ends
    at its closing quote or first blank; then blanks outside quotes separate,
    2n backslashes before a quote give n and the quote opens or closes, 2n+1
    give n and a literal quote, other backslashes are literal. Raises
    ValueError on a quote right after a closing quote, which runtimes read
    differently."""
    text = command_line
    if text.startswith('"'):
        end = text.find('"', 1)
        end = len(text) if end < 0 else end
        argv, i = [text[1:end]], end + 1
    else:
        end = next((k for k, c in enumerate(text) if c in " \t"), len(text))
        argv, i = [text[:end]], end
    while True:
        while i < len(text) and text[i] in " \t":
            i += 1
        if i == len(text):
            return argv
        argument, quoted = [], False
        while i < len(text) and (quoted or text[i] not in " \t"):
            if text[i] == "\\":
                start = i
                while i < len(text) and text[i] == "\\":
                    i += 1
                run = i - start
                if i < len(text) and text[i] == '"':
                    argument.append("\\" * (run // 2) + ('"' if run % 2 else ""))
                    i += run % 2
                else:
                    argument.append("\\" * run)
            elif text[i] == '"':
                if quoted and text[i + 1:i + 2] == '"':
                    raise ValueError(f"ambiguous doubled quote at {i} in {command_line!r}")
                quoted = not quoted
                i += 1
            else:
                argument.append(text[i])
                i += 1
        argv.append("".join(argument))


# --- a prefix per scenario group ------------------------------------------------

class WinePrefix:
    """A copy of the template with one warm wineserver."""

    def __init__(self, name="group"):
        self.root = Path(tempfile.mkdtemp(prefix=name + "-", dir=work_path()))
        self.path = self.root / "prefix"
        subprocess.run(["cp", "-a", str(template_path()), str(self.path)], check=True)
        self.drive_c = self.path / "drive_c"
        self._runs = 0
        try:
            self._start_session()
            temp = self.wine(["cmd", "/c", "echo %TEMP%"]).stdout.decode().strip()
            self.temp_dir = self.unix(temp)
            assert self.temp_dir.is_dir(), f"no Temp folder at {temp!r}"
        except BaseException:
            self.close()
            raise

    def _start_session(self):
        wineserver(self.path, "-p")
        # The first process of a session boots it (services, explorer); it
        # must meet Wine's own wineboot, so no recorder override here. The
        # services live on: they get no pipe of ours.
        run_unix(["wine", "cmd", "/c", "exit", "0"], wine_env(self.path), 180,
                 cwd=self.drive_c, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)

    def close(self):
        wineserver(self.path, "-k")
        wineserver(self.path, "-w")
        shutil.rmtree(self.root, ignore_errors=True)

    def restart(self, *, end_server=False):
        """Windows restarts. With `end_server` the wineserver ends and a new session
        boots: Wine then drops every volatile key, as Windows does at a restart
        (and every process of the prefix ends). Otherwise, much faster, the
        harness deletes the launcher's volatile mark by its footprint name, the
        one volatile key that the scenarios meet."""
        if end_server:
            wineserver(self.path, "-k")
            wineserver(self.path, "-w")
            self._start_session()
        else:
            self.registry(FORGET_PENDING_RESTART)

    # paths
    def unix(self, dos):
        assert dos[:3].upper() == "C:\\", dos
        return self.drive_c.joinpath(*[p for p in dos[3:].split("\\") if p])

    def dos(self, unix):
        relative = Path(unix).relative_to(self.drive_c)
        return "C:\\" + "\\".join(relative.parts)

    @staticmethod
    def helper(name):
        return "C:\\e2e\\helpers\\" + name

    @property
    def run_log_path(self):
        return self.temp_dir / RUN_LOG_NAME

    def read_run_log(self):
        return self.run_log_path.read_bytes() if self.run_log_path.exists() else b""

    def new_run_dir(self):
        self._runs += 1
        path = self.drive_c / "e2e" / "runs" / str(self._runs)
        path.mkdir(parents=True)
        return path

    # processes
    def wine(self, args, overrides=RUN_OVERRIDES, language="en", timeout=60, input=None,
             cwd=None, extra_env=None):
        """A Wine program started from Linux; stdout and stderr captured."""
        return run_unix(["wine", *args], wine_env(self.path, overrides, language, extra_env),
                        timeout, input=input, cwd=cwd or self.drive_c, capture_output=True)

    def run_helper(self, name, args, **kwargs):
        return self.wine([self.helper(name), *args], **kwargs)

    def make_setup_folder(self, name="setup", packages=(), exit_codes=None):
        return SetupFolder(self, name, packages, exit_codes)

    def start(self, setup, args=(), *, command_line=None, language="en", answers=None,
              box_caption=None, box_text_contains=None, box_timeout_ms=15000, limits=RUN_LIMITS,
              extra_env=None, windows_env=None):
        """Starts the program of `setup` (or a raw command line) in the background.
        `windows_env` sets variables as Windows would hand them on, empty ones included;
        `limits` says when finish() gives the run up as hung."""
        if command_line is None:
            command_line = windows_command_line(setup.program, list(args))
        box_options = {"caption": box_caption, "text_contains": box_text_contains,
                       "timeout_ms": box_timeout_ms}
        return RunningProgram(self, setup, command_line, language, answers, box_options,
                              limits, extra_env, windows_env)

    def run(self, setup, args=(), **kwargs):
        """Runs the program to its end. `answers` starts a box answerer alongside
        (an empty list: any box is recorded and OK'd, so that none can hang)."""
        return self.start(setup, args, **kwargs).finish()

    def start_answerer(self, answers, record, *, caption=None, text_contains=None,
                       timeout_ms=15000, language="en"):
        # A control id (such as MANAGED_BUTTON) is pressed by its number.
        answers = [str(answer) for answer in answers] or ["ok"]
        args = ["--record", record, "--timeout-ms", str(timeout_ms)]
        if caption is not None:
            args += ["--caption", caption]
        if text_contains is not None:
            args += ["--text-contains", text_contains]
        command = ["timeout", "-k", "5", str(timeout_ms // 1000 * (len(answers) + 1) + 30),
                   "wine", self.helper("box_answerer.exe"), *args, *answers]
        return subprocess.Popen(command, env=wine_env(self.path, RUN_OVERRIDES, language),
                                cwd=self.drive_c, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answer_boxes(self, answers, *, caption=None, text_contains=None, timeout_ms=15000):
        """Answers boxes that are (or will be) open, in order; returns what it saw."""
        run_dir = self.new_run_dir()
        record = self.dos(run_dir) + "\\boxes.jsonl"
        self.start_answerer(answers, record, caption=caption, text_contains=text_contains,
                            timeout_ms=timeout_ms).wait()
        return [Box(**{k: r[k] for k in ("caption", "text", "controls", "answer")})
                for r in read_jsonl(run_dir / "boxes.jsonl") if "caption" in r]

    def open_product_window(self, title):
        """A product window stand-in, up and findable when this returns."""
        return ProductWindow(self, title)

    # registry
    def registry(self, *commands):
        """reg_tool commands (tuples of fields) in one process; returns the dumps."""
        # reg_tool always says why it failed; a failure without a word is
        # Wine's own start failure (seen under load), so such a start is retried.
        for attempt in range(3):
            done = self.run_helper("reg_tool.exe", ["-"], input=reg_batch(commands))
            out = done.stdout.decode("utf-8")
            if done.returncode == 0 or out.strip():
                break
            time.sleep(0.5 * (attempt + 1))
        if done.returncode != 0:
            raise AssertionError(f"reg_tool failed ({done.returncode}): {out} "
                                 f"{done.stderr.decode('utf-8', errors='replace')}")
        return [json.loads(line) for line in out.splitlines() if line]

    def dump_key(self, view, key):
        """{value name: (type, data bytes)}, or None when the key is absent."""
        dump = self.registry(("dump", view, key))[0]
        if not dump["exists"]:
            return None
        return {name: (kind, bytes.fromhex(data)) for name, kind, data in dump["values"]}

    # the earlier release and the upgrade's second run
    def uninstall_command(self, *uninstaller_args, code=EARLIER_CODE):
        """An uninstall command that runs the stand-in uninstaller with these arguments."""
        return " ".join([self.helper("stand_in_uninstaller.exe"), *uninstaller_args, f"/X{code}"])

    def install_earlier_release(self, *, uninstall=None, location=EARLIER_LOCATION,
                                version="1.10.3", settings=()):
        """Installs the earlier release (Direct V01L10, entry in the 32-bit view) with
        these (name, value) settings in the product's key, and nothing else of the
        product. By default its uninstall command removes it. Returns that command."""
        if uninstall is None:
            uninstall = self.uninstall_command(*REMOVES_THE_RELEASE)
        entry = [(DISPLAY_NAME_VALUE, EARLIER_NAME)]
        entry += [(DISPLAY_VERSION_VALUE, version)] if version else []
        entry += [(INSTALL_LOCATION_VALUE, location), (UNINSTALL_STRING_VALUE, uninstall)]
        self.registry(*forget_product([EARLIER_CODE]), *entry_commands(32, EARLIER_CODE, entry),
                      *value_commands(32, PRODUCT_KEY, settings))
        return uninstall

    def second_run_value(self):
        """The RunOnce value of the second run: (type, bytes), or None."""
        return (self.dump_key(64, RUN_ONCE_KEY) or {}).get(SECOND_RUN_VALUE)

    def take_second_run_command(self):
        """The second-run command, removed from RunOnce as Windows removes the value
        before it runs the command at logon; None when none is registered."""
        value = self.second_run_value()
        if value is None:
            return None
        self.registry(("delete-value", 64, RUN_ONCE_KEY, SECOND_RUN_VALUE))
        return value[1].decode("utf-16-le").rstrip("\0")

    def run_command(self, command_line, setup=None, **kwargs):
        """Runs a raw command line (the second run as Windows starts it at logon), in
        `setup`'s folder or C:\\, with any box recorded and OK'd."""
        return self.start(setup, command_line=command_line, answers=kwargs.pop("answers", []),
                          **kwargs).finish()


class ProductWindow:
    """A top-level window of the given title that records what it receives."""

    def __init__(self, prefix, title, timeout=15):
        run_dir = prefix.new_run_dir()
        self.record = run_dir / "window.jsonl"
        self.process = subprocess.Popen(
            ["timeout", "-k", "5", "600", "wine", prefix.helper("product_window.exe"), title,
             prefix.dos(self.record)],
            env=wine_env(prefix.path, RUN_OVERRIDES), cwd=prefix.drive_c,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while "ready" not in self.events():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise AssertionError(f"the window {title!r} did not come up")
            time.sleep(0.02)

    def events(self):
        return [r["event"] for r in read_jsonl(self.record)]

    def wait_closed(self, timeout=10):
        """True when the window got WM_CLOSE and its program ended."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
        return "WM_CLOSE" in self.events()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class PrefixTestCase(unittest.TestCase):
    """A scenario group: one prefix copy and one warm wineserver for the class."""

    prefix = None

    @classmethod
    def setUpClass(cls):
        program_path(), helpers_path()  # skip early when not configured
        cls.prefix = WinePrefix(cls.__name__)

    @classmethod
    def tearDownClass(cls):
        if cls.prefix is not None:
            cls.prefix.close()
            cls.prefix = None

    def run_second_as_at_logon(self, command, **kwargs):
        """Checks that `command` is the registered second run, restarts (the
        harness's restart), takes the command from RunOnce as Windows does at the
        logon after it, and runs it."""
        self.prefix.restart()
        self.assertEqual(self.prefix.second_run_value(), (REG_SZ, utf16(command)))
        self.assertEqual(self.prefix.take_second_run_command(), command)
        return self.prefix.run_command(command, **kwargs)

    def assert_log_ends_with(self, run, *lines):
        self.assertTrue(run.log_added.endswith(log_lines(*lines)), run.log_added.decode("latin-1"))


def utf16(text, terminate=True):
    """The registry bytes of a string value."""
    return (text + ("\0" if terminate else "")).encode("utf-16-le")


def exit_unless_configuration_runs():
    """Exits with SKIPPED, saying why, when the configuration needs 32-bit programs
    and this machine cannot run them."""
    if os.environ.get("KIVO_E2E_NEEDS_32BIT") == "1":
        reason = why_32bit_programs_cannot_run()
        if reason:
            print(f"skipped: {reason}, so no 32-bit Windows program can run here")
            sys.exit(SKIPPED)
        if not Path("/usr/lib/wine/wine").exists():
            sys.exit("the kernel runs 32-bit code but wine32 is missing: "
                     "run tools/install-prerequisites.sh")


def main():
    """python3 kivo_e2e.py make-template DIR | remove-template DIR | run-module MODULE

    Exits with SKIPPED, saying why, when the configuration needs 32-bit programs
    and this machine cannot run them."""
    command, argument = sys.argv[1], sys.argv[2]
    exit_unless_configuration_runs()
    if command == "run-module":
        sys.exit(subprocess.call([sys.executable, "-m", "unittest", "-v", argument]))
    directory = Path(argument)
    if command == "make-template":
        started = time.monotonic()
        make_template(directory)
        print(f"template prefix ready in {time.monotonic() - started:.1f} s: {directory}")
    elif command == "remove-template":
        remove_template(directory)
    else:
        raise SystemExit(main.__doc__)


if __name__ == "__main__":
    main()
