#include "base/Workers.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tavlo;

namespace {

struct Split {
    const char *name;
    std::size_t pieces;
    std::size_t workers;
    int startsAllowed; // -1: the machine starts every thread asked for
};

class ParallelPieces : public testing::TestWithParam<Split>
{ };

// Whatever number of helpers really starts, every piece runs exactly once and the output
// equals the one-thread run. Uneven pieces make a lost or doubled piece show in the sums.
TEST_P(ParallelPieces, EveryPieceRunsOnceWhateverStarts)
{
    const Split split = GetParam();
    const auto piece = [](std::size_t i) {
        unsigned long long sum = 0;
        for (std::size_t k = 0; k < (i % 7 + 1) * 1000; ++k)
            sum += k * (i + 1);
        return sum;
    };
    std::vector<unsigned long long> serial(split.pieces);
    for (std::size_t i = 0; i < split.pieces; ++i)
        serial[i] = piece(i);

    std::vector<std::atomic<int>> runs(split.pieces);
    std::vector<unsigned long long> out(split.pieces);
    const auto work = [&](std::size_t i) {
        ++runs[i];
        out[i] = piece(i);
    };
    if (split.startsAllowed < 0) {
        forEachInParallel(split.pieces, work, split.workers);
    } else {
        const ThreadStartFailure failure(split.startsAllowed);
        forEachInParallel(split.pieces, work, split.workers);
        if (split.workers > 1 && split.pieces > 1
            && split.startsAllowed < int(std::min(split.workers, split.pieces)) - 1) {
            EXPECT_GT(failure.refusedStarts(), 0);
        }
    }
    for (std::size_t i = 0; i < split.pieces; ++i)
        EXPECT_EQ(runs[i], 1) << "piece " << i;
    EXPECT_EQ(out, serial);
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelPieces,
                         testing::Values(Split { "none", 0, 4, -1 },
                                         Split { "one_piece", 1, 4, -1 },
                                         Split { "all_start", 64, 4, -1 },
                                         Split { "more_workers_than_pieces", 3, 16, -1 },
                                         Split { "no_helper_starts", 64, 4, 0 },
                                         Split { "first_helper_only", 64, 4, 1 },
                                         Split { "one_worker", 64, 1, 0 }),
                         [](const auto &row) { return std::string(row.param.name); });

// A piece that throws on a helper must not end the process: the caller sees the exception,
// after every thread has stopped touching the caller's data.
TEST(Workers, AnExceptionFromAPieceReachesTheCaller)
{
    EXPECT_THROW(forEachInParallel(
                         200,
                         [](std::size_t i) {
                             if (i == 37)
                                 throw std::runtime_error("piece failed");
                         },
                         4),
                 std::runtime_error);
}

TEST(Workers, ARefusedThreadIsReportedNotThrown)
{
    const ThreadStartFailure failure;
    bool ran = false;
    std::jthread helper = tryStartThread([&] { ran = true; });
    EXPECT_FALSE(helper.joinable());
    EXPECT_FALSE(ran);
    EXPECT_EQ(failure.refusedStarts(), 1);
}

} // namespace
