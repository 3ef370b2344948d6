#!/usr/bin/env python3
"""Prints the local path a Windows shortcut (.lnk) points to.

    shortcut_target.py FILE.lnk

Reads the shell link's LinkInfo (the local base path), as the shell link
format lays it out; exits 1 with a message when the file is no shortcut or
names no local path.
"""
import struct
import sys

HEADER_SIZE = 0x4C
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01


def target(data: bytes) -> str:
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError("not a shell link")
    if data[4:20] != LINK_CLSID:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = HEADER_SIZE
    if flags & HAS_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & HAS_LINK_INFO:
        raise ValueError("the link names no local path")
    size, _, info_flags, _, path_offset = struct.unpack_from("<5I", data, offset)
    if not info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH or path_offset >= size:
        raise ValueError("the link names no local path")
    start = offset + path_offset
    end = data.index(b"\0", start, offset + size)
    return data[start:end].decode("cp1252")


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: shortcut_target.py FILE.lnk", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as link:
            print(target(link.read()))
    except (OSError, ValueError, struct.error) as failure:
        print(f"{sys.argv[1]}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
