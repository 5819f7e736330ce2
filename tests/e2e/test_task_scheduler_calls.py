"""The launcher's Task Scheduler back end on Wine's Task Scheduler
(task_tool.exe): the second run's task registered by name from the launcher's
own XML, found and deleted; a second delete and a search after it find
nothing. Wine keeps neither the boot trigger, the principal nor the command
(see the notes), and Wine 8 answers the reading of a task that is there with
E_NOTIMPL, so only the calls are shown here; the definition's content is read
back on the host (task_definition_xml)."""

import json
import unittest

from kivo_e2e import PrefixTestCase
from kivo_footprint import PROGRAM_NAME, SECOND_RUN_TASK_FOLDER, SECOND_RUN_TASK_NAME, STAGED_FOLDER_STEM

NOT_FOUND = "0x80070002"
# What Wine 8 answers when the task is there but its settings are read.
WINE_NOT_IMPLEMENTED = "0x80004001"
STAGED_PROGRAM = f"C:\\ProgramData\\{STAGED_FOLDER_STEM}6e789e6aa1b965f4\\{PROGRAM_NAME}"


class TaskSchedulerCallsTest(PrefixTestCase):

    def tool(self, *args):
        done = self.prefix.run_helper("task_tool.exe", list(args))
        lines = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, (done.returncode, done.stdout, done.stderr))
        record = json.loads(lines[0])
        self.assertEqual(done.returncode, 0 if record["hresult"] == "0x00000000" else 1, record)
        return record

    def test_task_is_registered_found_and_deleted_by_name(self):
        task = (SECOND_RUN_TASK_FOLDER, SECOND_RUN_TASK_NAME)
        self.assertEqual(self.tool("find", *task)["hresult"], NOT_FOUND)

        self.assertEqual(self.tool("register", *task, STAGED_PROGRAM, ' "/Q" "/D"')["hresult"], "0x00000000")
        # Registering again replaces the task.
        self.assertEqual(self.tool("register", *task, STAGED_PROGRAM, ' "/Q" "/M"')["hresult"], "0x00000000")
        found = self.tool("find", *task)
        self.assertIn(found["hresult"], ("0x00000000", WINE_NOT_IMPLEMENTED), found)
        if found["hresult"] == "0x00000000":
            self.assertTrue(found["enabled"], found)
        print(f"\nfound under Wine: {found}")

        self.assertEqual(self.tool("delete", *task)["hresult"], "0x00000000")
        self.assertEqual(self.tool("delete", *task)["hresult"], NOT_FOUND)
        self.assertEqual(self.tool("find", *task)["hresult"], NOT_FOUND)


if __name__ == "__main__":
    unittest.main()
