#!/usr/bin/env python3
"""Checks that the production folders read bottom-up: a file includes only
headers of its own folder or of folders below it, and the logic reaches
Windows through the seam alone: no file outside platform/ includes one of its
back ends (platform/sim/, platform/win32/) except the entry, which makes the
real one. Prints every arrow that runs up or sideways, or past the seam, and
exits 1 if there is one."""

import re
import sys
from pathlib import Path

# Lowest first; folders on one level do not include each other.
LAYERS = [
    ["platform"],
    ["core"],
    ["settings", "packages"],
    ["detect", "secondrun"],
    ["upgrade", "install"],
    ["app"],
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)
BACK_END = re.compile(r'^\s*#\s*include\s+"(platform/(?:sim|win32)/[^"]*)"', re.MULTILINE)
# The one file above the seam that may name a back end: it makes the real one.
ENTRY = Path("app/main.cpp")


def main(root):
    wrong = []
    for folder in LEVEL:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            text = source.read_text(encoding="utf-8")
            for included in INCLUDE.findall(text):
                if included not in LEVEL or included == folder:
                    continue
                if LEVEL[included] >= LEVEL[folder]:
                    wrong.append(f"{source.relative_to(root)} includes {included}/")
            if folder != "platform" and source.relative_to(root) != ENTRY:
                for back_end in BACK_END.findall(text):
                    wrong.append(f"{source.relative_to(root)} includes {back_end}, past the seam")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} include(s) against the layering "
          + " < ".join("/".join(folders) for folders in LAYERS))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]))
