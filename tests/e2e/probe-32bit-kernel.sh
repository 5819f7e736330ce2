#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs 32-bit x86 programs, 1 otherwise.
# The probe is a tiny static i386 program made on the spot with binutils; the
# 32-bit Wine loader cannot be the probe, since it comes with what the answer
# decides to install.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/probe.s" <<'ASM'
    .globl _start
_start:
    movl $1, %eax       # exit
    movl $42, %ebx      # status
    int  $0x80
ASM
as --32 "$work/probe.s" -o "$work/probe.o" 2>/dev/null &&
    ld -m elf_i386 -o "$work/probe" "$work/probe.o" 2>/dev/null || exit 1
"$work/probe" 2>/dev/null
[[ $? -eq 42 ]]
