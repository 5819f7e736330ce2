#!/usr/bin/env bash
# Regenerates the table of docs/qualification.md from real runs of the x64
# program under Wine, then checks the x86 and 32-bit Windows configurations
# against it, where this machine runs 32-bit code (elsewhere CTest reports them
# skipped, with the reason). Both steps are the CTest checks
# e2e_<configuration>_qualification: the x64 one in writing mode, so the table
# comes from exactly the scenarios that the checks compare.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in x86 x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j2
done
cmake --preset host >/dev/null
KIVO_QUALIFICATION=write ctest --preset host -L e2e -R '^e2e_x64_qualification$' -j2
# The other configurations' tables follow from the one just written.
ctest --preset host -L e2e -R '^e2e_(x86|win32)_qualification$' -j2
