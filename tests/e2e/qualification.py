"""The qualification matrix of docs/qualification.md, made from real runs under Wine.

For every known edition, in every registry view where its uninstall entry can
be, with no server-type switch, /D and /M, always quiet: the upgrade's first
run (detection, settings saved, second run registered, the stand-in
uninstaller, the restart request), then the registered command run as Windows
runs it after the restart (the package chosen and the properties it got), and
apart from that the first run when the package of the needed type is missing.
Each edition is installed with one of the seeded settings profiles below, so
that the carried properties differ from a fresh installation's.

The document holds one table, the x64 program's on 64-bit Windows; each
configuration's runs are compared with the table that expected_rows derives
from it.

  qualification.py check CONFIG DOC    run CONFIG's scenarios and compare them with DOC
  qualification.py write x64 DOC       run the x64 scenarios and write the table (and the seeds)

CONFIG is a Wine configuration of tests/e2e/CMakeLists.txt (x64, x86, win32),
whose environment (KIVO_E2E_*) the caller sets; CTest does. With
KIVO_QUALIFICATION=write in the environment, the x64 `check` writes instead
(the others still check): that is how tools/qualification.sh regenerates the
table through the very test that checks it. A configuration that cannot run
here exits with 77 (skipped).
"""

import concurrent.futures
import dataclasses
import difflib
import fcntl
import os
import re
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

import kivo_e2e as e2e
from kivo_footprint import (CREDENTIAL_DRIVER, DISPLAY_NAME_VALUE, DISPLAY_VERSION_VALUE,
                            INSTALL_LOCATION_VALUE, PRODUCT_KEY, RUN_ONCE_KEY, SECOND_RUN_VALUE,
                            SMART_CARD_DRIVER, UNINSTALL_STRING_VALUE, UPGRADE_KEY)

SETUP_FOLDER = "setup"

REGENERATE = "tools/qualification.sh"

# The Wine configurations of tests/e2e/CMakeLists.txt; each is checked against the table.
CONFIGURATIONS = ("x86", "win32", "x64")
SWITCHES = (None, "/D", "/M")

# Two prefixes, each with its own warm wineserver, share the scenarios.
WORKERS = 2


# --- what each edition's installation holds --------------------------------------

@dataclasses.dataclass(frozen=True)
class Profile:
    name: str
    story: str
    location: str            # the uninstall entry's InstallLocation
    settings: tuple          # (value name, number or text) in the product's settings key
    driver_files: tuple = ()  # files under the install location, for the driver probes


PROFILES = (
    Profile("A", "Japanese UI; clipboard link, screen blanking, collaboration and audio off; "
                 "USB redirection and simple sign-on on; automatic update on a fixed day",
            "C:\\Program Files (x86)\\Halvorn\\KIVO\\Server\\",
            (("GUILang", 1041), ("ClipboardLinkDisable", 1), ("BlackOutDisable", 1),
             ("CollaborationDisable", 1), ("VirtualAudioDisable", 1), ("USBRedirectEnable", 1),
             ("SimpleSignOn", 1), ("SmartCardEnable", 0), ("UpdateMode", 0), ("UpdateWeek", 3),
             ("UpdateTime", 2))),
    Profile("B", "English UI; local use and remote printing off; updates from the "
                 "site's own server",
            "D:\\Apps\\KIVO Server",
            (("GUILang", 1033), ("LocalUseDisable", 1), ("RemotePrintDisable", 1),
             ("UpdateMode", 1), ("AutoUpdateServer", "https://updates.example.com/kivo"),
             ("UpdateWeek", 6), ("UpdateTime", 23))),
    Profile("C", "Japanese UI; smart-card site whose sign-on and smart-card support come "
                 "from the driver files alone (no values for them); a clipboard flag of 5",
            "C:\\KIVO\\Server\\",
            (("GUILang", 1041), ("ClipboardLinkDisable", 5), ("USBRedirectEnable", 1),
             ("UpdateMode", 2), ("AutoUpdateServer", "http://10.20.0.5:8080/kivo/update"),
             ("UpdateWeek", 1), ("UpdateTime", 4)),
            (CREDENTIAL_DRIVER, SMART_CARD_DRIVER)),
)


@dataclasses.dataclass(frozen=True)
class Edition:
    number: int
    code: str
    release: str
    type_name: str
    server_type: str   # Direct or Managed

    @property
    def profile(self):
        # Round the table: every profile meets both server types and many releases.
        return PROFILES[(self.number - 1) % len(PROFILES)]

    @property
    def label(self):
        return f"{self.release} {self.type_name} `{self.code[1:9]}`"

    @property
    def display_name(self):
        return f"ZOLK Remote Desktop Server {self.release}"

    @property
    def display_version(self):
        return "1." + self.release[4:6] + ".0"

    def entry(self):
        return e2e.UNINSTALL_KEY + "\\" + self.code


def editions():
    return [Edition(n, *row) for n, row in enumerate(e2e.known_editions(), start=1)]


def views():
    """The registry views where an uninstall entry can be."""
    return (32,) if e2e.windows_arch() == "win32" else (32, 64)


@dataclasses.dataclass(frozen=True)
class Scenario:
    edition: Edition
    view: int
    switch: str

    @property
    def arguments(self):
        return ["/Q"] + ([self.switch] if self.switch else [])

    @property
    def needed_type(self):
        return {"/D": "D", "/M": "M"}.get(self.switch, self.edition.server_type[0])

    def uninstall_string(self, prefix):
        return " ".join([prefix.helper("stand_in_uninstaller.exe"), "--delete-key",
                         self.edition.entry(), "--view", str(self.view), f"/X{self.edition.code}"])


def scenarios():
    return [Scenario(edition, view, switch)
            for edition in editions() for view in views() for switch in SWITCHES]


# --- running one scenario -----------------------------------------------------------

class Worker:
    """One prefix with a warm wineserver and its setup folders."""

    def __init__(self, name):
        self.prefix = e2e.WinePrefix(name)
        self.pending = None
        packages = e2e.PACKAGE_NAMES
        self.full = self.prefix.make_setup_folder(SETUP_FOLDER, packages=packages.values())
        # Per needed type, a folder that lacks both packages of that type.
        self.lacking = {kind: self.prefix.make_setup_folder(
            f"without_{kind}", packages=[p for (k, _), p in packages.items() if k != kind])
            for kind in ("D", "M")}

    def close(self):
        self.prefix.close()

    def reset_and_install(self, scenario):
        """reg_tool commands that bring back the installed edition and nothing else
        of the product: every edition's entry in both views, the settings, the
        second run and the saved settings are cleared first."""
        edition = scenario.edition
        return [*e2e.forget_product(e2e.product_codes(), entry_views=(32, 64)),
                *e2e.entry_commands(scenario.view, edition.code, [
                    (DISPLAY_NAME_VALUE, edition.display_name),
                    (DISPLAY_VERSION_VALUE, edition.display_version), ("Publisher", "Halvorn"),
                    (INSTALL_LOCATION_VALUE, edition.profile.location),
                    (UNINSTALL_STRING_VALUE, scenario.uninstall_string(self.prefix))]),
                *e2e.value_commands(32, PRODUCT_KEY, edition.profile.settings)]

    def state_dumps(self, scenario):
        return [("dump", scenario.view, scenario.edition.entry()), ("dump", 64, UPGRADE_KEY),
                ("dump", 64, RUN_ONCE_KEY)]

    def reset_files(self, scenario):
        for profile in PROFILES:
            if profile.location.upper().startswith("C:\\"):
                shutil.rmtree(self.prefix.unix(profile.location), ignore_errors=True)
        for driver in scenario.edition.profile.driver_files:
            path = self.prefix.unix(scenario.edition.profile.location + driver)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"MZ")
        self.prefix.run_log_path.unlink(missing_ok=True)

    def run(self, scenario):
        """The outcome of one scenario, as facts read from the runs. Its state after the
        second run is read by the next call's first registry batch (or by flush()):
        each reg_tool start costs about a tenth of a second."""
        self.reset_files(scenario)
        self.flush(self.reset_and_install(scenario))
        missing = self.prefix.run(self.lacking[scenario.needed_type], scenario.arguments)
        after_missing = self.prefix.registry(*self.state_dumps(scenario),
                                             *self.reset_and_install(scenario))

        first = self.prefix.run(self.full, scenario.arguments)
        # The restart (the harness's: the launcher's volatile mark goes); Windows then
        # reads the RunOnce value and deletes it before it runs the command at logon.
        after_first = self.prefix.registry(*self.state_dumps(scenario), e2e.FORGET_PENDING_RESTART,
                                           *e2e.CLEAR_SECOND_RUN)
        command = _string_value(after_first[2], SECOND_RUN_VALUE)
        second = None
        if command is not None:
            second = self.prefix.start(None, command_line=command).finish()
        self.pending = Outcome(scenario, scenario.uninstall_string(self.prefix), self.full.dos,
                               missing, after_missing[:3], first, after_first, command, second)
        return self.pending

    def flush(self, then=()):
        """Reads the last scenario's state after its second run, then runs `then`."""
        pending, self.pending = self.pending, None
        dumps = self.state_dumps(pending.scenario) if pending else []
        state = self.prefix.registry(*dumps, *then)
        if pending:
            pending.after_second = state[:len(dumps)]


def _string_value(dump, name):
    for value_name, kind, data in dump["values"]:
        if value_name == name and kind == 1:
            return bytes.fromhex(data).decode("utf-16-le").split("\0")[0]
    return None


def _values(dump):
    return {name for name, _, _ in dump["values"]} if dump["exists"] else None


# Signs that Wine failed a start that the program made (its sporadic error 1359,
# or a start that failed without a word under load): the program reports the
# code, or its run log says it started something whose record never came.
def _packages_run(run):
    return [record for record in run.records if record["who"].startswith("qdal")]


STARTS_AND_RECORDS = (
    (b"\r\nUninstall : ", lambda run: run.uninstaller_runs),
    (b"\r\nInstall : ", _packages_run),
    (e2e.RESTART_LOG_LINE, lambda run: run.restarts),
)


def _wine_start_failure(outcome):
    runs = [outcome.missing, outcome.first] + ([outcome.second] if outcome.second else [])
    return any("(1359)" in run.console
               or any(logged in run.log_added and not recorded(run)
                      for logged, recorded in STARTS_AND_RECORDS)
               for run in runs)


# --- from runs to table cells --------------------------------------------------------

def _log_lines(run):
    return run.log_added.decode("latin-1").split("\r\n")


def _console_essence(run, edition):
    """The console without its start line and without the notice that the seeded
    edition is installed, lines joined by ' / '."""
    left_out = {f"{e2e.PROGRAM_NAME} start.", f"[info] {edition.display_name} is installed."}
    return " / ".join(line for line in run.console.split("\n") if line and line not in left_out)


def _restarts(run):
    count = len(run.restarts)
    return "no restart request" if count == 0 else f"{count} restart request" + "s" * (count > 1)


def _boxes(run):
    return [f"{len(run.boxes)} message boxes"] if run.boxes else []


def _cell_of(facts, run):
    """The facts, then the run's boxes and restart requests, as one cell."""
    return "; ".join(facts + _boxes(run) + [_restarts(run)])


@dataclasses.dataclass
class Outcome:
    scenario: Scenario
    uninstall_string: str  # as seeded
    setup: str
    missing: e2e.RunResult
    after_missing: list
    first: e2e.RunResult
    after_first: list
    command: str
    second: e2e.RunResult
    after_second: list = None

    def detected(self):
        found = [re.match(r"found an installed (\d+)bit module\((.*)\)\.$", line)
                 for line in _log_lines(self.first)]
        found = [m for m in found if m]
        if not found:
            return "nothing"
        bits, code = found[-1].groups()
        return f"{bits}-bit view" + ("" if code == self.scenario.edition.code else f", {code}")

    def first_run(self):
        run, (entry, saved, _) = self.first, self.after_first
        facts = [f"exit {run.exit_code}"]
        facts += [f"log `{line}`" for line in _log_lines(run) if line.startswith("use ")]
        if run.exit_code != 0:
            facts.append(f"console `{_console_essence(run, self.scenario.edition)}`")
        uninstalls = run.uninstaller_runs
        for line in uninstalls:
            seeded = self.uninstall_string
            if not line.startswith(seeded):
                facts.append(f"uninstaller got `{line}`")
            elif line == seeded:
                facts.append("uninstall command run as seeded")
            else:
                facts.append(f"uninstall command run with `{line[len(seeded):]}` appended")
        if not uninstalls:
            facts.append("no uninstall")
        facts.append("entry removed" if not entry["exists"] else "entry still there")
        values = _values(saved)
        facts.append("no saved-settings key" if values is None
                     else f"saved-settings key with {len(values)} values")
        return _cell_of(facts, run)

    def second_run_command(self):
        return f"`{self.command}`" if self.command is not None else "none"

    def packages(self):
        return _packages_run(self.second) if self.second else []

    def package(self):
        return ", ".join(f"`{r['who']}`" for r in self.packages()) or "none"

    def properties(self):
        cells = []
        for record in self.packages():
            path = f'"{self.setup}\\{record["who"]}" '
            line = record["cmdline"]
            cells.append(f"`{line[len(path):]}`" if line.startswith(path) else f"`{line}` (whole)")
        return ", ".join(cells) or "–"

    def second_run(self):
        run = self.second
        if run is None:
            return "not run"
        _, saved, run_once = self.after_second
        facts = [f"exit {run.exit_code}",
                 f"console `{_console_essence(run, self.scenario.edition)}`",
                 "saved-settings key removed" if not saved["exists"] else "saved-settings key kept"]
        if _string_value(run_once, SECOND_RUN_VALUE) is not None:
            facts.append("second run registered again")
        return _cell_of(facts, run)

    def package_missing(self):
        run, (entry, saved, run_once) = self.missing, self.after_missing
        lines = [line for line in _log_lines(run) if line]
        facts = [f"exit {run.exit_code}",
                 f"console `{_console_essence(run, self.scenario.edition)}`",
                 f"log ends `{lines[-1] if lines else ''}`"]
        uninstalled = run.uninstaller_runs or not entry["exists"]
        facts.append("uninstalled" if uninstalled else "nothing uninstalled")
        facts.append("saved-settings key written" if saved["exists"] else "nothing saved")
        facts.append("second run registered" if _string_value(run_once, SECOND_RUN_VALUE)
                     is not None else "no second run")
        return _cell_of(facts, run)


# --- the document ------------------------------------------------------------------------

COLUMNS = [
    # (heading, cell, legend letter or None when always written out)
    ("Edition", lambda o: o.scenario.edition.label, None),
    ("Entry", lambda o: f"{o.scenario.view}-bit", None),
    ("Switch", lambda o: o.scenario.switch or "–", None),
    ("Detected", Outcome.detected, None),
    ("First run", Outcome.first_run, "F"),
    ("Second-run command", Outcome.second_run_command, "C"),
    ("Package", Outcome.package, None),
    ("Properties", Outcome.properties, "P"),
    ("Second run", Outcome.second_run, "S"),
    ("Package of that type missing", Outcome.package_missing, "M"),
]
HEADINGS = [heading for heading, _, _ in COLUMNS]
EDITION, ENTRY = HEADINGS.index("Edition"), HEADINGS.index("Entry")
# A cell at least this long that recurs is written once, in the legend.
LEGEND_MIN_LENGTH = 24

# The committed table is the one of 64-bit Windows (the x64 program). The
# shipping x86 program under WOW64 must give exactly that table. 32-bit Windows
# has only the 32-bit registry view and its packages are the `_32` ones, so its
# table is the 32-bit-view rows with every `_64.exe` turned into `_32.exe`.
TABLE = "matrix"
TABLE_CONFIGURATION = "x64"


def rows_of(outcomes):
    """The table's rows as written out in full, one list of cell texts per scenario."""
    return [[cell(o) for _, cell, _ in COLUMNS] for o in outcomes]


def expected_rows(config, table_rows):
    """What CONFIG's runs must give, from the committed table's rows (in full)."""
    if config != "win32":
        return [list(row) for row in table_rows]
    return [[cell.replace("_64.exe", "_32.exe") for cell in row]
            for row in table_rows if row[ENTRY] == "32-bit"]


def _cell(text):
    return text.replace("|", "\\|")


def render_table(rows):
    rows = [list(row) for row in rows]
    legend = []  # (name, text)
    for column, (_, _, letter) in enumerate(COLUMNS):
        if letter is None:
            continue
        texts = [row[column] for row in rows]
        names = {}
        for row in rows:
            text = row[column]
            if len(text) >= LEGEND_MIN_LENGTH and texts.count(text) > 1:
                if text not in names:
                    names[text] = f"{letter}{len(names) + 1}"
                    legend.append((names[text], text))
                row[column] = f"**{names[text]}**"
    lines = ["| " + " | ".join(HEADINGS) + " |", "|" + "---|" * len(COLUMNS)]
    lines += ["| " + " | ".join(_cell(c) for c in row) + " |" for row in rows]
    if legend:
        lines += ["", "| Name | Stands for |", "|---|---|"]
        lines += [f"| **{name}** | {_cell(text)} |" for name, text in legend]
    return "\n".join(lines)


def render_section(rows):
    """The count line and the table. The editions and views are those of the rows."""
    editions = len(dict.fromkeys(row[EDITION] for row in rows))
    entries = dict.fromkeys(row[ENTRY] for row in rows)
    return "\n".join([
        f"{len(rows)} scenarios: {editions} edition{'s' * (editions != 1)} × the entry in "
        + " or ".join(f"the {entry} view" for entry in entries)
        + " × no switch, `/D` or `/M`; always `/Q`.", "", render_table(rows)])


def _table_cells(line):
    """The cells of one markdown table line, `\\|` read back as `|`."""
    cells = re.split(r"(?<!\\)\|", line.strip())[1:-1]
    return [cell.removeprefix(" ").removesuffix(" ").replace("\\|", "|") for cell in cells]


def parse_section(section):
    """The rows, in full, of a section that render_section wrote."""
    tables, table = [], None
    for line in section.splitlines():
        if line.startswith("|"):
            if table is None:
                table = []
                tables.append(table)
            table.append(_table_cells(line))
        else:
            table = None
    if not tables or tables[0][0] != HEADINGS:
        raise ValueError("no qualification table in the section")
    rows = tables[0][2:]
    legend = {name: text for name, text in tables[1][2:]} if len(tables) > 1 else {}
    return [[legend.get(cell, cell) for cell in row] for row in rows]


def render_seeds():
    lines = ["| Profile | Installation | Install location (uninstall entry) | "
             f"Values in `{PRODUCT_KEY}` (32-bit view) | Driver files | "
             "Editions |", "|---|---|---|---|---|---|"]
    for profile in PROFILES:
        values = ", ".join(f"{n}=\"{v}\"" if isinstance(v, str) else f"{n}={v}"
                           for n, v in profile.settings)
        drivers = ", ".join(f"`{d}`" for d in profile.driver_files) or "none"
        users = ", ".join(str(e.number) for e in editions() if e.profile is profile)
        lines.append(f"| {profile.name} | {profile.story} | `{profile.location}` | {values} | "
                     f"{drivers} | {users} |")
    lines += ["", "| # | Edition | Product code | Server type | Profile |", "|---|---|---|---|---|"]
    lines += [f"| {e.number} | {e.release} {e.type_name} | `{e.code}` | {e.server_type} | "
              f"{e.profile.name} |" for e in editions()]
    return "\n".join(lines)


def _markers(name):
    return f"<!-- qualification:{name} begin -->", f"<!-- qualification:{name} end -->"


def read_block(document, name):
    begin, end = _markers(name)
    start, stop = document.find(begin), document.find(end)
    if start < 0 or stop < start:
        return None
    return document[start + len(begin):stop].strip("\n")


def replace_block(document, name, body):
    begin, end = _markers(name)
    start, stop = document.find(begin), document.find(end)
    if start < 0 or stop < start:
        raise SystemExit(f"{name}: no {begin} … {end} in the document")
    return document[:start + len(begin)] + "\n" + body + "\n" + document[stop:]


# --- generation ---------------------------------------------------------------------------

def generate(config):
    """Runs every scenario, shared out to the workers; returns the outcomes in table order."""
    todo = scenarios()
    started = time.monotonic()
    e2e.template_path()  # made here, when run by hand, before the workers copy it
    retried = []
    stop = threading.Event()  # one worker failed: the other need not go on

    def work(index):
        worker = Worker(f"qualification-{config}-{index}")
        try:
            results = []
            for number, scenario in list(enumerate(todo))[index::WORKERS]:
                if stop.is_set():
                    break
                outcome = worker.run(scenario)
                if _wine_start_failure(outcome):
                    retried.append(number)
                    outcome = worker.run(scenario)
                results.append((number, outcome))
            worker.flush()
            return results
        except BaseException:
            stop.set()
            raise
        finally:
            worker.close()

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        done = [pair for part in pool.map(work, range(WORKERS)) for pair in part]
    outcomes = [outcome for _, outcome in sorted(done, key=lambda pair: pair[0])]
    print(f"{config}: {len(outcomes)} scenarios in {time.monotonic() - started:.0f} s with "
          f"{WORKERS} prefixes; rerun once after a Wine start failure: {sorted(retried) or 'none'}",
          file=sys.stderr)
    return outcomes


def _compare(document_path, blocks, expected, config):
    """Differences between what the runs gave (`blocks`) and what they should give."""
    differences = []
    for name, body in blocks.items():
        wanted, origin = expected[name]
        if wanted != body:
            differences += difflib.unified_diff(
                (wanted or "").splitlines(), body.splitlines(), f"{document_path.name}, {origin}",
                f"{config}: {name} (regenerated)", lineterm="")
    return differences


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("check", "write") or \
            sys.argv[2] not in CONFIGURATIONS:
        raise SystemExit(__doc__)
    mode, config, document_path = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    derived = config != TABLE_CONFIGURATION
    if os.environ.get("KIVO_QUALIFICATION") == "write":
        mode = "write"
    if mode == "write" and derived:
        # Nothing of this configuration's own is written: its table follows from the
        # committed one, which this run verifies.
        print(f"{config}: its table is derived from the {TABLE_CONFIGURATION} table; checking")
        mode = "check"
    e2e.exit_unless_configuration_runs()

    blocks = {"seeds": render_seeds(), TABLE: render_section(rows_of(generate(config)))}
    if mode == "write":
        with open(document_path, "r+", encoding="utf-8") as handle:
            # Other configurations' checks may read it at the same time.
            fcntl.flock(handle, fcntl.LOCK_EX)
            document = handle.read()
            for name, body in blocks.items():
                document = replace_block(document, name, body)
            handle.seek(0)
            handle.write(document)
            handle.truncate()
        print(f"{config}: written to {document_path}")
        return

    document = document_path.read_text(encoding="utf-8")
    committed = read_block(document, TABLE)
    expected = {"seeds": (read_block(document, "seeds"), "seeds (committed)")}
    expected[TABLE] = (committed, f"{TABLE} (committed)")
    if derived and committed is not None:
        try:
            expected[TABLE] = (render_section(expected_rows(config, parse_section(committed))),
                               f"{TABLE} (committed) as {config} should give it")
        except ValueError:
            pass  # no table to derive from: the diff shows what stands there
    with tempfile.NamedTemporaryFile("w", prefix=f"qualification-{config}-", suffix=".md",
                                     delete=False, encoding="utf-8") as regenerated:
        regenerated.write("\n\n".join(blocks.values()) + "\n")
    differences = _compare(document_path, blocks, expected, config)
    if not differences:
        os.unlink(regenerated.name)
        print(f"{config}: the runs give the committed table"
              + (" by the 32-bit Windows rule" if config == "win32" else "") + " and seeds")
        return
    print("\n".join(differences))
    if derived:
        advice = (f"The {config} configuration must give the table that {document_path.name} "
                  f"derives from the committed one: a difference is a fault of this "
                  f"configuration, or a change of behaviour that {REGENERATE} must first bring "
                  f"into the committed table from the {TABLE_CONFIGURATION} runs.")
    else:
        advice = (f"If the change is intended, regenerate with {REGENERATE} and commit "
                  f"{document_path}.")
    print(f"\n{config}: the runs differ from the committed document (regenerated sections: "
          f"{regenerated.name}). {advice}")
    sys.exit(1)


if __name__ == "__main__":
    main()
