// How an environment's data reads as entries, and the text of env_uboot made of them.

#include "test_bytes.hpp"

#include "board/environment_entries.hpp"
#include "env_text/cut_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

// The rule of the entries: each ended by a NUL, up to the first NUL pair or the data's end.
struct Data {
    const char* name;
    std::string data;
    std::vector<std::string> entries;
    bool last_ended;
    std::optional<std::size_t> end;
    std::string text;
    friend void PrintTo(const Data& value, std::ostream* out) { *out << value.name; }
};

class EnvironmentEntries : public ::testing::TestWithParam<Data> {};

TEST_P(EnvironmentEntries, EndAtTheFirstNulPairOrTheDataEnd)
{
    const ByteVector data = bytes_of(GetParam().data);
    const auto read = environment_entries(data);
    std::vector<std::string> entries;
    for (const auto entry : read.entries) {
        entries.emplace_back(entry.begin(), entry.end());
    }
    EXPECT_EQ(entries, GetParam().entries);
    EXPECT_EQ(read.last_ended, GetParam().last_ended);
    EXPECT_EQ(read.end, GetParam().end);
    EXPECT_EQ(entries_text(read), bytes_of(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentEntries,
    ::testing::Values(
        Data{"TwoEntriesAndTheClosingNul", "a=1\0b=2\0\0rest"s, {"a=1", "b=2"}, true, 9, "a=1\nb=2\n"},
        Data{"NulPairAtTheStart", "\0\0"s, {""}, true, 2, "\n"},
        Data{"LeadingNulIsAnEmptyEntry", "\0ab\0\0"s, {"", "ab"}, true, 5, "\nab\n"},
        Data{"EndsInsideAnEntry", "a=1\0b=2"s, {"a=1", "b=2"}, false, std::nullopt, "a=1\nb=2"},
        Data{"EndsRightAfterALoneNul", "ab\0"s, {"ab"}, true, std::nullopt, "ab\n"},
        Data{"Empty", "", {}, true, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
