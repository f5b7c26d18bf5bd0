/*
 * Hands the shared run frame a body that packs the image and prints its report; the input check,
 * the folder lock and the exit status stay with the frame.
 */
#include "pack_run.hpp"

#include "banner.hpp"
#include "run_end.hpp"

namespace tessolan {

int pack_run(FileSystem& files, Console& console, PackMode mode)
{
    constexpr std::string_view NOT_DONE = "spi-new.bin was not created, press any key to quit";
    const RunFrame frame{pack_banner_lines(), NOT_DONE, NOT_DONE};
    return framed_run(files, console, frame, {}, [&](const FolderHold& hold) {
        // Any other mode leaves the folder's leftovers untouched.
        if (mode == PackMode::Write) {
            clear_left(files, hold);
        }
        const Packed packed = pack_image(files, mode);
        print_lines(console, packed.report);
        return packed.created;
    });
}

}  // namespace tessolan
