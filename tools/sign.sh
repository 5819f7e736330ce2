#!/usr/bin/env bash
# Signs the launcher programs with Authenticode (osslsigncode, SHA-256), in
# place, when a code-signing certificate is given through the environment:
#   KIVO_SIGN_PKCS12    the certificate and its key, a PKCS#12 file (.pfx/.p12)
#   KIVO_SIGN_PASSWORD  that file's password
# Without both, nothing is signed and one line says so. The password reaches
# osslsigncode through a pipe, never on a command line, and is never printed.
#
#   tools/sign.sh [PROGRAM...]      (default: dist/x86 and dist/x64 programs)
set -euo pipefail
set +x
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ $# -eq 0 ]]; then
    set -- "$root/dist/x86/kivo_server_install.exe" "$root/dist/x64/kivo_server_install.exe"
fi

if [[ -z "${KIVO_SIGN_PKCS12:-}" && -z "${KIVO_SIGN_PASSWORD:-}" ]]; then
    echo "signing skipped: KIVO_SIGN_PKCS12 and KIVO_SIGN_PASSWORD are not set"
    exit 0
fi
if [[ -z "${KIVO_SIGN_PKCS12:-}" || -z "${KIVO_SIGN_PASSWORD:-}" ]]; then
    echo "signing failed: set both KIVO_SIGN_PKCS12 and KIVO_SIGN_PASSWORD, or neither" >&2
    exit 1
fi
if [[ ! -r "$KIVO_SIGN_PKCS12" ]]; then
    echo "signing failed: cannot read the certificate file $KIVO_SIGN_PKCS12" >&2
    exit 1
fi
command -v osslsigncode >/dev/null || {
    echo "signing failed: osslsigncode is missing (tools/install-prerequisites.sh installs it)" >&2
    exit 1
}

# The signature's description is the programs' FileDescription, made from the
# release's identity as the build makes it (res/release.txt).
release_value() {
    local value
    value="$(sed -n "s/^$1=//p" "$root/res/release.txt")"
    [[ -n "$value" ]] || { echo "signing failed: $1 is missing from res/release.txt" >&2; exit 1; }
    printf '%s' "$value"
}
product="$(release_value PRODUCT_NAME)"
label="$(release_value RELEASE_LABEL)"
description="$product $label upgrade and setup launcher"

for program in "$@"; do
    signed="$program.signing"
    rm -f "$signed"
    # A failed signing leaves the unsigned program as it was.
    if ! osslsigncode sign -pkcs12 "$KIVO_SIGN_PKCS12" \
            -readpass <(printf '%s' "$KIVO_SIGN_PASSWORD") \
            -h sha256 -n "$description" \
            -in "$program" -out "$signed" >/dev/null; then
        rm -f "$signed"
        echo "signing failed: $program" >&2
        exit 1
    fi
    mv -f "$signed" "$program"
    echo "signed: $program"
done
