#!/usr/bin/env bash
# Builds dist/ and runs the launcher's main job under Wine: a whole upgrade of
# an installed earlier release, across the restart (see tools/demo.py).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh
for preset in x86 x64; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
done
exec python3 tools/demo.py
