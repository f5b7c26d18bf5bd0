#pragma once

// Whether spi.bin is a whole, sound read of a chip: its length a chip's (a power of two), its
// second half no repeat of its first (a read that wrapped round a smaller chip), its bytes not all
// one value (no chip answered), and each further read beside it (spi-2.bin, spi-3.bin) the same
// bytes. Both programs read these before they write, and say them first.

#include "board/differing.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// A further read of the chip as compared with spi.bin.
struct FurtherRead {
    std::string_view name;
    EntryKind kind = EntryKind::File;  // what stands at its name: only a file is compared
    Status status;                     // a failure to read it (or spi.bin): not compared then
    std::int64_t length = 0;
    Differing differing;  // over the bytes both hold
    // A file read whole whose bytes are not spi.bin's: the reads contradict each other.
    bool contradicts(std::int64_t image_length) const noexcept
    {
        return kind == EntryKind::File && status.ok() && (length != image_length || differing.count > 0);
    }
};

struct ImageRead {
    std::int64_t length = 0;
    Status status;                           // spi.bin's failure, which leaves no findings
    std::optional<std::uint8_t> blank;       // every byte is this value
    std::optional<std::int64_t> wrapped_to;  // the chip's probable size, where the image repeats it
    std::vector<FurtherRead> further;        // those that stand in the folder, in name order
    // The first further read whose bytes are not spi.bin's; none when every one agrees.
    const FurtherRead* contradicting() const noexcept;
};

// Reads spi.bin as far as each finding needs (to its first byte of two values, and its halves up
// to their first difference) and each further read beside it to its end, in blocks, with memory
// that does not grow with them. A spi.bin that cannot be read gives its failure and no findings.
ImageRead read_image(FileSystem& files);

// A line each, worded from the findings: " spi.bin: ..." for each; none for a sound read alone.
std::vector<std::string> image_read_lines(const ImageRead& read);

// " spi-2.bin, another read of the chip, differs from spi.bin; read the chip again": why no image
// may be packed from a read another read contradicts.
std::string contradicted_reason(const FurtherRead& further);

}  // namespace tessolan
