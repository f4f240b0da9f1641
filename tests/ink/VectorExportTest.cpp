#include "InkFixtures.h"

#include "ink/BoardPdf.h"
#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

// An odd canvas size, so that no renderer can hide an off-by-one in the page size.
constexpr int canvasWidth = 601;
constexpr int canvasHeight = 513;

using inktest::makeInk;

BoardImage gradientImage(double x, double y, double width, double height)
{
    QImage pixels(40, 30, QImage::Format_ARGB32);
    for (int j = 0; j < pixels.height(); ++j) {
        for (int i = 0; i < pixels.width(); ++i)
            pixels.setPixel(i, j, qRgba(i * 6, j * 8, 128, i < 20 ? 160 : 255));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");
    BoardImage image;
    image.id = QUuid::createUuid();
    image.png = buffer.data();
    image.x = x;
    image.y = y;
    image.width = width;
    image.height = height;
    return image;
}

Board emptyBoard(bool dark)
{
    Board board;
    board.canvasWidth = canvasWidth;
    board.canvasHeight = canvasHeight;
    board.grid = true;
    if (dark)
        board.dark = true;
    return board;
}

// A stroke of every tool, crossing highlighters, an image under ink.
Board everyTool()
{
    Board board = emptyBoard(false);
    board.images = std::vector { gradientImage(300, 200, 200, 150) };
    board.strokes.push_back(makeInk(Tool::Pen, { 1, 0, 0, 1 }, 10,
                                    { { 20, 30, 0.2 }, { 250, 60, 1 }, { 420, 40, 0.6 } }));
    board.strokes.push_back(makeInk(Tool::Chisel, { 0, 0.5, 0, 1 }, 16,
                                    { { 20, 100, 1 }, { 300, 130, 0.4 }, { 560, 260, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Highlighter, { 0, 0, 1, 1 }, 30, { { 100, 20, 1 }, { 120, 480, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Highlighter, { 1, 0.8, 0, 1 }, 30, { { 20, 300, 1 }, { 580, 330, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0.2, 0.3, 0.9, 0.5 }, 1.2, { { 30, 400, 1 }, { 560, 470, 0.5 } }));
    return board;
}

// Black ink that a dark board shows white, and a colour close to the dark blue-grey that
// keeps its own.
Board darkPaper()
{
    Board board = emptyBoard(true);
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0, 0, 1 }, 14, { { 40, 60, 1 }, { 500, 90, 1 } }));
    board.strokes.push_back(makeInk(Tool::Chisel, { 0.121, 0.161, 0.231, 1 }, 20,
                                    { { 40, 200, 1 }, { 500, 260, 1 } }));
    board.strokes.push_back(makeInk(Tool::Highlighter, { 0.13, 0.16, 0.23, 1 }, 24,
                                    { { 60, 300, 1 }, { 520, 420, 1 } }));
    return board;
}

// Erasers over ink and an image: the image and the paper stay, ink drawn after an eraser
// covers the erased place again, and two eraser runs nest.
Board eraserOverInkAndImage()
{
    Board board = emptyBoard(false);
    board.images = std::vector { gradientImage(150, 150, 300, 200) };
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0, 0, 1 }, 24, { { 50, 250, 1 }, { 550, 250, 1 } }));
    board.strokes.push_back(makeInk(Tool::Highlighter, { 0.9, 0.1, 0.5, 1 }, 40,
                                    { { 300, 40, 1 }, { 300, 480, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 40, { { 200, 100, 1 }, { 200, 400, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 20, { { 100, 240, 1 }, { 500, 260, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0.4, 1, 1 }, 8, { { 150, 240, 1 }, { 250, 260, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 30, { { 240, 200, 1 }, { 240, 300, 1 } }));
    return board;
}

// Freehand strokes of every tool and width, as the benchmark board has them.
Board freehand()
{
    Board board = inktest::busyBoard(60, 120, canvasHeight, 11);
    board.canvasWidth = canvasWidth;
    board.images = std::vector { gradientImage(80, 320, 120, 90) };
    return board;
}

// Erasers at different times: ink drawn over an erased place stays, a later eraser cuts it
// again, ink crosses that ink, strokes meet different sets of later erasers, and one stroke
// meets none.
Board layeredErasers()
{
    Board board = emptyBoard(false);
    board.grid = false;
    board.strokes.push_back(
            makeInk(Tool::Pen, { 1, 0, 0, 1 }, 20, { { 50, 100, 1 }, { 550, 100, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0.6, 0, 1 }, 20, { { 300, 50, 1 }, { 300, 450, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 40, { { 150, 50, 1 }, { 150, 200, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0, 1, 1 }, 12, { { 100, 100, 1 }, { 200, 100, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 1, 0.5, 0, 1 }, 8, { { 120, 60, 1 }, { 120, 140, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0, 0, 1 }, 12, { { 450, 400, 1 }, { 550, 400, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 30, { { 260, 100, 1 }, { 340, 100, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Highlighter, { 1, 1, 0, 1 }, 24, { { 200, 300, 1 }, { 400, 300, 1 } }));
    board.strokes.push_back(makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 10, { { 180, 100, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 10, { { 300, 280, 1 }, { 300, 320, 1 } }));
    return board;
}

struct Case {
    const char *name;
    Board (*make)();
};

const Case cases[] = {
    { "EveryTool", everyTool },
    { "DarkPaper", darkPaper },
    { "EraserOverInkAndImage", eraserOverInkAndImage },
    { "Freehand", freehand },
    { "LayeredErasers", layeredErasers },
};

// Mean absolute difference per channel, in 1/255, of two opaque images of one size.
std::array<double, 3> meanError(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    std::array<double, 3> sum {};
    for (int j = 0; j < x.height(); ++j) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(j));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(j));
        for (int i = 0; i < x.width(); ++i) {
            sum[0] += std::abs(qRed(p[i]) - qRed(q[i]));
            sum[1] += std::abs(qGreen(p[i]) - qGreen(q[i]));
            sum[2] += std::abs(qBlue(p[i]) - qBlue(q[i]));
        }
    }
    for (double &s : sum)
        s /= double(x.width()) * x.height();
    return sum;
}

// Runs an installed renderer; the image it wrote, or a null one.
QImage runRenderer(const QString &program, const QStringList &arguments, const QString &output)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed (tools/setup.sh installs it)";
        return {};
    }
    const test::ProgramRun run = test::runProgram(path, arguments);
    if (!run.finished || run.exitCode != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << run.errors.toStdString();
        return {};
    }
    return QImage(output);
}

// A board as our PNG export draws it, and as the independent renderers draw our SVG and PDF
// at one pixel per point.
struct Rendered {
    QImage png;
    QImage svg;
    QImage pdf;
};

Rendered renderEveryWay(const Board &board)
{
    Rendered out;
    const std::optional<QImage> png = renderBoardImage(board);
    const Result<QByteArray> svg = renderSVG(board);
    const Result<QByteArray> pdf = renderPDF(board);
    if (!png || !svg.ok() || !pdf.ok()) {
        ADD_FAILURE() << "an export failed";
        return out;
    }
    out.png = *png;
    QTemporaryDir dir;
    const auto save = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString svgPath = save(QStringLiteral("board.svg"), svg.value());
    const QString pdfPath = save(QStringLiteral("board.pdf"), pdf.value());
    // At the renderer's own size: the file says how large it is, one pixel per point.
    out.svg =
            runRenderer(QStringLiteral("rsvg-convert"),
                        { QStringLiteral("-o"), dir.filePath(QStringLiteral("svg.png")), svgPath },
                        dir.filePath(QStringLiteral("svg.png")));
    out.pdf = runRenderer(QStringLiteral("pdftoppm"),
                          { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                            QStringLiteral("-singlefile"), pdfPath,
                            dir.filePath(QStringLiteral("pdf")) },
                          dir.filePath(QStringLiteral("pdf.png")));
    return out;
}

class IndependentRenderers : public testing::TestWithParam<Case>
{ };

// Each vector file, drawn by a renderer that is not ours at one pixel per point, matches our
// PNG export of the same board.
TEST_P(IndependentRenderers, MatchThePngExport)
{
    const Rendered all = renderEveryWay(GetParam().make());
    ASSERT_FALSE(all.png.isNull());
    const QImage *png = &all.png;
    const QImage fromSvg = all.svg, fromPdf = all.pdf;

    const std::pair<const char *, const QImage *> rendered[] = { { "svg", &fromSvg },
                                                                 { "pdf", &fromPdf } };
    for (const auto &[format, image] : rendered) {
        ASSERT_EQ(image->size(), png->size()) << format;
        const std::array<double, 3> error = meanError(*png, *image);
        const double worst = *std::max_element(error.begin(), error.end());
        EXPECT_LE(worst, 2.0) << format << " mean error per channel " << error[0] << ", "
                              << error[1] << ", " << error[2];
        if (worst > 2.0 || HasFailure()) {
            const QString out = QStringLiteral(TAVLO_TEST_OUTPUT_DIR "/vector-")
                    + QLatin1String(GetParam().name);
            QDir().mkpath(QStringLiteral(TAVLO_TEST_OUTPUT_DIR));
            png->save(out + QStringLiteral("-ours.png"));
            image->save(out + QLatin1Char('-') + QLatin1String(format) + QStringLiteral(".png"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, IndependentRenderers, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &row) {
                             return std::string(row.param.name);
                         });

// Each eraser removes exactly the ink drawn before it, in every renderer: points that must
// show paper, ink drawn after an eraser, or ink that no eraser reached.
TEST(VectorExport, ErasersActInDrawingOrder)
{
    const Rendered all = renderEveryWay(layeredErasers());
    const QColor paper(255, 255, 255);
    const struct {
        const char *what;
        QPoint at;
        QColor expected;
    } points[] = {
        { "blue drawn over the first eraser's cut", { 150, 100 }, QColor(0, 0, 255) },
        { "orange drawn over blue", { 120, 100 }, QColor(255, 128, 0) },
        { "red cut by the first eraser", { 150, 108 }, paper },
        { "red and blue cut by the last eraser but one", { 180, 100 }, paper },
        { "red and green cut by the second eraser", { 300, 100 }, paper },
        { "green no eraser reached", { 300, 200 }, QColor(0, 153, 0) },
        { "black that no eraser meets", { 500, 400 }, QColor(0, 0, 0) },
        { "highlighter and green cut by the last eraser", { 300, 300 }, paper },
        { "highlighter over paper", { 250, 300 }, QColor(255, 255, 184) },
    };
    const std::pair<const char *, const QImage *> images[] = { { "png", &all.png },
                                                               { "svg", &all.svg },
                                                               { "pdf", &all.pdf } };
    for (const auto &[format, image] : images) {
        ASSERT_FALSE(image->isNull()) << format;
        for (const auto &point : points) {
            const QColor got = image->pixelColor(point.at);
            EXPECT_LE(std::max({ std::abs(got.red() - point.expected.red()),
                                 std::abs(got.green() - point.expected.green()),
                                 std::abs(got.blue() - point.expected.blue()) }),
                      8)
                    << format << ": " << point.what << " is " << got.name().toStdString();
        }
    }
}

// As few masks as the drawing order allows, never one inside another, and each eraser's shape
// written once: other renderers pay for every mask with a layer the size of the page.
TEST(VectorExport, MasksAreFewAndFlat)
{
    // Red, green and the highlighter meet only erasers drawn after them, but blue crosses
    // the first eraser's cut, so a mask that held that eraser would cut it too: one mask
    // under blue and one for blue and what crosses it.
    const Board layered = layeredErasers();
    const Result<QByteArray> svg = renderSVG(layered);
    const Result<QByteArray> pdf = renderPDF(layered);
    ASSERT_TRUE(svg.ok() && pdf.ok());
    EXPECT_EQ(svg.value().count("<mask"), 2);
    EXPECT_EQ(svg.value().count("<path id=\"e"), 4);
    EXPECT_EQ(pdf.value().count("/S /Luminosity"), 2);

    const Board busy = inktest::busyBoard(400, 80, 2048, 3);
    const Result<QByteArray> busySvg = renderSVG(busy);
    ASSERT_TRUE(busySvg.ok());
    const QByteArray &text = busySvg.value();
    int depth = 0, deepest = 0;
    for (qsizetype i = 0; i + 3 < text.size(); ++i) {
        if (text[i] != '<')
            continue;
        if (text.sliced(i, 3) == "<g ")
            deepest = std::max(deepest, ++depth);
        else if (text.sliced(i, 4) == "</g>")
            --depth;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(deepest, 1);
    const qsizetype masks = text.count("<mask");
    // Far fewer than the runs of erasers that interrupt the ink.
    qsizetype runs = 0;
    for (std::size_t i = 1; i < busy.strokes.size(); ++i)
        runs += busy.strokes[i].tool == Tool::Eraser && busy.strokes[i - 1].tool != Tool::Eraser;
    EXPECT_GT(masks, 0);
    EXPECT_LT(masks, runs / 4) << runs << " eraser runs";
}

// Ink and erasers taking turns on one spot thousands of times: every eraser cuts all the ink
// before it, more references than a file should hold. A clear error, not a gigabyte.
TEST(VectorExport, EndlessEraseAndRedrawIsTooComplex)
{
    Board board = emptyBoard(false);
    for (int i = 0; i < 1500; ++i) {
        board.strokes.push_back(
                makeInk(Tool::Pen, { 0, 0, 0, 1 }, 6, { { 100, 100, 1 }, { 140, 100, 1 } }));
        board.strokes.push_back(makeInk(Tool::Eraser, { 0, 0, 0, 1 }, 6, { { 120, 100, 1 } }));
    }
    const Result<QByteArray> svg = renderSVG(board);
    const Result<QByteArray> pdf = renderPDF(board);
    ASSERT_FALSE(svg.ok());
    ASSERT_FALSE(pdf.ok());
    EXPECT_TRUE(svg.error().message.contains(QLatin1String("too complex")));
    EXPECT_TRUE(pdf.error().message.contains(QLatin1String("too complex")));
}

// A highlighter is one path filled once at 0.28, however often its nibs overlap; a stroke
// whose samples lie far off the page adds nothing; one whose samples are absurdly far apart
// still writes only what the page shows.
TEST(VectorExport, OnePathPerStrokeAndNothingOffThePage)
{
    Board board = emptyBoard(false);
    board.grid = false;
    board.strokes.push_back(makeInk(Tool::Highlighter, { 0, 0, 1, 1 }, 30,
                                    { { 10, 10, 1 }, { 12, 10, 1 }, { 14, 11, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Pen, { 0, 0, 0, 1 }, 8, { { 5000, 5000, 1 }, { 5100, 5000, 1 } }));
    board.strokes.push_back(
            makeInk(Tool::Chisel, { 0, 0, 0, 1 }, 8, { { -1e12, 100, 1 }, { 1e12, 100, 1 } }));
    const Result<QByteArray> svg = renderSVG(board);
    ASSERT_TRUE(svg.ok());
    EXPECT_EQ(svg.value().count("fill-opacity=\".28\""), 1);
    EXPECT_EQ(svg.value().count("<path"), 3);
    // The visible part of the chisel line: one stamp per 0.4 points across 601 points.
    EXPECT_LT(svg.value().size(), 200'000);
    const Result<QByteArray> pdf = renderPDF(board);
    ASSERT_TRUE(pdf.ok());
    EXPECT_LT(pdf.value().size(), 200'000);
}

// Every file of the reader's corpora (the fuzzer's seeds and the JSON parsing suite) either
// fails to read with a message, or exports and thumbnails without failing.
TEST(VectorExport, HostileFilesReadOrFailWithAMessage)
{
    QStringList files;
    for (const char *folder :
         { "/fuzz/corpus/decode", "/tests/model/data/JSONTestSuite/test_parsing" }) {
        const QDir dir(QStringLiteral(TAVLO_SOURCE_DIR) + QLatin1String(folder));
        for (const QString &name : dir.entryList(QDir::Files))
            files << dir.filePath(name);
    }
    ASSERT_GT(files.size(), 300);
    int boards = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const Result<Board> board = readBoardFile(file, firstImageFault);
        if (!board) {
            EXPECT_FALSE(board.error().message.isEmpty());
            continue;
        }
        ++boards;
        EXPECT_TRUE(renderSVG(board.value()).ok());
        EXPECT_TRUE(renderPDF(board.value()).ok());
        EXPECT_TRUE(renderThumbnail(board.value(), defaultThumbnailSize));
    }
    EXPECT_GT(boards, 0);
}

} // namespace
