#include "DocumentFixture.h"

#include "base/Error.h"
#include "ink/BoardPng.h"
#include "studio/BackgroundJob.h"
#include "support/AddressSpaceCap.h"

#include <QImage>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace tavlo {
namespace {

TEST_F(DocumentTest, ExportWritesThePngOfTheWholeBoardIncludingTheStrokeInProgress)
{
    Board file;
    file.dark = true;
    writeBoard(path("Plain.tavlo"), file);
    dialogs.openPanels.push_back(path("Plain.tavlo"));
    studio->open();
    settle();
    canvas.pending = makeInk(1);
    studio->setInputStatus(QStringLiteral("status"));

    dialogs.savePanels = { std::nullopt, path("Plain.png") };
    studio->exportPNG(); // cancelled
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
    studio->exportPNG();
    settle();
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
    settle();
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
}

// Export and Copy are jobs: the command is in the status line meanwhile, the board stays
// editable and the file is the board as it was when the command was given.
TEST_F(DocumentTest, ExportAndCopyRenderTheBoardAsAskedWhileItStaysEditable)
{
    studio->addImage(slowBoard(1).images->front());
    const Board asked = studio->board();
    QStringList statuses;
    QObject::connect(studio.get(), &Studio::changed, [&] { statuses << studio->inputStatus(); });
    studio->setInputStatus(QStringLiteral("before"));

    dialogs.savePanels.push_back(path("Large.png"));
    studio->exportPNG();
    EXPECT_EQ(studio->job(), Job::Export);
    scribble(); // after the command: not in the file
    settle();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Exporting PNG…")));
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("PNG exported"));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    QFile exported(path("Large.png"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), renderPNG(asked).value());

    const Board copied = studio->board();
    studio->copyImage();
    EXPECT_EQ(studio->job(), Job::Copy);
    studio->clearBoard();
    settle();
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
        BackgroundJob::Hold hold;
        studio->exportAs(format);
        scribble();
        studio->prepareToQuit();
        ASSERT_TRUE(waitUntil(&BackgroundJob::Hold::allArrived, 120'000));
        hold.release();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(dialogs.errors.isEmpty());
        EXPECT_NE(studio->inputStatus(), formatName(format) + QStringLiteral(" exported"));
        const std::optional<Board> recovered = readBoard(recoveryPath);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(*recovered, studio->board());
        // The next export of this loop is a new Studio's, on the board this one left: this
        // one has quit.
        studio.reset();
        studio = std::make_unique<Studio>(recoveryPath);
        studio->setDialogs(&dialogs);
    }
}

// Memory that runs out while the picture is made ends the export with an alert that says so;
// no file is written and the board stays as it was. In a child whose address space is capped
// a little above what it maps: the pixels of an 8192 × 8192 board take 256 MB.
TEST_F(DocumentTest, AnExportThatRunsOutOfMemorySaysSoAndWritesNoFile)
{
    if (!test::addressSpaceCapsWork)
        GTEST_SKIP() << "a sanitizer reserves more address space than any cap allows";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto capped = [&] {
        Board large;
        large.canvasWidth = large.canvasHeight = 8192;
        writeBoard(path("Large.tavlo"), large);
        dialogs.openPanels.push_back(path("Large.tavlo"));
        studio->open();
        settle();
        const Board before = studio->board();
        if (!test::capAddressSpace(64 << 20))
            std::_Exit(2);
        dialogs.savePanels.push_back(path("Large.png"));
        studio->exportPNG();
        settle();
        int wrong = 0;
        if (dialogs.errors != QStringList { outOfMemoryError().message }) {
            std::fprintf(stderr, "alerts: %s\n", qPrintable(dialogs.errors.join(u'|')));
            ++wrong;
        }
        if (!QDir(dir.path())
                     .entryList({ QStringLiteral("*.png*"), QStringLiteral(".*.png*") },
                                QDir::Files | QDir::Hidden)
                     .isEmpty()) {
            std::fprintf(stderr, "a file was written\n");
            ++wrong;
        }
        if (!(studio->board() == before))
            ++wrong;
        std::_Exit(wrong);
    };
    EXPECT_EXIT(capped(), testing::ExitedWithCode(0), "");
}

// Pasting into a vector editor or an office suite keeps the board vector.
TEST_F(DocumentTest, CopyPutsPngAndSvgOnTheClipboard)
{
    canvas.pending = makeInk(1);
    studio->copyImage();
    settle();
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
        settle();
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

} // namespace
} // namespace tavlo
