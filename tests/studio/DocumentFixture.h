#pragma once

#include "StudioFixture.h"
#include "support/FakeDialogs.h"

#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <QFile>

#include <png.h>

#include <optional>
#include <vector>

namespace tavlo {

// What the fake dialogs log and the Studio reports, as the document tests compare them.
inline const QString boardFilter = QStringLiteral("tavlo board (*.tavlo)");
inline const QString saveQuestion = QStringLiteral("question Save this board before continuing?");
inline const QString tooLarge = QStringLiteral("This board is larger than the 160 MB limit.");

// A Studio with scripted dialogs, and board files written and read beside its recovery file.
class DocumentTest : public StudioTest
{
protected:
    FakeDialogs dialogs;

    void SetUp() override
    {
        StudioTest::SetUp();
        studio->setDialogs(&dialogs);
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    static std::optional<Board> readBoard(const QString &file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        Result<Board> board = decodeBoard(in.readAll(), firstImageFault);
        return board ? std::optional(board.value()) : std::nullopt;
    }
    static void writeBoard(const QString &file, const Board &board)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(encodeBoard(board).value());
    }
    // Makes the studio dirty and unnamed with one stroke.
    void scribble(int n = 1) { studio->finish(makeInk(n)); }
};

inline void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
            ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// A board whose image check takes a noticeable time: 3000 × 3000 16-bit images, four unless
// told otherwise.
inline Board slowBoard(int count = 4)
{
    QByteArray png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &png, appendPngBytes, nullptr);
    png_set_compression_level(writer, 1);
    png_set_IHDR(writer, info, 3000, 3000, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(writer, info);
    const std::vector<png_byte> row(3000 * 8, 0);
    for (int y = 0; y < 3000; ++y)
        png_write_row(writer, row.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    Board board;
    board.images.emplace();
    for (int i = 0; i < count; ++i)
        board.images->push_back(makeImage(10 * i, 0, 100, 100, png));
    return board;
}

} // namespace tavlo
