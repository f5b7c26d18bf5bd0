/*
 * Checks the framed banner in three steps: the whole list of lines, the one line with compiler and
 * build time, and the stamp made from the compiler's date and time strings. Lines that change from
 * build to build are matched by pattern, the others as exact text. Each line must be BANNER_WIDTH
 * long, which keeps the right-hand frame in one column.
 */
#include "app/banner.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tessolan {
namespace {

const std::string RULE = " **********************************************************";
const std::regex NAME_LINE(R"( \*\* Tessolan V)" TESSOLAN_VERSION R"( +\*\*)");
const std::regex
    COMPILED_WITH_LINE(R"( \*\* Compiled with \S.*\S  [A-Z][a-z]{2},\d{2},\d{4} \d{2}:\d{2} +\*\*)");

TEST(Banner, HasItsEightFixedLines)
{
    const auto lines = banner_lines();
    // ASSERT, not EXPECT: the fixed indexes up to lines[7] need all eight lines.
    ASSERT_EQ(lines.size(), 8U);
    EXPECT_EQ(lines[0], RULE);
    EXPECT_TRUE(std::regex_match(lines[1], NAME_LINE)) << lines[1];
    EXPECT_EQ(lines[2], " **  input file name MUST be spi.bin                     **");
    EXPECT_EQ(lines[3], " **  output file names are : w-load.bin (binary)         **");
    EXPECT_EQ(lines[4], " **                        : u-boot.bin (binary)         **");
    EXPECT_EQ(lines[5], " **                        : env_uboot (unix text)       **");
    EXPECT_TRUE(std::regex_match(lines[6], COMPILED_WITH_LINE)) << lines[6];
    EXPECT_EQ(lines[7], RULE);
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), BANNER_WIDTH) << line;
    }
}

TEST(Banner, CompilerTextIsShortenedToKeepTheFrame)
{
    struct Case {
        std::string compiler;
        std::string expected;
    };
    // A line of 59 characters leaves 19 for the compiler: 4 + 14 + 19 + 2 + 17 + 3. The third text
    // is cut there; the shorter two are padded after the stamp.
    const Case cases[] = {
        {"GCC 12.2.0", " ** Compiled with GCC 12.2.0  Dec,22,2026 14:05          **"},
        {"MSVC 19.38.33130", " ** Compiled with MSVC 19.38.33130  Dec,22,2026 14:05    **"},
        {"Clang 14.0.6 (a very long vendor suffix)",
         " ** Compiled with Clang 14.0.6 (a ver  Dec,22,2026 14:05 **"},
    };
    for (const auto& c : cases) {
        const std::string line = compiled_with_line(c.compiler, "Dec,22,2026 14:05");
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(line.size(), BANNER_WIDTH);
    }
}

TEST(Banner, BuildStampFromTheCompilersDateAndTime)
{
    // Seconds are dropped, not rounded. A day below 10 comes with a blank for its first digit, as
    // __DATE__ gives it, and must turn into 02.
    EXPECT_EQ(build_stamp("Dec 22 2026", "14:05:59"), "Dec,22,2026 14:05");
    EXPECT_EQ(build_stamp("Mar  2 2027", "00:00:01"), "Mar,02,2027 00:00");
}

}  // namespace
}  // namespace tessolan
