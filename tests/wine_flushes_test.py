#!/usr/bin/env python3
"""Each output of the Windows exes is on disk before it takes its name: watched in the calls the
exe makes, through Wine's relay trace, rather than through the file layer's own seam, so that a
flush the code no longer makes shows. The temporary file of each output is created, that very
handle flushed (FlushFileBuffers), then renamed over the output's name (SetFileInformationByHandle
with FileRenameInfo) before it is closed; the earlier <name> becomes <name>.old by a second name
(CreateHardLinkW, then MoveFileExW), not a copy, before its <name> is renamed; an earlier <name>.old
of other bytes moves to <name>.old.1 through to the disk.

Usage: wine_flushes_test.py WINE TESSOLAN_EXE TESSOLAN_PACK_EXE   (WINEPREFIX from the environment)
"""

import os
import re
import subprocess
import sys
import tempfile
import zlib

FILE_RENAME_INFO = 3
MOVEFILE_WRITE_THROUGH = 0x8
# The calls the exe itself makes: a MinGW-w64 exe is loaded at 0x140000000.
CALL = re.compile(r"^([0-9a-f]+):Call KERNEL32\.(\w+)\((.*)\) ret=14[0-9a-f]{7}$")
RETURN = re.compile(r"^([0-9a-f]+):Ret  KERNEL32\.CreateFileW\(\) retval=([0-9a-f]+) ret=14[0-9a-f]{7}$")


def calls_of(trace):
    """The exe's CreateFileW (with the handle it gave), FlushFileBuffers,
    SetFileInformationByHandle and CloseHandle calls, in order, as (name, arguments, handle)."""
    calls = []
    for line in trace.splitlines():
        called = CALL.match(line)
        if called and called.group(2) in {"CreateFileW", "FlushFileBuffers", "SetFileInformationByHandle",
                                          "CloseHandle", "CreateHardLinkW", "MoveFileExW", "WriteFile"}:
            arguments = called.group(3).split(",")
            calls.append([called.group(2), arguments, None if called.group(2) == "CreateFileW" else arguments[0]])
            continue
        returned = RETURN.match(line)
        if returned and calls and calls[-1][0] == "CreateFileW":
            calls[-1][2] = returned.group(2)
    return calls


def missing_step(calls, output):
    """What is missing from `output`'s way to its name; empty when nothing is."""
    created = [i for i, (name, arguments, _) in enumerate(calls)
               if name == "CreateFileW" and f'L"{output}.tmp-' in arguments[0]]
    if not created:
        return "no temporary file created"
    handle = calls[created[0]][2]
    flushed = renamed = None
    for i in range(created[0] + 1, len(calls)):
        name, arguments, of = calls[i]
        if of != handle:
            continue
        if name == "FlushFileBuffers" and flushed is None:
            flushed = i
        elif name == "SetFileInformationByHandle" and int(arguments[1], 16) == FILE_RENAME_INFO:
            renamed = i
            break
        elif name == "CloseHandle":
            break
    if flushed is None:
        return "the temporary file's handle is not flushed"
    if renamed is None or renamed < flushed:
        return "the flushed file is not renamed over its name before it is closed"
    return ""


def missing_link_step(calls, output, kept):
    """What is missing from keeping the earlier `output` as `kept` by a name: a second name made
    (CreateHardLinkW) and moved over `kept` (MoveFileExW), and no copy of its bytes written to a
    temporary file of `kept` and renamed. Empty when nothing is."""
    if rename_of(calls, kept) < len(calls):
        return "a copy was written and renamed over the .old"
    linked = next((i for i, (name, arguments, _) in enumerate(calls)
                   if name == "CreateHardLinkW" and f'L"{kept}.tmp-' in arguments[0]
                   and f'L"{output}"' in arguments[1]), None)
    if linked is None:
        return "no second name made of the earlier file"
    temporary = calls[linked][1][0]
    moved = next((i for i in range(linked + 1, len(calls))
                  if calls[i][0] == "MoveFileExW" and calls[i][1][0] == temporary and f'L"{kept}"' in calls[i][1][1]),
                 None)
    return "" if moved is not None else "the second name is not moved over the .old"


def moved_over(calls, kept):
    """Where a second name of the earlier file is moved over `kept`, or the end."""
    return next((i for i, (name, arguments, _) in enumerate(calls)
                 if name == "MoveFileExW" and f'L"{kept}"' in arguments[1]), len(calls))


def rename_of(calls, output):
    """Where the temporary file of `output` is renamed, or the end."""
    handles = {of for name, arguments, of in calls if name == "CreateFileW" and f'L"{output}.tmp-' in arguments[0]}
    return next((i for i, (name, arguments, of) in enumerate(calls)
                 if name == "SetFileInformationByHandle" and of in handles and int(arguments[1], 16) == FILE_RENAME_INFO),
                len(calls))


def sample_image():
    """A flash image with an environment block whose checksum holds, and a loader image."""
    data = b"bootdelay=3\0bootcmd=boot\0\0".ljust(0x10000 - 5, b"\0")
    image = b"\x11" * 0x1000 + b"\xff" * (0x60000 - 0x1000)
    image += zlib.crc32(data).to_bytes(4, "little") + b"\x01" + data
    return image + bytes(range(256)) * 256


def traced(wine, exe, folder):
    run = subprocess.run([wine, exe], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                         env=dict(os.environ, WINEDEBUG="+relay"), timeout=300)
    return run.returncode, calls_of(run.stderr.decode(errors="replace"))


def main():
    wine, tessolan, tessolan_pack = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "spi.bin"), "wb") as image:
            image.write(sample_image())
        with open(os.path.join(folder, "env_uboot"), "wb") as earlier:
            earlier.write(b"bootdelay=0\n")
        with open(os.path.join(folder, "spi-new.bin"), "wb") as earlier:
            earlier.write(b"earlier")
        for exe, outputs in [(tessolan, ["env_uboot", "env_uboot.old", "w-load.bin", "u-boot.bin"]),
                             (tessolan_pack, ["spi-new.bin", "spi-new.bin.old"])]:
            status, calls = traced(wine, exe, folder)
            if status != 0:
                failures.append(f"{os.path.basename(exe)} exited with {status}")
                continue
            for output in outputs:
                kept = output.endswith(".old")
                missing = missing_link_step(calls, output[:-4], output) if kept else missing_step(calls, output)
                done = "kept by a second name" if kept else "flushed, then renamed"
                print(("ok      " if not missing else "FAILED  ") + f"{output}: {missing or done}")
                if missing:
                    failures.append(output)
                if kept and moved_over(calls, output) > rename_of(calls, output[:-4]):
                    print(f"FAILED  {output} is kept after {output[:-4]} is renamed")
                    failures.append(output)
        # An earlier env_uboot.old of other bytes than the env_uboot now kept moves to
        # env_uboot.old.1 first, through to the disk (MOVEFILE_WRITE_THROUGH).
        with open(os.path.join(folder, "env_uboot"), "wb") as edited:
            edited.write(b"bootdelay=1\n")
        status, calls = traced(wine, tessolan, folder)
        moves = [arguments for name, arguments, _ in calls
                 if name == "MoveFileExW" and 'L"env_uboot.old.1"' in arguments[1]]
        if status != 0 or not moves or any(int(arguments[2], 16) & MOVEFILE_WRITE_THROUGH == 0 for arguments in moves):
            print(f"FAILED  env_uboot.old to env_uboot.old.1: status {status}, moves {moves}")
            failures.append("env_uboot.old.1")
        else:
            print("ok      env_uboot.old.1: moved through to the disk")
        # Again over its own equal outputs: no temporary file is written or renamed, nothing linked.
        status, calls = traced(wine, tessolan, folder)
        temporary = {of for name, arguments, of in calls if name == "CreateFileW" and '.tmp-' in arguments[0]}
        wrote = [name for name, arguments, of in calls
                 if of in temporary and (name == "WriteFile" or
                                         (name == "SetFileInformationByHandle" and int(arguments[1], 16) == FILE_RENAME_INFO))]
        linked = [name for name, _, _ in calls if name in {"CreateHardLinkW", "MoveFileExW"}]
        if status != 0 or wrote or linked:
            print(f"FAILED  again over equal outputs: status {status}, {wrote + linked}")
            failures.append("equal outputs")
        else:
            print("ok      again over equal outputs: nothing written, renamed or linked")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
