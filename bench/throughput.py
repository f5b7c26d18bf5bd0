#!/usr/bin/env python3
"""Times the tool and tessolan-pack beside cp and dd, measures their peak memory and the
instructions the tool spends per MiB of image, and prints the table of doc/performance.md in Markdown.

Usage: throughput.py TOOL FOLDER...

In each FOLDER (one on a disk, one on tmpfs, say) the script writes a 256 MiB image, warms the
page cache, then runs in turn, ROUNDS times: the tool with no outputs present, the tool again with
its outputs present and equal, the tool beside an equal second read (spi-2.bin), cp, cp
followed by an fsync, dd of the loader image alone, and
tessolan-pack with an edited env_uboot, the same with no checksum holding at 0x60000 (so that the
board's size is unknown and every size is checked), and the same done by hand (cmp of both parts,
cp); the table gives the medians' ratios. Everything runs pinned to one core. The tool waits until
its outputs are on disk (fsync) before it reports them, and cp does not, so `cp + fsync` is the
fair comparison on a disk. In the last FOLDER it also times the sample image, a 16 MiB image, and
a 16 MiB image on which the search for a second environment copy does the most work (its block
at 0x60000 broken, so that every size is tried at every place), and the sample's cut and pack with
its block broken against the same with its block whole. Progress goes
to standard error, the Markdown to standard output.
"""

import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

MIB = 1024 * 1024
LARGE = 256 * MIB
MEDIUM = 16 * MIB
SMALL = 1 * MIB
ROUNDS = 11
CALLGRIND_SIZES = (1 * MIB, 33 * MIB)
GNU_TIME = "/usr/bin/time"

BOOT_LOADER_LENGTH = 0x3A2C4
ENV_BLOCK_OFFSET = 0x60000
LOADER_OFFSET = 0x70000
OUTPUTS = ("u-boot.bin", "w-load.bin", "env_uboot")
PACKED = "spi-new.bin"
SECOND_READ = "spi-2.bin"
EARLIER_SUFFIX = ".old"


def environment_block(entries, broken):
    """The environment block at 0x60000: checksum, flag 0, the entries, erased bytes; its
    checksum holds over the whole block unless `broken`."""
    data = bytearray(b"\xff" * (LOADER_OFFSET - ENV_BLOCK_OFFSET - 5))
    data[: len(entries)] = entries
    checksum = zlib.crc32(data) ^ (1 if broken else 0)
    return checksum.to_bytes(4, "little") + b"\0" + bytes(data)


def write_image(path, size, worst_search=False):
    """A plausible dump: boot loader bytes, erased flash, an environment block, a random loader
    image. For the search's worst case the block at 0x60000 does not hold its checksum, so that
    the search for a second copy tries every size at every place. The first 16 MiB after the
    environment are the same in every image, so that the search does the same work at every
    size."""
    same = random.Random(0)
    boot_loader = same.randbytes(BOOT_LOADER_LENGTH).replace(b"\xff" * 2, b"\xfe\xff")
    entries = b"bootdelay=3\0baudrate=115200\0bootcmd=run boot\0\0"
    head = bytearray(boot_loader + b"\xff" * (ENV_BLOCK_OFFSET - len(boot_loader)))
    head += environment_block(entries, worst_search)
    head += same.randbytes(max(0, min(size, LOADER_OFFSET + 16 * MIB) - len(head)))
    with open(path, "wb") as out:
        out.write(bytes(head[:size]))
        left = size - min(size, len(head))
        while left > 0:
            chunk = os.urandom(min(left, 16 * MIB))
            out.write(chunk)
            left -= len(chunk)
    with open(path, "rb") as image:
        while image.read(16 * MIB):
            pass


def set_block(folder, broken):
    """Makes the checksum at 0x60000 of the image in `folder` hold, or not, by its first byte."""
    with open(os.path.join(folder, "spi.bin"), "r+b") as image:
        image.seek(ENV_BLOCK_OFFSET)
        stored = image.read(4)
        image.seek(ENV_BLOCK_OFFSET + 4)
        data = image.read(LOADER_OFFSET - ENV_BLOCK_OFFSET - 4)
        checksum = zlib.crc32(data[1:]) ^ (1 if broken else 0)
        if stored != checksum.to_bytes(4, "little"):
            image.seek(ENV_BLOCK_OFFSET)
            image.write(checksum.to_bytes(4, "little"))


def second_read(folder):
    """spi-2.bin, the same bytes as spi.bin (a second name of it)."""
    remove_plain(folder, SECOND_READ)
    os.link(os.path.join(folder, "spi.bin"), os.path.join(folder, SECOND_READ))


def remove_plain(folder, name):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)


def remove(folder, *names):
    for name in names:
        for path in (os.path.join(folder, name), os.path.join(folder, name + EARLIER_SUFFIX)):
            if os.path.exists(path):
                os.remove(path)


def remove_earlier(folder, *names):
    for name in names:
        path = os.path.join(folder, name + EARLIER_SUFFIX)
        if os.path.exists(path):
            os.remove(path)


def edit_last_byte(folder):
    with open(os.path.join(folder, "w-load.bin"), "r+b") as loader:
        loader.seek(-1, os.SEEK_END)
        last = loader.read(1)
        loader.seek(-1, os.SEEK_END)
        loader.write(bytes([last[0] ^ 1]))


def edit_environment(folder):
    with open(os.path.join(folder, "env_uboot"), "w", encoding="ascii") as text:
        text.write("bootdelay=0\n")


def progress(message):
    print(message, file=sys.stderr, flush=True)


class Runs:
    """Commands timed in turn in one folder, each after a step of its own that is not timed."""

    def __init__(self, folder):
        self.folder = folder
        self.commands = {}

    def add(self, name, command, before=lambda: None):
        self.commands[name] = (command, before)

    def medians(self):
        times = {name: [] for name in self.commands}
        for _ in range(ROUNDS):
            for name, (command, before) in self.commands.items():
                before()
                start = time.perf_counter()
                subprocess.run(command, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               check=True)
                times[name].append(time.perf_counter() - start)
        return {name: statistics.median(values) for name, values in times.items()}


def cut_and_pack(tool, folder, copies=True, again=True):
    """The runs on the image in `folder`: the cut from nothing, and again over its outputs, cp,
    cp + fsync and dd, and the pack of an edited env_uboot into no earlier spi-new.bin."""
    pack = os.path.join(os.path.dirname(tool), "tessolan-pack")
    runs = Runs(folder)
    runs.add("cut", [tool], lambda: (set_block(folder, False), remove(folder, *OUTPUTS)))
    if again:
        # A second read of the chip beside spi.bin, which the cut compares with it byte for byte.
        runs.add("cut beside a second read", [tool], lambda: (remove(folder, *OUTPUTS), second_read(folder)))
        runs.add("cut again", [tool], lambda: remove_plain(folder, SECOND_READ))
        # A hex edit of the loader image's last byte, which the run then replaces, keeping it.
        runs.add("cut over an edit", [tool], lambda: (remove(folder, "w-load.bin.old"), edit_last_byte(folder)))
    runs.add("cp", ["cp", "spi.bin", "copy.bin"], lambda: remove(folder, "copy.bin"))
    if copies:
        runs.add("cp + fsync", ["sh", "-c", "cp spi.bin synced.bin && sync synced.bin"],
                 lambda: remove(folder, "synced.bin"))
        runs.add("dd", ["dd", "if=spi.bin", "of=loader.bin", "bs=64k", "skip=7", "status=none"],
                 lambda: remove(folder, "loader.bin"))
    # The parts as the cut left them, with no .old of an earlier run beside them.
    runs.add("pack", [pack], lambda: (set_block(folder, False), edit_environment(folder), remove(folder, PACKED),
                                      remove_earlier(folder, *OUTPUTS)))
    if copies:
        # No checksum at 0x60000: the new block is made and checked for every size.
        runs.add("pack broken", [pack], lambda: (set_block(folder, True), edit_environment(folder),
                                                 remove(folder, PACKED), remove_earlier(folder, *OUTPUTS)))
        # The way by hand: both binary parts compared with spi.bin, then the image copied.
        by_hand = (f"cmp -s -n {LOADER_OFFSET} u-boot.bin spi.bin; cmp -s -i 0:{LOADER_OFFSET} w-load.bin spi.bin; "
                   "cp spi.bin by-hand.bin")
        runs.add("by hand", ["sh", "-c", by_hand], lambda: remove(folder, "by-hand.bin"))
    return runs.medians()


def rename_cost(folder):
    """What makes a rename durable costs, as the tool does for each output: the seconds of
    write + fsync + rename of a small file, with and without the fsync of the folder after it."""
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
    return statistics.median(times[True]) - statistics.median(times[False])


def peak_rss(command, folder):
    """A command's peak resident memory in KiB, as GNU time counts it.

    A process's peak includes what its parent had resident when it forked, so it is taken under
    /usr/bin/time (a few hundred KiB) rather than under this script (tens of MiB)."""
    result = subprocess.run([GNU_TIME, "-f", "%M", *command], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    return int(result.stderr.split()[-1])


def file_system(folder):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", folder], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, check=False).stdout.split()
    return found[0] if found else folder


def markdown(columns, values):
    """The table: a row for each measure, a column for each folder, then the measure's target."""
    lines = ["| Measure | " + " | ".join(columns) + " | Target |", "|---|" + "---|" * len(columns) + "---|"]
    for key, measure, target in ROWS:
        cells = [values[key].get(column, "") for column in columns]
        lines.append(f"| {measure} | " + " | ".join(cells) + f" | {target} |")
    return "\n".join(lines)


def ratio(value):
    return f"{value:.2f}"


def measure_large(tool, folders, values):
    for column, parent in folders.items():
        progress(f"256 MiB image in {parent}")
        folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
        try:
            write_image(os.path.join(folder, "spi.bin"), LARGE)
            times = cut_and_pack(tool, folder)
            values["folder fsync"][column] = f"{max(rename_cost(folder), 0) * 1000:.2f} ms"
            if os.path.exists(GNU_TIME):
                pack = [os.path.join(os.path.dirname(tool), "tessolan-pack")]
                peaks = {}
                for size in (LARGE, SMALL):
                    if size != LARGE:
                        write_image(os.path.join(folder, "spi.bin"), size)
                    remove(folder, *OUTPUTS)
                    peaks[size] = peak_rss([tool], folder)
                    edit_environment(folder)
                    remove(folder, PACKED)
                    peaks[size, "pack"] = peak_rss(pack, folder)
                values["peak RSS"][column] = f"{peaks[SMALL]} / {peaks[LARGE]} KiB"
                values["pack RSS"][column] = f"{peaks[SMALL, 'pack']} / {peaks[LARGE, 'pack']} KiB"
        finally:
            shutil.rmtree(folder)
        cut = times["cut"]
        values["cut / cp"][column] = ratio(cut / times["cp"])
        values["cut / cp + fsync"][column] = ratio(cut / times["cp + fsync"])
        values["cut / dd"][column] = ratio(cut / times["dd"])
        values["again / cut"][column] = ratio(times["cut again"] / cut)
        values["second read / cut"][column] = ratio(times["cut beside a second read"] / cut)
        values["edit / cut"][column] = ratio(times["cut over an edit"] / cut)
        values["pack / cut"][column] = ratio(times["pack"] / cut)
        values["pack / by hand"][column] = ratio(times["pack"] / times["by hand"])
        values["pack broken / pack"][column] = ratio(times["pack broken"] / times["pack"])
        values["pack broken / by hand"][column] = ratio(times["pack broken"] / times["by hand"])
        values["cut ms"][column] = f"{cut * 1000:.0f} ms"


def measure_sizes(tool, parent, column, values):
    """The sample image and 16 MiB images, plain and the search's worst case."""
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    image = os.path.join(folder, "spi.bin")
    try:
        progress(f"sample and 16 MiB images in {parent}")
        subprocess.run([os.path.join(os.path.dirname(tool), "make_sample"), image], stdout=subprocess.DEVNULL,
                       check=True)
        sample = cut_and_pack(tool, folder, copies=False, again=False)
        write_image(image, MEDIUM)
        medium = cut_and_pack(tool, folder, copies=False, again=False)
        write_image(image, MEDIUM, worst_search=True)
        worst = Runs(folder)
        worst.add("cut", [tool], lambda: remove(folder, *OUTPUTS))
        worst_cut = worst.medians()["cut"]
        # The sample and the sample with its block broken, cut in turn in one series.
        good, broken = os.path.join(folder, "good.bin"), os.path.join(folder, "broken.bin")
        subprocess.run([os.path.join(os.path.dirname(tool), "make_sample"), good], stdout=subprocess.DEVNULL,
                       check=True)
        shutil.copyfile(good, broken)
        with open(broken, "r+b") as block:
            block.seek(ENV_BLOCK_OFFSET)
            first = block.read(1)
            block.seek(ENV_BLOCK_OFFSET)
            block.write(bytes([first[0] ^ 1]))
        both = Runs(folder)
        for name, source in (("sample", good), ("broken", broken)):
            both.add(name, [tool], lambda source=source: (remove(folder, *OUTPUTS), shutil.copyfile(source, image)))
        samples = both.medians()
        # The pack of the parts cut from the sample, env_uboot edited, over either image in turn.
        shutil.copyfile(good, image)
        subprocess.run([tool], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        edit_environment(folder)
        pack = os.path.join(os.path.dirname(tool), "tessolan-pack")
        packs = Runs(folder)
        for name, source in (("sample", good), ("broken", broken)):
            packs.add(name, [pack], lambda source=source: (remove(folder, PACKED), shutil.copyfile(source, image)))
        sample_packs = packs.medians()
    finally:
        shutil.rmtree(folder)
    for name, times in (("sample", sample), ("16 MiB", medium)):
        values[f"{name} cut / cp"][column] = ratio(times["cut"] / times["cp"])
        values[f"{name} pack / cut"][column] = ratio(times["pack"] / times["cut"])
    values["worst / plain"][column] = ratio(worst_cut / medium["cut"])
    values["worst sample / sample"][column] = ratio(samples["broken"] / samples["sample"])
    values["broken pack / pack"][column] = ratio(sample_packs["broken"] / sample_packs["sample"])


def measure_pack_memory(tool, parent, column, values):
    """tessolan-pack's peak memory with env_uboot at its limit of 16 MiB, of lines that cannot all
    be stored."""
    limit = 16 * MIB
    texts = {
        "`=` lines": lambda: b"=\n" * (limit // 2),
        "`a=1` lines": lambda: b"a=1\n" * (limit // 4),
        "distinct names": lambda: b"".join(b"v%07d=1\n" % i for i in range(limit // 11)),
    }
    pack = os.path.join(os.path.dirname(tool), "tessolan-pack")
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        write_image(os.path.join(folder, "spi.bin"), SMALL)
        peaks = []
        for make in texts.values():
            with open(os.path.join(folder, "env_uboot"), "wb") as text:
                text.write(make()[:limit])
            peaks.append(str(peak_rss([pack], folder)))
    finally:
        shutil.rmtree(folder)
    values["pack memory"][column] = " / ".join(peaks) + " KiB"


def instructions(tool, folder, size):
    write_image(os.path.join(folder, "spi.bin"), size)
    remove(folder, *OUTPUTS)
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", tool], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("callgrind printed no instruction count")


def measure_instructions(tool, parent, column, values):
    folder = tempfile.mkdtemp(prefix="tessolan-bench-", dir=parent)
    try:
        progress("callgrind")
        small, large = (instructions(tool, folder, size) for size in CALLGRIND_SIZES)
    finally:
        shutil.rmtree(folder)
    per_mib = (large - small) / ((CALLGRIND_SIZES[1] - CALLGRIND_SIZES[0]) / MIB)
    values["instructions"][column] = f"{per_mib:.0f}"


# The table's rows in order: a key the measures fill, what doc/performance.md calls it, its target.
ROWS = [
    ("cut ms", f"`tessolan`, {LARGE // MIB} MiB image, no outputs present", ""),
    ("cut / cp", "`tessolan` / `cp`", "at most 1.2"),
    ("cut / cp + fsync", "`tessolan` / (`cp` + fsync)", ""),
    ("cut / dd", "`tessolan` / `dd` of the loader image alone", "below 1"),
    ("again / cut", "`tessolan` again, its outputs present and equal / `tessolan`", "at most 1.0"),
    ("second read / cut", "`tessolan` with an equal `spi-2.bin` beside `spi.bin` / `tessolan`", "at most 2"),
    ("edit / cut", "`tessolan` again, `w-load.bin` differing in its last byte (no `w-load.bin.old` before) / "
     "`tessolan`", "at most 1.5"),
    ("pack / cut", "`tessolan-pack` with an edited `env_uboot` / `tessolan`", "at most 1.1 on a disk, 1.3 on tmpfs"),
    ("pack / by hand", "`tessolan-pack` with an edited `env_uboot` / by hand (`cmp` of both binary parts with "
     "`spi.bin`, then `cp`)", "at most 0.7"),
    ("pack broken / pack", "`tessolan-pack`, no checksum at 0x60000 (made and checked for every size) / with a good "
     "block", "at most 1.1"),
    ("pack broken / by hand", "`tessolan-pack`, no checksum at 0x60000 / by hand", "at most 0.75"),
    ("sample cut / cp", "sample image (4 MiB): `tessolan` / `cp`", ""),
    ("sample pack / cut", "sample image: `tessolan-pack` / `tessolan`", ""),
    ("16 MiB cut / cp", "16 MiB image: `tessolan` / `cp`", ""),
    ("16 MiB pack / cut", "16 MiB image: `tessolan-pack` / `tessolan`", ""),
    ("worst / plain", "16 MiB image, the block at 0x60000 broken (every size tried at every place): "
     "`tessolan` / `tessolan` on the plain one", "at most 3"),
    ("worst sample / sample", "sample image, its block at 0x60000 broken: `tessolan` / `tessolan` on the sample, cut in turn",
     "at most 1.2"),
    ("broken pack / pack", "sample image, its block at 0x60000 broken: `tessolan-pack` / `tessolan-pack` on the "
     "sample, in turn", "at most 1.2"),
    ("folder fsync", "fsync of the folder after an output's rename", ""),
    ("peak RSS", "`tessolan` peak RSS, 1 MiB / 256 MiB image", "under 2048 KiB, difference under 256 KiB"),
    ("pack RSS", "`tessolan-pack` peak RSS, edited `env_uboot`, 1 MiB / 256 MiB image", "at most 4096 KiB, flat"),
    ("pack memory", "`tessolan-pack` peak RSS, 16 MiB of `env_uboot`: `=` lines / `a=1` lines / distinct names",
     "under 65536 KiB"),
    ("instructions", "`tessolan` instructions per further MiB of image (callgrind)", ""),
]


def build_type(tool):
    cache = pathlib.Path(tool).parent / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1] or "default"
    return "unknown"


def compiler(tool, folder):
    """The compiler the banner names, without the build's date."""
    banner = subprocess.run([tool], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                            errors="replace", check=False).stdout
    for line in banner.splitlines():
        if "Compiled with" in line:
            return line.split("Compiled with", 1)[1].strip(" *").split("  ")[0]
    return "unknown compiler"


def system_name():
    try:
        for line in pathlib.Path("/etc/os-release").read_text(encoding="utf-8").splitlines():
            if line.startswith("PRETTY_NAME="):
                return line.split("=", 1)[1].strip('"')
    except OSError:
        pass
    return os.uname().sysname


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    # One core, so that the ratios do not depend on what else the machine runs.
    cores = len(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    kinds = [file_system(parent) for parent in sys.argv[2:]]
    folders = {kind if kinds.count(kind) == 1 else f"{kind} ({parent})": parent
               for kind, parent in zip(kinds, sys.argv[2:])}
    last_column, last = list(folders.items())[-1]
    values = {key: {} for key, _, _ in ROWS}

    measure_large(tool, folders, values)
    measure_sizes(tool, last, last_column, values)
    if os.path.exists(GNU_TIME):
        measure_pack_memory(tool, last, last_column, values)
    else:
        progress(f"{GNU_TIME} is not installed (Debian package time): no memory figures")
    if shutil.which("valgrind"):
        measure_instructions(tool, last, last_column, values)
    else:
        progress("valgrind is not installed: no instruction count")

    scratch = tempfile.mkdtemp(prefix="tessolan-bench-", dir=last)
    try:
        built = f"{compiler(tool, scratch)}, {build_type(tool)} build"
    finally:
        shutil.rmtree(scratch)
    print(f"Measured on {time.strftime('%Y-%m-%d')} by `cmake --build build --target benchmark` on "
          f"one of {cores} cores ({system_name()}); {built}; ratios of medians of {ROUNDS} runs "
          f"alternated in one run:\n")
    print(markdown(list(folders), values))


if __name__ == "__main__":
    main()
