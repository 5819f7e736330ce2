#!/usr/bin/env bash
# Installs what is missing, builds the three presets and runs every test:
# host unit tests (simulated Windows, sanitizers), checks of the Windows
# programs, and the Wine scenarios against the x64 program.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh

for preset in x86 x64 host; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
done

ctest --preset host -j2
