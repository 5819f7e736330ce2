"""The table each Wine configuration must give, from the one committed table.

Needs no Wine: it reads tables, derives and renders them. CTest runs it
everywhere (qualification_expectations).
"""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import qualification as q  # noqa: E402

DOCUMENT = Path(__file__).resolve().parents[2] / "docs" / "qualification.md"

# A small committed table: one edition, both views, every switch. Its first run
# fails where the entry is in the 64-bit view with no switch or /D (F3, a legend
# only those rows use), and each "missing" text recurs once per view (M1-M3).
COMMITTED = r"""6 scenarios: 1 edition × the entry in the 32-bit view or the 64-bit view × no switch, `/D` or `/M`; always `/Q`.

| Edition | Entry | Switch | Detected | First run | Second-run command | Package | Properties | Second run | Package of that type missing |
|---|---|---|---|---|---|---|---|---|---|
| V01L05 Standalone `3C76D6E0` | 32-bit | – | 32-bit view | **F1** | `"C:\setup\kivo_server_install.exe"  "/Q"` | `qdal0111_dr_64.exe` | **P1** | **S1** | **M1** |
| V01L05 Standalone `3C76D6E0` | 32-bit | /D | 32-bit view | **F1** | `"C:\setup\kivo_server_install.exe"  "/Q" "/D"` | `qdal0111_dr_64.exe` | **P1** | **S1** | **M2** |
| V01L05 Standalone `3C76D6E0` | 32-bit | /M | 32-bit view | **F2** | **C1** | `qdal0111_mg_64.exe` | **P1** | **S1** | **M3** |
| V01L05 Standalone `3C76D6E0` | 64-bit | – | 64-bit view | **F3** | none | none | – | not run | **M1** |
| V01L05 Standalone `3C76D6E0` | 64-bit | /D | 64-bit view | **F3** | none | none | – | not run | **M2** |
| V01L05 Standalone `3C76D6E0` | 64-bit | /M | 64-bit view | **F2** | **C1** | `qdal0111_mg_64.exe` | **P1** | **S1** | **M3** |

| Name | Stands for |
|---|---|
| **F1** | exit 0; log `use qdal0111_dr_64.exe`; 1 restart request |
| **F2** | exit 0; log `use qdal0111_mg_64.exe`; 1 restart request |
| **F3** | exit 1; console `Uninstall failed \| see the log`; no restart request |
| **C1** | `"C:\setup\kivo_server_install.exe"  "/Q" "/M"` |
| **P1** | `/l1041 /s /v"/qn INSTALLDIR=\"C:\KIVO\Server\""` |
| **S1** | exit 0; saved-settings key removed; 1 restart request |
| **M1** | exit 1; log ends `No installation module` |
| **M2** | exit 1; log ends `No installer in C:\without_D` |
| **M3** | exit 1; log ends `No installer in C:\without_M` |"""

# 32-bit Windows: the 32-bit-view rows, `_32` packages in the rows and in the
# legend; F3 is gone with its rows, and the texts that no longer recur (C1,
# F2, M1-M3) are written out in their cells.
WIN32 = r"""3 scenarios: 1 edition × the entry in the 32-bit view × no switch, `/D` or `/M`; always `/Q`.

| Edition | Entry | Switch | Detected | First run | Second-run command | Package | Properties | Second run | Package of that type missing |
|---|---|---|---|---|---|---|---|---|---|
| V01L05 Standalone `3C76D6E0` | 32-bit | – | 32-bit view | **F1** | `"C:\setup\kivo_server_install.exe"  "/Q"` | `qdal0111_dr_32.exe` | **P1** | **S1** | exit 1; log ends `No installation module` |
| V01L05 Standalone `3C76D6E0` | 32-bit | /D | 32-bit view | **F1** | `"C:\setup\kivo_server_install.exe"  "/Q" "/D"` | `qdal0111_dr_32.exe` | **P1** | **S1** | exit 1; log ends `No installer in C:\without_D` |
| V01L05 Standalone `3C76D6E0` | 32-bit | /M | 32-bit view | exit 0; log `use qdal0111_mg_32.exe`; 1 restart request | `"C:\setup\kivo_server_install.exe"  "/Q" "/M"` | `qdal0111_mg_32.exe` | **P1** | **S1** | exit 1; log ends `No installer in C:\without_M` |

| Name | Stands for |
|---|---|
| **F1** | exit 0; log `use qdal0111_dr_32.exe`; 1 restart request |
| **P1** | `/l1041 /s /v"/qn INSTALLDIR=\"C:\KIVO\Server\""` |
| **S1** | exit 0; saved-settings key removed; 1 restart request |"""


def expected_section(config, committed):
    return q.render_section(q.expected_rows(config, q.parse_section(committed)))


class ExpectedTables(unittest.TestCase):
    def test_each_configuration_gets_its_table(self):
        for config, expected in (("x64", COMMITTED), ("x86", COMMITTED), ("win32", WIN32)):
            with self.subTest(config=config):
                self.assertEqual(expected_section(config, COMMITTED), expected)

    def test_a_table_reads_back_in_full(self):
        rows = q.parse_section(COMMITTED)
        self.assertEqual(rows[3][4], "exit 1; console `Uninstall failed | see the log`; "
                                     "no restart request")
        self.assertEqual(rows[3][9], "exit 1; log ends `No installation module`")
        self.assertEqual(rows[3][5:9], ["none", "none", "–", "not run"])

    def test_the_committed_document_reads_back_unchanged(self):
        table = q.read_block(DOCUMENT.read_text(encoding="utf-8"), q.TABLE)
        rows = q.parse_section(table)
        self.assertEqual(q.render_section(rows), table)
        self.assertEqual(len(rows), 144)
        self.assertFalse([cell for row in rows for cell in row
                          if re.fullmatch(r"\*\*[A-Z]\d+\*\*", cell)])

    def test_a_section_without_a_table_is_refused(self):
        with self.assertRaises(ValueError):
            q.parse_section("Not a table.\n")


if __name__ == "__main__":
    unittest.main()
