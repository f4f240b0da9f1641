#include "InkFixtures.h"
#include "ink/BoardPng.h"
#include "model/BoardFormat.h"
#include "model/QuickBoardReader.h"
#include "platform/ImageCodec.h"
#include "platform/PngWriter.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavlo;

namespace {

// Noise compresses badly, so two of these take a board past the size where its images
// are read on a second thread.
QByteArray noisePng(int side, unsigned seed)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = random() | 0xff000000u;
    }
    return encodePng(image).value();
}

// Large enough that every threaded step splits its work: many ink bands, several PNG
// blocks, a board file past the second-thread size.
struct Inputs {
    Board board;
    QByteArray file;
    std::vector<QByteArray> images;

    Inputs()
    {
        board = inktest::busyBoard(150, 60, 1100);
        board.canvasHeight = 2500;
        images = { noisePng(420, 1), noisePng(420, 2) };
        board.images.emplace();
        for (const QByteArray &png : images)
            board.images->push_back({ QUuid::createUuid(), png, 10, 20, 300, 300 });
        file = encodeBoard(board).value();
    }
};

struct Outcome {
    std::optional<QByteArray> png;
    std::optional<Board> quick;
    bool goodImagesPass = false;
    bool badImageFails = false;
    std::optional<ReencodedImage> reencoded;
};

Outcome runEverything(const Inputs &in)
{
    Outcome out;
    out.png = renderPNG(in.board);
    out.quick =
            readBoardQuickly(std::string_view(in.file.constData(), std::size_t(in.file.size())));
    out.goodImagesPass = !firstUndecodableImage(in.images);
    std::vector<QByteArray> broken = in.images;
    broken.push_back(in.images[0].left(in.images[0].size() / 2));
    out.badImageFails = firstUndecodableImage(broken).has_value();
    out.reencoded = reencodeAsPng(in.images[1]);
    return out;
}

// A machine out of threads must still export, read and check boards, with the same result
// as when every helper starts; before, std::system_error ended the process mid-export.
TEST(ThreadFallback, EveryThreadedStepGivesTheSameResultWhenHelpersCannotStart)
{
    const Inputs in;
    ASSERT_GE(in.file.size(), 1 << 20);
    const Outcome reference = runEverything(in);
    ASSERT_TRUE(reference.png);
    ASSERT_TRUE(reference.quick);
    ASSERT_TRUE(reference.reencoded);
    EXPECT_EQ(*reference.quick, in.board);
    EXPECT_TRUE(reference.goodImagesPass);
    EXPECT_TRUE(reference.badImageFails);
    const QImage referencePixels = inktest::decodePng(reference.reencoded->png);

    for (const int allowed : { 0, 1 }) {
        SCOPED_TRACE(testing::Message() << allowed << " helper thread(s) start");
        const ThreadStartFailure failure(allowed);
        const Outcome outcome = runEverything(in);
        EXPECT_GT(failure.refusedStarts(), 0);
        EXPECT_EQ(outcome.png, reference.png);
        EXPECT_EQ(outcome.quick, reference.quick);
        EXPECT_EQ(outcome.goodImagesPass, reference.goodImagesPass);
        EXPECT_EQ(outcome.badImageFails, reference.badImageFails);
        // Without its decoding thread the transcoder takes its general path: other bytes,
        // the same pixels.
        ASSERT_TRUE(outcome.reencoded);
        EXPECT_EQ(outcome.reencoded->size, reference.reencoded->size);
        EXPECT_EQ(inktest::decodePng(outcome.reencoded->png)
                          .convertToFormat(referencePixels.format()),
                  referencePixels);
    }
}

} // namespace
