#pragma once

#include "console.hpp"
#include "files/file_system.hpp"
#include "pack/pack_image.hpp"

namespace tessolan {

// The whole run of tessolan-pack over `files`, talking on `console`: the banner; spi.bin's
// regions each made from its part (u-boot.bin, env_uboot, w-load.bin) or kept, with a report
// line each; spi-new.bin written only when every region could be made; the closing line and the
// key wait. Under PackMode::Check every line but the last of spi-new.bin is a real run's, and no
// file is written. Returns the exit status: 0 when spi-new.bin was (or would be) created, 1 when
// it was not.
int pack_run(FileSystem& files, Console& console, PackMode mode);

}  // namespace tessolan
