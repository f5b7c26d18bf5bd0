#include "read_back.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace tessolan {

namespace {

// Each read takes this many whole sectors of each file.
constexpr auto CHUNK = static_cast<std::size_t>(16 * SECTOR_SIZE);

// The file `name` opened, or why not: "<name> is a directory", "cannot read <name>: ...".
std::unique_ptr<InputReader> opened(FileSystem& files, std::string_view name, Status& status)
{
    if (const EntryKind kind = files.entry_kind(name); kind != EntryKind::File && kind != EntryKind::Absent) {
        status = Status::failure(std::string(name) + " " + std::string(what_it_is(kind)));
        return nullptr;
    }
    auto reader = std::make_unique<InputReader>(files, name, 0);
    if (!reader->status().ok()) {
        status = reader->status();
        return nullptr;
    }
    return reader;
}

// Sorts each byte of one sector of the read-back `got` that differs from spi-new.bin's `made`,
// by what spi.bin held there (`before`) and what the sector shows.
void sort_sector(ReadBack& read_back, std::int64_t at, std::span<const std::uint8_t> got,
                 std::span<const std::uint8_t> made, std::span<const std::uint8_t> before)
{
    const auto is_erased = [](std::uint8_t b) { return b == ERASED_BYTE; };
    const bool changed = !std::ranges::equal(made, before);
    const bool erased = std::ranges::all_of(got, is_erased) && !std::ranges::all_of(made, is_erased);
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == made[i]) {
            continue;
        }
        ReadBackFault fault = SCATTERED;
        if (!changed) {
            fault = OUTSIDE_THE_CHANGE;
        } else if (erased) {
            fault = ERASED;
        } else if (i < before.size() && got[i] == before[i]) {
            fault = NOT_WRITTEN;
        }
        read_back.faults[fault].add(at + static_cast<std::int64_t>(i));
    }
}

}  // namespace

ReadBack compare_read_back(FileSystem& files, std::string_view name)
{
    ReadBack read_back;
    auto got = opened(files, name, read_back.status);
    auto made = got ? opened(files, PACKED_IMAGE_NAME, read_back.status) : nullptr;
    auto before = made ? opened(files, IMAGE_NAME, read_back.status) : nullptr;
    if (!before) {
        return read_back;
    }
    read_back.length = got->length();
    read_back.expected = made->length();
    const std::int64_t common = std::min(read_back.length, read_back.expected);
    ByteVector got_bytes(CHUNK);
    ByteVector made_bytes(CHUNK);
    ByteVector before_bytes(CHUNK);
    for (std::int64_t at = 0; at < common;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(common - at, CHUNK));
        const std::size_t count = std::min(got->read_at(at, std::span(got_bytes).first(wanted)),
                                           made->read_at(at, std::span(made_bytes).first(wanted)));
        const std::size_t held = std::min(count, before->read_at(at, std::span(before_bytes).first(count)));
        if (count < wanted) {
            break;
        }
        const auto before_held = std::span<const std::uint8_t>(before_bytes).first(held);
        for (std::size_t sector = 0; sector < count; sector += static_cast<std::size_t>(SECTOR_SIZE)) {
            const std::size_t size = std::min(count - sector, static_cast<std::size_t>(SECTOR_SIZE));
            // Where spi.bin ends early, its sector is shorter: the bytes past it are none of its.
            const std::size_t from = std::min(sector, held);
            sort_sector(read_back, at + static_cast<std::int64_t>(sector),
                        std::span(got_bytes).subspan(sector, size),
                        std::span(made_bytes).subspan(sector, size),
                        before_held.subspan(from, std::min(size, held - from)));
        }
        at += static_cast<std::int64_t>(count);
    }
    for (InputReader* reader : {got.get(), made.get(), before.get()}) {
        reader->close();
        if (read_back.status.ok() && !reader->status().ok()) {
            read_back.status = reader->status();
        }
    }
    return read_back;
}

std::vector<std::string> read_back_lines(std::string_view name, const ReadBack& read_back)
{
    const std::string note = part_line(name, ": ");
    if (read_back.same()) {
        return {note + "the same bytes as spi-new.bin: the chip holds the new image"};
    }
    std::vector<std::string> lines;
    if (read_back.length != read_back.expected) {
        lines.push_back(part_line(name, " holds ") + hex(static_cast<std::uint64_t>(read_back.length)) +
                        " bytes, spi-new.bin " + hex(static_cast<std::uint64_t>(read_back.expected)));
    }
    static constexpr std::array<std::pair<const char*, const char*>, READ_BACK_FAULTS> SAID = {{
        {"still spi.bin's bytes where spi-new.bin differs", "nothing was written there: write protection?"},
        {"sectors that read all 0xFF", "erased, not written"},
        {"scattered bytes that differ", "a noisy read or write: read again, slower"},
        {"bytes that differ outside the sectors tessolan-pack changed",
         "a bad read-back, or an erase that spilled over"},
    }};
    for (std::size_t fault = 0; fault < READ_BACK_FAULTS; ++fault) {
        const Differing& differing = read_back.faults[fault];
        if (differing.count > 0) {
            const auto& [what, means] = SAID[fault];
            lines.push_back(note + what + ": " + counted(differing) + ", in " + regions_listed(differing) +
                            " (" + means + ")");
        }
    }
    return lines;
}

}  // namespace tessolan
