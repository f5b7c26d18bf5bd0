#pragma once

#include "console.hpp"
#include "files/file_system.hpp"

namespace tessolan {

// The whole run of tessolan-pack over `files`, talking on `console`: the banner; spi.bin's
// regions each made from its part (u-boot.bin, env_uboot, w-load.bin) or kept, with a report
// line each; spi-new.bin written only when every region could be made; the closing line and the
// key wait. Returns the exit status: 0 when spi-new.bin was created, 1 when it was not.
int pack_run(FileSystem& files, Console& console);

}  // namespace tessolan
