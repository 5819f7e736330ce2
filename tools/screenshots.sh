#!/usr/bin/env bash
# Regenerates the pictures in docs/img/ (the server-type dialog and the install
# confirmation, in English and Japanese) with the x64 program under Wine, on an
# X server without a screen. Run as root on Debian 12; see tools/screenshots.py.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh --screenshots
cmake --preset x64 >/dev/null
cmake --build --preset x64 -j2 >/dev/null
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -nolisten tcp" \
    python3 tools/screenshots.py
