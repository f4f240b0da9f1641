// Boards as users already have them on disk, read through the file path and rendered. The
// files are written by hand (key orders, whitespace, escapes and number forms our encoder
// never produces), so a reader or renderer change that breaks existing files fails here even
// when the encoder and decoder still agree with each other.
//
// To accept a deliberate change of the rendering, run with TAVLO_UPDATE_STORED_RENDERS=1 and
// look at the new PNGs before committing them.

#include "Reference.h"
#include "ink/BoardPng.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cstdlib>

using namespace tavlo;

namespace {

const QString storedBoards = QStringLiteral(TAVLO_SOURCE_DIR "/tests/data/boards/");

struct StoredBoard {
    const char *name;
    QSize canvas;
    std::size_t strokes;
    std::optional<std::size_t> images;
    bool dark;
    bool grid;
};

void PrintTo(const StoredBoard &row, std::ostream *out)
{
    *out << row.name;
}

class StoredBoards : public testing::TestWithParam<StoredBoard>
{ };

// Mean channel error and the share of pixels off by more than a rounding step; a reader or
// renderer fault moves whole strokes, far beyond either bound.
struct Difference {
    double meanPerChannel = 0;
    double farShare = 0;
};

Difference compare(const QImage &actual, const QImage &expected)
{
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[] = { std::abs(qRed(ra[x]) - qRed(rb[x])),
                              std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x])),
                              std::abs(qAlpha(ra[x]) - qAlpha(rb[x])) };
            sum += d[0] + d[1] + d[2] + d[3];
            if (*std::max_element(std::begin(d), std::end(d)) > 16)
                ++far;
        }
    }
    const double pixels = double(a.width()) * a.height();
    return { sum / (pixels * 4), double(far) / pixels };
}

TEST_P(StoredBoards, ReadAndRenderAsStored)
{
    const StoredBoard &row = GetParam();
    const QString path = storedBoards + QString::fromLatin1(row.name);
    const Result<Board> read = readBoardFile(path + QStringLiteral(".tavlo"), firstImageFault);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    const Board &board = read.value();
    EXPECT_EQ(board.strokes.size(), row.strokes);
    EXPECT_EQ(board.images ? std::optional(board.images->size()) : std::nullopt, row.images);
    EXPECT_EQ(board.isDark(), row.dark);
    EXPECT_EQ(board.grid, row.grid);

    // The strict walk must agree with whatever path the file reader took.
    QFile file(path + QStringLiteral(".tavlo"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Result<Board> strict = decodeBoard(file.readAll(), firstImageFault);
    ASSERT_TRUE(strict.ok()) << strict.error().message.toStdString();
    EXPECT_TRUE(strict.value() == board);

    const std::optional<QImage> rendered = renderBoardImage(board);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->size(), row.canvas);

    const QString expectedPath = path + QStringLiteral(".png");
    if (qEnvironmentVariableIsSet("TAVLO_UPDATE_STORED_RENDERS")) {
        ASSERT_TRUE(rendered->save(expectedPath));
        GTEST_SKIP() << "wrote " << expectedPath.toStdString();
    }
    const QImage expected(expectedPath);
    ASSERT_FALSE(expected.isNull()) << expectedPath.toStdString();
    ASSERT_EQ(expected.size(), rendered->size());
    const Difference difference = compare(*rendered, expected);
    EXPECT_LE(difference.meanPerChannel, 0.5)
            << inktest::saveActual(*rendered, QString::fromLatin1(row.name)).toStdString();
    EXPECT_LE(difference.farShare, 0.001)
            << inktest::saveActual(*rendered, QString::fromLatin1(row.name)).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
        Files, StoredBoards,
        testing::Values(
                // Every tool, grid on, a fractional canvas width, keys out of our order,
                // whitespace, a number in exponent form, a 0.5-point and a 100-point pen.
                StoredBoard { "every-tool", QSize(531, 517), 7, std::nullopt, false, true },
                // Dark paper with black ink, an eraser over ink and an image, an image
                // whose Base64 escapes its slashes, a key the format does not define.
                StoredBoard { "dark-paper", QSize(600, 512), 4, 1, true, false },
                // No canvas size (the fallback), an empty present image list, a Select
                // stroke without samples.
                StoredBoard { "fallback-size", QSize(2400, 1600), 2, 0, false, true }),
        [](const testing::TestParamInfo<StoredBoard> &param) {
            std::string name = param.param.name;
            std::replace(name.begin(), name.end(), '-', '_');
            return name;
        });

} // namespace
