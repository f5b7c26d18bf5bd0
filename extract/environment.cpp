#include "environment.hpp"

#include "board/board_import.hpp"
#include "board/environment.hpp"
#include "board/report.hpp"
#include "env_text/cut_text.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// What the board does with the copies found, where that is more than one block with a flag byte,
// and with the environment it boots, where it cannot import it.
std::vector<std::string> copy_notes(const BoardEnvironment& board);

std::vector<std::string> environment_notes(const BoardEnvironment& board)
{
    std::vector<std::string> notes = copy_notes(board);
    if (board.failing) {
        notes.push_back(failing_import_line(*board.failing));
    }
    return notes;
}

std::vector<std::string> copy_notes(const BoardEnvironment& board)
{
    const std::string note = part_line(ENV_OUTPUT_NAME, ": ");
    const std::string block = hex(ENV_BLOCK_OFFSET);
    if (board.too_many()) {
        return {note + "more environment copies than a board keeps (at " + copies_listed(board) +
                "); env_uboot holds the one at " + block + " as it stands"};
    }
    if (board.format == EnvironmentFormat::None) {
        if (board.block.empty()) {
            return {};  // an image that ends before the block is no board's
        }
        if (board.erased) {
            return {note + "the block at " + block + " is erased (every byte 0xFF up to " +
                    hex(LOADER_OFFSET - 1) +
                    "), so the board starts with its built-in environment; env_uboot is empty"};
        }
        return {note + "no environment checksum holds at " + block + " or in a copy between " +
                hex(COPY_SEARCH_FIRST) + " and " + hex(COPY_SEARCH_LAST) +
                ", so the board starts with its built-in environment; env_uboot holds the block at " + block +
                " as it stands"};
    }
    if (board.format == EnvironmentFormat::Single) {
        return {note + "the environment at " + block + " has no flag byte (its checksum covers it from " +
                hex(ENV_FLAG_OFFSET) + "); env_uboot holds it from there"};
    }
    if (board.others.empty()) {
        if (board.first && board.first->flag == OBSOLETE_FLAG) {
            return {note + "the block at " + block + " is marked obsolete (flag " + hex_byte(OBSOLETE_FLAG) +
                    ") and no newer copy lies between " + hex(COPY_SEARCH_FIRST) + " and " +
                    hex(COPY_SEARCH_LAST) + "; the board may keep its live copy elsewhere"};
        }
        return {};
    }
    const EnvironmentCopy& other = board.others.front();
    std::string line = note;
    if (!board.first) {
        line += "the board boots the environment copy at " + hex(other.offset) + " (the one at " + block +
                " does not match its checksum); env_uboot holds it";
    } else if (board.booted == other) {
        line += "the board boots the environment copy at " + hex(other.offset) + " (flag " +
                hex_byte(other.flag) + "; the one at " + block + " has " + hex_byte(board.first->flag) +
                "); env_uboot holds it";
    } else {
        line += "a second environment copy at " + hex(other.offset) + " (flag " + hex_byte(other.flag) +
                ") is older; env_uboot holds the one at " + block;
    }
    if (board.booted_by_older_rule != board.booted) {
        line.append("; ")
            .append(OLDER_BOOT_LOADERS)
            .append(" boot the one at ")
            .append(hex(board.booted_by_older_rule->offset));
    }
    return {line};
}

}  // namespace

BoardEnvironment board_environment(InputReader& image)
{
    // Every byte the copy search looks at, read once.
    ByteVector range(static_cast<std::size_t>(std::clamp<std::int64_t>(image.length() - COPY_SEARCH_FIRST, 0,
                                                                       COPY_SEARCH_END - COPY_SEARCH_FIRST)));
    range.resize(image.read_at(COPY_SEARCH_FIRST, range));
    return find_environment(range);
}

Extracted extract_environment(FileSystem& files)
{
    auto image = open_image(files, 0);
    auto output = open_output(files, ENV_OUTPUT_NAME);
    const BoardEnvironment board = board_environment(image);
    output.write_bytes(cut_text(board));
    // C++ does not fix whether close_all or environment_notes runs first; either order works, as
    // the notes need only `board`.
    return extracted(ENV_OUTPUT_NAME, close_all(image, output), environment_notes(board));
}

}  // namespace tessolan
