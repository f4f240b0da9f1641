#include "StudioFixture.h"
#include "support/FakeDialogs.h"

#include "ink/BoardPng.h"
#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <QFile>
#include <QImage>
#include <QTimer>

#include <png.h>

#include <vector>

#include <functional>

namespace tavlo {
namespace {

const QString boardFilter = QStringLiteral("tavlo board (*.tavlo)");
const QString saveQuestion = QStringLiteral("question Save this board before continuing?");
const QString tooLarge = QStringLiteral("This board is larger than the 160 MB limit.");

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

TEST_F(DocumentTest, SaveAsksForAFileOnceThenWritesThere)
{
    scribble();
    dialogs.savePanels.push_back(path("Sketch.tavlo"));
    ASSERT_TRUE(studio->save(false));
    EXPECT_EQ(dialogs.log,
              QStringList { QStringLiteral("savePanel Untitled board.tavlo|") + boardFilter });
    EXPECT_EQ(studio->name(), QStringLiteral("Sketch"));
    EXPECT_EQ(studio->url(), path("Sketch.tavlo"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Board saved"));
    EXPECT_EQ(readBoard(path("Sketch.tavlo")), studio->board());

    scribble(2);
    ASSERT_TRUE(studio->save(false));
    EXPECT_EQ(dialogs.log.size(), 1); // no second panel
    EXPECT_EQ(readBoard(path("Sketch.tavlo"))->strokes.size(), 2u);
}

TEST_F(DocumentTest, SaveAsMovesTheBoardToTheNewFileAndLeavesTheOldOne)
{
    scribble(1);
    dialogs.savePanels = { path("A.tavlo"), path("B.tavlo") };
    ASSERT_TRUE(studio->save(false));
    scribble(2);
    ASSERT_TRUE(studio->save(true));
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("savePanel A.tavlo|") + boardFilter);
    EXPECT_EQ(studio->url(), path("B.tavlo"));
    EXPECT_EQ(studio->name(), QStringLiteral("B"));
    scribble(3);
    ASSERT_TRUE(studio->save(false));
    EXPECT_EQ(readBoard(path("A.tavlo"))->strokes.size(), 1u);
    EXPECT_EQ(readBoard(path("B.tavlo"))->strokes.size(), 3u);
}

TEST_F(DocumentTest, SaveThatIsCancelledOrFailsChangesNothing)
{
    scribble();
    canvas.pending = makeInk(9);
    EXPECT_FALSE(studio->save(false)); // panel cancelled
    EXPECT_EQ(studio->board().strokes.size(), 2u); // the stroke in progress was committed
    dialogs.savePanels.push_back(path("missing/folder/X.tavlo"));
    EXPECT_FALSE(studio->save(false));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.errors[0].isEmpty());
    EXPECT_TRUE(studio->isDirty());
    EXPECT_FALSE(studio->url());
    EXPECT_EQ(studio->name(), QStringLiteral("Untitled board"));
    EXPECT_NE(studio->inputStatus(), QStringLiteral("Board saved"));
}

TEST_F(DocumentTest, SaveReportsABoardTooLargeToEncode)
{
    // Image bytes are not checked when the board is built in memory; enough of them make
    // the encoded board pass the write limit.
    const QByteArray bytes(25'000'000, 'x');
    for (int i = 0; i < 5; ++i)
        studio->addImage(makeImage(0, 0, 10, 10, bytes));
    dialogs.savePanels.push_back(path("Big.tavlo"));
    EXPECT_FALSE(studio->save(false));
    EXPECT_EQ(dialogs.errors, QStringList { tooLarge });
    EXPECT_FALSE(QFileInfo::exists(path("Big.tavlo")));
}

TEST_F(DocumentTest, NewBoardOnACleanBoardAsksNothing)
{
    studio->setZoom(2);
    canvas.selected = QUuid::createUuid();
    studio->newBoard();
    EXPECT_TRUE(dialogs.log.isEmpty());
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_FALSE(canvas.selected);
    EXPECT_EQ(canvas.calls, (QStringList { QStringLiteral("commit"), QStringLiteral("clearSelection"),
                                           QStringLiteral("resizeToBoard"),
                                           QStringLiteral("dropInkCache") }));
    EXPECT_FALSE(studio->isDirty());
}

TEST_F(DocumentTest, NewBoardWithUnsavedChangesAsksAndFollowsTheAnswer)
{
    scribble();
    studio->setZoom(2);
    studio->setDark(true);
    studio->undo();
    studio->setInputStatus(QStringLiteral("status"));

    dialogs.answers = { 2 }; // Cancel
    studio->newBoard();
    EXPECT_EQ(dialogs.log, QStringList { saveQuestion });
    EXPECT_EQ(dialogs.lastInformativeText,
              QStringLiteral("Your latest changes have not been saved to a named .tavlo file."));
    EXPECT_EQ(dialogs.lastButtons, (QStringList { QStringLiteral("Save"), QStringLiteral("Discard"),
                                                  QStringLiteral("Cancel") }));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_EQ(studio->zoom(), 2);

    dialogs.answers = { 1 }; // Discard
    studio->newBoard();
    EXPECT_EQ(studio->board(), defaultBoard());
    EXPECT_EQ(studio->name(), QStringLiteral("Untitled board"));
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_TRUE(studio->redoHistory().empty());
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
    EXPECT_EQ(studio->tool(), Tool::Pen);
}

TEST_F(DocumentTest, AnsweringSaveThenCancellingThePanelKeepsTheBoard)
{
    scribble();
    dialogs.answers = { 0 };
    studio->newBoard();
    EXPECT_EQ(dialogs.log, (QStringList { saveQuestion,
                                          QStringLiteral("savePanel Untitled board.tavlo|")
                                                  + boardFilter }));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_TRUE(studio->isDirty());

    // A save that works lets the new board in, and the old one is in its file.
    dialogs.answers = { 0 };
    dialogs.savePanels.push_back(path("Kept.tavlo"));
    studio->newBoard();
    EXPECT_EQ(studio->board(), defaultBoard());
    EXPECT_FALSE(studio->url());
    EXPECT_EQ(readBoard(path("Kept.tavlo"))->strokes.size(), 1u);
}

TEST_F(DocumentTest, OpenChecksTheFileBeforeAskingToSave)
{
    scribble();
    QFile big(path("Big.tavlo"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(160'000'001));
    big.close();
    QFile bad(path("Bad.tavlo"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"version":1,"strokes":[{"tool":"Pen","color":[0,0,0],"width":4,"angle":0,"samples":[]}],"grid":true})");
    bad.close();

    dialogs.openPanels = { path("Big.tavlo"), path("Bad.tavlo"), path("Nowhere.tavlo") };
    studio->open();
    studio->open();
    studio->open();
    ASSERT_EQ(dialogs.errors.size(), 3);
    EXPECT_EQ(dialogs.errors[0], tooLarge);
    EXPECT_EQ(dialogs.errors[1],
              QStringLiteral("This board has an unsupported format or invalid drawing data."));
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));
    EXPECT_EQ(dialogs.log.first(), QStringLiteral("openPanel ") + boardFilter);
    EXPECT_EQ(studio->board().strokes.size(), 1u);

    studio->open(); // panel cancelled
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

TEST_F(DocumentTest, OpenReplacesTheBoardOnlyWhenConfirmed)
{
    Board file;
    file.grid = false;
    file.strokes = InkList { makeInk(5), makeInk(6) };
    writeBoard(path("Trip.tavlo"), file);
    scribble();
    studio->setZoom(2.5);
    studio->setInputStatus(QStringLiteral("status"));

    dialogs.openPanels = { path("Trip.tavlo"), path("Trip.tavlo") };
    dialogs.answers = { 2, 1 }; // Cancel, then Discard
    studio->open();
    EXPECT_EQ(dialogs.log, (QStringList { QStringLiteral("openPanel ") + boardFilter, saveQuestion }));
    EXPECT_EQ(studio->board().strokes.size(), 1u);

    canvas.calls.clear();
    studio->open();
    EXPECT_EQ(studio->board(), file);
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(2400, 1600));
    EXPECT_EQ(studio->url(), path("Trip.tavlo"));
    EXPECT_EQ(studio->name(), QStringLiteral("Trip"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_EQ(studio->zoom(), 2.5);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
    EXPECT_TRUE(canvas.calls.contains(QStringLiteral("resizeToBoard")));
    EXPECT_TRUE(canvas.calls.contains(QStringLiteral("dropInkCache")));
}

// A board named on the command line takes Open's path without the panel: a broken file is
// refused before any question, and a dirty board still asks before it goes.
TEST_F(DocumentTest, OpenFileFromTheCommandLineAsksLikeOpen)
{
    Board file;
    file.strokes = InkList { makeInk(7) };
    writeBoard(path("Named.tavlo"), file);
    scribble();

    studio->openFile(path("Missing.tavlo"));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));

    dialogs.answers = { 1 }; // Discard
    studio->openFile(path("Named.tavlo"));
    EXPECT_TRUE(dialogs.log.contains(saveQuestion));
    EXPECT_FALSE(dialogs.log.join(QLatin1Char('\n')).contains(QStringLiteral("openPanel")));
    EXPECT_EQ(studio->board(), file);
    EXPECT_EQ(studio->name(), QStringLiteral("Named"));
    EXPECT_FALSE(studio->isDirty());
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// A board whose image check takes a noticeable time: 3000 × 3000 16-bit images, four unless
// told otherwise.
Board slowBoard(int count = 4)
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

// Opening reads on a helper thread: the event loop turns meanwhile with the progress in the
// status line, a second Open is refused, and a quit meanwhile writes the open board to the
// recovery file and abandons the reading.
TEST_F(DocumentTest, OpeningKeepsTheWindowWorkingAndAQuitMeanwhileKeepsTheOpenBoard)
{
    const Board large = slowBoard();
    writeBoard(path("Large.tavlo"), large);
    QStringList statuses;
    QObject::connect(studio.get(), qOverload<>(&Studio::changed), [&] { statuses << studio->inputStatus(); });
    studio->setInputStatus(QStringLiteral("before"));

    bool turned = false;
    QTimer::singleShot(0, [&] { turned = studio->isOpening(); });
    studio->openFile(path("Large.tavlo"));
    EXPECT_TRUE(turned);
    EXPECT_EQ(studio->board(), large);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Opening Large…")));
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("before"));

    scribble();
    const Board open = studio->board();
    QTimer::singleShot(0, [&] {
        studio->openFile(path("Large.tavlo"));
        studio->prepareToQuit();
    });
    studio->openFile(path("Large.tavlo"));
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));
    EXPECT_EQ(studio->board(), open);
    const std::optional<Board> recovered = readBoard(recoveryPath);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, open);
}

TEST_F(DocumentTest, ExportWritesThePngOfTheWholeBoardIncludingTheStrokeInProgress)
{
    Board file;
    file.dark = true;
    writeBoard(path("Plain.tavlo"), file);
    dialogs.openPanels.push_back(path("Plain.tavlo"));
    studio->open();
    canvas.pending = makeInk(1);
    studio->setInputStatus(QStringLiteral("status"));

    dialogs.savePanels = { std::nullopt, path("Plain.png") };
    studio->exportPNG(); // cancelled
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
    studio->exportPNG();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("savePanel Plain.png|PNG image (*.png)"));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    const QImage image(path("Plain.png"));
    EXPECT_EQ(image.size(), QSize(2400, 1600));
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("PNG exported"));
    EXPECT_EQ(studio->name(), QStringLiteral("Plain"));
    EXPECT_TRUE(studio->isDirty()); // the stroke; export does not save

    dialogs.savePanels.push_back(path("missing/x.png"));
    studio->setInputStatus(QStringLiteral("status"));
    studio->exportPNG();
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
}

// Export and Copy render on a helper thread: the event loop turns meanwhile with the command
// in the status line, the board stays editable and the file is the board as it was when the
// command was given; a second export or copy meanwhile is refused.
TEST_F(DocumentTest, ExportAndCopyKeepTheWindowWorkingAndRenderTheBoardAsAsked)
{
    studio->addImage(slowBoard(1).images->front());
    const Board asked = studio->board();
    QStringList statuses;
    QObject::connect(studio.get(), qOverload<>(&Studio::changed), [&] { statuses << studio->inputStatus(); });
    studio->setInputStatus(QStringLiteral("before"));

    bool turned = false;
    dialogs.savePanels.push_back(path("Large.png"));
    QTimer::singleShot(0, [&] {
        turned = studio->isExporting();
        scribble(); // after the command: not in the file
        studio->exportPNG();
        studio->copyImage();
    });
    studio->exportPNG();
    EXPECT_TRUE(turned);
    EXPECT_FALSE(studio->isExporting());
    EXPECT_EQ(dialogs.beeps, 2);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Exporting PNG…")));
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("PNG exported"));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    QFile exported(path("Large.png"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), renderPNG(asked).value());

    turned = false;
    const Board copied = studio->board();
    QTimer::singleShot(0, [&] {
        turned = studio->isExporting();
        studio->clearBoard();
    });
    studio->copyImage();
    EXPECT_TRUE(turned);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Copying the board…")));
    ASSERT_TRUE(dialogs.clipboard());
    EXPECT_EQ(dialogs.clipboard()->data(QStringLiteral("image/png")), renderPNG(copied).value());
    EXPECT_TRUE(studio->board().strokes.empty());
}

// A quit during an export gives up the render without writing the file, and the recovery
// file holds the board.
TEST_F(DocumentTest, AQuitDuringAnExportKeepsTheBoardAndWritesNoFile)
{
    studio->addImage(slowBoard(1).images->front());
    for (const ExportFormat format : { ExportFormat::Png, ExportFormat::Pdf }) {
        SCOPED_TRACE(formatName(format).toStdString());
        const QString target = path("Quit.") + fileTypeOf(format).extension;
        dialogs.savePanels.push_back(target);
        QTimer::singleShot(0, [&] {
            scribble();
            studio->prepareToQuit();
        });
        studio->exportAs(format);
        EXPECT_FALSE(studio->isExporting());
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(dialogs.errors.isEmpty());
        EXPECT_NE(studio->inputStatus(), formatName(format) + QStringLiteral(" exported"));
        const std::optional<Board> recovered = readBoard(recoveryPath);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(*recovered, studio->board());
    }
}

// Pasting into a vector editor or an office suite keeps the board vector.
TEST_F(DocumentTest, CopyPutsPngAndSvgOnTheClipboard)
{
    canvas.pending = makeInk(1);
    studio->copyImage();
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    ASSERT_TRUE(dialogs.clipboard());
    EXPECT_EQ(dialogs.clipboard()->formats(),
              (QStringList { QStringLiteral("image/png"), QStringLiteral("image/svg+xml") }));
    QImage image;
    ASSERT_TRUE(image.loadFromData(dialogs.clipboard()->data(QStringLiteral("image/png")), "PNG"));
    EXPECT_EQ(image.size(), QSize(4096, 4096));
    const QByteArray svg = dialogs.clipboard()->data(QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.startsWith("<?xml")) << svg.left(80).toStdString();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 4096 4096\""));
    EXPECT_EQ(svg.count("<path"), 1); // the stroke
    EXPECT_EQ(studio->inputStatus(),
              QStringLiteral("Board copied as an image · paste it into any app"));
}

// Every save panel keeps its type's extension: what a person types in the board panel never
// becomes an image file, and an export never writes one format under another's name.
TEST_F(DocumentTest, SavePanelsEnforceTheirExtension)
{
    struct Row {
        std::function<void()> command;
        const char *typed;
        const char *written;
        QString panel;
        QByteArray head;
    };
    const Row rows[] = {
        { [&] { studio->save(true); }, "x.png", "x.png.tavlo",
          QStringLiteral("Untitled board.tavlo|tavlo board (*.tavlo)"), "{" },
        { [&] { studio->save(true); }, "Plain", "Plain.tavlo", {}, "{" },
        { [&] { studio->save(true); }, "Upper.TAVLO", "Upper.TAVLO", {}, "{" },
        { [&] { studio->exportPNG(); }, "x.jpg", "x.jpg.png",
          QStringLiteral("Upper.png|PNG image (*.png)"), "\x89PNG" },
        { [&] { studio->exportAs(ExportFormat::Svg); }, "x.png", "x.png.svg",
          QStringLiteral("Upper.svg|SVG image (*.svg)"), "<?xml" },
        { [&] { studio->exportAs(ExportFormat::Pdf); }, "drawing", "drawing.pdf",
          QStringLiteral("Upper.pdf|PDF document (*.pdf)"), "%PDF-" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        dialogs.savePanels.push_back(path(row.typed));
        row.command();
        if (!row.panel.isEmpty()) {
            EXPECT_EQ(dialogs.log.last(), QStringLiteral("savePanel ") + row.panel);
        }
        if (qstrcmp(row.typed, row.written) != 0) {
            EXPECT_FALSE(QFile::exists(path(row.typed)));
        }
        QFile written(path(row.written));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith(row.head));
    }
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("PDF exported"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(DocumentTest, WithoutDialogsQuestionsAnswerCancel)
{
    studio->setDialogs(nullptr);
    scribble();
    EXPECT_FALSE(studio->confirmReplace());
    EXPECT_FALSE(studio->save(false));
    studio->newBoard();
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

// ---- Canvas size

struct SizeCase {
    const char *name;
    QString width;
    QString height;
    std::optional<QSizeF> stored; // nothing: the board keeps its size and nothing is recorded
};

void PrintTo(const SizeCase &row, std::ostream *out)
{
    *out << row.name;
}

class CanvasSizeInput : public DocumentTest, public testing::WithParamInterface<SizeCase> { };

TEST_P(CanvasSizeInput, AcceptsOnlyWholeNumbersInRangeAsTyped)
{
    const SizeCase &c = GetParam();
    dialogs.canvasSizes.push_back(std::pair { c.width, c.height });
    studio->chooseCanvasSize();
    EXPECT_EQ(dialogs.log, QStringList { QStringLiteral("canvasSize 4096x4096") });
    if (c.stored) {
        EXPECT_EQ(effectiveCanvasSize(studio->board()), *c.stored);
        ASSERT_EQ(studio->undoHistory().size(), 1u);
        EXPECT_TRUE(studio->isDirty());
    } else {
        EXPECT_EQ(studio->board(), defaultBoard());
        EXPECT_TRUE(studio->undoHistory().empty());
        EXPECT_FALSE(studio->isDirty());
    }
}

INSTANTIATE_TEST_SUITE_P(
        Table, CanvasSizeInput,
        testing::Values(
                SizeCase { "plain", QStringLiteral("1024"), QStringLiteral("768"), QSizeF(1024, 768) },
                SizeCase { "limits", QStringLiteral("512"), QStringLiteral("8192"), QSizeF(512, 8192) },
                SizeCase { "halfRoundsUp", QStringLiteral("1000.5"), QStringLiteral("600.49"),
                           QSizeF(1001, 600) },
                SizeCase { "exponent", QStringLiteral("1e3"), QStringLiteral("+2E3"), QSizeF(1000, 2000) },
                SizeCase { "hexadecimal", QStringLiteral("0x400"), QStringLiteral("0x1p10"),
                           QSizeF(1024, 1024) },
                SizeCase { "unchanged", QStringLiteral("4096"), QStringLiteral("4096.2"), std::nullopt },
                SizeCase { "tooSmall", QStringLiteral("511"), QStringLiteral("1000"), std::nullopt },
                SizeCase { "tooLarge", QStringLiteral("1000"), QStringLiteral("8193"), std::nullopt },
                SizeCase { "rangeBeforeRounding", QStringLiteral("511.6"), QStringLiteral("1000"),
                           std::nullopt },
                SizeCase { "rangeBeforeRoundingHigh", QStringLiteral("1000"),
                           QStringLiteral("8192.4"), std::nullopt },
                SizeCase { "leadingSpace", QStringLiteral(" 1000"), QStringLiteral("1000"), std::nullopt },
                SizeCase { "trailingSpace", QStringLiteral("1000 "), QStringLiteral("1000"), std::nullopt },
                SizeCase { "unit", QStringLiteral("1000px"), QStringLiteral("1000"), std::nullopt },
                SizeCase { "empty", QStringLiteral("1000"), QString(), std::nullopt },
                SizeCase { "infinity", QStringLiteral("inf"), QStringLiteral("1000"), std::nullopt },
                SizeCase { "notANumber", QStringLiteral("1000"), QStringLiteral("nan"), std::nullopt },
                SizeCase { "decimalComma", QStringLiteral("1000,5"), QStringLiteral("1000"), std::nullopt },
                SizeCase { "fullwidthDigits", QStringLiteral("１０００"), QStringLiteral("1000"),
                           std::nullopt }),
        [](const auto &row) { return std::string(row.param.name); });

TEST_F(DocumentTest, CanvasSizeIsOneUndoableEditThatResizesTheView)
{
    canvas.pending = makeInk(1);
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("1024"), QStringLiteral("768") });
    studio->chooseCanvasSize();
    EXPECT_EQ(canvas.calls.first(), QStringLiteral("commit"));
    EXPECT_TRUE(canvas.calls.contains(QStringLiteral("resizeToBoard")));
    EXPECT_EQ(canvas.calls.last(), QStringLiteral("dropInkCache"));
    EXPECT_EQ(dialogs.lastCanvasSizeTexts,
              (QStringList { QStringLiteral("Canvas size"),
                             QStringLiteral("Choose a width and height from 512 to 8192 pixels. "
                                            "Content outside a smaller canvas stays saved but "
                                            "will be hidden.") }));
    ASSERT_EQ(studio->undoHistory().size(), 2u);
    const auto &entry = std::get<edit::ResizeCanvas>(studio->undoHistory().back());
    EXPECT_EQ(entry.before, QSizeF(4096, 4096));
    EXPECT_EQ(entry.after, QSizeF(1024, 768));

    studio->undo();
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(4096, 4096));
    studio->redo();
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(1024, 768));

    // Cancel changes nothing, whatever was typed.
    studio->chooseCanvasSize();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 1024x768"));
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(1024, 768));
}

TEST_F(DocumentTest, CanvasSizeFieldsShowTheEffectiveSizeWithoutFraction)
{
    Board unsized;
    writeBoard(path("Unsized.tavlo"), unsized);
    Board fractional;
    fractional.canvasWidth = 1000.7;
    fractional.canvasHeight = 900;
    writeBoard(path("Fraction.tavlo"), fractional);

    dialogs.openPanels = { path("Unsized.tavlo"), path("Fraction.tavlo") };
    studio->open();
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("2400"), QStringLiteral("1600") });
    studio->chooseCanvasSize();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 2400x1600"));
    // Confirming unchanged stores nothing: the size stays absent.
    EXPECT_FALSE(studio->board().canvasWidth);
    EXPECT_FALSE(studio->isDirty());

    studio->open();
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("1000"), QStringLiteral("900") });
    studio->chooseCanvasSize();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 1000x900"));
    EXPECT_EQ(studio->board().canvasWidth, 1000);
    EXPECT_EQ(studio->undoHistory().size(), 1u);
}

} // namespace
} // namespace tavlo
