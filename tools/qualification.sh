#!/usr/bin/env bash
# Regenerates docs/qualification.md from real runs under Wine: the section of
# every Wine configuration that this machine can run. The others are left as
# they are (CTest reports them skipped, with the reason). It runs the CTest
# checks e2e_<configuration>_qualification in writing mode, so the sections
# come from exactly the scenarios and configurations that those checks compare.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in x86 x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j2
done
cmake --preset host >/dev/null
KIVO_QUALIFICATION=write ctest --preset host -L e2e -R '_qualification$' -j2
