// How the boot loader's import reads entries, which both sides of the packer's comparison go
// through: each entry as it is imported, and the variables a list of them leaves.

#include "test_bytes.hpp"

#include "board/board_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

struct Import {
    const char* name;
    std::vector<std::string> entries;
    std::vector<Variable> variables;
    friend void PrintTo(const Import& value, std::ostream* out) { *out << value.name; }
};

class BoardImport : public ::testing::TestWithParam<Import> {};

TEST_P(BoardImport, LeavesTheVariablesTheBoardHolds)
{
    std::vector<ByteVector> held;
    for (const auto& entry : GetParam().entries) {
        held.push_back(bytes_of(entry));
    }
    Entries entries(held.begin(), held.end());
    EXPECT_EQ(imported_variables(entries), GetParam().variables);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardImport,
    ::testing::Values(
        Import{"InTheOrderFirstSet", {"b=2", "a=1", "b=3"}, {{"b", "3"}, {"a", "1"}}},
        Import{"BlanksBeforeANameSkipped", {" \ta=1"}, {{"a", "1"}}},
        Import{"CommentsDropped", {"#a=1", "  #b=2", "c=#3"}, {{"c", "#3"}}},
        Import{"EmptyValueRemoves", {"a=1", "b=2", "a="}, {{"b", "2"}}},
        Import{"NameAloneRemoves", {"a=1", "a"}, {}},
        Import{"SetAgainAfterARemovalComesLast", {"a=1", "b=2", "a=", "a=3"}, {{"b", "2"}, {"a", "3"}}},
        Import{"BackslashEscapesTheNextByte", {"a=c:\\\\d\\e", "b=end\\"}, {{"a", "c:\\de"}, {"b", "end\\"}}},
        Import{"EmptyNameLeftOut", {"=x", "a=1"}, {{"a", "1"}}},
        Import{"ValueWithEqualsAndLineFeeds", {"s=a=b\necho"}, {{"s", "a=b\necho"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
