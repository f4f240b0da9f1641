#include "ink/BoardPng.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

struct CommandResult {
    int exitCode;
    QString errors;
};

CommandResult runExport(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVLO_BINARY), QStringList { QStringLiteral("export") } + arguments);
    process.waitForFinished(120000);
    return { process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()) };
}

// A small board with a stroke of every tool and an image.
Board toolBoard()
{
    Board board;
    board.canvasWidth = 600.5;
    board.canvasHeight = 512;
    board.grid = true;
    const auto add = [&](Tool tool, std::array<double, 4> color, double width, SampleVector samples) {
        Ink ink;
        ink.tool = tool;
        ink.color = color;
        ink.width = width;
        ink.angle = 30;
        ink.setSamples(std::move(samples));
        board.strokes.push_back(ink);
    };
    add(Tool::Pen, { 1, 0, 0, 1 }, 10, { { 10, 20, 0.5 }, { 150, 20, 1 } });
    add(Tool::Chisel, { 0, 0.5, 0, 1 }, 16, { { 10, 45, 1 }, { 150, 45, 1 } });
    add(Tool::Highlighter, { 0, 0, 1, 1 }, 20, { { 80, 5, 1 }, { 80, 85, 1 } });
    add(Tool::Eraser, { 0, 0, 0, 1 }, 20, { { 120, 10, 1 }, { 120, 60, 1 } });
    return board;
}

TEST(ExportCommand, WritesTheSamePngAsExport)
{
    QTemporaryDir dir;
    const Board board = toolBoard();
    const Result<QByteArray> encoded = encodeBoard(board);
    ASSERT_TRUE(encoded.ok());
    const QString boardPath = dir.filePath(QStringLiteral("tools.tavlo"));
    QFile file(boardPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoded.value());
    file.close();

    const QString out = dir.filePath(QStringLiteral("tools.png"));
    const CommandResult run = runExport({ boardPath, out });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile png(out);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray written = png.readAll();
    const std::optional<QByteArray> expected = renderPNG(decodeBoard(encoded.value()).value());
    ASSERT_TRUE(expected);
    EXPECT_EQ(written, *expected);

    const QImage image = QImage::fromData(written, "PNG");
    ASSERT_EQ(image.size(), QSize(600, 512)); // the fraction is dropped
    EXPECT_EQ(image.pixel(30, 20), qRgb(255, 0, 0));          // pen
    EXPECT_EQ(image.pixel(30, 45), qRgb(0, 128, 0));          // chisel
    EXPECT_EQ(image.pixel(80, 70), qRgb(184, 184, 255));      // highlighter on paper
    EXPECT_EQ(image.pixel(120, 20), qRgb(255, 255, 255));     // erased to the paper
}

TEST(ExportCommand, Failures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.tavlo"));
    const CommandResult absent = runExport({ missing, dir.filePath(QStringLiteral("a.png")) });
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.errors.startsWith(missing)) << absent.errors.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.png"))));

    const QString invalid = dir.filePath(QStringLiteral("invalid.tavlo"));
    QFile file(invalid);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\": 2}");
    file.close();
    const CommandResult bad = runExport({ invalid, dir.filePath(QStringLiteral("b.png")) });
    EXPECT_EQ(bad.exitCode, 1);
    // The reader's own message, as `tavlo check` prints it.
    const Result<Board> read = readBoardFile(invalid);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(bad.errors.trimmed(), invalid + QStringLiteral(": ") + read.error().shownText());

    EXPECT_EQ(runExport({ invalid }).exitCode, 2);
    EXPECT_EQ(runExport({}).exitCode, 2);
}

} // namespace
