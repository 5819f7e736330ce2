#!/usr/bin/env bash
# Installs what the builds and the tests need on Debian 12 (run as root).
# Only packages that are missing are installed. Wine's 32-bit half (wine32:i386)
# is added only where the kernel runs 32-bit x86 code, which is probed, not guessed.
# Options add what a tool of the project needs and the tests never do:
#   --screenshots  tools/screenshots.sh: an X server without a screen, window
#                  lookup, ImageMagick, Wine's own fonts and a Japanese font
#   --benchmark    tools/benchmark.sh: valgrind
set -euo pipefail
cd "$(dirname "$0")/.."

screenshots=false
benchmark=false
for argument in "$@"; do
    case "$argument" in
        --screenshots) screenshots=true ;;
        --benchmark) benchmark=true ;;
        *) echo "usage: $0 [--screenshots] [--benchmark]" >&2; exit 2 ;;
    esac
done

install_missing() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

install_missing cmake g++ make libgtest-dev googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils wine wine64 python3 file \
    clang libclang-rt-14-dev \
    wixl osslsigncode openssl ca-certificates
if $screenshots; then
    install_missing xvfb xauth xdotool imagemagick fonts-ipafont-gothic fonts-wine locales
fi
if $benchmark; then
    install_missing valgrind
fi

if tests/e2e/probe-32bit-kernel.sh; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    echo "32-bit Windows programs: the kernel runs 32-bit x86 code, so wine32:i386 is installed"
    install_missing wine32:i386
else
    echo "32-bit Windows programs: the kernel does not run 32-bit x86 code, so nothing 32-bit is installed"
fi
