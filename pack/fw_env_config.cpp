#include "fw_env_config.hpp"

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>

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
    ByteVector range(static_cast<std::size_t>(std::clamp<std::int64_t>(image.length() - COPY_SEARCH_FIRST, 0,
                                                                       COPY_SEARCH_END - COPY_SEARCH_FIRST)));
    range.resize(image.read_at(COPY_SEARCH_FIRST, range));
    image.close();
    if (!image.status().ok()) {
        return {{}, image.status()};
    }
    const BoardEnvironment board = find_environment(image.length(), reader_over(range, COPY_SEARCH_FIRST));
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
                                : "the block at " + hex(ENV_BLOCK_OFFSET) +
                                      " holds at every size, so the board's size is unknown")};
    }
    const std::string device(PACKED_IMAGE_NAME);
    std::string text = config_line(device, ENV_BLOCK_OFFSET, board.size);
    for (const EnvironmentCopy& other : board.others) {
        text += config_line(device, other.offset, board.size);
    }
    if (board.format == EnvironmentFormat::Redundant && board.others.empty()) {
        text += config_line(SECOND_COPY_FILE, 0, board.size);
    }
    return {text, {}};
}

}  // namespace tessolan
