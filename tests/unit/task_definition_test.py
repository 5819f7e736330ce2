#!/usr/bin/env python3
"""The second run's task definition as Task Scheduler will read it: the
launcher's own builder (print_task_definition, given as the first argument)
prints the UTF-16 text, and Python's ElementTree, which the launcher does not
use, parses it. One table holds the facts the task rests on; another shows
that awkward folders and arguments come back from the Exec action exactly."""

import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

# The launcher's names, as the Wine scenarios take them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from kivo_footprint import PROGRAM_NAME, STAGED_FOLDER_STEM  # noqa: E402

PRINTER = None
NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
STAGED = "C:\\ProgramData\\" + STAGED_FOLDER_STEM + "6e789e6aa1b965f4\\" + PROGRAM_NAME

# Element path (under the Task element) and the one value it must hold.
FACTS = [
    ("t:Triggers/t:BootTrigger/t:Enabled", "true"),                     # at every system start
    ("t:Principals/t:Principal/t:UserId", "S-1-5-18"),                  # LocalSystem
    ("t:Principals/t:Principal/t:RunLevel", "HighestAvailable"),
    ("t:Settings/t:ExecutionTimeLimit", "PT0S"),                         # no time limit
    ("t:Settings/t:DisallowStartIfOnBatteries", "false"),
    ("t:Settings/t:StopIfGoingOnBatteries", "false"),
    ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew"),               # one instance at a time
    ("t:Settings/t:Enabled", "true"),
]

# Program and argument string that must come back from <Exec> unchanged.
AWKWARD = [
    ("staged program, second-run arguments", STAGED, ' "/Q" "/D"'),
    ("spaces, ampersand, angle brackets", r"C:\Program Files\R&D <test>\kivo_server_install.exe",
     ' "/Q" "/M" a>b'),
    ("double and single quotes", r"C:\it's \"here\"\kivo_server_install.exe", " 'x' \"y\" \"\""),
    ("trailing backslash", "C:\\setup\\", ' "INSTALLDIR=C:\\Program Files\\Kivo\\\\" C:\\dir\\'),
    ("non-ASCII", "C:\\データ\\設定 値\\kivo_server_install.exe", ' "/L1041" café 😀'),
    ("text that looks escaped already", r"C:\a&amp;b\x.exe", "&lt; &#38; ]]>"),
    ("line breaks and tabs", r"C:\x.exe", "one\r\ntwo\rthree\tfour\n"),
    ("empty arguments", r"C:\x.exe", ""),
]


def definition(program, arguments):
    done = subprocess.run([PRINTER, program, arguments], capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"print_task_definition exited with {done.returncode}: {done.stderr!r}")
    return done.stdout


class TaskDefinitionTest(unittest.TestCase):

    def parse(self, program, arguments):
        raw = definition(program, arguments)
        self.assertTrue(raw.startswith('<?xml version="1.0" encoding="UTF-16"?>'.encode("utf-16-le")))
        return ET.fromstring(raw)

    def test_the_task_starts_at_boot_as_local_system_without_limits(self):
        task = self.parse(STAGED, ' "/Q" "/D"')
        for path, expected in FACTS:
            with self.subTest(path=path):
                found = task.findall(path, NS)
                self.assertEqual([element.text for element in found], [expected])
        # No logon type: the schema's logonType lists no service account, which
        # the registration gives instead.
        self.assertEqual(task.findall("t:Principals/t:Principal/t:LogonType", NS), [])
        # Exactly one trigger and one action, and the action runs as that principal.
        self.assertEqual([child.tag.split("}")[1] for child in task.find("t:Triggers", NS)], ["BootTrigger"])
        self.assertEqual([child.tag.split("}")[1] for child in task.find("t:Actions", NS)], ["Exec"])
        self.assertEqual(task.find("t:Actions", NS).get("Context"),
                         task.find("t:Principals/t:Principal", NS).get("id"))

    def test_awkward_programs_and_arguments_come_back_exactly(self):
        for name, program, arguments in AWKWARD:
            with self.subTest(name):
                exec_action = self.parse(program, arguments).find("t:Actions/t:Exec", NS)
                self.assertEqual(exec_action.findtext("t:Command", namespaces=NS), program)
                self.assertEqual(exec_action.findtext("t:Arguments", namespaces=NS) or "", arguments)


if __name__ == "__main__":
    PRINTER = sys.argv.pop(1)
    unittest.main()
