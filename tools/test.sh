#!/usr/bin/env bash
# Installs what is missing, builds the four presets, signs the Windows programs
# when a certificate is given, and runs every test: host unit tests (simulated
# Windows, sanitizers), checks of the Windows programs (imports, manifest,
# version block, icon, reproducible bytes), the Wine scenarios, and the fuzz
# targets for a bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh

for preset in x86 x64 host; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
done

# Authenticode signing of both programs when a certificate is given through
# the environment (see tools/sign.sh); otherwise one line says it is skipped.
tools/sign.sh

ctest --preset host -j2

# The fuzz targets: clang with libFuzzer, each run for a bounded time over its
# seed corpus. install-prerequisites.sh installs clang; without it this fails.
if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing: the fuzz preset cannot be built (tools/install-prerequisites.sh installs it)" >&2
    exit 1
fi
cmake --preset fuzz
cmake --build --preset fuzz -j2
ctest --preset fuzz -j2
