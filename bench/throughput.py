#!/usr/bin/env python3
"""Times a whole run of the tool on a 256 MiB flash image beside cp and dd, and tessolan-pack
putting the parts back with an edited environment, and measures the tool's peak memory, the
packer's peak memory with an env_uboot at its size limit, and the instructions the tool spends
per MiB of image.

Usage: throughput.py TOOL FOLDER...

In each FOLDER (one on a disk, one on tmpfs, say) the script writes its images, warms the page
cache, then runs the tool, `cp` and `dd` in turn, ROUNDS times, and prints the medians and their
ratios. The tool waits until its outputs are on disk (fsync) before it reports them, and cp does
not, so `cp + fsync` is timed too: on a disk that is the fair comparison.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
LARGE = 256 * MIB
SMALL = 1 * MIB
ROUNDS = 11
CALLGRIND_SIZES = (1 * MIB, 33 * MIB)
GNU_TIME = "/usr/bin/time"


def write_image(path, size):
    """A plausible dump: boot loader bytes, erased flash, an environment block, a loader image."""
    boot_loader = os.urandom(0x3A2C4).replace(b"\xff" * 2, b"\xfe\xff")
    environment = b"\0" * 5 + b"bootdelay=3\0baudrate=115200\0bootcmd=run boot\0\0"
    head = boot_loader + b"\xff" * (0x60000 - len(boot_loader))
    head += environment + b"\xff" * (0x70000 - 0x60000 - len(environment))
    with open(path, "wb") as out:
        out.write(head[:size])
        left = size - min(size, len(head))
        while left > 0:
            chunk = os.urandom(min(left, 16 * MIB))
            out.write(chunk)
            left -= len(chunk)


def run(command, folder):
    """Runs `command` in `folder` with no terminal on stdin; gives its seconds."""
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_rss(tool, folder):
    """The tool's peak resident memory in KiB, as GNU time counts it.

    A process's peak includes what its parent had resident when it forked, so it is taken under
    /usr/bin/time (a few hundred KiB) rather than under this script (tens of MiB)."""
    if not os.path.exists(GNU_TIME):
        return None
    result = subprocess.run([GNU_TIME, "-f", "%M", tool], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.split()[-1])


def warm(path):
    with open(path, "rb") as image:
        while image.read(16 * MIB):
            pass


def measure_folder(tool, parent):
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        image = os.path.join(folder, "spi.bin")
        write_image(image, LARGE)
        warm(image)
        # tessolan-pack beside it, with env_uboot edited anew before each run (tessolan's run
        # writes it back unedited), so that the environment block is built and the rest copied.
        pack = os.path.join(os.path.dirname(tool), "tessolan-pack")
        commands = {
            "tessolan": [tool],
            "tessolan-pack": ["sh", "-c", 'printf "bootdelay=0\\n" > env_uboot && exec "$0"', pack],
            "cp": ["cp", "spi.bin", "copy.bin"],
            "cp + fsync": ["sh", "-c", "cp spi.bin synced.bin && sync synced.bin"],
            "dd (loader only)": ["dd", "if=spi.bin", "of=loader.bin", "bs=64k", "skip=7", "status=none"],
        }
        times = {name: [] for name in commands}
        for _ in range(ROUNDS):
            for name, command in commands.items():
                times[name].append(run(command, folder))
        medians = {name: statistics.median(values) for name, values in times.items()}
        peak = peak_rss(tool, folder)

        write_image(image, SMALL)
        small_peak = peak_rss(tool, folder)
    finally:
        shutil.rmtree(folder)

    print(f"\n{parent}: 256 MiB image, median of {ROUNDS} alternating runs")
    for name, median in medians.items():
        print(f"  {name:18} {median * 1000:8.1f} ms")
    tool_time = medians["tessolan"]
    print(f"  tessolan / cp               {tool_time / medians['cp']:.2f}  (target at most 1.2)")
    print(f"  tessolan-pack / tessolan    {medians['tessolan-pack'] / tool_time:.2f}"
          "  (target at most 1.1 on a disk, 1.3 on tmpfs)")
    print(f"  tessolan / (cp + fsync)     {tool_time / medians['cp + fsync']:.2f}")
    print(f"  tessolan / dd (loader only) {tool_time / medians['dd (loader only)']:.2f}  (target below 1)")
    plain, durable = rename_cost(parent)
    print(f"  folder fsync after each rename: {(durable - plain) * 1000:.2f} ms an output"
          f" ({plain * 1000:.2f} ms without it, {durable * 1000:.2f} ms with it),"
          f" {3 * max(durable - plain, 0) / tool_time:.1%} of a run")
    if peak is None:
        print(f"  peak RSS: {GNU_TIME} is not installed (Debian package time)")
    else:
        print(f"  peak RSS: 1 MiB image {small_peak} KiB, 256 MiB image {peak} KiB,"
              f" difference {peak - small_peak} KiB (targets: under 2048, difference under 256)")


def rename_cost(parent):
    """The cost of making a rename durable, as the tool does for each output: the seconds of
    write + fsync + rename of a small file, with and without the fsync of the folder after it."""
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        times = {False: [], True: []}
        for _ in range(ROUNDS):
            for with_folder in (False, True):
                start = time.perf_counter()
                path = os.path.join(folder, "out.tmp")
                with open(path, "wb") as out:
                    out.write(b"x" * 4096)
                    out.flush()
                    os.fsync(out.fileno())
                os.rename(path, os.path.join(folder, "out"))
                if with_folder:
                    handle = os.open(folder, os.O_RDONLY)
                    os.fsync(handle)
                    os.close(handle)
                times[with_folder].append(time.perf_counter() - start)
        return statistics.median(times[False]), statistics.median(times[True])
    finally:
        shutil.rmtree(folder)


def instructions(tool, folder, size):
    write_image(os.path.join(folder, "spi.bin"), size)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", tool],
        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        text=True, check=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("callgrind printed no instruction count")


# env_uboot at the packer's limit of 16 MiB, of lines that cannot all be stored.
PACK_TEXT_LIMIT = 16 * MIB
PACK_TEXTS = {
    "empty names": lambda: b"=\n" * (PACK_TEXT_LIMIT // 2),
    "one name again": lambda: b"a=1\n" * (PACK_TEXT_LIMIT // 4),
    "distinct names": lambda: b"".join(b"v%07d=1\n" % i for i in range(PACK_TEXT_LIMIT // 11)),
}


def measure_pack_memory(tool, parent):
    """tessolan-pack's peak memory for each text: its limit is 64 MiB, whatever env_uboot holds."""
    if not os.path.exists(GNU_TIME):
        return
    pack = os.path.join(os.path.dirname(tool), "tessolan-pack")
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        write_image(os.path.join(folder, "spi.bin"), SMALL)
        print(f"\ntessolan-pack peak RSS with 16 MiB of env_uboot (target under {64 * 1024} KiB):")
        for name, make in PACK_TEXTS.items():
            with open(os.path.join(folder, "env_uboot"), "wb") as text:
                text.write(make()[:PACK_TEXT_LIMIT])
            result = subprocess.run([GNU_TIME, "-f", "%M", pack], cwd=folder, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
            print(f"  {name:16} {int(result.stderr.split()[-1]):8} KiB")
    finally:
        shutil.rmtree(folder)


def measure_instructions(tool, parent):
    if shutil.which("valgrind") is None:
        print("\nvalgrind is not installed: no instruction count")
        return
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        small, large = (instructions(tool, folder, size) for size in CALLGRIND_SIZES)
    finally:
        shutil.rmtree(folder)
    per_mib = (large - small) / ((CALLGRIND_SIZES[1] - CALLGRIND_SIZES[0]) / MIB)
    print(f"\ncallgrind: {small} instructions for a 1 MiB image, {per_mib:.0f} per further MiB")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    print(f"{time.strftime('%Y-%m-%d')} on {os.uname().nodename}, {os.cpu_count()} CPUs, {tool}")
    for parent in sys.argv[2:]:
        measure_folder(tool, parent)
    measure_pack_memory(tool, sys.argv[2])
    measure_instructions(tool, sys.argv[2])


if __name__ == "__main__":
    main()
