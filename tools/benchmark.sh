#!/usr/bin/env bash
# The performance figures of docs/performance.md: installs valgrind, builds the
# two Windows programs (with the benchmark's floor among the helpers) and the
# callgrind driver (profile preset), then runs tools/benchmark.py, which prints
# the figures as markdown. Not part of tools/test.sh.
#   tools/benchmark.sh [--pairs N] [--write-doc] [--skip-wine]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh --benchmark
for preset in x86 x64 profile; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j2
done
exec python3 tools/benchmark.py "$@"
