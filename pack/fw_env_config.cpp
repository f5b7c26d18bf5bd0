/*
 * Reads spi.bin for its environment copies and turns them into configuration lines of device,
 * offset and size. A failure comes back as a status with empty text, so a caller looks at the
 * status before the text.
 */
#include "fw_env_config.hpp"

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "board/report.hpp"
#include "extract/environment.hpp"
#include "files/file_access.hpp"

namespace tessolan {

namespace {

std::string config_line(std::string_view device, std::int64_t offset, std::int64_t size)
{
    return std::string(device) + " " + hex(offset) + " " + hex(size) + "\n";
}

}  // namespace

FwEnvConfig fw_env_config(FileSystem& files)
{
    InputReader image(files, IMAGE_NAME, 0);
    const BoardEnvironment board = board_environment(image);
    image.close();
    // A failed read is reported before the board is judged, since copies found in a partly read
    // image prove nothing.
    if (!image.status().ok()) {
        return {{}, image.status()};
    }
    if (board.too_many()) {
        return {{},
                Status::failure("spi.bin holds environment copies at " + copies_listed(board) +
                                ", more than a board keeps; write the configuration by hand")};
    }
    if (board.size_unknown()) {
        return {
            {},
            Status::failure(board.format == EnvironmentFormat::None
                                ? "no environment checksum holds in spi.bin, so the board's size is unknown"
                                : "the block at " + hex(ENV_BLOCK_OFFSET) + " holds at " +
                                      (board.made_for_any_size() ? "every size" : sizes_listed(board)) +
                                      ", so the board's size is unknown")};
    }
    const std::string device(PACKED_IMAGE_NAME);
    std::string text = config_line(device, ENV_BLOCK_OFFSET, board.size);
    // The copies share the one board size, so only the offset changes from line to line.
    for (const EnvironmentCopy& other : board.others) {
        text += config_line(device, other.offset, board.size);
    }
    // In the command, head takes exactly board.size zero bytes and tr turns each into 0xFF, the
    // erased state.
    if (board.format == EnvironmentFormat::Redundant && board.others.empty()) {
        // The tools read a flag byte only from one of two copies: the second, erased, goes first.
        text += std::string(MAKE_SECOND_COPY) + "head -c " + std::to_string(board.size) +
                " /dev/zero | tr '\\000' '\\377' > " + std::string(SECOND_COPY_FILE) + "\n";
        // The offset is 0 because that file holds nothing but the copy.
        text += config_line(SECOND_COPY_FILE, 0, board.size);
    }
    return {text, {}};
}

}  // namespace tessolan
