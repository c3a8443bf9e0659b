"""Marks a Windows executable to be run from the page file when it starts from removable media
or a network share. Windows otherwise pages the program's code back in from the drive it came
from, and the program dies with an in-page error when that drive is pulled or sleeps. GNU ld
has no option for these header flags, so they are set after linking, and the image's checksum
is made to match again.

    run_from_swap.py EXE
"""

import array
import struct
import sys

REMOVABLE_RUN_FROM_SWAP = 0x0400
NET_RUN_FROM_SWAP = 0x0800


def checksum(image):
    """The PE image checksum: the image's 16-bit words summed with end-around carry, plus its
    length, the checksum field itself counting as zero."""
    words = array.array("H", image + b"\0" * (len(image) % 2))
    if sys.byteorder != "little":
        words.byteswap()
    total = 0
    for word in words:
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


def mark(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE image")
    characteristics_at = header + 4 + 18
    checksum_at = header + 4 + 20 + 64
    characteristics = struct.unpack_from("<H", image, characteristics_at)[0]
    characteristics |= REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP
    struct.pack_into("<H", image, characteristics_at, characteristics)
    struct.pack_into("<I", image, checksum_at, 0)
    struct.pack_into("<I", image, checksum_at, checksum(bytes(image)))
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    mark(sys.argv[1])
