#include "model/BoardFormat.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace tavlo;

namespace {

// Strokes of every length and images whose Base64 ends at every offset of a group, so block
// boundaries fall inside numbers, keys and Base64 groups alike.
Board mixedBoard()
{
    Board board = defaultBoard();
    board.dark = true;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-5000, 5000);
    for (int s = 0; s < 40; ++s) {
        Ink ink;
        ink.width = 1 + s;
        ink.color = { s / 40.0, 0.5, 1.0 / 3, 1 };
        SampleVector samples;
        for (int i = 0; i < s * 7; ++i)
            samples.push_back({ coordinate(random), coordinate(random), i / 97.0 });
        ink.setSamples(std::move(samples));
        board.strokes.push_back(ink);
    }
    board.images.emplace();
    for (int i = 0; i < 9; ++i) {
        QByteArray png(i * 301 + i % 3, Qt::Uninitialized);
        for (char &c : png)
            c = char(random());
        board.images->push_back(BoardImage { QUuid::createUuid(), png, 1.5 * i, -2, 100, 0.25 });
    }
    board.canvasWidth = 600.5;
    return board;
}

// Enough samples for the strokes to be written in several pieces, by two threads, with
// strokes of uneven length so the pieces end at different places.
Board strokeHeavyBoard()
{
    Board board = defaultBoard();
    std::mt19937 random(13);
    std::uniform_real_distribution<double> coordinate(-5000, 5000);
    for (int s = 0; s < 330; ++s) {
        Ink ink;
        SampleVector samples;
        for (int i = 0; i < 100 + s * 7 % 1300; ++i)
            samples.push_back(
                    { i % 3 ? coordinate(random) : i / 4.0, s + i * 0.5, (i % 100) / 100.0 });
        ink.setSamples(std::move(samples));
        board.strokes.push_back(ink);
    }
    board.images =
            std::vector { BoardImage { QUuid::createUuid(), QByteArray(5000, 'p'), 0, 0, 1, 1 } };
    return board;
}

// Gives out blocks of one size and keeps the text handed back, checking each hand-over is
// the block it gave; stops after `stopAfter` blocks when that is set.
struct Receiver {
    explicit Receiver(std::size_t blockSize, int stopAfter = -1) : size(blockSize), stop(stopAfter)
    { }

    std::span<char> operator()(std::span<const char> filled)
    {
        if (calls > 0) {
            EXPECT_TRUE(filled.empty() || filled.data() == block.data());
            EXPECT_LE(filled.size(), block.size());
            text.append(filled.data(), qsizetype(filled.size()));
        }
        ++calls;
        if (stop >= 0 && calls > stop)
            return {};
        block.assign(size, '\0');
        return block;
    }

    std::size_t size;
    int stop;
    int calls = 0;
    std::vector<char> block;
    QByteArray text;
};

TEST(BlockEncoder, GivesTheSameTextAsTheWholeEncodeForAnyBlockSize)
{
    const Board board = mixedBoard();
    const QByteArray whole = encodeBoard(board).value();
    for (std::size_t size :
         { minimumTextBlock, minimumTextBlock + 1, std::size_t(1021), std::size_t(4096),
           std::size_t(whole.size()), std::size_t(1) << 22 }) {
        Receiver receiver(size);
        ASSERT_TRUE(encodeBoard(board, std::ref(receiver)).ok()) << size;
        EXPECT_EQ(receiver.text, whole) << size;
    }
    Receiver empty(minimumTextBlock);
    ASSERT_TRUE(encodeBoard(Board {}, std::ref(empty)).ok());
    EXPECT_EQ(empty.text, encodeBoard(Board {}).value());
}

// The strokes written in pieces by two threads, or by one when the system refuses the
// second, give the text of the whole encode.
TEST(BlockEncoder, StrokesWrittenInPiecesGiveTheSameText)
{
    const Board board = strokeHeavyBoard();
    const QByteArray whole = encodeBoard(board).value();
    for (int threadsRefused : { 0, 1 }) {
        std::optional<ThreadStartFailure> failure;
        if (threadsRefused)
            failure.emplace();
        for (std::size_t size : { minimumTextBlock, std::size_t(65'536), std::size_t(1) << 22 }) {
            Receiver receiver(size);
            ASSERT_TRUE(encodeBoard(board, std::ref(receiver)).ok()) << size;
            EXPECT_TRUE(receiver.text == whole) << size << " refused " << threadsRefused;
        }
        if (failure) {
            EXPECT_GT(failure->refusedStarts(), 0);
        }
    }
}

TEST(BlockEncoder, StopsWhenTheReceiverTakesNoMore)
{
    // Stopped early, and on the large board in the middle of a piece the helper wrote.
    const std::pair<Board, int> cases[] = { { mixedBoard(), 3 },
                                            { mixedBoard(), 60 },
                                            { strokeHeavyBoard(), 3 },
                                            { strokeHeavyBoard(), 1000 } };
    for (const auto &[board, stopAfter] : cases) {
        Receiver receiver(4096, stopAfter);
        EXPECT_TRUE(encodeBoard(board, std::ref(receiver)).ok());
        // The empty block is the last thing asked for: nothing more is handed over.
        EXPECT_EQ(receiver.calls, stopAfter + 1);
        EXPECT_GT(receiver.text.size(), 0);
        EXPECT_TRUE(encodeBoard(board).value().startsWith(receiver.text));
    }
}

TEST(BlockEncoder, ErrorsAsTheWholeEncode)
{
    Board nan = mixedBoard();
    nan.images->back().y = std::numeric_limits<double>::quiet_NaN();
    Receiver untouched(4096);
    const Status notFinite = encodeBoard(nan, std::ref(untouched));
    ASSERT_FALSE(notFinite.ok());
    EXPECT_EQ(notFinite.error(), encodeBoard(nan).error());
    EXPECT_EQ(untouched.calls, 0)
            << "nothing may be asked for before the numbers are known to be good";

    Board large = defaultBoard();
    large.images = std::vector { BoardImage { QUuid::createUuid(), QByteArray(120'000'000, 'x'), 0,
                                              0, 1, 1 } };
    Receiver receiver(std::size_t(1) << 22);
    const Status tooLarge = encodeBoard(large, std::ref(receiver));
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error(), encodedTooLargeError());
}

} // namespace
