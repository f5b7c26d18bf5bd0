#include "banner.hpp"

#include <array>
#include <string>

namespace tessolan {

namespace {

constexpr std::string_view FRAME_START = " **";
constexpr std::string_view FRAME_END = "**";
constexpr std::string_view COMPILED_WITH = " Compiled with ";

// " **" + text, padded with spaces so that "**" closes the line at its last two columns.
std::string framed(std::string_view text)
{
    std::string line(FRAME_START);
    line += text;
    line.resize(BANNER_WIDTH - FRAME_END.size(), ' ');
    line += FRAME_END;
    return line;
}

std::string compiler_name()
{
#if defined(__clang__)
    return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__) && defined(__MINGW32__)
    return "MinGW GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(__GNUC__)
    return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_FULL_VER)
    return "MSVC " + std::to_string(_MSC_FULL_VER / 10000000) + "." +
           std::to_string(_MSC_FULL_VER / 100000 % 100) + "." + std::to_string(_MSC_FULL_VER % 100000);
#else
    return "an unknown compiler";
#endif
}

std::string stamp_of_this_build()
{
#ifdef TESSOLAN_BUILD_STAMP
    return TESSOLAN_BUILD_STAMP;  // set from SOURCE_DATE_EPOCH, for builds that must be reproducible
#else
    return build_stamp(__DATE__, __TIME__);
#endif
}

}  // namespace

std::string build_stamp(std::string_view date, std::string_view time)
{
    // __DATE__ pads a one-digit day with a space: "Dec  2 2026".
    std::string day(date.substr(4, 2));
    if (day.front() == ' ') {
        day.front() = '0';
    }
    return std::string(date.substr(0, 3)) + "," + day + "," + std::string(date.substr(7, 4)) + " " +
           std::string(time.substr(0, 5));
}

std::string compiled_with_line(std::string_view compiler, std::string_view stamp)
{
    // At least one space stays between the text and the closing frame.
    const std::size_t room =
        BANNER_WIDTH - FRAME_START.size() - FRAME_END.size() - 1 - COMPILED_WITH.size() - stamp.size() - 2;
    return framed(std::string(COMPILED_WITH) + std::string(compiler.substr(0, room)) + "  " +
                  std::string(stamp));
}

namespace {

// The frame around `texts` (the name and version, then what is read and written) and the
// compiler line.
std::vector<std::string> framed_banner(const std::array<std::string, 5>& texts)
{
    const std::string rule = " " + std::string(BANNER_WIDTH - 1, '*');
    std::vector<std::string> lines = {rule};
    for (const auto& text : texts) {
        lines.push_back(framed(text));
    }
    lines.push_back(compiled_with_line(compiler_name(), stamp_of_this_build()));
    lines.push_back(rule);
    return lines;
}

}  // namespace

std::vector<std::string> banner_lines()
{
    return framed_banner({" Tessolan V" + std::string(VERSION), "  input file name MUST be spi.bin",
                          "  output file names are : w-load.bin (binary)",
                          "                        : u-boot.bin (binary)",
                          "                        : env_uboot (unix text)"});
}

std::vector<std::string> pack_banner_lines()
{
    return framed_banner({" Tessolan-pack V" + std::string(VERSION), "  base image MUST be spi.bin",
                          "  parts, where present : u-boot.bin, env_uboot,",
                          "                         w-load.bin (else kept as is)",
                          "  output file name is : spi-new.bin (binary)"});
}

}  // namespace tessolan
