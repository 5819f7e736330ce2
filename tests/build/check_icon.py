#!/usr/bin/env python3
"""The committed icon is what tools/make_icon.py draws, with the 256-pixel
image as a PNG entry that records no time or text, and the smaller sizes as
BMP entries.

    check_icon.py SOURCE_DIR
"""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def entries(icon):
    count = struct.unpack_from("<HHH", icon)[2]
    for index in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * index)
        yield width or 256, icon[offset:offset + size]


def png_chunks(data):
    position = len(PNG_SIGNATURE)
    while position < len(data):
        length, kind = struct.unpack_from(">I4s", data, position)
        yield kind.decode("ascii")
        position += 12 + length


def main():
    source = Path(sys.argv[1])
    committed = (source / "res" / "kivo_server_install.ico").read_bytes()
    with tempfile.TemporaryDirectory() as folder:
        drawn = Path(folder) / "drawn.ico"
        subprocess.run([sys.executable, str(source / "tools" / "make_icon.py"), str(drawn)],
                       check=True)
        if drawn.read_bytes() != committed:
            sys.exit("res/kivo_server_install.ico is not what tools/make_icon.py draws: rerun it")
    kinds = [(width, "png" if data.startswith(PNG_SIGNATURE) else "bmp")
             for width, data in entries(committed)]
    if kinds != [(256, "png"), (48, "bmp"), (32, "bmp"), (16, "bmp")]:
        sys.exit(f"unexpected icon entries {kinds}")
    chunks = list(png_chunks(dict(entries(committed))[256]))
    if chunks != ["IHDR", "IDAT", "IEND"]:
        sys.exit(f"the 256-pixel PNG holds chunks {chunks}, only IHDR, IDAT and IEND belong there")
    print("icon: 256 (PNG: IHDR, IDAT, IEND), 48, 32, 16; as drawn by tools/make_icon.py")


if __name__ == "__main__":
    main()
