#!/usr/bin/env python3
"""Checks what the project ships: the installed tree, the Debian package, the Windows zip and the
manual pages. Each check exits 0 when it passes, 77 (CTest's skip) when a tool it needs is
missing, and 1 with the reason otherwise.

    package_check.py install  CMAKE BUILD_DIR MAKE_SAMPLE VERSION
    package_check.py make     CPACK BUILD_DIR GENERATOR OUT_DIR
    package_check.py deb      OUT_DIR GUIDE MAKE_SAMPLE VERSION   (GUIDE: the users' guide it must hold)
    package_check.py lintian  OUT_DIR PACKAGING   (no error or warning; the info tags PACKAGING keeps)
    package_check.py zip      OUT_DIR GUIDE MAKE_SAMPLE VERSION [EMULATOR...]
    package_check.py man      PAGE...
    package_check.py bare     CMAKE SOURCE_DIR   (configure and build with no GoogleTest, Python or valgrind)
    package_check.py on-path  MAKE_SAMPLE VERSION   (the tessolan and tessolan-pack found on PATH)
    package_check.py make-sample MAKE_SAMPLE   (its arguments: --help answers, the wrong ones write nothing)
    package_check.py version  EXE VERSION   (the exe's version resource, read with wrestool)
    package_check.py guide    GUIDE FLAVOR SOURCE_DIR TESSOLAN TESSOLAN_PACK MAKE_SAMPLE
                              (a users' guide, windows or linux: its messages against the programs' own)
    package_check.py tarball  OUT_DIR GUIDE MAKE_SAMPLE VERSION   (the portable tarball: its files, static programs)
    package_check.py checksums OUT_DIR   (SHA256SUMS beside the artefacts, through sha256sum -c)
    package_check.py hardening PACKAGING PROGRAM...   (hardening-check on installed programs)
    package_check.py reproducible SOURCE_DIR   (two package workflows from clones give the same bytes)
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib
from pathlib import Path

SKIP = 77

# Where the image's regions start, as the tool cuts them.
ENV_BLOCK_OFFSET = 0x60000
ENV_DATA_OFFSET = 0x60005
LOADER_OFFSET = 0x70000
ERASED_RUN = b"\xff" * 16

DOCS = ["share/doc/tessolan/README", "share/doc/tessolan/changelog.gz", "share/doc/tessolan/copyright",
        "share/doc/tessolan/examples/spi.bin"]
INSTALLED = sorted(["bin/tessolan", "bin/tessolan-pack", "share/man/man1/tessolan.1.gz",
                    "share/man/man1/tessolan-pack.1.gz"] + DOCS)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expected_outputs(image):
    """The three outputs the tool's rules give for `image`, written out plainly."""
    erased = image.find(ERASED_RUN, 0, ENV_BLOCK_OFFSET)
    boot = image[:erased + len(ERASED_RUN)] if erased >= 0 else image[:ENV_BLOCK_OFFSET]
    text = bytearray()
    after_nul = False
    for byte in image[ENV_DATA_OFFSET:LOADER_OFFSET]:
        if byte == 0 and after_nul:
            break
        text += b"\n" if byte == 0 else bytes([byte])
        after_nul = byte == 0
    return {"u-boot.bin": boot, "env_uboot": bytes(text), "w-load.bin": image[LOADER_OFFSET:]}


def run(command, folder, **options):
    return subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                          **options)


def check_runs(tessolan, tessolan_pack, make_sample, version, env=None):
    """Cuts the sample image with `tessolan` in a scratch folder and packs it back unchanged with
    `tessolan-pack`; both are commands (lists), found through `env`'s PATH when bare names."""
    with tempfile.TemporaryDirectory() as scratch:
        made = run(make_sample + ["spi.bin"], scratch)
        expect(made.returncode == 0, f"the sample image was not made: {made.stderr!r}")
        image = Path(scratch, "spi.bin").read_bytes()

        cut = run(tessolan, scratch, env=env)
        expect(cut.returncode == 0, f"tessolan exited with {cut.returncode}: {cut.stdout!r} {cut.stderr!r}")
        expect(f" ** Tessolan V{version} ".encode() in cut.stdout, f"the banner shows no V{version}: {cut.stdout!r}")
        expect(cut.stdout.endswith(b"all done, press any key to quit\r\n"), f"tessolan said {cut.stdout!r}")
        for name, content in expected_outputs(image).items():
            expect(Path(scratch, name).read_bytes() == content, f"{name} is not the sample's {name}")

        packed = run(tessolan_pack, scratch, env=env)
        expect(packed.returncode == 0, f"tessolan-pack exited with {packed.returncode}: {packed.stdout!r}")
        expect(Path(scratch, "spi-new.bin").read_bytes() == image, "unchanged parts did not pack back into spi.bin")

        answered = run(tessolan_pack + ["--version"], scratch, env=env)
        expect(answered.stdout.strip() == f"tessolan-pack {version}".encode(),
               f"tessolan-pack --version said {answered.stdout!r}")


def expect_sample(shipped, make_sample):
    """The sample image a package carries is the generator's, byte for byte."""
    with tempfile.TemporaryDirectory() as scratch:
        made = run(make_sample + ["spi.bin"], scratch)
        expect(made.returncode == 0, f"the sample image was not made: {made.stderr!r}")
        expect(Path(shipped).read_bytes() == Path(scratch, "spi.bin").read_bytes(),
               f"{Path(shipped).name} is not the generator's sample image")


def files_under(root):
    return sorted(str(path.relative_to(root)) for path in Path(root).rglob("*") if not path.is_dir())


def check_install(cmake, build_dir, make_sample, version):
    with tempfile.TemporaryDirectory() as prefix:
        installed = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], capture_output=True, text=True)
        expect(installed.returncode == 0, f"cmake --install failed: {installed.stderr}")
        expect(files_under(prefix) == INSTALLED, f"installed {files_under(prefix)}, not {INSTALLED}")
        for page in ["tessolan.1", "tessolan-pack.1"]:
            text = gzip.decompress(Path(prefix, "share/man/man1", page + ".gz").read_bytes()).decode()
            expect(f'"Tessolan {version}"' in text.splitlines()[1], f"{page} does not name version {version}")
        bin_dir = Path(prefix, "bin")
        check_runs([str(bin_dir / "tessolan")], [str(bin_dir / "tessolan-pack")], [make_sample], version)
        expect_sample(Path(prefix, "share/doc/tessolan/examples/spi.bin"), [make_sample])
    return 0


# What CPack needs to make a Debian package whose Depends it computes: the tool and its package.
DEB_TOOLS = {"dpkg-shlibdeps": "dpkg-dev", "file": "file"}


def missing_deb_tools():
    """The tools a Debian package cannot be made without, as "not found: ... (Debian packages ...)";
    empty when all are there."""
    missing = [tool for tool in DEB_TOOLS if shutil.which(tool) is None]
    if not missing:
        return ""
    return f"not found: {', '.join(missing)} (Debian packages {', '.join(DEB_TOOLS[tool] for tool in missing)})"


def make_package(cpack, build_dir, generator, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    if generator == "DEB" and missing_deb_tools():
        print(missing_deb_tools())
        return SKIP
    made = subprocess.run([cpack, "-G", generator, "--config", str(Path(build_dir, "CPackConfig.cmake")),
                           "-B", out_dir], capture_output=True, text=True)
    print(made.stdout, made.stderr)
    expect(made.returncode == 0, f"cpack -G {generator} failed")
    return 0


def only_package(out_dir, suffix):
    packages = sorted(Path(out_dir).glob("*" + suffix))
    expect(len(packages) == 1, f"{out_dir} holds {packages}, not one {suffix}")
    return packages[0]


def check_deb(out_dir, guide, make_sample, version):
    if shutil.which("dpkg-deb") is None:
        print("dpkg-deb not found (Debian package dpkg)")
        return SKIP
    if missing_deb_tools():
        print(missing_deb_tools())
        return SKIP
    deb = only_package(out_dir, ".deb")
    expect(deb.name.startswith(f"tessolan_{version}_"), f"the package is named {deb.name}")

    control = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in control.splitlines():
        if line.startswith(" "):
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(": ")
            fields[name] = value

    expect(fields["Package"] == "tessolan", f"Package: {fields['Package']}")
    expect(fields["Version"] == version, f"Version: {fields['Version']}")
    expect(fields["Section"] == "utils", f"Section: {fields['Section']}")
    expect(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields["Maintainer"]), f"Maintainer: {fields['Maintainer']}")
    # Linked against the shared C library and C++ run-time, each with the least version it needs.
    depends = sorted(fields["Depends"].split(", "))
    expect(len(depends) == 3 and all(re.fullmatch(r"(libc6|libgcc-s1|libstdc\+\+6) \(>= [0-9.]+\)", d) for d in depends),
           f"Depends: {fields['Depends']}")
    # The install page's list of the releases the package installs on is read from this very field.
    install_page = Path(__file__).resolve().parent.parent / "doc" / "install.md"
    expect(f"`{fields['Depends']}`" in " ".join(install_page.read_text().split()),
           f"doc/install.md does not quote the package's Depends, {fields['Depends']}")
    description = fields["Description"].splitlines()
    expect(len(description) > 2 and all(len(line) <= 80 for line in description),
           f"Description is not a summary and a long text in 80 columns: {description}")

    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    files = sorted(line.split()[-1].removeprefix("./usr/") for line in listing.splitlines()
                   if not line.startswith("d"))
    expect(files == INSTALLED, f"the package holds {files}, not {INSTALLED}")

    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", str(deb), root], check=True)
        expect(Path(root, "usr/share/doc/tessolan/README").read_bytes() == Path(guide).read_bytes(),
               f"the package's README is not the users' guide {guide}")
        env = dict(os.environ, PATH=str(Path(root, "usr/bin")) + os.pathsep + os.environ["PATH"])
        found = shutil.which("tessolan", path=env["PATH"])
        expect(found is not None and found.startswith(root), f"tessolan on PATH is {found}")
        check_runs(["tessolan"], ["tessolan-pack"], [make_sample], version, env)
        expect_sample(Path(root, "usr/share/doc/tessolan/examples/spi.bin"), [make_sample])
    return 0


def kept_lintian_tags(packaging):
    """The info tags the packaging keeps, from its comments: "# - tag [path]: reason", or
    "# - tag: reason" for a tag of the whole package."""
    found = re.findall(r"^\s*# - (\S+(?: [^\[\n:]*)?)(?: \[([^\]]+)\])?:", Path(packaging).read_text(), re.M)
    return sorted(f"{tag} [{path}]" if path else tag for tag, path in found)


def lintian_tag(line):
    """An info tag as lintian shows it, without the figures that change from build to build (the
    size of /usr/share and its share of the package)."""
    return re.sub(r" \d+kB \d+%$", "", line.split(": ", 2)[2])


def check_lintian(out_dir, packaging):
    if shutil.which("lintian") is None:
        print("lintian not found (Debian package lintian)")
        return SKIP
    if missing_deb_tools():
        print(missing_deb_tools())
        return SKIP
    deb = only_package(out_dir, ".deb")
    checked = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info", str(deb)],
                             capture_output=True, text=True)
    print(checked.stdout, checked.stderr)
    expect(checked.returncode == 0, "lintian found an error or a warning")
    tags = sorted(lintian_tag(line) for line in checked.stdout.splitlines() if line.startswith("I: "))
    kept = kept_lintian_tags(packaging)
    expect(tags == kept, f"lintian's info tags are {tags}, and {packaging} keeps {kept}")
    return 0


def check_zip(out_dir, guide, make_sample, version, emulator):
    package = only_package(out_dir, ".zip")
    top = f"tessolan-{version}-windows-x86_64"
    expect(package.name == top + ".zip", f"the zip is named {package.name}")
    source = Path(__file__).resolve().parent.parent
    texts = {"README.txt": guide, "LICENSE.txt": "LICENSE", "LICENSES.txt": "doc/windows/LICENSES.txt",
             "CHANGES.txt": "cmake/debian/changelog"}
    with zipfile.ZipFile(package) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        wanted = sorted(f"{top}/{name}" for name in list(texts) + ["tessolan-pack.exe", "tessolan.exe", "sample-spi.bin"])
        expect(names == wanted, f"the zip holds {names}, not {wanted}")
        # Plain ASCII with CR LF, for Notepad.
        for text, original in texts.items():
            content = archive.read(f"{top}/{text}")
            expect(re.search(rb"(?<!\r)\n", content) is None, f"{text} has a line end without CR")
            expect(all(byte < 0x80 for byte in content), f"{text} is not plain ASCII")
            expect(content.replace(b"\r\n", b"\n") == Path(source, original).read_bytes(), f"{text} is not {original}")
        if emulator:
            with tempfile.TemporaryDirectory() as unpacked:
                archive.extractall(unpacked)
                programs = Path(unpacked, top)
                check_runs(emulator + [str(programs / "tessolan.exe")], emulator + [str(programs / "tessolan-pack.exe")],
                           emulator + [make_sample], version)
                expect_sample(programs / "sample-spi.bin", emulator + [make_sample])
    return 0


# The newest C library a program of the portable tarball may ask for, had it any dynamic symbols:
# that of the distributions of ten years ago.
OLDEST_GLIBC = (2, 17)


def check_tarball(out_dir, guide, make_sample, version):
    package = only_package(out_dir, ".tar.gz")
    top = f"tessolan-{version}-linux-x86_64"
    expect(package.name == top + ".tar.gz", f"the tarball is named {package.name}")
    with tempfile.TemporaryDirectory() as unpacked:
        with tarfile.open(package) as archive:
            archive.extractall(unpacked, filter="data")
        wanted = sorted(["tessolan", "tessolan-pack", "tessolan.1", "tessolan-pack.1", "README", "LICENSE",
                         "LICENSES", "CHANGES", "licenses/LGPL-2.1", "licenses/glibc-copyright", "sample-spi.bin"])
        expect(os.listdir(unpacked) == [top], f"the tarball's top is {os.listdir(unpacked)}, not {top}")
        expect(files_under(Path(unpacked, top)) == wanted, f"the tarball holds {files_under(Path(unpacked, top))}")
        expect(Path(unpacked, top, "README").read_bytes() == Path(guide).read_bytes(),
               f"the tarball's README is not the users' guide {guide}")
        for name in ["tessolan", "tessolan-pack"]:
            program = str(Path(unpacked, top, name))
            described = subprocess.run(["file", "-b", program], capture_output=True, text=True, check=True).stdout
            static = "statically linked" in described or "static-pie linked" in described
            symbols = subprocess.run(["objdump", "-T", program], capture_output=True, text=True).stdout
            needed = [tuple(map(int, found)) for found in re.findall(r"GLIBC_(\d+)\.(\d+)", symbols)]
            expect(static or (needed and max(needed) <= OLDEST_GLIBC),
                   f"{name} is neither static nor content with GLIBC_2.17: {described.strip()}, needs {max(needed, default=None)}")
        programs = Path(unpacked, top)
        check_runs([str(programs / "tessolan")], [str(programs / "tessolan-pack")], [make_sample], version)
        expect_sample(programs / "sample-spi.bin", [make_sample])
    return 0


def check_checksums(out_dir):
    """SHA256SUMS names the package, the tarball and the zip, and sha256sum -c agrees with it."""
    listed = sorted(line.split("  ", 1)[1] for line in Path(out_dir, "SHA256SUMS").read_text().splitlines())
    artefacts = sorted(path.name for suffix in [".deb", ".tar.gz", ".zip"] for path in Path(out_dir).glob("*" + suffix))
    expect(len(artefacts) == 3 and listed == artefacts, f"SHA256SUMS lists {listed}, the folder holds {artefacts}")
    checked = run(["sha256sum", "--strict", "-c", "SHA256SUMS"], out_dir)
    print(checked.stdout.decode(), checked.stderr.decode())
    expect(checked.returncode == 0, "sha256sum -c SHA256SUMS failed")
    return 0


def check_hardening(packaging, *programs):
    """hardening-check on the installed programs. Control flow protection is checked apart: Debian
    12's C start-up files (Scrt1.o, crti.o, crtn.o) carry no CET note, so no program linked there has
    one; every function of ours starts with endbr64 instead. A program whose lintian tag
    hardening-no-fortify-functions the packaging keeps, for its reason there, may have no checked call."""
    if shutil.which("hardening-check") is None:
        print("not found: hardening-check (Debian package devscripts)")
        return SKIP
    unfortified = [Path(kept.partition(" [")[2].rstrip("]")).name for kept in kept_lintian_tags(packaging)
                   if kept.startswith("hardening-no-fortify-functions [")]
    for program in programs:
        options = ["--nocfprotection"] + (["--nofortify"] if Path(program).name in unfortified else [])
        checked = subprocess.run(["hardening-check"] + options + [program], capture_output=True, text=True)
        print(checked.stdout, checked.stderr)
        expect(checked.returncode == 0, f"hardening-check {' '.join(options)} {program} failed")
        code = subprocess.run(["objdump", "-d", program], capture_output=True, text=True, check=True).stdout
        expect(code.count("endbr64") > 50, f"{program}: its functions do not start with endbr64 (-fcf-protection)")
    return 0


def check_reproducible(source_dir):
    """Two package workflows from clean clones in different folders, with the same SOURCE_DATE_EPOCH,
    give the same bytes."""
    epoch = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                           check=True).stdout.strip()
    # Both in one scratch folder: the archives list a folder's files in the order the file system
    # gives them.
    with tempfile.TemporaryDirectory() as scratch:
        clones = [Path(scratch, "first", "tessolan"), Path(scratch, "second", "elsewhere", "tessolan")]
        builds = []
        for clone in clones:
            subprocess.run(["git", "clone", "--quiet", source_dir, str(clone)], check=True)
            builds.append(subprocess.Popen(["cmake", "--workflow", "--preset", "package"], cwd=clone,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           env=dict(os.environ, SOURCE_DATE_EPOCH=epoch)))
        for clone, build in zip(clones, builds):
            log = build.communicate()[0].decode(errors="replace")
            expect(build.returncode == 0, f"the package workflow in {clone} failed:\n{log[-3000:]}")
        first, second = (Path(clone, "build-package") for clone in clones)
        names = sorted(path.name for suffix in [".deb", ".tar.gz", ".zip"] for path in first.glob("*" + suffix))
        expect(len(names) == 3, f"the first build made {names}")
        names.append("SHA256SUMS")
        for name in names:
            expect(Path(first, name).read_bytes() == Path(second, name).read_bytes(),
                   f"{name} differs between {first} and {second}")
            print(f"{name}: the same in both")
    return 0


def check_man(pages):
    checks = [["groff", "-t", "-ww", "-z", "-man"], ["mandoc", "-T", "lint", "-W", "warning"]]
    packages = {"groff": "groff-base", "mandoc": "mandoc"}
    missing = [check[0] for check in checks if shutil.which(check[0]) is None]
    if missing:
        print(f"not found: {', '.join(missing)} (Debian packages {', '.join(packages[tool] for tool in missing)})")
        return SKIP
    for page in pages:
        for check in checks:
            linted = subprocess.run(check + [page], capture_output=True, text=True)
            expect(linted.returncode == 0 and linted.stdout + linted.stderr == "",
                   f"{' '.join(check)} {page}: {linted.stdout}{linted.stderr}")
        # How man renders it on an 80-column terminal, as Debian's package checker looks at it.
        if shutil.which("man"):
            rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True,
                                      text=True, env=dict(os.environ, MANWIDTH="80"))
            expect(rendered.returncode == 0 and rendered.stderr == "" and "EXIT STATUS" in rendered.stdout,
                   f"man -l {page}: {rendered.stderr}")
            table = rendered.stdout[rendered.stdout.find("┌"):rendered.stdout.find("┘")]
            cells = [cell.rstrip() for line in table.splitlines() for cell in line.split("│")]
            expect(not any(cell.endswith("‐") for cell in cells),
                   f"man -l {page}: a word in a table is broken by a hyphen")
        # The page's NAME line as apropos and mandb read it.
        if shutil.which("lexgrog"):
            named = subprocess.run(["lexgrog", page], capture_output=True, text=True)
            expect(named.returncode == 0 and " - " in named.stdout, f"lexgrog {page}: {named.stdout}{named.stderr}")
    return 0


def check_bare_build(cmake, source_dir):
    """The programs configure and build where GoogleTest, Python and valgrind are not to be found."""
    with tempfile.TemporaryDirectory() as build:
        configured = subprocess.run([cmake, "-G", "Ninja", "-S", source_dir, "-B", build, "--no-warn-unused-cli",
                                     "-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                     "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON", "-DVALGRIND=VALGRIND-NOTFOUND"],
                                    capture_output=True, text=True)
        expect(configured.returncode == 0, f"the configure failed: {configured.stdout}{configured.stderr}")
        expect("Python 3 not found: no benchmark target" in configured.stdout,
               f"the configure did not say the benchmark is off: {configured.stdout}")
        built = subprocess.run([cmake, "--build", build, "--target", "tessolan", "tessolan-pack"],
                               capture_output=True, text=True)
        expect(built.returncode == 0, f"the build failed: {built.stdout}{built.stderr}")
    return 0


# A README a newcomer reads in a few minutes; the rest is in doc/.
README_MOST_LINES = 250
# The widest line of a page, read in a terminal or beside code.
PAGE_MOST_COLUMNS = 100


def overlong_lines(page):
    """The lines of a Markdown page wider than PAGE_MOST_COLUMNS, as (number, width) pairs. Table rows
    are aside, and so are the programs' own report lines in code blocks (each starts with a blank),
    which are shown as the programs print them."""
    found = []
    in_code = False
    fence_indent = 0
    for number, line in enumerate(page.splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_code = not in_code
            fence_indent = len(line) - len(line.lstrip())
            continue
        if len(line) <= PAGE_MOST_COLUMNS or line.lstrip().startswith("|"):
            continue
        if in_code and line[fence_indent:].startswith(" "):
            continue
        found.append((number, len(line)))
    return found


def check_readme(readme_path):
    """README.md is short, every page it points to is there, and no page's line is too wide."""
    readme = Path(readme_path)
    lines = readme.read_text(encoding="utf-8").splitlines()
    expect(len(lines) <= README_MOST_LINES, f"README.md has {len(lines)} lines, more than {README_MOST_LINES}")
    for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", "\n".join(lines)):
        expect(Path(readme.parent, target).is_file(), f"README.md points to {target}, which is not there")
    pages = [readme, Path(readme.parent, "CONTRIBUTING.md")] + sorted(Path(readme.parent, "doc").glob("*.md"))
    wide = [f"{page.name}:{number} ({width})" for page in pages
            for number, width in overlong_lines(page.read_text(encoding="utf-8"))]
    expect(not wide, f"lines wider than {PAGE_MOST_COLUMNS} columns: {', '.join(wide)}")
    return 0


def copy_of_sources(source_dir, into):
    """The project's files as a fresh checkout holds them: git's own list, or the tree without builds."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files", "-z"], capture_output=True)
    except FileNotFoundError:  # no git at all: a source tarball, or a tree mounted into a container
        listed = None
    if listed is not None and listed.returncode == 0:
        for name in listed.stdout.decode().split("\0"):
            if name:
                Path(into, name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(Path(source_dir, name), Path(into, name))
    else:
        shutil.copytree(source_dir, into, dirs_exist_ok=True, ignore=shutil.ignore_patterns("build*", ".git"))


def check_sources_without_git(source_dir):
    """The copy of the sources the recipe checks are run in, made where git is not on PATH."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.environ["PATH"]
        os.environ["PATH"] = str(Path(scratch, "empty"))
        try:
            copy_of_sources(source_dir, Path(scratch, "src"))
        finally:
            os.environ["PATH"] = path
        for name in ["README.md", "CMakeLists.txt", "board/environment.cpp"]:
            expect(Path(scratch, "src", name).is_file(), f"the copy made without git has no {name}")
        expect(not any(Path(scratch, "src").glob("build*")), "the copy made without git holds a build folder")
    return 0


def check_no_package_recipe(readme_path, cmake, source_dir):
    """The README's build without a package, run as it stands in a fresh copy of the sources, installs
    the programs, and leaves the test command's own folder to configure with its tests."""
    readme = Path(readme_path).read_text(encoding="utf-8")
    found = re.search(r"Without a package.*?```sh\n(.*?)\n```", readme, re.S)
    expect(found is not None, "README.md has no recipe for a build without a package")
    commands = [line.split("#")[0].split() for line in found.group(1).splitlines() if line.strip()]
    with tempfile.TemporaryDirectory() as scratch:
        sources = Path(scratch, "src")
        copy_of_sources(source_dir, sources)
        prefix = Path(scratch, "prefix")
        for command in commands:
            expect(command[0] == "cmake", f"the recipe runs {command[0]}, not cmake")
            if command[1] == "--install":
                command = command + ["--prefix", str(prefix)]
            ran = subprocess.run([cmake] + command[1:], cwd=sources, capture_output=True, text=True)
            expect(ran.returncode == 0, f"{' '.join(command)} failed: {ran.stdout}{ran.stderr}")
        expect(Path(prefix, "bin", "tessolan").is_file(), "the recipe installed no tessolan")
        # The test command's configure step, after it: its folder has the tests.
        configured = subprocess.run([cmake, "--preset", "default"], cwd=sources, capture_output=True, text=True)
        expect(configured.returncode == 0, f"the test command's configure failed: {configured.stdout}{configured.stderr}")
        cache = Path(sources, "build", "CMakeCache.txt").read_text()
        expect("BUILD_TESTING:BOOL=ON" in cache, "after the recipe, the test command's build has no tests")
    return 0


def check_make_sample(make_sample):
    """In an empty folder --help answers with the usage, an option or a second path is refused with
    status 2, and no file appears."""
    with tempfile.TemporaryDirectory() as folder:
        helped = run([make_sample, "--help"], folder)
        expect(helped.returncode == 0 and helped.stdout.startswith(b"usage: make_sample"),
               f"make_sample --help said {helped.stdout!r}")
        for arguments in [["--help", "extra"], ["-x", "extra"], ["-o"], ["spi.bin", "extra"]]:
            refused = run([make_sample] + arguments, folder)
            expect(refused.returncode == 2, f"make_sample {' '.join(arguments)} exited with {refused.returncode}")
        expect(os.listdir(folder) == [], f"make_sample left {os.listdir(folder)}")
    return 0


def check_on_path(make_sample, version):
    check_runs(["tessolan"], ["tessolan-pack"], [make_sample], version)
    return 0


def check_version(exe, version):
    """The version resource Windows shows in the exe's Properties, read back from the built file."""
    if shutil.which("wrestool") is None:
        print("not found: wrestool (Debian package icoutils)")
        return SKIP
    raw = subprocess.run(["wrestool", "-x", "--raw", "--type=16", exe], capture_output=True, check=True).stdout
    text = raw.decode("utf-16-le", errors="replace")
    name = Path(exe).name
    expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "Tessolan",
                "OriginalFilename": name, "InternalName": Path(exe).stem,
                "LegalCopyright": "Copyright (c) 2026 The Tessolan authors, MIT License"}
    for key, value in expected.items():
        expect(re.search(re.escape(key) + "\0+" + re.escape(value) + "\0", text) is not None,
               f"{name}: {key} is not {value!r}")
    description = re.search("FileDescription\0+([^\0]+)\0", text)
    expect(description is not None and len(description.group(1)) > 10, f"{name}: no FileDescription")
    return 0


# What stands for a varying part of a message in the Windows guide.
PLACEHOLDERS = {
    "<part>": r"(?:u-boot\.bin|env_uboot|w-load\.bin)",
    "<size>": r"0x[0-9A-F]+", "<offset>": r"0x[0-9A-F]+", "<checksum>": r"0x[0-9A-F]+",
    "<flag>": r"0x[0-9A-F]{2}", "<offsets>": r"0x[0-9A-F]+(?:(?:, | and )0x[0-9A-F]+)*",
    "<sizes>": r"(?:[0-9]+ sizes from 0x[0-9A-F]+ to 0x[0-9A-F]+|0x[0-9A-F]+(?:(?:, | and )0x[0-9A-F]+)*)",
    "<read>": r"spi-[23]\.bin",
    "<ranges>": r"0x[0-9A-F]+ to 0x[0-9A-F]+, [0-9]+ (?:sector|block)s? of (?:4|64) KiB"
                r"(?:; 0x[0-9A-F]+ to 0x[0-9A-F]+, [0-9]+ (?:sector|block)s? of (?:4|64) KiB)*"
                r"(?:; and [0-9]+ more \(tessolan-pack --flashrom-layout lists them all\))?",
    "<regions>": r"the (?:boot loader|environment|loader image)(?:(?:, | and )the (?:boot loader|environment|loader image))*",
    "<number>": r"[0-9]+", "<count>": r"[0-9]+",
    "<name>": r'[^"]*', "<names>": r".+", "<reason>": r".+",
}
FILE_NAMES = ["spi-new.bin", "spi.bin", "u-boot.bin", "env_uboot", "w-load.bin"]
# Words of a developer's or a Linux user's text that a Windows user's guide has no use for.
# What each users' guide must say in its steps, and the words of another reader's text it has no
# use for: a developer's, or a user's of the other system.
GUIDES = {
    "windows": {"steps": ["next to spi.bin", "Double-click tessolan.exe", "Notepad", "Double-click tessolan-pack.exe",
                          "programmer's own software", "WordPad"],
                "not": ["cmake", "sudo", "apt", "dpkg", "chmod", "./", "~/", "/usr", "$ ", "bash", "gcc", "signal",
                        "stdin", "POSIX", "Linux"]},
    "linux": {"steps": ["next to spi.bin", "run tessolan", "text editor", "Run tessolan-pack", "programmer's own software",
                        "Exit statuses", "When a part is refused", "Running again", "second copy"],
              "not": ["cmake", "CMake", "apt", "dpkg", "gcc", "benchmark", "continuous integration", "Double-click", "Explorer", ".exe",
                      "Notepad", "WordPad"]},
}


def guide_messages(guide):
    """The messages the guide lists, and the reasons that follow "not created:", each a line indented
    by two spaces."""
    lines = guide.splitlines()
    start = lines.index("What the checksum lines mean")
    reasons = lines.index("Reasons a file cannot be read or written (both programs)")
    end = lines.index("More")
    listed = lambda part: [line[2:] for line in part if re.match(r"  \S", line)]
    return listed(lines[start:reasons]), listed(lines[reasons:end])


def message_pattern(message):
    pieces = re.split("(" + "|".join(map(re.escape, PLACEHOLDERS)) + ")", message)
    return re.compile("".join(PLACEHOLDERS.get(piece, re.escape(piece)) for piece in pieces))


def source_literals(source_dir):
    """The string literals of the programs' code."""
    literals = []
    for folder in ["app", "board", "env_text", "extract", "pack", "files"]:
        for source in sorted(Path(source_dir, folder).glob("*.[ch]pp")):
            literals += [bytes(literal, "ascii").decode("unicode_escape")
                         for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source.read_text())]
    return literals


def made_of(text, literals):
    """True when `text` is what joining literals gives: one literal's end, whole literals, another
    one's start (or a part of a single literal), as the code builds a message from several."""
    literals = [literal for literal in literals if literal]
    if text == "" or any(text in literal for literal in literals):
        return True
    # Positions of `text` where one literal has ended and the next starts.
    boundaries = {len(suffix) for literal in literals for suffix in (literal[i:] for i in range(len(literal)))
                  if text.startswith(suffix)}
    seen = set()
    while boundaries:
        at = boundaries.pop()
        rest = text[at:]
        if rest == "" or any(literal.startswith(rest) for literal in literals):
            return True
        seen.add(at)
        boundaries |= {at + len(literal) for literal in literals if rest.startswith(literal)} - seen
    return False


def environment_copy(entries, size, flag=None, padding=b"\0"):
    """A copy of the environment: the CRC-32 of its data, the flag byte (none in the single
    format), the entries each ended by NUL, one more NUL, and the padding."""
    data = b"".join(entry + b"\0" for entry in entries) + b"\0"
    header = 4 if flag is None else 5
    data += padding * (size - header - len(data))
    return zlib.crc32(data).to_bytes(4, "little") + (b"" if flag is None else bytes([flag])) + data


def with_copies(image, copies):
    """`image` with its environment block erased and each (offset, copy) placed."""
    data = bytearray(image)
    data[ENV_BLOCK_OFFSET:LOADER_OFFSET] = b"\xff" * (LOADER_OFFSET - ENV_BLOCK_OFFSET)
    for offset, copy in copies:
        data[offset:offset + len(copy)] = copy
    return bytes(data)


# Boards with copies of their environment, each as (name, [(offset, copy)]), for both programs.
COPY_ENTRIES = [b"bootdelay=3", b"bootcmd=run boot"]
BOARDS_WITH_COPIES = [
    ("second copy newer", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x8000, 0)),
                           (0x68000, environment_copy(COPY_ENTRIES + [b"v=2"], 0x8000, 1))]),
    ("second copy older", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x8000, 1)),
                           (0x68000, environment_copy(COPY_ENTRIES + [b"v=2"], 0x8000, 1))]),
    ("copy in the loader region", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x8000, 0)),
                                   (0x80000, environment_copy(COPY_ENTRIES, 0x8000, 1))]),
    ("block broken", [(ENV_BLOCK_OFFSET, b"\0" * 0x10),
                      (0x68000, environment_copy(COPY_ENTRIES, 0x8000, 1))]),
    ("single format", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x10000))]),
    ("three copies", [(offset, environment_copy(COPY_ENTRIES, 0x4000, 1)) for offset in (0x60000, 0x64000, 0x68000)]),
    ("obsolete, alone", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x2000, 0))]),
]


def pack_scenarios(image, tessolan):
    """Folders that each make tessolan-pack say something else, as (name, set-up) pairs; each
    set-up gets a folder holding spi.bin and the parts cut from it."""
    def edit_env(folder, change):
        path = Path(folder, "env_uboot")
        path.write_bytes(change(path.read_bytes()))

    def replace(name, data):
        return lambda folder: Path(folder, name).write_bytes(data)

    def checksum_over(size):
        def write(folder):
            data = bytearray(image)
            crc = zlib.crc32(data[ENV_DATA_OFFSET:ENV_BLOCK_OFFSET + size])
            data[ENV_BLOCK_OFFSET:ENV_BLOCK_OFFSET + 4] = crc.to_bytes(4, "little")
            Path(folder, "spi.bin").write_bytes(bytes(data))
        return write

    def shorter(name, data_after):
        def write(folder):
            part = Path(folder, name).read_bytes()
            Path(folder, name).write_bytes(part[:len(part) - 0x100] if data_after else part[:0x10])
        return write

    def scripts(edit_inner_line):
        """spi.bin with values that hold line feeds, cut again; then one other value edited, or an
        inner line of a script."""
        def write(folder):
            data = bytearray(image)
            end = image.index(b"\0\0", ENV_DATA_OFFSET)
            added = b"".join(b"script%d=echo %d\necho done\0" % (n, n) for n in range(12))
            data[end + 1:end + 1 + len(added)] = added
            crc = zlib.crc32(data[ENV_DATA_OFFSET:LOADER_OFFSET])
            data[ENV_BLOCK_OFFSET:ENV_BLOCK_OFFSET + 4] = crc.to_bytes(4, "little")
            Path(folder, "spi.bin").write_bytes(bytes(data))
            expect(run([tessolan], folder).returncode == 0, "the image with scripts was not cut")
            edit_env(folder, lambda text: text.replace(b"echo 3\n", b"echo three\n") if edit_inner_line
                     else text.replace(b"bootdelay=3", b"bootdelay=1"))
        return write

    def board(copies, change_loader=False):
        """spi.bin of a board with copies of its environment, cut again, then bootdelay edited
        (and w-load.bin changed where it covers the copy at 0x80000)."""
        def write(folder):
            Path(folder, "spi.bin").write_bytes(with_copies(image, copies))
            expect(run([tessolan], folder).returncode == 0, "the image with copies was not cut")
            edit_env(folder, lambda text: text.replace(b"bootdelay=3", b"bootdelay=1"))
            if change_loader:
                loader = bytearray(Path(folder, "w-load.bin").read_bytes())
                loader[0x100000] ^= 1
                Path(folder, "w-load.bin").write_bytes(bytes(loader))
        return write

    def full_environment(folder):
        filler = b"filler=" + b"x" * (0x2000 - 5 - 12 - 8)
        data = bytearray(with_copies(image, [(ENV_BLOCK_OFFSET, environment_copy([b"bootdelay=3"], 0x2000, 1))]))
        block = b"bootdelay=3\0" + filler + b"\0"
        data[ENV_DATA_OFFSET:ENV_BLOCK_OFFSET + 0x2000] = block
        data[ENV_BLOCK_OFFSET:ENV_BLOCK_OFFSET + 4] = zlib.crc32(block).to_bytes(4, "little")
        Path(folder, "spi.bin").write_bytes(bytes(data))
        expect(run([tessolan], folder).returncode == 0, "the full environment was not cut")
        edit_env(folder, lambda text: text.replace(b"bootdelay=3", b"bootdelay=1"))

    many = b"".join(b"bad%d\n" % n for n in range(12))
    return [(name, board(copies)) for name, copies in BOARDS_WITH_COPIES] + [
        ("copy covered", board(BOARDS_WITH_COPIES[2][1], change_loader=True)),
        ("full environment", full_environment),
        ("scripts kept", scripts(False)),
        ("script edited", scripts(True)),
        ("one entry", replace("env_uboot", b"bootcmd=boot\n\n")),
        ("whole region", replace("u-boot.bin", b"\x11" * 0x60000)),
        ("unchanged", lambda folder: None),
        ("absent", lambda folder: [Path(folder, name).unlink() for name in ["u-boot.bin", "env_uboot", "w-load.bin"]]),
        ("edited", lambda folder: edit_env(folder, lambda text: text.replace(b"bootdelay=3", b"bootdelay=0")
                                                + b"newvar=1 \n")),
        ("removed and reordered", lambda folder: edit_env(folder, lambda text: b"\n".join(
            sorted(text.split(b"\n")[1:-1])) + b"\n")),
        ("reordered", lambda folder: edit_env(folder, lambda text: b"\n".join(
            list(reversed(text.split(b"\n")[:-1]))) + b"\n")),
        ("windows line ends", lambda folder: edit_env(folder, lambda text: b"\xef\xbb\xbf" +
                                                      text.replace(b"\n", b"\r\n") + b"\r\n\r\n")),
        ("mixed line ends", lambda folder: edit_env(folder, lambda text: text.replace(b"\n", b"\r\n", 1)
                                                    + b"crval=a\rb\nn\xe4me=1\n")),
        ("many notes", lambda folder: edit_env(folder, lambda text: text + b"".join(
            b"v%d=%d \n" % (n, n) for n in range(12)) + b"".join(b"c%d=%d\r\n" % (n, n) for n in range(12)))),
        ("risky edits", lambda folder: edit_env(folder, lambda text: b"\n".join(
            b"bootdelay=-2" if line.startswith(b"bootdelay=") else
            b"baudrate=9600" if line.startswith(b"baudrate=") else line
            for line in text.split(b"\n") if not line.startswith(b"bootcmd=")) + b"silent=1\n")),
        ("a wait that is no number", lambda folder: edit_env(folder, lambda text: text.replace(b"bootdelay=3",
                                                                                              b"bootdelay=3s"))),
        ("script kept", lambda folder: edit_env(folder, lambda text: text + b"script=echo a\necho b\n")),
        ("errors", lambda folder: edit_env(folder, lambda text: text + b"novalue\n=empty\nnul=a\0b\nbootdelay=5\n")),
        ("many errors", lambda folder: edit_env(folder, lambda text: text + many)),
        ("no entry", replace("env_uboot", b"\n\n")),
        ("too many entries", replace("env_uboot", b"".join(b"v%05d=%s\n" % (n, b"x" * 60) for n in range(1200)))),
        ("far too big", replace("env_uboot", b"v=" + b"x" * 0x30000 + b"\n")),
        ("empty parts", lambda folder: [Path(folder, name).write_bytes(b"") for name in ["u-boot.bin", "env_uboot"]]),
        ("folder", lambda folder: (Path(folder, "u-boot.bin").unlink(), Path(folder, "u-boot.bin").mkdir())),
        ("dangling link", lambda folder: (Path(folder, "w-load.bin").unlink(),
                                          Path(folder, "w-load.bin").symlink_to("nowhere"))),
        ("device", lambda folder: (Path(folder, "u-boot.bin").unlink(),
                                   Path(folder, "u-boot.bin").symlink_to("/dev/null"))),
        ("fifo", lambda folder: (Path(folder, "w-load.bin").unlink(), os.mkfifo(Path(folder, "w-load.bin")))),
        ("too long", lambda folder: (replace("u-boot.bin", b"\0" * 0x60001)(folder),
                                     replace("w-load.bin", image[LOADER_OFFSET:] + b"\0")(folder))),
        ("shorter, data kept", lambda folder: (shorter("u-boot.bin", True)(folder),
                                               shorter("w-load.bin", True)(folder))),
        ("shorter", lambda folder: (shorter("u-boot.bin", False)(folder), shorter("w-load.bin", False)(folder))),
        ("checksum does not match", checksum_over(0x10001 - 0x10000)),
        ("smaller environment", checksum_over(0x2000)),
        ("short spi.bin", replace("spi.bin", image[:0x100])),
        ("no spi.bin", lambda folder: Path(folder, "spi.bin").unlink()),
        ("output is a folder", lambda folder: Path(folder, "spi-new.bin").mkdir()),
    ] + further_read_scenarios(image)


def further_read_scenarios(image):
    """Further reads of the chip beside spi.bin, which both programs compare with it."""
    def flipped(*offsets):
        data = bytearray(image)
        for offset in offsets:
            data[offset] ^= 0xFF
        return bytes(data)
    return [
        ("a second read that agrees", lambda folder: Path(folder, "spi-2.bin").write_bytes(image)),
        ("a third read one byte off", lambda folder: (Path(folder, "spi-2.bin").write_bytes(image),
                                                      Path(folder, "spi-3.bin").write_bytes(flipped(0x60010)))),
        ("a second read bytes off", lambda folder: Path(folder, "spi-2.bin").write_bytes(flipped(0x10, 0x200000))),
        ("a shorter second read", lambda folder: Path(folder, "spi-2.bin").write_bytes(image[:0x200000])),
        ("a folder as second read", lambda folder: Path(folder, "spi-2.bin").mkdir()),
        ("an unreadable second read", lambda folder: (Path(folder, "spi-2.bin").write_bytes(image),
                                                      Path(folder, "spi-2.bin").chmod(0))),
    ]


def odd_read_scenarios(image):
    """Reads that are no whole, sound read of a chip."""
    return [
        ("a read cut short", lambda folder: Path(folder, "spi.bin").write_bytes(image[:0x100001])),
        ("a read that wrapped", lambda folder: Path(folder, "spi.bin").write_bytes(image[:0x100000] * 4)),
        ("an erased chip", lambda folder: Path(folder, "spi.bin").write_bytes(b"\xff" * 0x100000)),
        ("no chip", lambda folder: Path(folder, "spi.bin").write_bytes(b"\0" * 0x100000)),
        ("an empty read", lambda folder: Path(folder, "spi.bin").write_bytes(b"")),
    ]


def cut_scenarios(image):
    return [
        ("cut", lambda folder: None),
        ("no spi.bin", lambda folder: Path(folder, "spi.bin").unlink()),
        ("spi.bin is a folder", lambda folder: (Path(folder, "spi.bin").unlink(), Path(folder, "spi.bin").mkdir())),
        ("outputs in the way", lambda folder: (Path(folder, "u-boot.bin").mkdir(),
                                               Path(folder, "env_uboot").write_bytes(b""),
                                               Path(folder, "env_uboot").chmod(0o444))),
    ] + [(name, lambda folder, copies=copies: Path(folder, "spi.bin").write_bytes(with_copies(image, copies)))
         for name, copies in BOARDS_WITH_COPIES] + further_read_scenarios(image) + odd_read_scenarios(image)


def check_guide(guide_path, flavor, source_dir, tessolan, tessolan_pack, make_sample):
    raw = Path(guide_path).read_bytes()
    expect(all(byte < 0x80 for byte in raw), f"{guide_path} is not plain ASCII")
    guide = raw.decode("ascii")
    for word in GUIDES[flavor]["not"]:
        expect(word not in guide, f"the guide speaks of {word!r}")
    for step in GUIDES[flavor]["steps"]:
        expect(step in guide, f"the guide's steps do not say {step!r}")
    # Each heading's underline is as long as the heading, and a section the text points to is there.
    lines = guide.splitlines()
    headings = set()
    for above, line in zip(lines, lines[1:]):
        if line and set(line) <= {"-", "="} and above.strip():
            expect(len(line) == len(above), f"the heading {above!r} is underlined {len(line)} long")
            headings.add(above)
    for section in re.findall(r'see "([^"]+)" (?:above|below)', guide):
        expect(section in headings, f"the guide points to a section {section!r} it does not have")
    messages, reasons = guide_messages(guide)
    expect(len(messages) > 40 and len(reasons) > 5, f"the guide lists {len(messages)} messages, {len(reasons)} reasons")

    # Every message of the guide is made of the programs' own texts, the names and numbers they fill
    # in aside.
    literals = source_literals(source_dir)
    for message in messages + reasons:
        split = "|".join(map(re.escape, list(PLACEHOLDERS) + FILE_NAMES))
        for piece in re.split(split, message):
            expect(made_of(piece, literals), f"the guide's message {message!r}: {piece!r} is not a text of the programs")

    # Every line the programs print, over runs that show most of what they can say, is in the guide.
    patterns = [message_pattern(message) for message in messages]
    # Windows' and the C library's own words are not the guide's to list; the program's are.
    reason_patterns = [message_pattern(reason) for reason in reasons if reason != "<reason>"]
    shown = set()
    with tempfile.TemporaryDirectory() as scratch:
        made = run([make_sample, "spi.bin"], scratch)
        expect(made.returncode == 0, f"the sample image was not made: {made.stderr!r}")
        image = Path(scratch, "spi.bin").read_bytes()
        cut = run([tessolan], scratch)
        expect(cut.returncode == 0, "the sample image was not cut")
        runs = [(tessolan, name, setup) for name, setup in cut_scenarios(image)]
        runs += [(tessolan_pack, name, setup) for name, setup in pack_scenarios(image, tessolan)]
        for number, (program, name, setup) in enumerate(runs):
            folder = Path(scratch, str(number))
            folder.mkdir()
            for file in ["spi.bin", "u-boot.bin", "env_uboot", "w-load.bin"]:
                if program == tessolan_pack or file == "spi.bin":
                    shutil.copy(Path(scratch, file), folder)
            setup(folder)
            said = run([program], folder).stdout.decode("ascii", errors="replace").splitlines()
            for line in said:
                if line.startswith(" **"):
                    continue
                matched = [message for message, pattern in zip(messages, patterns) if pattern.fullmatch(line.strip())]
                expect(matched, f"{Path(program).name}, {name}: {line!r} is not in the guide")
                # A line the guide lists only as "... not created: <reason>" gives one of its reasons.
                _, _, reason = line.partition(" not created: ")
                generic = all(message.endswith(" not created: <reason>") for message in matched)
                expect(not generic or any(pattern.fullmatch(reason) for pattern in reason_patterns),
                       f"{Path(program).name}, {name}: the reason in {line!r} is not in the guide")
                shown.update(matched)
    print(f"{len(shown)} of the guide's {len(messages)} messages shown by the runs; not shown:")
    print("\n".join("  " + message for message in messages if message not in shown))
    return 0


# The boards of the environment page's fw_setenv recipes, each as (recipe, [(offset, copy)], what its verdict
# line says).
RECIPE_BOARDS = [
    ("two copies", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x8000, 1)),
                    (0x68000, environment_copy(COPY_ENTRIES, 0x8000, 0))],
     "two copies of 0x8000 bytes, at 0x60000 and 0x68000"),
    ("one copy", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x2000, 1))], "matches over 0x2000 bytes"),
    ("single format", [(ENV_BLOCK_OFFSET, environment_copy(COPY_ENTRIES, 0x10000))], "(no flag byte)"),
]
SCRIPT = b"echo hi\nsetenv bootargs console=ttyS0"


def model_copy(image, offset, size, header):
    """The entries of a copy whose CRC-32 holds over its data, as a dict; None when it does not."""
    block = image[offset:offset + size]
    if len(block) < size or zlib.crc32(block[header:]) != int.from_bytes(block[:4], "little"):
        return None
    data = block[header:]
    entries = data[:data.find(b"\0\0")].split(b"\0") if b"\0\0" in data else []
    return dict(entry.split(b"=", 1) for entry in entries if b"=" in entry)


def model_booted(image, offsets, size, header, older):
    """What a boot loader boots of the copies at `offsets` (the first at 0x60000): the only valid
    one, or by the flags, the newer (0x00 after 0xFF) or, by older code, the first only for (1, 0)."""
    valid = [(offset, model_copy(image, offset, size, header)) for offset in offsets]
    valid = [(offset, entries) for offset, entries in valid if entries is not None]
    if len(valid) != 2:
        return valid[0][1] if valid else None
    (first, first_entries), (_, other_entries) = valid
    a, b = image[first + 4], image[valid[1][0] + 4]
    if older:
        return first_entries if (a, b) == (1, 0) else other_entries
    newer = (a == 0xFF and b == 0) or (not (a == 0 and b == 0xFF) and b > a)
    return other_entries if newer else first_entries


def check_readme_recipes(readme_path, tessolan, tessolan_pack, make_sample):
    """The README's fw_printenv recipe, as it stands in the walk-through, run on the sample cut,
    edited and packed, with tessolan-pack on PATH: it must read the edit back."""
    if shutil.which("fw_printenv") is None:
        print("fw_printenv is not installed (Debian package libubootenv-tool)")
        return SKIP
    readme = Path(readme_path).read_text(encoding="utf-8")
    blocks = [block for block in re.findall(r"```sh\n(.*?)\n\s*```", readme, re.S) if "fw_printenv" in block]
    expect(len(blocks) == 1, f"README.md has {len(blocks)} fw_printenv recipes")
    env = dict(os.environ, PATH=str(Path(tessolan_pack).resolve().parent) + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as folder:
        expect(run([make_sample, "spi.bin"], folder).returncode == 0, "the sample image was not made")
        expect(run([tessolan], folder).returncode == 0, "the sample was not cut")
        text = Path(folder, "env_uboot").read_bytes().replace(b"bootdelay=3", b"bootdelay=0")
        Path(folder, "env_uboot").write_bytes(text)
        expect(run([tessolan_pack], folder).returncode == 0, "the sample's edit was not packed")
        script = "\n".join(line.strip() for line in blocks[0].splitlines())
        ran = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=folder, capture_output=True,
                             env=env)
        expect(ran.returncode == 0, f"the README's recipe failed: {ran.stderr!r}")
        expect(b"bootdelay=0\n" in ran.stdout, f"the README's recipe printed {ran.stdout!r}")
    return 0


def check_recipes(page_path, tessolan, tessolan_pack, make_sample):
    """The fw_setenv recipes of the environment's page, taken from it, run on a packed image of each
    board they are for, with tessolan-pack on PATH: each must print the value it set, and every
    boot loader must boot it with the packed edit."""
    if shutil.which("fw_setenv") is None or shutil.which("fw_printenv") is None:
        print("fw_setenv is not installed (Debian package libubootenv-tool)")
        return SKIP
    page = Path(page_path).read_text(encoding="utf-8")
    recipes = dict(re.findall(r"<!-- recipe: ([a-z ]+) -->\n\s*```sh\n(.*?)\n\s*```", page, re.S))
    expect(set(recipes) == {name for name, _, _ in RECIPE_BOARDS}, f"{page_path}'s recipes are {sorted(recipes)}")
    env = dict(os.environ, PATH=str(Path(tessolan_pack).resolve().parent) + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as scratch:
        made = run([make_sample, "spi.bin"], scratch)
        expect(made.returncode == 0, "the sample image was not made")
        sample = Path(scratch, "spi.bin").read_bytes()
        for name, copies, verdict in RECIPE_BOARDS:
            folder = Path(scratch, name.replace(" ", "-"))
            folder.mkdir()
            Path(folder, "spi.bin").write_bytes(with_copies(sample, copies))
            expect(run([tessolan], folder).returncode == 0, f"{name}: the cut failed")
            text = Path(folder, "env_uboot").read_bytes().replace(b"bootdelay=3", b"bootdelay=0")
            Path(folder, "env_uboot").write_bytes(text)
            packed = run([tessolan_pack], folder)
            expect(packed.returncode == 0 and verdict in packed.stdout.decode(), f"{name}: {packed.stdout!r}")
            script = "\n".join(line.strip() for line in recipes[name].splitlines())
            ran = subprocess.run(["bash", "-e", "-c", script], cwd=folder, capture_output=True, env=env)
            expect(ran.returncode == 0, f"{name}: the recipe failed: {ran.stderr!r}")
            expect(ran.stdout == b"bootscript=" + SCRIPT + b"\n", f"{name}: the recipe printed {ran.stdout!r}")
            image = Path(folder, "spi-new.bin").read_bytes()
            offsets = [offset for offset, _ in copies]
            size, header = (len(copies[0][1]), 4 if name == "single format" else 5)
            for older in (False, True):
                booted = model_booted(image, offsets, size, header, older)
                expect(booted is not None and booted.get(b"bootscript") == SCRIPT and booted.get(b"bootdelay") == b"0",
                       f"{name}: {'older' if older else 'current'} boot loaders boot {booted!r}")
    return 0


CHECKS = {
    "recipes": check_recipes,
    "readme-recipes": check_readme_recipes,
    "readme": check_readme,
    "no-package": check_no_package_recipe,
    "sources-without-git": check_sources_without_git,
    "install": check_install,
    "make": make_package,
    "deb": check_deb,
    "lintian": check_lintian,
    "zip": lambda out_dir, guide, make_sample, version, *emulator: check_zip(out_dir, guide, make_sample, version,
                                                                              list(emulator)),
    "man": lambda *pages: check_man(pages),
    "bare": check_bare_build,
    "on-path": check_on_path,
    "make-sample": check_make_sample,
    "version": check_version,
    "guide": check_guide,
    "tarball": check_tarball,
    "checksums": check_checksums,
    "hardening": check_hardening,
    "reproducible": check_reproducible,
}


def main(argv):
    if len(argv) < 2 or argv[1] not in CHECKS:
        print(__doc__)
        return 2
    try:
        return CHECKS[argv[1]](*argv[2:])
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
