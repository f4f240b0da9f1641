/*
 * Follows images on the board from import to deletion. Mime data built from encoded pictures or
 * temporary files goes through the canvas's insertImage, and the tests check the placement, the
 * limits and the message shown for each failure. Images placed that way are then selected,
 * dragged, resized, nudged and deleted with synthesized mouse and key events. Results are read
 * back from the Studio's board, undo history and status text, and in places from the pixels or the
 * regions the canvas paints.
 */
#include "CanvasFixture.h"

#include "base/Error.h"
#include "canvas/ImageImport.h"
#include "support/AddressSpaceCap.h"
#include "support/FakeDialogs.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace tavlo {
namespace {

// The picture is one opaque colour, so a single pixel is enough to tell whether it was drawn. The
// default red is looked for again in the out-of-memory test.
QByteArray encoded(int width, int height, const char *format = "PNG",
                   QColor colour = QColor(200, 40, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class ImagesTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        studio->setDialogs(&dialogs);
    }
    void TearDown() override
    {
        studio->setDialogs(nullptr);
        CanvasFixture::TearDown();
    }

    // The QFile is closed, and so flushed, when it goes out of scope, so the returned path can be
    // read at once.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Callers pass get() of the returned temporary, which lives until the end of the full
    // expression; the data is gone once the insertImage statement is over.
    std::unique_ptr<QMimeData> withPng(const QByteArray &png)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("image/png"), png);
        return data;
    }
    std::unique_ptr<QMimeData> withFiles(const QStringList &paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }
    // The last entry is the newest and topmost image; the list must not be empty. This is a
    // reference into the board, so a test that compares across an edit takes a copy first.
    const BoardImage &lastImage() const { return studio->board().imageList().back(); }
    QRectF rectOf(const BoardImage &image) const
    {
        return QRectF(image.x, image.y, image.width, image.height);
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent straight to the canvas, so the result does not depend on which widget has the
        // keyboard focus.
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(canvas, &event);
    }

    FakeDialogs dialogs;
};

// ---------------------------------------------------------------------------------------
// Import

struct PlacementCase {
    const char *name;
    QSize image;
    std::optional<QPointF> centre; // absent: the visible part's centre
    QRectF expected;
};

class Placement : public ImagesTest, public ::testing::WithParamInterface<PlacementCase>
{ };

TEST_P(Placement, FitsIntoTheBoxAndStaysOnTheCanvas)
{
    const PlacementCase &c = GetParam();
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(c.image.width(), c.image.height())).get(),
                                    c.centre));
    EXPECT_EQ(rectOf(lastImage()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Placement,
                         ::testing::Values(PlacementCase { "large",
                                                           { 4000, 3000 },
                                                           QPointF(1500, 1400),
                                                           QRectF(1050, 1062.5, 900, 675) },
                                           PlacementCase { "smallKeepsItsSize",
                                                           { 300, 200 },
                                                           QPointF(500, 500),
                                                           QRectF(350, 400, 300, 200) },
                                           PlacementCase { "pushedInsideRightEdge",
                                                           { 500, 500 },
                                                           QPointF(4050, 100),
                                                           QRectF(3596, 0, 500, 500) },
                                           PlacementCase { "thinKeepsOnePoint",
                                                           { 1, 5000 },
                                                           QPointF(500, 500),
                                                           QRectF(499.5, 150, 1, 700) }),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ImagesTest, PasteSelectsTheImageSwitchesToSelectAndIsOneUndoableEdit)
{
    dialogs.clipboardData().setData(QStringLiteral("image/png"), encoded(300, 200));
    // No centre is passed, which is what asks for the middle of the visible part.
    ASSERT_TRUE(canvas->insertImage(dialogs.clipboard()));
    EXPECT_EQ(studio->tool(), Tool::Select);
    EXPECT_EQ(canvas->selectedImageID(), lastImage().id);
    EXPECT_EQ(studio->inputStatus(),
              QStringLiteral("Image added · drag to move, corner handle to resize"));
    // Placed in the middle of what the view shows.
    const QPointF middle = canvas->viewGeometry().visibleRect().center();
    EXPECT_NEAR(rectOf(lastImage()).center().x(), middle.x(), 1e-9);
    EXPECT_NEAR(rectOf(lastImage()).center().y(), middle.y(), 1e-9);
    // A copy, because the undo below takes the image out of the list that lastImage() refers into.
    const BoardImage placed = lastImage();
    studio->undo();
    EXPECT_TRUE(studio->board().imageList().empty());
    // The selection must not outlive the image it names.
    EXPECT_FALSE(canvas->selectedImageID());
    studio->redo();
    EXPECT_EQ(lastImage(), placed);
}

TEST_F(ImagesTest, FilesComeFirstAndOnlyTheFirstImageFileIsImported)
{
    const QString text = writeFile(QStringLiteral("notes.txt"), "hello");
    const QString first = writeFile(QStringLiteral("first.jpg"), encoded(120, 80, "JPEG"));
    const QString second = writeFile(QStringLiteral("second.png"), encoded(50, 50));
    auto data = withFiles({ text, first, second });
    data->setData(QStringLiteral("image/png"), encoded(10, 10)); // a file icon, never imported
    EXPECT_TRUE(holdsImage(data.get()));
    ASSERT_TRUE(canvas->insertImage(data.get(), QPointF(500, 500)));
    ASSERT_EQ(studio->board().imageList().size(), 1u);
    EXPECT_EQ(rectOf(lastImage()).size(), QSizeF(120, 80));
    // The first bytes of the PNG signature; the source file was written as a real JPEG.
    EXPECT_TRUE(lastImage().png.startsWith("\x89PNG")); // a JPEG is stored as PNG
}

TEST_F(ImagesTest, FailuresChangeNothingAndSayWhy)
{
    struct Case {
        const char *name;
        // A function, so that each row's payload, some of them 25 MB, is built only when its turn
        // comes and is freed right after.
        std::function<std::unique_ptr<QMimeData>()> data;
        QString status;
        bool beeps;
    };
    const QString text = writeFile(QStringLiteral("notes.txt"), "hello");
    const QString broken = writeFile(QStringLiteral("broken.png"), "not really a png");
    // A PNG whose header reads but whose pixels are garbage: no image can be made of it.
    const QByteArray headerOnly = encoded(64, 64).left(33) + QByteArray(64, 'x');
    // The first 33 bytes are the signature and the header chunk, so the size reads as 64 x 64. The
    // same bytes are tried as a file here and as raw data in the table.
    const QString brokenBody = writeFile(QStringLiteral("broken-body.png"), headerOnly);
    // One byte over the limit. The content is no image at all, yet the expected message is about
    // the size, so the length has to be judged before the content.
    const QString huge = writeFile(QStringLiteral("huge.png"), QByteArray(25'000'001, 'x'));
    const QString nothing = QStringLiteral("Clipboard does not contain an image");
    const QString invalid = QStringLiteral("Image is invalid or exceeds 32 megapixels");
    const QString tooLarge = QStringLiteral("Image is too large (25 MB maximum)");
    // The two size rows expect no beep, while the others expect one. In the last row 8001 x 4000
    // is 32,004,000 pixels, just past the 32 million allowed.
    const std::vector<Case> cases {
        { "empty", [] { return std::make_unique<QMimeData>(); }, nothing, true },
        { "onlyATextFile", [&] { return withFiles({ text }); }, nothing, true },
        { "textFileWithIcon",
          [&] {
              auto d = withFiles({ text });
              d->setData(QStringLiteral("image/png"), encoded(8, 8));
              return d;
          },
          nothing, true },
        { "undecodableFile", [&] { return withFiles({ broken }); }, nothing, true },
        { "fileTooLarge", [&] { return withFiles({ huge }); }, tooLarge, false },
        { "dataTooLarge", [&] { return withPng(QByteArray(25'000'001, 'x')); }, tooLarge, false },
        { "pngBrokenAfterItsHeader", [&] { return withPng(headerOnly); }, nothing, true },
        { "fileBrokenAfterItsHeader", [&] { return withFiles({ brokenBody }); }, nothing, true },
        { "brokenTiffThePlatformCouldNotDecode",
          [&] {
              auto d = std::make_unique<QMimeData>();
              d->setData(QStringLiteral("image/tiff"), encoded(64, 64, "TIFF").left(40));
              // A null image beside the damaged bytes: the payload announces image data but has
              // none to give.
              d->setImageData(QImage());
              return d;
          },
          nothing, true },
        { "overPixelLimit", [&] { return withPng(encoded(8001, 4000)); }, invalid, true },
    };
    for (const Case &c : cases) {
        // The fake's counter runs on through all rows, so each row is judged by the difference.
        const int beeps = dialogs.beeps;
        EXPECT_FALSE(canvas->insertImage(c.data().get())) << c.name;
        EXPECT_EQ(studio->inputStatus(), c.status) << c.name;
        EXPECT_EQ(dialogs.beeps - beeps, c.beeps ? 1 : 0) << c.name;
    }
    EXPECT_TRUE(studio->board().imageList().empty());
    EXPECT_TRUE(studio->undoHistory().empty());
    // A successful import switches to Select, so the starting tool still being active shows that
    // no row got that far.
    EXPECT_EQ(studio->tool(), Tool::Pen);
    // A drag of only a text file is refused without a message.
    EXPECT_FALSE(holdsImage(withFiles({ text }).get()));
}

TEST_F(ImagesTest, ExactlyThePixelLimitIsAccepted)
{
    // 8000 x 4000 is exactly 32,000,000 pixels; the limit itself is still allowed.
    EXPECT_TRUE(canvas->insertImage(withPng(encoded(8000, 4000)).get()));
}

TEST_F(ImagesTest, BoardImageCountLimit)
{
    // Tiny images, so that the count of 100 is reached long before the 100 MB that the same
    // message names.
    const QByteArray png = encoded(4, 4);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(canvas->insertImage(withPng(png).get())) << i;
    EXPECT_FALSE(canvas->insertImage(withPng(png).get()));
    EXPECT_EQ(studio->inputStatus(),
              QStringLiteral("Board image limit reached (100 images / 100 MB)"));
    EXPECT_EQ(studio->board().imageList().size(), 100u);
}

// Memory that runs out for an image's bitmap leaves the image out, as a damaged one is, and
// says so in the status line; the view goes on painting the paper and the ink over it. In a
// child whose address space is capped a little above what it maps. The bitmap wants 81 MB,
// more than the 64 MB a helper thread's heap may already hold in reserve: room reserved
// before the cap is not taken back by it.
TEST_F(ImagesTest, AnImageMemoryRanOutForIsLeftOutAndTheStatusSaysSo)
{
    if (!test::addressSpaceCapsWork)
        GTEST_SKIP() << "a sanitizer reserves more address space than any cap allows";
    // In this style the child runs the test binary anew up to this statement instead of going on
    // from a fork, which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto capped = [&] {
        const QColor red(200, 40, 40);
        drag({ 50, 100 }, { 350, 100 });
        // Added through the Studio, because insertImage would shrink it to fit the placement box.
        // At 4 bytes a pixel, 4500 x 4500 comes to 81,000,000 bytes. It covers both points sampled
        // below.
        studio->addImage(BoardImage { QUuid::createUuid(), encoded(4500, 4500), 0, 0, 4500, 4500 });
        studio->flush(); // no autosave is left to run under the cap
        if (!test::capAddressSpace(32 << 20))
            std::_Exit(2);
        QElapsedTimer waited;
        waited.start();
        // The failure is reported while events are handled, so they have to be pumped until the
        // message appears; ten seconds bound the wait.
        while (studio->inputStatus() != outOfMemoryError().message && waited.elapsed() < 10'000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        int wrong = 0;
        if (studio->inputStatus() != outOfMemoryError().message) {
            std::fprintf(stderr, "status: %s\n", qPrintable(studio->inputStatus()));
            ++wrong;
        }
        const QImage shown = canvas->grab().toImage();
        const QColor ink = shown.pixelColor(at(200, 100).toPoint());
        const QColor paper = shown.pixelColor(at(200, 301).toPoint());
        // The image's red has a lightness of (200 + 40) / 2 = 120, too light to pass for ink and
        // too dark to pass for paper, so a drawn image cannot satisfy the check.
        if (ink.lightness() > 100 || paper == red || paper.lightness() < 200) {
            std::fprintf(stderr, "ink %s, paper %s\n", qPrintable(ink.name()),
                         qPrintable(paper.name()));
            ++wrong;
        }
        // Ends the child at once, without destructors or exit handlers, which would otherwise run
        // under the memory cap.
        std::_Exit(wrong);
    };
    EXPECT_EXIT(capped(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Selection, move, resize, nudge, delete

TEST_F(ImagesTest, ClickSelectsTheTopmostImageAndEmptyBoardClears)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 100)).get(), QPointF(200, 200)));
    const QUuid below = lastImage().id;
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 100)).get(), QPointF(240, 240)));
    const QUuid above = lastImage().id;
    // The first image covers 150 to 250 on both axes and the second 190 to 290, so (220, 220) lies
    // in both and (160, 160) only in the lower one.
    press(220, 220);
    release(220, 220);
    EXPECT_EQ(canvas->selectedImageID(), above);
    press(160, 160);
    release(160, 160);
    EXPECT_EQ(canvas->selectedImageID(), below);
    press(1000, 1000);
    release(1000, 1000);
    EXPECT_FALSE(canvas->selectedImageID());
    // The two entries are the insertions.
    EXPECT_EQ(studio->undoHistory().size(), 2u); // selecting records nothing
}

TEST_F(ImagesTest, DragMovesAndTheHandleResizesEachAsOneEdit)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 50)).get(), QPointF(50, 25)));
    ASSERT_EQ(rectOf(lastImage()), QRectF(0, 0, 100, 50));
    const std::size_t edits = studio->undoHistory().size();

    // The handle at the bottom-right corner; the horizontal lead wins, then the vertical.
    press(100, 50);
    move(200, 30);
    move(300, 10);
    // The sides keep their ratio of 2 to 1, and the larger demand decides. At (300, 10) the width
    // asks for 300 and the height for only 20, giving 300 x 150. At (10, 200) the height asks for
    // a width of 400, giving 400 x 200.
    EXPECT_EQ(rectOf(lastImage()), QRectF(0, 0, 300, 150));
    move(10, 200);
    EXPECT_EQ(rectOf(lastImage()), QRectF(0, 0, 400, 200));
    move(-50, -50); // never below 40 wide
    release(-50, -50);
    EXPECT_EQ(rectOf(lastImage()), QRectF(0, 0, 40, 20));
    EXPECT_EQ(studio->undoHistory().size(), edits + 1);

    // Moving stops at the right edge of the canvas.
    press(20, 10);
    // The press was at the centre of the image, now 40 x 20 at the origin, so this drag moves it
    // and does not resize.
    move(3000, 10);
    move(5000, 10);
    release(5000, 10);
    EXPECT_EQ(rectOf(lastImage()), QRectF(4096 - 40, 0, 40, 20));
    EXPECT_EQ(studio->undoHistory().size(), edits + 2);

    // A gesture that ends where it began records nothing.
    press(4070, 10);
    // The image really moves away before it returns, so the start has to be compared with the end;
    // noting that a move took place is not enough.
    move(4000, 10);
    move(4070, 10);
    release(4070, 10);
    EXPECT_EQ(studio->undoHistory().size(), edits + 2);

    studio->undo();
    studio->undo();
    EXPECT_EQ(rectOf(lastImage()), QRectF(0, 0, 100, 50));
}

// A drag step draws again where the image was and where it is, with its selection frame,
// and nothing else of the board.
TEST_F(ImagesTest, ADragStepRepaintsOnlyTheImagesOldAndNewPlace)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 50)).get(), QPointF(250, 225)));
    ASSERT_EQ(rectOf(lastImage()), QRectF(200, 200, 100, 50));
    PaintLog log(canvas);
    press(250, 225);
    // Drops the paints caused by the press, which selects the image, so that only the drag step is
    // measured.
    log.settle();
    move(260, 225);
    QApplication::processEvents();
    ASSERT_GT(log.count, 0);
    // The image spanned 200 to 300 and now spans 210 to 310, so the two places together are 110
    // wide.
    const QRect moved = canvas->boardToWidget().mapRect(QRectF(200, 200, 110, 50)).toAlignedRect();
    EXPECT_TRUE(log.painted.contains(moved));
    // The same area with 20 board points to spare on every side, which leaves room for the frame
    // and the handle.
    const QRect around = canvas->boardToWidget().mapRect(QRectF(180, 180, 150, 90)).toAlignedRect();
    EXPECT_TRUE(around.contains(log.painted.boundingRect()))
            << log.painted.boundingRect().width() << "x" << log.painted.boundingRect().height();
    release(260, 225);
}

TEST_F(ImagesTest, ResizeNearTheEdgeIsLimitedByTheRoom)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 100)).get(), QPointF(4076, 500)));
    // Pushed inside: x = 3996. Move it so that only 20 points are left to the right.
    studio->updateImage(lastImage().id, QRectF(4076, 450, 100, 100));
    press(4176, 550); // the handle, even outside the canvas
    move(4500, 900);
    release(4500, 900);
    // The room left is 4096 - 4076 = 20, and it overrules the usual minimum width of 40.
    EXPECT_DOUBLE_EQ(lastImage().width, 20);
}

TEST_F(ImagesTest, ArrowsNudgeAndDeleteRemovesTheSelection)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 100)).get(), QPointF(500, 500)));
    const QRectF start = rectOf(lastImage());
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Up);
    // An arrow moves by 1 point, with Shift by 10.
    EXPECT_EQ(rectOf(lastImage()), start.translated(10, -1));
    key(Qt::Key_Escape); // deselects whatever the tool
    // With nothing selected the arrow must leave the image where it is.
    key(Qt::Key_Left);
    EXPECT_EQ(rectOf(lastImage()), start.translated(10, -1));
    // The nudged image covers 460 to 560 by 449 to 549, so this click selects it again.
    press(500, 500);
    release(500, 500);
    studio->select(Tool::Pen);
    key(Qt::Key_Backspace); // deletion works whatever the tool
    EXPECT_TRUE(studio->board().imageList().empty());
    studio->undo();
    EXPECT_EQ(rectOf(lastImage()), start.translated(10, -1));
}

TEST_F(ImagesTest, SelectionFrameIsDrawnOnlyWithTheSelectTool)
{
    ASSERT_TRUE(canvas->insertImage(withPng(encoded(100, 100, "PNG", Qt::white)).get(),
                                    QPointF(500, 500)));
    const QColor accent = QColor::fromRgbF(0.086f, 0.773f, 0.812f);
    // The handle's outline at the bottom-right corner, and its white middle.
    auto handleEdge = [&] { return shownAt(550 + 6, 550); };
    // The sampled point lies 6 board points outside the image, over white paper. The accent's
    // green is about 197 and white's is 255, a difference of 58, so bare paper fails the limit of
    // 40.
    EXPECT_LT(std::abs(handleEdge().green() - accent.green()), 40);
    studio->select(Tool::Pen);
    EXPECT_GT(handleEdge().lightness(), 240);
}

} // namespace
} // namespace tavlo
