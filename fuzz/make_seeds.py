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
    # A base environment up to its NUL pair, then env_uboot: a value with line feeds kept, edited.
    "script_kept": b"a=1\0s=echo hi\nboot\n\0c=x\r\0\0" + b"a=2\ns=echo hi\nboot\n\nc=x\r\n",
    "script_edited": b"a=1\0s=echo hi\nboot\0\0" + b"a=1\ns=echo hi\nbot\n",
    "script_inner_edit": b"a=1\0s=echo hi\nx=1\0\0" + b"a=2\ns=echo hi\nx=2\n",
    "script_windows": b"a=1\0s=echo hi\nboot\0\0" + b"a=1\r\ns=echo hi\r\nboot\r\n",
    "old_mac": b"a=1\rb=2\r",
    # env_uboot read as the board's import reads it: blanks before a name, comments, a removal,
    # lines an editor shows as empty (blanks, a CR alone at the end).
    "import_rules": b"a=1\0b=2\0\0" + b" a=1\n#note\n#b=2\nb=\n \t\nc=3\n\r",
    "import_unchanged": b"a=1\0b=2\0\0" + b"  a=1\n# saved\nb=2\n\r\n",
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as seed:
            seed.write(data)


if __name__ == "__main__":
    main()
