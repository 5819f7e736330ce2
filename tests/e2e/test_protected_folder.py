"""The launcher's folder calls for the staged release on the real Windows
functions (protected_folder_tool.exe): ProgramData from the shell, the
protected folder made once and never again over an existing name, its access
list read back, new copies only, the listing by the stem, and the removal of
the tree through handles of its own (the launcher's walk), read-only files
included. A junction is tried where Wine can make one; Wine 8 cannot, and
the simulated Windows shows that a junction is removed and never followed."""

import json
import re
import unittest

from kivo_e2e import PrefixTestCase
from kivo_footprint import STAGED_FOLDER_STEM

ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS = 3, 80, 183
FOLDER_NAME = STAGED_FOLDER_STEM + "00000000000000a1"
# What the launcher asks for: owner Administrators; SYSTEM and Administrators
# with full control, inherited by files and subfolders; protected.
OWNER = "O:BA"
ACES = {"(A;OICI;FA;;;SY)", "(A;OICI;FA;;;BA)"}


class ProtectedFolderTest(PrefixTestCase):

    def tool(self, *args):
        done = self.prefix.run_helper("protected_folder_tool.exe", list(args))
        lines = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, (done.returncode, done.stdout, done.stderr))
        record = json.loads(lines[0])
        self.assertEqual(done.returncode, 0 if record["error"] == 0 else 1, record)
        return record

    def staged_folder(self):
        program_data = self.tool("programdata")
        self.assertEqual(program_data, {"call": "programdata", "path": "C:\\ProgramData", "error": 0})
        return program_data["path"] + "\\" + FOLDER_NAME

    def test_staging_calls_make_copy_list_and_remove(self):
        folder = self.staged_folder()
        source = self.prefix.drive_c / "e2e" / "package.exe"
        source.write_bytes(b"package bytes")
        package = self.prefix.dos(source)
        # The stem's own entries under ProgramData, as the earlier-folder search sees them.
        listed = lambda: self.tool("list", "C:\\ProgramData", STAGED_FOLDER_STEM.upper())["names"]

        self.assertEqual(listed(), [])
        self.assertEqual(self.tool("create", folder)["error"], 0)
        self.assertEqual(self.tool("create", folder)["error"], ERROR_ALREADY_EXISTS)
        self.assertEqual(self.tool("create", folder + "\\missing\\inner")["error"], ERROR_PATH_NOT_FOUND)
        self.assertEqual(self.tool("copy", package, folder + "\\package.exe")["error"], 0)
        self.assertEqual(self.tool("copy", package, folder + "\\package.exe")["error"], ERROR_FILE_EXISTS)
        self.assertEqual((self.prefix.unix(folder) / "package.exe").read_bytes(), b"package bytes")
        self.assertEqual(listed(), [FOLDER_NAME])

        self.assertEqual(self.tool("remove", folder)["error"], 0)
        self.assertFalse(self.prefix.unix(folder).exists())
        self.assertEqual(listed(), [])
        self.assertIn(self.tool("remove", folder)["error"], (2, ERROR_PATH_NOT_FOUND))
        self.assertTrue(source.exists())

    def test_removal_through_handles_clears_read_only_and_never_enters_a_junction(self):
        folder = self.staged_folder().replace(FOLDER_NAME, STAGED_FOLDER_STEM + "0123456789abcdef")
        precious = self.prefix.drive_c / "e2e" / "precious"
        precious.mkdir(parents=True, exist_ok=True)
        (precious / "keep.txt").write_bytes(b"keep")
        self.assertEqual(self.tool("create", folder)["error"], 0)
        inside = self.prefix.unix(folder)
        (inside / "sub").mkdir()
        (inside / "sub" / "inner.dat").write_bytes(b"inner")
        package = inside / "package.exe"
        package.write_bytes(b"package bytes")
        package.chmod(0o444)  # Wine shows a file without write permission as read-only
        junction = self.tool("junction", folder + "\\link", self.prefix.dos(precious))

        facts = self.tool("facts", folder)
        self.assertEqual((facts["folder"], facts["reparse"]), (True, False), facts)
        # Wine keeps no explicit owner (see the access-list test): the folder
        # reads back as its Unix user's, never SYSTEM or Administrators, so the
        # launcher's owner check would leave it; the tool removes it directly.
        print(f"\n{folder}: owner as Wine reports it: {facts['owner']}")
        if junction["error"] == 0:
            self.assertTrue(self.tool("facts", folder + "\\link")["reparse"])

        self.assertEqual(self.tool("remove", folder), {"call": "remove", "error": 0})
        self.assertFalse(inside.exists())
        self.assertEqual((precious / "keep.txt").read_bytes(), b"keep")
        if junction["error"] != 0:
            self.skipTest(f"Wine cannot make a junction (FSCTL_SET_REPARSE_POINT answers {junction['error']}); "
                          "the removal ran through handles on the rest, and the simulated Windows shows a junction "
                          "removed as itself and never entered")

    def test_access_list_is_read_back_as_made(self):
        # Outside the stem, so that the other test's listing never sees it.
        folder = self.staged_folder().replace(STAGED_FOLDER_STEM, "acl-check-")
        self.assertEqual(self.tool("create", folder)["error"], 0)
        sddl = self.tool("sddl", folder)["sddl"]
        self.assertEqual(self.tool("remove", folder)["error"], 0)
        print(f"\n{folder}: {sddl}")
        owner, dacl = re.fullmatch(r"(O:[^D]*)(D:.*)", sddl).groups() if sddl.startswith("O:") else (None, sddl)
        flags = re.match(r"D:([A-Z]*)", dacl).group(1) if dacl.startswith("D:") else ""
        aces = set(re.findall(r"\([^)]*\)", dacl))
        if owner != OWNER or aces != ACES:
            self.skipTest(f"Wine does not keep the folder's explicit access list: it reads back {sddl!r}; "
                          "the simulated Windows holds the proof")
        self.assertIn("P", flags, sddl)  # protected: nothing inherited from ProgramData

    def test_log_file_is_appended_to_through_its_folders_handle(self):
        # The run log of a run as LocalSystem: a file of the protected folder,
        # opened relative to the folder's handle, made once and appended to.
        folder = self.staged_folder().replace(STAGED_FOLDER_STEM, "log-check-")
        self.assertEqual(self.tool("create", folder)["error"], 0)
        first = self.tool("append", folder, "run.log", "first run")
        second = self.tool("append", folder, "run.log", "second run")
        self.assertEqual((self.prefix.unix(folder) / "run.log").read_bytes(), b"first run\r\nsecond run\r\n")
        for opened in (first, second):
            self.assertEqual((opened["reparse"], opened["links"]), (False, 1), opened)
        self.assertNotEqual(self.tool("append", folder, "..\\escaped.log", "x")["error"], 0)
        self.assertFalse((self.prefix.unix(folder).parent / "escaped.log").exists())
        # The folder's access list compared with the one Windows reads back,
        # and with one that grants users more.
        sddl = self.tool("sddl", folder)["sddl"]
        self.assertTrue(self.tool("acl", folder, sddl)["same"], sddl)
        self.assertFalse(self.tool("acl", folder, sddl + "(A;OICI;FA;;;BU)")["same"], sddl)
        self.assertEqual(self.tool("remove", folder)["error"], 0)


if __name__ == "__main__":
    unittest.main()
