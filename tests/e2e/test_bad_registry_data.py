"""Bad data in the registry values that the launcher reads: the uninstall entry
and the product's settings key (before the upgrade's first run), and the
upgrade settings key (before the second run). Values of the wrong type, empty,
longer than the 2047 characters read, without a terminating NUL, or holding
quotes, trailing backslashes, %VAR% text or line feeds. A value of the wrong
type stops the run with the message of its place and is named in the run log. Every run is quiet and
ends with 0 (and a restart) or 1 (and none); the package's command line, split
as the package splits it, holds [/lN] /s and one /v argument with every
installer property inside it."""

import concurrent.futures
import dataclasses
import unittest

from kivo_e2e import (CLEAR_SECOND_RUN, EARLIER_CODE as CODE, EARLIER_ENTRY as ENTRY,
                      EARLIER_NAME as NAME, FORGET_LAUNCHER_KEY, PACKAGE_NAMES, PrefixTestCase,
                      WinePrefix, log_lines, split_command_line, utf16)
from kivo_footprint import (DISPLAY_NAME_VALUE, DISPLAY_VERSION_VALUE, INSTALL_LOCATION_VALUE,
                            PRODUCT_KEY, UNINSTALL_STRING_VALUE, UPGRADE_KEY)
from kivo_texts import STORED_UNREADABLE, cannot_uninstall

PACKAGE = PACKAGE_NAMES["D", 64]
UNINSTALLER = WinePrefix.helper("stand_in_uninstaller.exe")
UNINSTALL_ARGS = f" --delete-key {ENTRY} --view 32 /X{CODE}"

# One character more than the launcher reads: the value cannot be read at all.
TOO_LONG = "x" * 2048
LONGEST = "D:\\" + "x" * 2044


def sz(text):
    return ("set-sz", text)


def no_nul(text):
    return ("set-sz-nonul", text)


def expand_sz(text):
    return ("set-raw", 2, utf16(text).hex())


def dword(number):
    return ("set-dword", number)


# The installed release (entry, product key) and the settings its first run
# saves (stored); each row replaces one value.
ENTRY_VALUES = {
    DISPLAY_NAME_VALUE: sz(NAME), DISPLAY_VERSION_VALUE: sz("1.10.3"),
    INSTALL_LOCATION_VALUE: sz("D:\\Apps\\Server\\"),
    UNINSTALL_STRING_VALUE: sz(UNINSTALLER + UNINSTALL_ARGS),
}
PRODUCT_VALUES = {
    "GUILang": dword(1041), "ClipboardLinkDisable": dword(0), "LocalUseDisable": dword(1),
    "BlackOutDisable": dword(1), "CollaborationDisable": dword(0), "RemotePrintDisable": dword(0),
    "VirtualAudioDisable": dword(0), "USBRedirectEnable": dword(1), "SmartCardEnable": dword(0),
    "SimpleSignOn": dword(1), "UpdateMode": dword(0),
    "AutoUpdateServer": sz("http://upd.example/kivo"), "UpdateWeek": dword(3),
    "UpdateTime": dword(2),
}
STORED_VALUES = {
    "GUILang": dword(1041), "InstallDir": sz("D:\\Apps\\Server\\"), "ExeType": dword(1),
    "ClipboardLinkDisable": dword(0), "LocalUseDsiable": dword(1), "BllackOutDisable": dword(1),
    "RemotePrintDisable": dword(0), "VirtualAudioDisable": dword(0),
    "USBRedirectEnable": dword(1), "SimpleSignOn": dword(1), "SmartCard": dword(0),
    "UpdateMode": dword(0), "UpdateUrl": sz("http://upd.example/kivo"), "UpdateWeek": dword(3),
    "UpdateTime": dword(2),
}
PLACES = {"entry": (32, ENTRY, ENTRY_VALUES), "product": (32, PRODUCT_KEY, PRODUCT_VALUES),
          "stored": (64, UPGRADE_KEY, STORED_VALUES)}

# What all of these settings become: the installer properties in their order.
PROPERTIES = {
    "INSTALLDIR": '"D:\\Apps\\Server"', "KIVO_CLIPBOARD_LINK": "1", "KIVO_LOCALUSE": "0",
    "KIVO_PRINTER": "1", "KIVO_AUDIO": "1", "KIVO_UOI": "1", "KIVO_CREDENTIAL": "1",
    "KIVO_SMARTCARD": "0", "KIVO_UPDATE": "1", "KIVO_UPDATE_URL": '"http://upd.example/kivo"',
    "KIVO_UPDATE_WEEK": "3", "KIVO_UPDATE_TIME": "2",
}

CANNOT_UNINSTALL = cannot_uninstall(NAME)
CANNOT_READ = f"The settings of {NAME} cannot be read.\n{NAME} has not been uninstalled.\nAbnormal end.\n"


def wrong_type(name, type_number, size):
    return (f"Unreadable value {name} : type {type_number}, {size} bytes",)


@dataclasses.dataclass
class Row:
    expected: str           # what the launcher does with the value, in words
    place: str              # "entry", "product" (first run) or "stored" (second run)
    name: str
    value: tuple
    changes: dict = dataclasses.field(default_factory=dict)  # property: text, None = left out
    language: str = "/l1041"  # None: no /l option
    only_overrides: bool = False  # no stored folder: no property from the record
    installed: bool = True  # the entry is taken for an installed release
    log: tuple = ()         # lines of the run that reached the package
    says: str = ""          # console text of the first run
    stop: str = None        # the last message, exit code 1, no package
    kept: bool = False      # the settings key is still there at the end

    def package_arguments(self):
        options = "/qn"
        if not self.only_overrides:
            properties = {**PROPERTIES, **self.changes}
            options += "".join(f" {k}={v}" for k, v in properties.items() if v is not None)
        return ([self.language] if self.language else []) + ["/s", "/v" + options]


ROWS = [
    # (a) the uninstall entry
    Row("empty: no release, the install road without stored settings", "entry", DISPLAY_NAME_VALUE,
        sz(""), installed=False, language=None, only_overrides=True),
    Row("too long to read: no release", "entry", DISPLAY_NAME_VALUE, sz(TOO_LONG), installed=False,
        language=None, only_overrides=True),
    Row("quotes, %, line feed, backslash shown as they are", "entry", DISPLAY_NAME_VALUE,
        sz('Z "RDS" %TEMP% 100%\nV01L10\\'), says='[info] Z "RDS" %TEMP% 100%\nV01L10\\ is'),
    Row("empty: no folder, so only overrides", "entry", INSTALL_LOCATION_VALUE, sz(""),
        only_overrides=True),
    Row("a quote: saved, then left out", "entry", INSTALL_LOCATION_VALUE,
        sz('D:\\Apps" TRANSFORMS="C:\\evil.mst'), changes={"INSTALLDIR": None},
        log=("Ignore InstallDir : invalid value",)),
    Row("%VAR% unexpanded, a line feed kept", "entry", INSTALL_LOCATION_VALUE,
        expand_sz("%SystemDrive%\\Kivo\nx\\"), changes={"INSTALLDIR": '"%SystemDrive%\\Kivo\nx"'}),
    Row("empty: message 219, nothing saved", "entry", UNINSTALL_STRING_VALUE, sz(""),
        stop=CANNOT_UNINSTALL),
    Row("blanks only: message 219", "entry", UNINSTALL_STRING_VALUE, sz(" \t "), stop=CANNOT_UNINSTALL),
    Row("too long to read: message 219", "entry", UNINSTALL_STRING_VALUE, sz(TOO_LONG),
        stop=CANNOT_UNINSTALL),
    Row("a DWORD: of the wrong type, message 219", "entry", UNINSTALL_STRING_VALUE, dword(0x00410041),
        stop=CANNOT_UNINSTALL, log=wrong_type(UNINSTALL_STRING_VALUE, 4, 4)),
    Row("a DWORD: of the wrong type, message 224, nothing saved", "entry", INSTALL_LOCATION_VALUE,
        dword(0x003A0044), stop=CANNOT_READ, log=wrong_type(INSTALL_LOCATION_VALUE, 4, 4)),
    Row("no NUL: runs", "entry", UNINSTALL_STRING_VALUE, no_nul(UNINSTALLER + UNINSTALL_ARGS)),
    # (b) the product's settings key, 32-bit view
    Row("a text: of the wrong type, message 224", "product", "GUILang", sz("1041"),
        stop=CANNOT_READ, log=wrong_type("GUILang", 1, 10)),
    Row("a DWORD: of the wrong type, message 224", "product", "AutoUpdateServer",
        dword(0x00620061), stop=CANNOT_READ, log=wrong_type("AutoUpdateServer", 4, 4)),
    Row("empty: left out", "product", "AutoUpdateServer", sz(""),
        changes={"KIVO_UPDATE_URL": None}),
    Row("too long to read: left out", "product", "AutoUpdateServer", sz(TOO_LONG),
        changes={"KIVO_UPDATE_URL": None}),
    Row("2047 characters carried whole", "product", "AutoUpdateServer", sz("u" * 2047),
        changes={"KIVO_UPDATE_URL": f'"{"u" * 2047}"'}),
    Row("no NUL: read whole", "product", "AutoUpdateServer", no_nul("http://upd.example/kivo")),
    # The buffer holds 2048 characters without a NUL: the detection reads them, the
    # saved copy gains a NUL, and the second run has room for it.
    Row("no NUL, 2048 characters: carried whole", "product", "AutoUpdateServer",
        no_nul("u" * 2048), changes={"KIVO_UPDATE_URL": '"' + "u" * 2048 + '"'}),
    Row("a quote: saved, then left out", "product", "AutoUpdateServer", sz('http://a/"b'),
        changes={"KIVO_UPDATE_URL": None}, log=("Ignore UpdateUrl : invalid value",)),
    Row("trailing backslash kept", "product", "AutoUpdateServer", sz("\\\\updsrv\\kivo\\"),
        changes={"KIVO_UPDATE_URL": '"\\\\updsrv\\kivo\\"'}),
    Row("%VAR% and a line feed kept", "product", "AutoUpdateServer", sz("%TEMP%\nx"),
        changes={"KIVO_UPDATE_URL": '"%TEMP%\nx"'}),
    # (c) the upgrade settings key, read by the second run
    Row("a 10-byte text: of the wrong type, message 222, key kept", "stored", "GUILang",
        sz("1041"), stop=STORED_UNREADABLE, kept=True, log=wrong_type("GUILang", 1, 10)),
    Row("a DWORD: of the wrong type, message 222, key kept", "stored", "InstallDir",
        dword(0x003A0044), stop=STORED_UNREADABLE, kept=True, log=wrong_type("InstallDir", 4, 4)),
    Row("empty: only overrides", "stored", "InstallDir", sz(""), only_overrides=True),
    # A value too long to read counts as missing: a key with the feature
    # values but not all fifteen is never half used.
    Row("too long to read: missing, message 222, key kept", "stored", "InstallDir",
        sz(TOO_LONG + "x"), stop=STORED_UNREADABLE, kept=True, log=("Missing value InstallDir",)),
    Row("2047 characters passed whole", "stored", "InstallDir", sz(LONGEST),
        changes={"INSTALLDIR": f'"{LONGEST}"'}),
    Row("no NUL: read whole", "stored", "InstallDir", no_nul("D:\\Apps\\Server\\")),
    Row("a quote: left out, logged", "stored", "InstallDir", sz('D:\\Apps" /qb "'),
        changes={"INSTALLDIR": None}, log=("Ignore InstallDir : invalid value",)),
    Row("a drive root keeps one backslash", "stored", "InstallDir", sz("C:\\\\"),
        changes={"INSTALLDIR": '"C:\\"'}),
    Row("backslashes only: no folder", "stored", "InstallDir", sz("\\\\"), only_overrides=True),
    Row("%VAR% and a line feed kept", "stored", "InstallDir", sz("%ProgramFiles%\nKivo"),
        changes={"INSTALLDIR": '"%ProgramFiles%\nKivo"'}),
    Row("a quote: left out, logged", "stored", "UpdateUrl", sz('http://a/" /qb "'),
        changes={"KIVO_UPDATE_URL": None}, log=("Ignore UpdateUrl : invalid value",)),
    Row("trailing backslash kept", "stored", "UpdateUrl", sz("\\\\updsrv\\kivo\\"),
        changes={"KIVO_UPDATE_URL": '"\\\\updsrv\\kivo\\"'}),
    Row("too long to read: missing, message 222, key kept", "stored", "UpdateUrl",
        sz(TOO_LONG + "x"), stop=STORED_UNREADABLE, kept=True, log=("Missing value UpdateUrl",)),
    Row('text "0": of the wrong type, message 222', "stored", "ExeType", sz("0"),
        stop=STORED_UNREADABLE, kept=True, log=wrong_type("ExeType", 1, 4)),
    Row("a REG_SZ flag: of the wrong type, message 222", "stored", "USBRedirectEnable", sz("0"),
        stop=STORED_UNREADABLE, kept=True, log=wrong_type("USBRedirectEnable", 1, 4)),
]


class Lane:
    """A prefix of its own with the setup folder: rows run in two lanes at once."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.setup = prefix.make_setup_folder(
            "direct", packages=(PACKAGE_NAMES["D", 32], PACKAGE_NAMES["D", 64]))

    def seed(self, row):
        commands = [("delete-tree", 64, UPGRADE_KEY), ("delete-tree", 32, PRODUCT_KEY),
                    ("delete-tree", 32, ENTRY), *CLEAR_SECOND_RUN, FORGET_LAUNCHER_KEY]
        places = ("stored",) if row.place == "stored" else ("entry", "product")
        for place in places:
            view, key, values = PLACES[place]
            if place == row.place:
                values = {**values, row.name: row.value}
            commands += [(kind, view, key, name, *data) for name, (kind, *data) in values.items()]
        self.prefix.registry(*commands)

    def play(self, row):
        """The quiet first run, the second run when the first registered one, and
        whether the settings key is there at the end."""
        self.seed(row)
        runs = [self.prefix.run(self.setup, ["/Q"], answers=[])]
        if runs[0].exit_code == 0 and b"Set RunOnce : " in runs[0].log_added:
            # Windows deletes the value before it runs the command at logon.
            self.prefix.restart()
            runs.append(self.prefix.run_command(self.prefix.take_second_run_command()))
        return runs, self.prefix.dump_key(64, UPGRADE_KEY) is not None

    def play_all(self, rows):
        """{row index: (runs, settings kept) or the exception}"""
        played = {}
        for index, row in rows:
            try:
                played[index] = self.play(row)
            except Exception as error:  # reported with its row
                played[index] = error
        return played


class BadRegistryDataTest(PrefixTestCase):

    second_prefix = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.second_prefix = WinePrefix(cls.__name__)
            cls.lanes = [Lane(cls.prefix), Lane(cls.second_prefix)]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.second_prefix is not None:
            cls.second_prefix.close()
            cls.second_prefix = None
        super().tearDownClass()

    def package_arguments(self, run):
        """The package's arguments as it splits its own command line; None when
        no package ran."""
        lines = [cmdline for _, cmdline in run.package_runs]
        self.assertLessEqual(len(lines), 1)
        if not lines:
            return None
        program, *arguments = split_command_line(lines[0])
        self.assertEqual(program, f"{self.lanes[0].setup.dos}\\{PACKAGE}")
        return arguments

    def test_table(self):
        rows = list(enumerate(ROWS))
        with concurrent.futures.ThreadPoolExecutor(len(self.lanes)) as pool:
            lanes = [pool.submit(lane.play_all, rows[i::len(self.lanes)])
                     for i, lane in enumerate(self.lanes)]
            played = {k: v for lane in lanes for k, v in lane.result().items()}
        for index, row in rows:
            with self.subTest(f"{row.place} {row.name}: {row.expected}"):
                if isinstance(played[index], Exception):
                    raise played[index]
                runs, kept = played[index]
                for run in runs:
                    self.assertIn(run.exit_code, (0, 1), run.console)
                    self.assertEqual(len(run.restarts), 1 - run.exit_code)
                    self.assertEqual(run.boxes, [])
                self.assertIn(row.says, runs[0].console)
                upgrade = row.place != "stored" and row.installed
                self.assertEqual(len(runs), 2 if upgrade and row.stop is None else 1)
                last = runs[-1]
                if row.stop is not None:
                    self.assertEqual(last.exit_code, 1)
                    self.assertTrue(last.console.endswith(row.stop), last.console)
                    self.assertIsNone(self.package_arguments(last))
                else:
                    self.assertEqual(last.exit_code, 0, last.console)
                    self.assertEqual(self.package_arguments(last), row.package_arguments())
                for line in row.log:
                    self.assertIn(log_lines(line), last.log_added)
                self.assertEqual(kept, row.kept)
                if row.stop == CANNOT_UNINSTALL:
                    self.assertEqual(last.uninstaller_runs, [])
                    self.assertIn(log_lines("No uninstall command"), last.log_added)


if __name__ == "__main__":
    unittest.main()
