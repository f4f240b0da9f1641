/*
 * Plays a window system's drag over the canvas for a table of payloads and checks the answer at
 * each stage. Each row fills a QMimeData that is offered first to a drag enter event; a refused
 * row ends there, an accepted one goes on to a drag move and a drop. The outcome is then read from
 * the Studio's board, status text and undo history, from the canvas's selection, and from the
 * beeps counted by the fake dialogs the fixture installs.
 */
#include "CanvasFixture.h"

#include "platform/ImageCodec.h"
#include "support/FakeDialogs.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <functional>

namespace tavlo {
namespace {

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose text chunk, right after the header, claims 1.5 GB of the few bytes it has.
QByteArray pngClaimingAHugeChunk()
{
    const QByteArray png = pngOf(64, 48);
    // A PNG opens with an 8-byte signature, and its header chunk takes 25 bytes: 4 of length, 4 of
    // type, 13 of data and 4 of checksum. The false chunk goes in at byte 33, so the header still
    // reads.
    constexpr qsizetype afterHeader = 8 + 25;
    // The length is given because the literal holds zero bytes, where a plain C string would end.
    return png.left(afterHeader) + QByteArray("\x59\x68\x2f\x00tEXtComment\0x\0\0\0\0", 22)
            + png.mid(afterHeader);
}

// Files the drops carry, written once per test into the fixture's temporary folder.
struct Files {
    QString first, second, third, text;
};

struct DropCase {
    const char *name;
    // Called inside the test body, because the paths exist only once SetUp has written the files,
    // after the table is registered.
    std::function<void(QMimeData &, const Files &)> fill;
    bool accepted; // by drag enter and drag move
    std::optional<QSize> imported; // pixel size of the one image placed, if any
    // Not looked at when accepted is false: that path compares with the status from before the
    // drag and expects no beep.
    const char *status; // status text after the drop
    int beeps;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DropCase &row, std::ostream *out)
{
    *out << row.name;
}

class DropTest : public CanvasFixture, public testing::WithParamInterface<DropCase>
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        studio->setDialogs(&dialogs);
        files.first = write(QStringLiteral("first.png"), pngOf(30, 20));
        files.second = write(QStringLiteral("second.png"), pngOf(40, 10));
        // PNG bytes under a .jpg name; the one row that carries this file expects the first file
        // to be taken instead.
        files.third = write(QStringLiteral("third.jpg"), pngOf(50, 50));
        files.text = write(QStringLiteral("notes.txt"), "not a picture\n");
    }
    void TearDown() override
    {
        // Has to precede the base TearDown, which destroys the Studio.
        studio->setDialogs(nullptr);
        CanvasFixture::TearDown();
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // method returns a path. The QFile closes, and so flushes, on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    FakeDialogs dialogs;
    Files files;
};

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list << QUrl::fromLocalFile(path);
    return list;
}

// The drag and drop events a window system delivers, in their order, each starting out with
// the opposite of the expected answer so that a handler that ignores them is caught.
TEST_P(DropTest, answersAndImportsLikeAPaste)
{
    const DropCase &drop = GetParam();
    QMimeData data;
    drop.fill(data, files);
    const QPointF point = at(600, 400);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    const QString statusBefore = studio->inputStatus();
    QDragEnterEvent enter(point.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(!drop.accepted);
    QApplication::sendEvent(canvas, &enter);
    EXPECT_EQ(enter.isAccepted(), drop.accepted);

    // A refused drag gets no further events: the platform animates it back.
    if (!drop.accepted) {
        EXPECT_TRUE(studio->board().imageList().empty());
        EXPECT_EQ(studio->inputStatus(), statusBefore);
        EXPECT_EQ(dialogs.beeps, 0);
        return;
    }
    // Copy has to be picked out of the three actions offered: a move would tell the source that it
    // may remove its original.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    QDragMoveEvent hover(point.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
    hover.ignore();
    QApplication::sendEvent(canvas, &hover);
    EXPECT_TRUE(hover.isAccepted());
    EXPECT_EQ(hover.dropAction(), Qt::CopyAction);

    // The drop event takes the unrounded point, unlike the two drag events, which take whole
    // pixels; the centre is checked to 1e-6 below.
    QDropEvent dropped(point, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Acceptance of the drop follows the import, not the drag: a payload can pass the enter event
    // and still yield no image.
    dropped.setAccepted(!drop.imported);
    QApplication::sendEvent(canvas, &dropped);
    EXPECT_EQ(dropped.isAccepted(), drop.imported.has_value());
    EXPECT_EQ(studio->inputStatus(), QString::fromUtf8(drop.status));
    EXPECT_EQ(dialogs.beeps, drop.beeps);

    const std::vector<BoardImage> &images = studio->board().imageList();
    if (!drop.imported) {
        EXPECT_TRUE(images.empty());
        EXPECT_FALSE(canvas->selectedImageID());
        return;
    }
    ASSERT_EQ(images.size(), 1u);
    const BoardImage &image = images.front();
    EXPECT_EQ(imageHeaderSize(image.png), drop.imported);
    // Centred on the drop point, at its own size.
    EXPECT_NEAR(image.x + image.width / 2, 600, 1e-6);
    EXPECT_NEAR(image.y + image.height / 2, 400, 1e-6);
    EXPECT_EQ(QSizeF(image.width, image.height), QSizeF(*drop.imported));
    EXPECT_EQ(canvas->selectedImageID(), std::optional<QUuid>(image.id));
    EXPECT_EQ(studio->tool(), Tool::Select);
    EXPECT_EQ(studio->undoHistory().size(), 1u);
}

const char *added = "Image added · drag to move, corner handle to resize";

INSTANTIATE_TEST_SUITE_P(
        Drops, DropTest,
        testing::Values(
                DropCase { "threeImageFilesOnlyFirst",
                           [](QMimeData &d, const Files &f) {
                               d.setUrls(urls({ f.first, f.second, f.third }));
                           },
                           true, QSize(30, 20), added, 0 },
                DropCase { "textFileBesideAnImage",
                           [](QMimeData &d, const Files &f) {
                               d.setUrls(urls({ f.text, f.second }));
                           },
                           true, QSize(40, 10), added, 0 },
                DropCase { "pngData",
                           [](QMimeData &d, const Files &) {
                               d.setData(QStringLiteral("image/png"), pngOf(64, 48));
                           },
                           true, QSize(64, 48), added, 0 },
                // Refused before a decoder allocates what the chunk claims.
                DropCase { "pngClaimingAHugeChunk",
                           [](QMimeData &d, const Files &) {
                               d.setData(QStringLiteral("image/png"), pngClaimingAHugeChunk());
                           },
                           true, std::nullopt, "Clipboard does not contain an image", 1 },
                DropCase { "onlyATextFile",
                           [](QMimeData &d, const Files &f) { d.setUrls(urls({ f.text })); }, false,
                           std::nullopt, "", 0 },
                // The file manager sends the file's icon along: accepted, then nothing usable.
                DropCase { "textFileWithItsIcon",
                           [](QMimeData &d, const Files &f) {
                               d.setUrls(urls({ f.text }));
                               // The 16 x 16 icon is a sound PNG, yet the row expects no image:
                               // files in the payload, even unusable ones, keep the raw data from
                               // being used.
                               d.setData(QStringLiteral("image/png"), pngOf(16, 16));
                           },
                           true, std::nullopt, "Clipboard does not contain an image", 1 },
                DropCase { "plainText",
                           [](QMimeData &d, const Files &) { d.setText(QStringLiteral("hello")); },
                           false, std::nullopt, "", 0 }),
        [](const testing::TestParamInfo<DropCase> &row) { return row.param.name; });

} // namespace
} // namespace tavlo
