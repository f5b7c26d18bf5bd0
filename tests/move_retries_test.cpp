// A rename refused for a moment is tried again after growing waits, about two seconds in all;
// one refused for good, or for a reason that does not pass, is not.

#include "files/move_retries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tessolan::testing {
namespace {

struct Tries {
    int refusals;  // how many tries are refused before one moves
    bool passing;  // whether the refusal may pass
    bool moved;
    int attempts;
};

class MoveRetries : public ::testing::TestWithParam<Tries> {};

TEST_P(MoveRetries, WaitLongerEachTimeAndGiveUpAfterAboutTwoSeconds)
{
    int attempts = 0;
    std::vector<unsigned> waits;
    const bool moved = move_with_retries([&] { return ++attempts > GetParam().refusals; },
                                         [&] { return GetParam().passing; },
                                         [&](unsigned milliseconds) { waits.push_back(milliseconds); });
    EXPECT_EQ(moved, GetParam().moved);
    EXPECT_EQ(attempts, GetParam().attempts);
    ASSERT_EQ(waits.size(), static_cast<std::size_t>(GetParam().attempts - 1))
        << "a wait between each two tries";
    EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
    EXPECT_LE(std::accumulate(waits.begin(), waits.end(), 0U), 2000U);
}

INSTANTIATE_TEST_SUITE_P(Refusals, MoveRetries,
                         ::testing::Values(Tries{0, true, true, 1}, Tries{3, true, true, 4},
                                           Tries{8, true, true, 9}, Tries{9, true, false, 9},
                                           Tries{1000, true, false, 9}, Tries{1000, false, false, 1}),
                         [](const auto& info) {
                             return (info.param.passing ? "Passing" : "NotPassing") +
                                    std::to_string(info.param.refusals);
                         });

}  // namespace
}  // namespace tessolan::testing
