#!/usr/bin/env bash
# Installs what is missing, builds the four presets, signs the Windows programs
# when a certificate is given, and runs every test: host unit tests (simulated
# Windows, sanitizers), checks of the Windows programs (imports, manifest,
# version block, icon, reproducible bytes), the Wine scenarios, and the fuzz
# targets for a bounded time each.
#
# Every step after the installation runs even when an earlier one failed, so
# that one failing check hides no other result; the command fails at the end
# and names every failed step and test.
set -uo pipefail
cd "$(dirname "$0")/.."

tools/install-prerequisites.sh || exit

failed_steps=()
failed_tests=()

step() {
    local name=$1
    shift
    echo "=== $name"
    if ! "$@"; then
        echo "=== $name: FAILED" >&2
        failed_steps+=("$name")
        return 1
    fi
}

# CTest names the failed tests of its last run in this file; it is removed first
# so that an earlier run's list is never reported.
ctest_step() {
    local preset=$1
    local list=build/$preset/Testing/Temporary/LastTestsFailed.log
    rm -f "$list"
    if ! step "ctest --preset $preset" ctest --preset "$preset" -j2 && [[ -f $list ]]; then
        local line
        while IFS= read -r line; do
            failed_tests+=("$preset: ${line#*:}")
        done <"$list"
    fi
}

for preset in x86 x64 host; do
    step "configure $preset" cmake --preset "$preset" &&
        step "build $preset" cmake --build --preset "$preset" -j2
done

# Authenticode signing of both programs when a certificate is given through
# the environment (see tools/sign.sh); otherwise one line says it is skipped.
step "sign" tools/sign.sh

ctest_step host

# The fuzz targets: clang with libFuzzer, each run for a bounded time over its
# seed corpus. install-prerequisites.sh installs clang; without it this fails.
if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing: the fuzz preset cannot be built (tools/install-prerequisites.sh installs it)" >&2
    failed_steps+=("fuzz: clang++ missing")
elif step "configure fuzz" cmake --preset fuzz && step "build fuzz" cmake --build --preset fuzz -j2; then
    ctest_step fuzz
fi

echo
if ((${#failed_steps[@]} == 0)); then
    echo "tools/test.sh: every step passed"
    exit 0
fi
echo "tools/test.sh: FAILED" >&2
printf '  step:  %s\n' "${failed_steps[@]}" >&2
if ((${#failed_tests[@]})); then
    printf '  test:  %s\n' "${failed_tests[@]}" >&2
fi
exit 1
