// The packer's planned front over spi.bin's bytes: what it says of spi.bin's bytes and of what
// changed, after puts that overlap, touch, restore or change nothing.

#include "test_bytes.hpp"

#include "pack/planned_front.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

struct Put {
    std::int64_t at;
    ByteVector bytes;
};

struct Puts {
    const char* name;
    std::vector<Put> puts;
    friend void PrintTo(const Puts& value, std::ostream* out) { *out << value.name; }
};

class FrontPuts : public ::testing::TestWithParam<Puts> {};

// Against a plain model: the base, the planned bytes, and both compared byte by byte.
TEST_P(FrontPuts, KeepSpiBinsBytesAndSayWhatDiffers)
{
    ByteVector base(64);
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i] = static_cast<std::uint8_t>(i * 7);
    }
    ByteVector planned = base;
    PlannedFront front(base);
    for (const Put& put : GetParam().puts) {
        front.put(put.at, put.bytes);
        std::copy(put.bytes.begin(), put.bytes.end(), planned.begin() + put.at);
    }

    EXPECT_EQ(ByteVector(front.bytes().begin(), front.bytes().end()), planned);
    std::vector<std::int64_t> differing;
    for (std::size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(front.base_at(static_cast<std::int64_t>(i)), base[i]) << i;
        if (base[i] != planned[i]) {
            differing.push_back(static_cast<std::int64_t>(i));
        }
    }
    for (const auto& [from, count] : {std::pair{0, 64}, std::pair{9, 5}, std::pair{60, 4}}) {
        ByteVector under(count);
        front.base_into(from, under);
        EXPECT_EQ(under, ByteVector(base.begin() + from, base.begin() + from + count)) << from;
    }
    for (std::int64_t from = 0; from < 64; from += 5) {
        const bool any = std::any_of(differing.begin(), differing.end(),
                                     [&](std::int64_t at) { return at >= from && at < from + 7; });
        EXPECT_EQ(front.changed(from, 7), any) << from;
    }
    EXPECT_FALSE(front.changed(60, 100) &&
                 std::none_of(differing.begin(), differing.end(), [](std::int64_t at) { return at >= 60; }))
        << "a range past the front's end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontPuts,
    ::testing::Values(Puts{"Nothing", {}}, Puts{"SameBytes", {{10, {70, 77, 84}}}},
                      Puts{"OneRun", {{10, {1, 2, 3, 4}}}}, Puts{"SameBytesAmongNew", {{10, {1, 77, 3}}}},
                      Puts{"TouchingRunsJoin", {{10, {1, 2}}, {12, {3, 4}}, {8, {5, 6}}}},
                      Puts{"GapFilledLater", {{10, {1}}, {12, {2}}, {11, {3}}}},
                      Puts{"OverlapKeepsTheFirstOriginal", {{10, {1, 2, 3, 4}}, {12, {9, 9, 9, 9}}}},
                      Puts{"PutBackAsItWas", {{20, {1, 2}}, {20, {140, 147}}}},
                      Puts{"FlagInsideAPart", {{0, ByteVector(64, 0xAB)}, {4, {0x00}}}},
                      Puts{"AtTheEnd", {{62, {1, 2}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
