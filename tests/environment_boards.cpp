#include "environment_boards.hpp"

#include "environment_images.hpp"
#include "run_expectations.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace tessolan::testing {

namespace {

using namespace std::string_literals;

// The s suffix keeps the embedded NULs; a plain literal would end at the first one. The closing
// NUL of the data is not part of the string, which is 71 bytes long.
const std::string ENTRIES = "bootdelay=3\0baudrate=115200\0bootcmd=run boot\0ethaddr=02:00:5e:10:00:01\0"s;
// Differs from ENTRIES in bootdelay and has one entry more, so a program that follows the wrong
// copy shows it in the text, the count and the size.
const std::string OTHER_ENTRIES =
    "bootdelay=5\0baudrate=115200\0bootcmd=run boot\0ethaddr=02:00:5e:10:00:01\0stdin=serial\0"s;

std::string text_of(std::string entries)
{
    std::replace(entries.begin(), entries.end(), '\0', '\n');
    return entries;
}

const std::string UNCHANGED_BOOT_LOADER = " u-boot.bin unchanged";
const std::string UNCHANGED_LOADER = " w-load.bin unchanged";
// Only the name is listed, and only this one, because the edit touches no other variable.
const std::string CHANGED = " env_uboot: changed bootdelay";
const std::string CREATED = " spi-new.bin created";
const std::string ALL_DONE = "all done, press any key to quit";
const std::string NOT_CREATED = " spi-new.bin not created: env_uboot not packed";
const std::string NOT_DONE = "spi-new.bin was not created, press any key to quit";

// Unlike packed_line, this takes entries without the closing NUL, so the count needs no correction
// and the size gets one added: ENTRIES gives 4 entries in 0x48 bytes. `room` is the copy's size
// less its header, such as 0x8000 - 5 = 0x7FFB.
std::string packed(const std::string& entries, std::size_t room)
{
    return " env_uboot packed: " + std::to_string(std::count(entries.begin(), entries.end(), '\0')) +
           " entries in " + hex_text(entries.size() + 1) + " of " + hex_text(room) + " bytes, checksum ?";
}

// The flag is written as a decimal digit after "0x0", which is right for 0 to 9 only; the boards
// here pass 1 and 2.
std::string marked(std::size_t copy, std::uint8_t flag)
{
    return " env_uboot: the copy at " + hex_text(copy) + " marked obsolete (flag 0x0" + std::to_string(flag) +
           " to 0x00); the board boots the new one at 0x60000";
}

// The flag follows the four checksum bytes, so a copy at 0x50000 has it at 0x50004. The old value
// is fixed in the text, so this fits just copies flagged 0x01.
std::string flag_set(const char* part, std::size_t copy)
{
    return std::string(" ") + part + ": byte " + hex_text(copy + 4) +
           " set from 0x01 to 0x00 (the flag of the environment copy there); the rest kept from spi.bin";
}

std::string covers(std::size_t copy)
{
    return " w-load.bin: covers the environment copy at " + hex_text(copy) +
           ", which the board no longer reads as it was";
}

std::string two_copies(std::size_t low, std::size_t high, std::size_t booted)
{
    return " spi.bin environment: two copies of 0x8000 bytes, at " + hex_text(low) + " and " +
           hex_text(high) + "; the board boots the one at " + hex_text(booted);
}

std::string boots_other(std::size_t other, const char* flag, const char* first_flag)
{
    return " env_uboot: the board boots the environment copy at " + hex_text(other) + " (flag " + flag +
           "; the one at 0x60000 has " + first_flag + "); env_uboot holds it";
}

// Two copies of 0x8000 bytes, ENTRIES at 0x60000 with `first`, OTHER_ENTRIES at `other` with
// `second`, where the copy at `other` is newer: both programs follow it.
EnvironmentBoard newer_other(const char* name, std::size_t other, std::uint8_t first, std::uint8_t second,
                             const char* flags_note)
{
    const std::string verdict =
        two_copies(std::min<std::size_t>(other, 0x60000), std::max<std::size_t>(other, 0x60000), other);
    std::vector<std::string> lines = {UNCHANGED_BOOT_LOADER};
    if (other < 0x60000 && second != 0) {
        lines.push_back(flag_set("u-boot.bin", other));
    }
    lines.insert(lines.end(), {CHANGED, packed(OTHER_ENTRIES, 0x7FFB)});
    if (other > 0x60000 && other < 0x70000 && second != 0) {
        lines.push_back(marked(other, second));
    }
    lines.push_back(UNCHANGED_LOADER);
    if (other >= 0x70000 && second != 0) {
        lines.push_back(flag_set("w-load.bin", other));
    }
    lines.insert(lines.end(), {verdict, CREATED, ALL_DONE});
    std::string flag = std::string("0x0") + std::to_string(second);
    return {name,
            LazyBytes([=] {
                return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x8000, first)},
                                           {other, redundant_copy(OTHER_ENTRIES, 0x8000, second)}});
            }),
            0x8000,
            other,
            other,
            5,
            text_of(OTHER_ENTRIES),
            {boots_other(other, flag.c_str(), flags_note)},
            verdict,
            nullptr,
            {},
            lines};
}

// Data from the part's end up to the last byte of `image` that is not 0xFF, kept: the line that
// says so for a w-load.bin of `length` bytes.
std::string data_kept(const ByteVector& image, std::size_t length)
{
    const auto last = std::find_if(image.rbegin(), image.rend(), [](std::uint8_t b) { return b != 0xFF; });
    const std::size_t data_end = image.size() - static_cast<std::size_t>(last - image.rbegin());
    return " w-load.bin: spi.bin holds data from " + hex_text(0x70000 + length) + " up to " +
           hex_text(data_end - 1) + " after the part, kept (a part of " + hex_text(data_end - 0x70000) +
           " bytes replaces it)";
}

// A board whose newer copy lies at 0x80000, in the loader's region, and a w-load.bin that is
// spi.bin's tail up to `length` with the bytes at `changed` flipped.
EnvironmentBoard loader_part(const char* name, std::size_t length, const std::vector<std::size_t>& changed,
                             std::vector<std::string> env_lines, std::vector<std::string> loader_lines,
                             std::vector<std::string> last)
{
    EnvironmentBoard board = newer_other(name, 0x80000, 0x00, 0x01, "0x00");
    board.change_parts = [image = board.image, length, changed](const ScratchDir& dir) {
        ByteVector part(image->begin() + 0x70000,
                        image->begin() + 0x70000 + static_cast<std::ptrdiff_t>(length));
        for (const std::size_t offset : changed) {
            part[offset - 0x70000] ^= 0x01;
        }
        dir.write("w-load.bin", part);
    };
    board.parts_change = changed;
    board.pack_lines = {UNCHANGED_BOOT_LOADER, CHANGED};
    board.pack_lines.insert(board.pack_lines.end(), env_lines.begin(), env_lines.end());
    board.pack_lines.insert(board.pack_lines.end(), loader_lines.begin(), loader_lines.end());
    board.pack_lines.push_back(board.verdict);
    board.pack_lines.insert(board.pack_lines.end(), last.begin(), last.end());
    return board;
}

std::vector<EnvironmentBoard> make_boards()
{
    const std::string one_copy =
        " spi.bin environment checksum matches over 0x2000 bytes (the board's environment size)";
    std::vector<EnvironmentBoard> boards = {
        newer_other("Flags0And1", 0x68000, 0x00, 0x01, "0x00"),
        newer_other("Flags1And2", 0x68000, 0x01, 0x02, "0x01"),
        newer_other("Flags255And0", 0x68000, 0xFF, 0x00, "0xFF"),
        newer_other("SecondCopyInTheBootLoaderRegion", 0x50000, 0x00, 0x01, "0x00"),
        newer_other("SecondCopyInTheLoaderRegion", 0x80000, 0x00, 0x01, "0x00"),
    };
    boards.push_back(
        {"Flags1And1",
         LazyBytes([=] {
             return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x8000, 0x01)},
                                        {0x68000, redundant_copy(OTHER_ENTRIES, 0x8000, 0x01)}});
         }),
         0x8000,
         0x60000,
         0x68000,
         5,
         text_of(ENTRIES),
         {" env_uboot: a second environment copy at 0x68000 (flag 0x01) is older; env_uboot holds the one "
          "at 0x60000; boot loaders up to 2015.04 boot the one at 0x68000"},
         two_copies(0x60000, 0x68000, 0x60000),
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER, CHANGED, packed(ENTRIES, 0x7FFB), marked(0x68000, 1), UNCHANGED_LOADER,
          two_copies(0x60000, 0x68000, 0x60000), CREATED, ALL_DONE}});
    boards.push_back(
        {"Flags1And0",
         LazyBytes([=] {
             return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x8000, 0x01)},
                                        {0x68000, redundant_copy(OTHER_ENTRIES, 0x8000, 0x00)}});
         }),
         0x8000,
         0x60000,
         0x68000,
         5,
         text_of(ENTRIES),
         {" env_uboot: a second environment copy at 0x68000 (flag 0x00) is older; env_uboot holds the one "
          "at 0x60000"},
         two_copies(0x60000, 0x68000, 0x60000),
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER, CHANGED, packed(ENTRIES, 0x7FFB), UNCHANGED_LOADER,
          two_copies(0x60000, 0x68000, 0x60000), CREATED, ALL_DONE}});
    ByteVector broken = redundant_copy(ENTRIES, 0x8000, 0x01);
    broken[0] ^= 0x01;
    const std::string broken_verdict =
        " spi.bin environment checksum does not match at 0x60000; the board boots its copy at 0x68000 (0x8000 bytes)";
    boards.push_back(
        {"FirstCopyBroken",
         LazyBytes([=] {
             return sample_with_copies(
                 {{0x60000, broken}, {0x68000, redundant_copy(OTHER_ENTRIES, 0x8000, 0x01)}});
         }),
         0x8000,
         0x68000,
         0x68000,
         5,
         text_of(OTHER_ENTRIES),
         {" env_uboot: the board boots the environment copy at 0x68000 (the one at 0x60000 does not match "
          "its checksum); env_uboot holds it"},
         broken_verdict,
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER, CHANGED, packed(OTHER_ENTRIES, 0x7FFB), marked(0x68000, 1), UNCHANGED_LOADER,
          broken_verdict, CREATED, ALL_DONE}});
    const std::string single_verdict =
        " spi.bin environment checksum matches over 0x10000 bytes from 0x60004 (no flag byte)";
    boards.push_back(
        {"SingleFormat",
         LazyBytes([=] {
             return sample_with_copies({{0x60000, single_copy(ENTRIES, 0x10000)}});
         }),
         0x10000,
         0x60000,
         0,
         4,
         text_of(ENTRIES),
         {" env_uboot: the environment at 0x60000 has no flag byte (its checksum covers it from 0x60004); "
          "env_uboot holds it from there"},
         single_verdict,
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER, CHANGED, packed(ENTRIES, 0xFFFC), UNCHANGED_LOADER, single_verdict, CREATED,
          ALL_DONE}});
    for (const auto& [name, padding] :
         {std::pair{"ZeroPadding", std::uint8_t{0x00}}, std::pair{"ErasedPadding", std::uint8_t{0xFF}}}) {
        const std::uint8_t fill = padding;  // a lambda captures a variable, not a structured binding
        boards.push_back(
            {name,
             LazyBytes([=] {
                 return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x2000, 0x01, fill)}});
             }),
             0x2000,
             0x60000,
             0,
             5,
             text_of(ENTRIES),
             {},
             one_copy,
             nullptr,
             {},
             {UNCHANGED_BOOT_LOADER, CHANGED, packed(ENTRIES, 0x1FFB), UNCHANGED_LOADER, one_copy, CREATED,
              ALL_DONE}});
    }
    // A lone block marked obsolete: the board may keep its live copy out of the search's reach.
    boards.push_back(
        {"ObsoleteAlone",
         LazyBytes([=] {
             return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x2000, 0x00)}});
         }),
         0x2000,
         0x60000,
         0,
         5,
         text_of(ENTRIES),
         {" env_uboot: the block at 0x60000 is marked obsolete (flag 0x00) and no newer copy lies between "
          "0x20000 and 0xA0000; the board may keep its live copy elsewhere"},
         one_copy,
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER,
          std::string(
              " env_uboot: spi.bin's environment at 0x60000 is marked obsolete and no newer copy is in "
              "spi.bin; the board may keep one elsewhere; the new one is marked current"),
          CHANGED, packed(ENTRIES, 0x1FFB), UNCHANGED_LOADER, one_copy, CREATED, ALL_DONE}});
    const std::string filler = "filler=" + std::string(0x1FFB - 20, 'x') + '\0';
    boards.push_back(
        {"FillsItsSize",
         LazyBytes([=] {
             return sample_with_copies(
                 {{0x60000, redundant_copy(ENTRIES.substr(0, 12) + filler, 0x2000, 0x01)}});
         }),
         0x2000,
         0x60000,
         0,
         5,
         text_of(ENTRIES.substr(0, 12) + filler),
         {},
         one_copy,
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER,
          std::string(" env_uboot: spi.bin's environment fills its 0x2000 bytes with no closing NUL "
                      "(fw_printenv rejects it); an edit must free at least 1 byte"),
          " env_uboot not packed: the entries take 0x1FFC bytes, 0x1 more than the 0x1FFB there is room for",
          UNCHANGED_LOADER, one_copy, NOT_CREATED, NOT_DONE}});
    const std::string too_many =
        " spi.bin environment: more copies than a board keeps, at 0x60000, 0x64000 and 0x68000";
    boards.push_back(
        {"ThreeCopies",
         LazyBytes([=] {
             return sample_with_copies({{0x60000, redundant_copy(ENTRIES, 0x4000, 0x01)},
                                        {0x64000, redundant_copy(ENTRIES, 0x4000, 0x01)},
                                        {0x68000, redundant_copy(OTHER_ENTRIES, 0x4000, 0x02)}});
         }),
         0x4000,
         0x60000,
         0,
         5,
         text_of(ENTRIES),
         {" env_uboot: more environment copies than a board keeps (at 0x60000, 0x64000 and 0x68000); "
          "env_uboot holds the one at 0x60000 as it stands"},
         too_many,
         nullptr,
         {},
         {UNCHANGED_BOOT_LOADER,
          std::string(" env_uboot not packed: spi.bin holds environment copies at 0x60000, 0x64000 and "
                      "0x68000, more than a board keeps (change it with fw_setenv and a configuration "
                      "that names the board's two)"),
          UNCHANGED_LOADER, too_many, NOT_CREATED, NOT_DONE}});
    const ByteVector& loader_board = *boards[4].image;
    boards.push_back(
        loader_part("PartEndsBeforeTheCopy", 0x8000, {0x70000}, {packed(OTHER_ENTRIES, 0x7FFB)},
                    {data_kept(loader_board, 0x8000),
                     " w-load.bin packed: 0x8000 bytes, spi.bin's bytes kept from 0x78000 to the region's "
                     "end at 0x400000",
                     flag_set("w-load.bin", 0x80000)},
                    {CREATED, ALL_DONE}));
    // The loader image's part deleted, to keep its region: the copy there is not covered, only its
    // flag is set.
    boards.push_back([] {
        EnvironmentBoard board = newer_other("LoaderPartDeletedBesideTheCopy", 0x80000, 0x00, 0x01, "0x00");
        board.change_parts = [](const ScratchDir& dir) { std::filesystem::remove(dir / "w-load.bin"); };
        std::ranges::replace(board.pack_lines, UNCHANGED_LOADER,
                             " w-load.bin absent, region kept from spi.bin"s);
        return board;
    }());
    boards.push_back(loader_part(
        "PartEndsInsideTheCopysHeader", 0x10002, {0x80000, 0x80001}, {packed(OTHER_ENTRIES, 0x7FFB)},
        {data_kept(loader_board, 0x10002),
         " w-load.bin packed: 0x10002 bytes, spi.bin's bytes kept from 0x80002 to the region's "
         "end at 0x400000",
         covers(0x80000)},
        {CREATED, ALL_DONE}));
    boards.push_back(loader_part(
        "PartChangesFarFromTheCopy", 0x390000, {0x300000}, {packed(OTHER_ENTRIES, 0x7FFB)},
        {" w-load.bin packed: 0x390000 bytes", flag_set("w-load.bin", 0x80000)}, {CREATED, ALL_DONE}));
    boards.push_back(
        loader_part("PartChangesTheCopysData", 0x390000, {0x80010}, {packed(OTHER_ENTRIES, 0x7FFB)},
                    {" w-load.bin packed: 0x390000 bytes", covers(0x80000)}, {CREATED, ALL_DONE}));
    return boards;
}

}  // namespace

const std::vector<EnvironmentBoard>& environment_boards()
{
    // Built on the first call and kept until the program ends, so references to the boards stay
    // valid. That call must come after the string constants above are initialised, so not from
    // another file's static initialiser.
    static const std::vector<EnvironmentBoard> boards = make_boards();
    return boards;
}

ByteVector with_bootdelay_edited(const ByteVector& text)
{
    std::string edited(text.begin(), text.end());
    const auto at = edited.find("bootdelay=");
    edited[at + 10] = '7';
    return bytes_of(edited);
}

std::string without_checksums(const std::string& console)
{
    // Matches exactly eight uppercase digits after "0x", so "checksum matches" and "checksum does
    // not match" stay as they are. Compiled once, on the first call.
    static const std::regex CHECKSUM("checksum 0x[0-9A-F]{8}");
    return std::regex_replace(console, CHECKSUM, "checksum ?");
}

}  // namespace tessolan::testing
