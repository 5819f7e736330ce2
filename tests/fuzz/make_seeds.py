#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under tests/fuzz/corpus/.

The structured targets read their input through libFuzzer's
FuzzedDataProvider: numbers and choices from the end of the input, texts from
the front. Each seed below is spelled as the sequence of decisions that the
target takes, in the target's own order, so that it starts the fuzzer on a
road worth exploring; change a seed here when a target's order changes.
"""

from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


class Input:
    """Builds bytes that FuzzedDataProvider reads back as the given values."""

    def __init__(self):
        self.front = bytearray()  # texts, in order
        self.back = []            # numbers' bytes, in the order consumed

    def integer(self, value, low, high):
        span = high - low
        number = value - low
        assert 0 <= number <= span
        width = 0
        while width < 8 and (span >> (8 * width)) > 0:
            width += 1
        # The first byte consumed is the most significant.
        for shift in reversed(range(width)):
            self.back.append((number >> (8 * shift)) & 0xFF)
        return self

    def boolean(self, value):
        return self.integer(1 if value else 0, 0, 255)

    def int32(self, value):
        return self.integer(value, -(2**31), 2**31 - 1)

    def uint32(self, value):
        return self.integer(value, 0, 2**32 - 1)

    def text(self, text, max_bytes):
        data = units(text)
        assert len(data) <= max_bytes
        self.integer(len(data), 0, max_bytes)
        self.front += data
        return self

    def rest(self, data):
        self.front += data
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def units(text):
    """The fuzz targets' text bytes: 01..FE as themselves, FF lo hi for the rest."""
    out = bytearray()
    for c in text:
        code = ord(c)
        if 0 < code < 0xFF:
            out.append(code)
        else:
            out += bytes([0xFF, code & 0xFF, code >> 8])
    return bytes(out)


def arguments(*args):
    """Arguments as the targets split them: each ended by a 00 byte."""
    return b"".join(units(a) + b"\0" for a in args)


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def command_line():
    write("command_line", "switches", arguments("/Q", "/KIVOUPDATE", "/D", "/L1041"))
    write("command_line", "properties", arguments("INSTALLDIR=C:\\Program Files\\x\\", "KIVO_PRINTER=0", "A=b c"))
    write("command_line", "quotes-and-backslashes",
          arguments('say "hi"', "C:\\x\\", '\\\\srv\\"x"\\', "", "tab\there", '""', "\\\\\\\""))
    write("command_line", "wide", arguments("\u30c6\u30b9\u30c8", "\ud800", "a=\u00e9\\"))


def setup_parameters():
    def seed(name, install_dir, update_url, args, gui_lang=1041, flags=(0, 1, 1, 0, 0, 1, 0, 1)):
        data = Input().int32(gui_lang).text(install_dir, 64).boolean(True)
        for flag in flags:
            data.boolean(flag)
        data.int32(0).text(update_url, 64).int32(3).int32(2).rest(arguments(*args))
        write("setup_parameters", name, data.bytes())

    seed("stored-settings", "D:\\Apps\\Server\\", "http://update.example.test/kivo", ["KIVO_PRINTER=0"])
    seed("quiet-overrides", "", "", ["/Q", "/L1033", "INSTALLDIR=C:\\x", "KIVO_UPDATE_URL=http://u/", "A=b"])
    seed("trailing-backslashes", "C:\\dir\\\\", "http://u\\", ["INSTALLDIR=C:\\y\\", "B=c\\", "D"])
    seed("quotes", 'C:\\"x', 'http://"u', ['KIVO_UPDATE_URL=a"b', 'E="f g"', 'say "hi"'])


def registry_values():
    def seed(name, data, use_4096=True, buffer_bytes=1, declared=0, dword=False):
        value = Input().boolean(use_4096)
        if not use_4096:
            value.integer(buffer_bytes, 1, 64)
        value.uint32(declared).boolean(dword).rest(data)
        write("registry_values", name, value.bytes())

    seed("string-with-nul", "C:\\x".encode("utf-16-le") + b"\0\0")
    seed("odd-no-nul", b"a\0b\0c", declared=3)
    seed("small-buffer", "0123456789".encode("utf-16-le") + b"\0\0", use_4096=False, buffer_bytes=8, declared=7)
    seed("dword", b"\x01\x02\x03\x04", dword=True, declared=2)
    seed("short-dword", b"\x07", dword=True)


def message_formatter():
    def seed(name, source, inserts):
        data = Input().integer(len(inserts), 0, 12)
        for insert in inserts:
            data.boolean(isinstance(insert, int))
            if isinstance(insert, int):
                data.int32(insert)
            else:
                data.text(insert, 32)
        write("message_formatter", name, data.rest(units(source)).bytes())

    seed("catalogue-like", "%1 uninstall abnormal end(%2!d!)\n", ["KIVO Server V01L08", 1603])
    seed("printf-parts", "%1!-8s!|%2!+05d!|%3!#x!|%4!.3s!%n%5!c!", ["ab", 42, 255, "abcdef", 65])
    seed("stars", "%1!*s! %3!*.*d!%0tail", [6, "x", 4, 2, 7])
    seed("escapes", "100%% %. %! %t%r%n\r\n\r%99", [])


def whole_run():
    # Choices in the order that whole_run.cpp takes them; whatever is left
    # out reads as 0 / false.
    def machine(wow64=0, lcid=0, packages=(1, 1, 1, 1), windows=True):
        data = Input().integer(wow64, 0, 2).integer(lcid, 0, 2).integer(1, 0, 15).integer(1, 0, 15)
        for present in packages:
            data.boolean(present)
        return data.boolean(windows)

    def usual_string(data):
        return data.integer(1, 0, 3).boolean(True)

    def uninstall(data, installed=None, view64=False):
        # installed: which of the three picked editions (0 oldest, 1 and 2 the last release's)
        for view in (False, True):
            data.boolean(True)
            for index in range(3):
                present = installed == index and view == view64
                data.boolean(present)
                if present:
                    for _ in range(4):
                        usual_string(data)
        return data

    def keys(data, product=False, upgrade=False, reported=False):
        data.boolean(product)
        if product:
            for _ in range(14):
                data.integer(2, 0, 3).boolean(True).integer(1, 0, 2)
        data.boolean(upgrade)
        if upgrade:
            for _ in range(15):
                usual_string(data)
            # UninstallReported: absent, or the number 1
            if reported:
                data.integer(2, 0, 3).boolean(True).integer(1, 0, 2)
            else:
                data.integer(0, 0, 3)
        return data

    def args(data, *picks):
        data.integer(len(picks), 0, 4)
        for pick in picks:
            data.boolean(True).integer(pick, 0, 12)
        return data

    def programs(data, exit_codes=(), answers=(), dialogs=()):
        data.integer(len(exit_codes), 0, 3)
        for code in exit_codes:
            data.integer(1, 0, 7).integer(0, 0, 3).integer(0, 0, 3).integer(1, 0, 7).boolean(False).uint32(code)
        data.integer(len(answers), 0, 4)
        for answer in answers:
            data.integer(answer, 0, 3)
        data.integer(len(dialogs), 0, 2)
        for pressed in dialogs:
            data.integer(1, 0, 3).integer(len(pressed), 0, 3)
            for control in pressed:
                data.boolean(True).integer(control, 0, 3)
        return data

    def faults(data, *entries):
        data.integer(len(entries), 0, 3)
        for call, target, code in entries:
            data.integer(call, 0, 13).integer(target, 0, 19).boolean(True).integer(code, 0, 5)
        return data

    def run(name, data, picks=(), exit_codes=(), answers=(), dialogs=(), fault_list=(), station=0,
            pending=False, again=None):
        # station: 0 interactive, 1 no visible window station, 2 cannot be asked
        # pending: Windows not restarted since an uninstall
        # again: the same command a second time, "before" or "after" a restart
        faults(programs(args(data, *picks), exit_codes, answers, dialogs), *fault_list).integer(station, 0, 2)
        data.boolean(pending).boolean(again is not None)
        if again is not None:
            data.boolean(again == "after")
        write("whole_run", name, data.bytes())

    quiet, managed, direct, no_restart = 0, 4, 2, 12
    restart_request, exit_windows, access_denied = 13, 17, 1
    run("upgrade-quiet", keys(uninstall(machine(), 1), product=True), [quiet], [3010])
    run("upgrade-asks-and-fails", keys(uninstall(machine(lcid=1), 2, True), product=True), [], [1603], [0])
    run("second-run-install", keys(uninstall(machine()), upgrade=True), [quiet], [0])
    run("choose-in-dialog", keys(uninstall(machine(wow64=1))), [], [0], [0, 0], [[1]])
    run("switch-and-missing-package", keys(uninstall(machine(packages=(1, 0, 0, 0)), 0)), [managed, direct])
    run("still-installed-after-reported-uninstall", keys(uninstall(machine(), 2), product=True, upgrade=True,
                                                         reported=True), [quiet], [0])
    run("faults", keys(uninstall(machine(), 1), product=True), [quiet], [0], fault_list=[(4, 12, 1), (10, 15, 0)])
    run("upgrade-no-restart", keys(uninstall(machine(), 1), product=True), [quiet, no_restart], [0])
    run("install-restart-refused", keys(uninstall(machine()), upgrade=True), [quiet], [0],
        fault_list=[(restart_request, exit_windows, access_denied)])
    run("install-system-context", keys(uninstall(machine())), [quiet, direct], [0], station=1)
    run("rerun-before-restart", keys(uninstall(machine(), 1), product=True), [quiet], [0], again="before")
    run("rerun-after-restart", keys(uninstall(machine(), 1), product=True), [quiet], [0], again="after")
    run("restart-pending-install", keys(uninstall(machine()), upgrade=True), [], [0], pending=True)


if __name__ == "__main__":
    command_line()
    setup_parameters()
    registry_values()
    message_formatter()
    whole_run()
