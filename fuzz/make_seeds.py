#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_extract into FOLDER: short images whose first byte fills the
image up to each boundary the fuzzer stretches them across (see fuzz_extract.cpp)."""

import os
import sys

SEEDS = {
    "entries": b"p" + b"bootdelay=3\0baudrate=115200\0\0",
    "entries_then_loader": b"\0" * 21 + b"a=1\0b=2\0\0" + b"\x7fELF",
    "nul_pair_first": b"\0\0\0",
    "crlf_entry": b"p" + b"a=1\r\0b=2\r\0\0",
    "erased_run": b"\xff" * 40,
    "fifteen_ff": b"p" + b"\xff" * 15 + b"q" + b"\xff" * 16,
    "no_terminator": b"p" + b"x=" + b"y" * 200,
    "mixed": bytes(range(256)),
    "notepad_environment": b"\xef\xbb\xbfbootdelay=0\r\nbootargs=console=ttyS0\r\n\r\n",
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as seed:
            seed.write(data)


if __name__ == "__main__":
    main()
