#!/usr/bin/env python3
"""Checks that the production folders read bottom-up: a file includes only
headers of its own folder or of folders below it. Prints every arrow that
runs up or sideways and exits 1 if there is one."""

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


def main(root):
    wrong = []
    for folder in LEVEL:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if included not in LEVEL or included == folder:
                    continue
                if LEVEL[included] >= LEVEL[folder]:
                    wrong.append(f"{source.relative_to(root)} includes {included}/")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} include(s) against the layering "
          + " < ".join("/".join(folders) for folders in LAYERS))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]))
