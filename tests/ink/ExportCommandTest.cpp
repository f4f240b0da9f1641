/*
 * Runs the built program as a child process with its `export` and `thumbnail` commands, and judges
 * it by exit code, error text and the files it leaves. Each test writes its board into a temporary
 * folder of its own, starts the command on it through the run helpers, then reads the output back.
 * Expected pixels and messages come from calling the library in this process, so the command line
 * and the library must agree. Exit code 0 means the output was written, 1 that the board or the
 * output name was refused, and 2 that the arguments themselves were wrong.
 */
#include "InkFixtures.h"

#include "ink/BoardPng.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace tavlo;

namespace {

struct CommandResult {
    int exitCode;
    QString errors;
};

// The command name goes first in the argument list, as on a shell's command line. The error bytes
// are decoded to a QString so that tests can compare them with paths and translated messages.
CommandResult runCommand(const QString &command, const QStringList &arguments)
{
    const test::ProgramRun run =
            test::runProgram(QStringLiteral(TAVLO_BINARY), QStringList { command } + arguments);
    return { run.exitCode, QString::fromLocal8Bit(run.errors) };
}

// `tavlo export` with the folder sync after the rename failing, as on a failing disk.
CommandResult runExportFailingFolderSync(const QStringList &arguments)
{
    // The preloaded library and its switch reach only the child, through its environment.
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, so
    // its link order check is turned off for sanitized builds.
    const test::ProgramRun run =
            test::runProgram(QStringLiteral(TAVLO_BINARY),
                             QStringList { QStringLiteral("export") } + arguments, {}, 120'000,
                             { QStringLiteral("LD_PRELOAD=" TAVLO_FAILING_FILES),
                               QStringLiteral("TAVLO_FAIL_FOLDER_SYNC=1"),
                               QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0") });
    return { run.exitCode, QString::fromLocal8Bit(run.errors) };
}

CommandResult runExport(const QStringList &arguments)
{
    return runCommand(QStringLiteral("export"), arguments);
}

// A file that cannot be opened reads as empty, the same as an empty file; a test that must tell
// the two apart also asks QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name is fixed, so a second call with the same folder replaces the first board. The board
// must be encodable, since the result's value is taken unchecked.
QString writeBoardFile(const QTemporaryDir &dir, const Board &board)
{
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    // Closed by its destructor on return, so the bytes are on file before a child process opens
    // the path.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(encodeBoard(board).value());
    return path;
}

// A small board with a stroke of every tool and an image.
Board toolBoard()
{
    Board board;
    // The half pixel tells the roundings apart: the PNG export is 600 wide, the full-size
    // thumbnail 601.
    board.canvasWidth = 600.5;
    board.canvasHeight = 512;
    board.grid = true;
    const auto add = [&](Tool tool, std::array<double, 4> color, double width,
                         SampleVector samples) {
        board.strokes.push_back(inktest::makeInk(tool, color, width, std::move(samples)));
    };
    // The pen and chisel lines run across at y 20 and 45; the highlighter crosses both at x 80 and
    // the eraser at x 120. The eraser comes last because it acts on what is already drawn. Tests
    // probe fixed pixels of this layout, so moving a stroke means moving their probes too.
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
    // Flushes the buffered bytes; the child would otherwise find a short or empty file.
    file.close();

    const QString out = dir.filePath(QStringLiteral("tools.png"));
    const CommandResult run = runExport({ boardPath, out });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile png(out);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray written = png.readAll();
    // Decoded from the same bytes the command reads, not taken from `board`, so anything the
    // format changes on the way affects both sides alike.
    const std::optional<QByteArray> expected =
            renderPNG(decodeBoard(encoded.value(), firstImageFault).value());
    ASSERT_TRUE(expected);
    EXPECT_EQ(written, *expected);

    const QImage image = QImage::fromData(written, "PNG");
    ASSERT_EQ(image.size(), QSize(600, 512)); // the fraction is dropped
    EXPECT_EQ(image.pixel(30, 20), qRgb(255, 0, 0)); // pen
    EXPECT_EQ(image.pixel(30, 45), qRgb(0, 128, 0)); // chisel
    // Row 70 lies below the pen and chisel lines, so the highlighter covers bare paper. White
    // keeps 184 of 255 in red and green, a cover of about 28 percent, while blue stays full.
    EXPECT_EQ(image.pixel(80, 70), qRgb(184, 184, 255)); // highlighter on paper
    // The pen passed through this point before the eraser did. White, not a transparent pixel,
    // shows that erasing removes strokes and leaves the paper.
    EXPECT_EQ(image.pixel(120, 20), qRgb(255, 255, 255)); // erased to the paper
}

TEST(ExportCommand, Failures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.tavlo"));
    // The message must begin with the path of the board that failed, and the output must not
    // appear.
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
    const Result<Board> read = readBoardFile(invalid, firstImageFault);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(bad.errors.trimmed(), invalid + QStringLiteral(": ") + read.error().shownText());

    // A missing argument is a usage error, told apart from a bad board by exit code 2.
    EXPECT_EQ(runExport({ invalid }).exitCode, 2);
    EXPECT_EQ(runExport({}).exitCode, 2);
}

// The output's extension picks the format; any other extension is refused before anything
// is written (an SVG name once received PNG bytes).
TEST(ExportCommand, FormatByExtension)
{
    QTemporaryDir dir;
    const QString board = writeBoardFile(dir, toolBoard());
    struct Row {
        const char *name;
        int exitCode;
        QByteArray head;
    };
    // `out.PDF` shows that case does not matter, and `out.svg.txt` that only the last extension
    // counts.
    const Row rows[] = {
        { "out.svg", 0, "<?xml" }, { "out.PDF", 0, "%PDF-" }, { "out.png", 0, "\x89PNG" },
        { "out.jpg", 1, {} },      { "out", 1, {} },          { "out.svg.txt", 1, {} },
    };
    for (const Row &row : rows) {
        const QString out = dir.filePath(QString::fromLatin1(row.name));
        const CommandResult run = runExport({ board, out });
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name << run.errors.toStdString();
        // A refused row has an empty head, which matches whatever is read; the existence check
        // after it is what proves that nothing was written.
        EXPECT_EQ(readAll(out).left(row.head.size()), row.head) << row.name;
        EXPECT_EQ(QFile::exists(out), row.exitCode == 0) << row.name;
        if (row.exitCode != 0) {
            EXPECT_TRUE(run.errors.contains(QStringLiteral(".png, .svg or .pdf")))
                    << run.errors.toStdString();
        }
    }
    // A name that is only an extension used to be told that it "must end in .png".
    for (const char *bare : { ".png", ".PDF" }) {
        const QString out = dir.filePath(QString::fromLatin1(bare));
        const CommandResult run = runExport({ board, out });
        EXPECT_EQ(run.exitCode, 1);
        // The message repeats the extension as typed, so `.PDF` stays in capitals in both places.
        EXPECT_EQ(run.errors.trimmed(),
                  out
                          + QStringLiteral(": The file name is only the extension %1: put a name "
                                           "before it, as in board%1.")
                                    .arg(QLatin1String(bare)));
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST(ThumbnailCommand, FitsTheBoardIntoTheSizeAndFailsWithoutWriting)
{
    QTemporaryDir dir;
    const QString board = writeBoardFile(dir, toolBoard()); // 600.5 × 512
    struct Row {
        QStringList options;
        QSize size;
    };
    // The longer side is fitted to the size, 256 by default: 512 × 256 / 600.5 is 218.3, giving
    // 218 rows, and at 128 it is 109.1, giving 109. At 1024 the scale would exceed 1, so the board
    // keeps its own size, with 600.5 becoming 601.
    const Row rows[] = {
        { {}, QSize(256, 218) },
        { { QStringLiteral("-s"), QStringLiteral("128") }, QSize(128, 109) },
        { { QStringLiteral("-s"), QStringLiteral("1024") }, QSize(601, 512) }, // never enlarged
    };
    for (const Row &row : rows) {
        const QString out = dir.filePath(QStringLiteral("thumb.png"));
        const CommandResult run =
                runCommand(QStringLiteral("thumbnail"), row.options + QStringList { board, out });
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QImage image(out);
        EXPECT_EQ(image.size(), row.size);
        // The pen's red line, scaled down with the rest.
        if (row.size.width() == 256) {
            // Integer division takes the board's point (30, 20) to thumbnail pixel (12, 8).
            EXPECT_GT(qRed(image.pixel(30 * 256 / 600, 20 * 256 / 600)), 200);
        }
    }

    QFile bad(dir.filePath(QStringLiteral("bad.tavlo")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{\"version\": 1, \"strokes\": [{\"tool\": 7}]}");
    bad.close();
    const QString out = dir.filePath(QStringLiteral("bad.png"));
    const CommandResult failed = runCommand(QStringLiteral("thumbnail"), { bad.fileName(), out });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.errors.startsWith(bad.fileName())) << failed.errors.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // A size of 0 is refused as a usage error even though the board is good, as is the missing
    // output name below.
    EXPECT_EQ(runCommand(QStringLiteral("thumbnail"),
                         { QStringLiteral("-s"), QStringLiteral("0"), board, out })
                      .exitCode,
              2);
    EXPECT_EQ(runCommand(QStringLiteral("thumbnail"), { board }).exitCode, 2);
}

// A PNG with a damaged text chunk: the decoder warns, yet the image is whole.
QByteArray pngWithTruncatedText()
{
    // Builds one PNG chunk: the length as four bytes, high byte first, then type, data and
    // checksum. The length counts the data alone, while the checksum covers type and data.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        const quint32 length = quint32(data.size());
        for (int shift : { 24, 16, 8, 0 })
            out += char((length >> shift) & 0xff);
        const QByteArray body = type + data;
        out += body;
        const quint32 crc = quint32(
                ::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        for (int shift : { 24, 16, 8, 0 })
            out += char((crc >> shift) & 0xff);
        return out;
    };
    QByteArray header;
    for (quint32 value : { 4u, 3u })
        for (int shift : { 24, 16, 8, 0 })
            header += char((value >> shift) & 0xff);
    // Eight bits per channel, RGB without alpha, and zero for compression, filter and interlace.
    // The explicit length is needed because the literal contains zero bytes, where a plain
    // conversion would stop.
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray rows;
    // Each row starts with filter byte 0, meaning unfiltered, then four red pixels: 13 bytes a
    // row, 39 in all.
    for (int y = 0; y < 3; ++y)
        rows += QByteArray(1, '\0') + QByteArray("\xff\x00\x00", 3).repeated(4);
    // qCompress puts a four-byte length before the zlib stream; PNG wants the stream alone, so
    // `mid(4)` drops it here and for the pixels.
    const QByteArray text = qCompress(QByteArray("hello world ").repeated(50)).mid(4);
    // Only half of the compressed text goes in, but the chunk's length and checksum are computed
    // over that half. The chunk therefore passes as well formed and fails only when its text is
    // inflated; the pixel data is complete.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
            + chunk("zTXt", QByteArray("Comment\0\0", 9) + text.left(text.size() / 2))
            + chunk("IDAT", qCompress(rows).mid(4)) + chunk("IEND", {});
}

TEST(ExportCommand, ADecoderWarningIsNotPrintedWhenTheCommandSucceeds)
{
    QTemporaryDir dir;
    Board board;
    board.images = std::vector<BoardImage> { BoardImage { QUuid::createUuid(),
                                                          pngWithTruncatedText(), 0, 0, 40, 30 } };
    const QString boardPath = writeBoardFile(dir, board);
    for (const char *name : { "out.png", "out.svg" }) {
        const CommandResult run = runExport({ boardPath, dir.filePath(QLatin1String(name)) });
        EXPECT_EQ(run.exitCode, 0) << name;
        // The error output must be wholly empty, so any decoder message that slips through fails
        // the test, whatever its wording.
        EXPECT_EQ(run.errors, QString()) << name;
    }
    const CommandResult thumbnail = runCommand(
            QStringLiteral("thumbnail"), { boardPath, dir.filePath(QStringLiteral("t.png")) });
    EXPECT_EQ(thumbnail.exitCode, 0);
    EXPECT_EQ(thumbnail.errors, QString());
}

// The file is already replaced when the folder's sync fails: exit 0, with a warning.
TEST(ExportCommand, AFolderSyncThatFailsAfterTheRenameIsAWarning)
{
    QTemporaryDir dir;
    const QString boardPath = writeBoardFile(dir, toolBoard());
    const QString out = dir.filePath(QStringLiteral("out.png"));
    const CommandResult run = runExportFailingFolderSync({ boardPath, out });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("could not confirm")))
            << run.errors.toStdString();
    // Complete output must stand under its final name although the run reported a problem.
    EXPECT_TRUE(readAll(out).startsWith("\x89PNG"));
}

} // namespace

// The PNG export and the thumbnail draw a board without checking its images first; a
// damaged image, drawn or off the canvas, must still fail them as the check does, with the
// check's message and nothing written.
TEST(ExportCommand, DamagedImageFailsDrawnOrNot)
{
    QTemporaryDir dir;
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray good;
    QBuffer buffer(&good);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    QByteArray damaged = good;
    // Behind this byte lie the 12 bytes of the closing IEND chunk and the four-byte checksum of
    // the chunk before it, so the flipped bit falls in that chunk's last data bytes. The signature
    // and header stay intact, and the damage shows only when the data is checked or decoded.
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 0x40);
    // At x 10 the damaged image is drawn; at 5000 it lies past the 600-wide canvas, where drawing
    // alone would never decode it.
    for (const double x : { 10.0, 5000.0 }) {
        Board board;
        board.canvasWidth = 600;
        board.canvasHeight = 600;
        board.images = std::vector<BoardImage> {
            { QUuid::createUuid(), good, 0, 0, 50, 50 },
            { QUuid::createUuid(), damaged, x, 10, 50, 50 },
        };
        const QString path = writeBoardFile(dir, board);
        // The check supplies the expected message, so this test follows any change in its wording.
        // The good image comes first, so a fault must be found beyond the first image.
        const Result<Board> read = readBoardFile(path, firstImageFault);
        ASSERT_FALSE(read.ok());
        const QString expected = path + QStringLiteral(": ") + read.error().shownText();
        const QString png = dir.filePath(QStringLiteral("out.png"));
        const CommandResult exported = runExport({ path, png });
        EXPECT_EQ(exported.exitCode, 1) << x;
        // The image decoder may say its own word first.
        EXPECT_TRUE(exported.errors.trimmed().endsWith(expected)) << x;
        const CommandResult thumbnail = runCommand(QStringLiteral("thumbnail"), { path, png });
        EXPECT_EQ(thumbnail.exitCode, 1) << x;
        EXPECT_TRUE(thumbnail.errors.trimmed().endsWith(expected)) << x;
        // Both commands were given this same path, so one look covers the two of them.
        EXPECT_FALSE(QFile::exists(png)) << x;
    }
}
