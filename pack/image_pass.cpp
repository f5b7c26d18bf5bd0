#include "image_pass.hpp"

#include "board/flash_layout.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// Counts the bytes of `made` that differ from `under`, which lies at `at` in the image.
void count_differing(Differing& differing, std::int64_t at, std::span<const std::uint8_t> made,
                     std::span<const std::uint8_t> under)
{
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (i >= under.size() || made[i] != under[i]) {
            differing.add(at + static_cast<std::int64_t>(i));
        }
    }
}

// The part's next `length` bytes, compared on the way with spi.bin's under them, read in the
// blocks spi.bin's reader holds.
void pass_part(PassSeen& seen, const TailExtent& extent, InputReader& base, OutputWriter* output)
{
    for (std::int64_t done = 0; done < extent.length;) {
        const auto block = extent.part->read_block(
            static_cast<std::size_t>(std::min<std::int64_t>(extent.length - done, FILE_BUFFER_SIZE)));
        if (block.empty()) {
            break;
        }
        for (std::size_t compared = 0; compared < block.size();) {
            const auto piece = block.subspan(compared);
            const auto under = base.read_block(piece.size());
            // Where spi.bin has no more bytes, the rest of the part differs.
            const auto made = under.empty() ? piece : piece.first(under.size());
            if (!std::ranges::equal(made, under)) {
                seen.part_same = false;
                count_differing(seen.differing, extent.at + done + static_cast<std::int64_t>(compared), made,
                                under);
            }
            compared += made.size();
        }
        if (output != nullptr) {
            output->write_bytes(block);
        }
        done += static_cast<std::int64_t>(block.size());
    }
    extent.part->close();
    seen.part = extent.part->status();
}

// spi.bin's own bytes to its end: looked at for the data after a part, else copied whole.
void pass_base(PassSeen& seen, bool after_part, InputReader& base, OutputWriter* output)
{
    if (!after_part) {
        if (output != nullptr) {
            base.copy_to_end(*output);
        }
        return;
    }
    for (auto block = base.read_block(FILE_BUFFER_SIZE); !block.empty();
         block = base.read_block(FILE_BUFFER_SIZE)) {
        const auto last =
            std::find_if(block.rbegin(), block.rend(), [](std::uint8_t b) { return b != ERASED_BYTE; });
        if (last != block.rend()) {
            seen.data_end = base.position() - (last - block.rbegin());
        }
        if (output != nullptr) {
            output->write_bytes(block);
        }
    }
}

}  // namespace

PassSeen image_pass(std::span<const std::uint8_t> front, InputReader& base,
                    const std::vector<TailExtent>& tail, OutputWriter* output)
{
    PassSeen seen;
    if (output != nullptr) {
        output->write_bytes(front);
    }
    for (const TailExtent& extent : tail) {
        if (extent.part != nullptr) {
            pass_part(seen, extent, base, output);
        } else {
            pass_base(seen, extent.after_part, base, output);
        }
    }
    base.close();
    seen.base = base.status();
    return seen;
}

}  // namespace tessolan
