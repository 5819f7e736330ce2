#!/usr/bin/env bash
# Builds the shipping x86 program from two copies of the sources in folders of
# different names and lengths, and checks that the two programs are the same
# bytes and hold neither folder's path: a shipped file can then be checked
# against the commit it was built from.
#   check_reproducible.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d /tmp/kivo-reproducible-XXXXXX)"
trap 'rm -rf "$work"' EXIT

first="$work/a"
second="$work/second-copy-with-a-longer-name/b"
for copy in "$first" "$second"; do
    mkdir -p "$copy"
    tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -
    (cd "$copy" && cmake --preset x86 >/dev/null \
        && cmake --build --preset x86 --target kivo_server_install -j2 >/dev/null)
done

program=dist/x86/kivo_server_install.exe
if ! cmp "$first/$program" "$second/$program"; then
    echo "two builds of the same sources differ" >&2
    exit 1
fi
for copy in "$first" "$second"; do
    if grep -q -a -F "$copy" "$first/$program"; then
        echo "the program holds the build folder $copy" >&2
        exit 1
    fi
done
echo "reproducible: $(stat -c %s "$first/$program") bytes, sha256 $(sha256sum "$first/$program" | cut -d' ' -f1)"
