#!/usr/bin/env python3
"""Takes the pictures in docs/img/ (see tools/screenshots.sh, which runs this
under Xvfb): the server-type dialog and the install confirmation (message
213), in English and in Japanese, as the x64 program draws them under Wine.

A setup folder holds stand-ins of both server types' packages, so that a
first installation has to ask for the type. The dialog is answered "Direct",
the confirmation "No", and the cancellation notice "OK": nothing is
installed and nothing is restarted."""

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from wine_harness import ROOT, harness

e2e = harness("screenshots")

IMAGES = ROOT / "docs" / "img"
CAPTION = e2e.PROGRAM_NAME
# What the confirmation box must say, so that a wrong box is never pictured.
CONFIRMATION = {"en": 'V01L11 Server Type is "Direct Type".',
                "ja": "V01L11サーバタイプはDirect Typeになります。"}
# No time chunks, so that two runs that draw the same pixels give the same file.
PNG_OPTIONS = ["+set", "date:create", "+set", "date:modify", "+set", "date:timestamp",
               "-define", "png:exclude-chunks=date,time"]


def make_locales():
    """LC_ALL needs compiled locales; they are made in a private folder."""
    folder = Path(os.environ["KIVO_E2E_WORK"]) / "locales"
    for name, source in (("en_US.UTF-8", "en_US"), ("ja_JP.UTF-8", "ja_JP")):
        if not (folder / name).is_dir():
            folder.mkdir(parents=True, exist_ok=True)
            subprocess.run(["localedef", "-i", source, "-f", "UTF-8", str(folder / name)],
                           check=True)
    os.environ["LOCPATH"] = str(folder)


def make_template():
    """The tests' template, turned into one that draws on the X server."""
    template = e2e.make_template(Path(os.environ["KIVO_E2E_WORK"]) / "template", registry=[
        ("delete-value", 64, r"HKCU\Software\Wine\Drivers", "Graphics"),
        # Without a window manager, Wine draws the frames itself.
        ("set-sz", 64, r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
    ])
    # Wine does not find its own fonts where Debian puts them.
    fonts = template / "drive_c" / "windows" / "Fonts"
    for font in Path("/usr/share/wine/fonts").iterdir():
        shutil.copy2(font, fonts / font.name)
    os.environ["KIVO_E2E_TEMPLATE"] = str(template)
    return template


def wait_for_window(other_than=None, timeout=30):
    """The id of the visible top-level window captioned as the program."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(
            ["timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name",
             "^" + CAPTION.replace(".", "\\.") + "$"], capture_output=True, text=True)
        ids = [w for w in found.stdout.split() if w != other_than]
        if len(ids) == 1:
            return ids[0]
        time.sleep(0.2)
    raise SystemExit(f"no single window {CAPTION!r} appeared (found {found.stdout.split()})")


def shoot(window, name):
    """The window alone, once two captures in a row agree (painting done)."""
    target = IMAGES / name
    previous = None
    for _ in range(20):
        time.sleep(0.3)
        capture = subprocess.run(["import", "-window", window, "png:-"], check=True,
                                 capture_output=True).stdout
        picture = subprocess.run(["convert", "png:-", "-strip", *PNG_OPTIONS, "png:-"],
                                 input=capture, check=True, capture_output=True).stdout
        if picture == previous:
            target.write_bytes(picture)
            print(f"{target.relative_to(ROOT)}: window {window}, {len(picture)} bytes")
            return
        previous = picture
    raise SystemExit(f"the window for {name} did not settle")


def expect(boxes, wanted, what):
    if not boxes or wanted not in boxes[0].text:
        raise SystemExit(f"{what}: expected a box with {wanted!r}, got {boxes}")


def pictures_in(prefix, setup, language):
    run = prefix.start(setup, [], language=language)
    try:
        dialog = wait_for_window()
        shoot(dialog, f"server-type-dialog-{language}.png")
        expect(prefix.answer_boxes([e2e.DIRECT_BUTTON]), "Managed", "the server-type dialog")

        confirmation = wait_for_window(other_than=dialog)
        shoot(confirmation, f"install-confirmation-{language}.png")
        expect(prefix.answer_boxes(["no"]), CONFIRMATION[language], "the confirmation")
        prefix.answer_boxes(["ok"])  # the cancellation notice (message 212)
    finally:
        result = run.finish()
    if result.exit_code != 0 or result.restarts or result.package_runs:
        raise SystemExit(f"the run did more than show its questions: {result}")


def main():
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X display: run tools/screenshots.sh")
    make_locales()
    template = make_template()
    IMAGES.mkdir(parents=True, exist_ok=True)
    prefix = e2e.WinePrefix("screenshots")
    try:
        setup = prefix.make_setup_folder(packages=e2e.PACKAGE_NAMES.values())
        for language in ("en", "ja"):
            pictures_in(prefix, setup, language)
    finally:
        prefix.close()
        e2e.remove_template(template)
    return 0


if __name__ == "__main__":
    sys.exit(main())
