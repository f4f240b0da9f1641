/*
 * Runs the studio's questions to the user (unsaved changes, the save panel, the canvas size)
 * against scripted dialogs, and checks both what was asked and what became of the board. A test
 * queues its replies in `dialogs` before the command that asks, then reads `dialogs.log` for the
 * questions in order, and the studio's board, history and dirty flag for the outcome. A save panel
 * or size dialog with no queued reply counts as cancelled. Saving and opening finish as jobs, so
 * their results are checked after settle().
 */
#include "DocumentFixture.h"

#include <ostream>

namespace tavlo {
namespace {

// Zoom and selection are not edits: changing them leaves the board clean, so no question comes,
// yet a new board still resets both.
TEST_F(DocumentTest, NewBoardOnACleanBoardAsksNothing)
{
    studio->setZoom(2);
    canvas.selected = QUuid::createUuid();
    studio->newBoard();
    EXPECT_TRUE(dialogs.log.isEmpty());
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_FALSE(canvas.selected);
    // Ink in progress is committed before the selection goes. The whole list is compared, so an
    // extra or reordered call fails too.
    EXPECT_EQ(canvas.calls,
              (QStringList { QStringLiteral("commit"), QStringLiteral("clearSelection") }));
    EXPECT_TRUE(changedParts & Studio::Change::Ink);
    EXPECT_TRUE(changedParts & Studio::Change::CanvasSize); // the view takes the new frame
    EXPECT_FALSE(studio->isDirty());
}

TEST_F(DocumentTest, NewBoardWithUnsavedChangesAsksAndFollowsTheAnswer)
{
    scribble();
    studio->setZoom(2);
    studio->setDark(true);
    // Leaves the stroke to undo and the dark paper to redo, so the later checks that both
    // histories are empty have something to catch.
    studio->undo();
    studio->setInputStatus(QStringLiteral("status"));

    // An answer is a position in the button list checked below: 0 is Save, 1 Discard, 2 Cancel.
    dialogs.answers = { 2 }; // Cancel
    studio->newBoard();
    EXPECT_EQ(dialogs.log, QStringList { saveQuestion });
    EXPECT_EQ(dialogs.lastInformativeText,
              QStringLiteral("Your latest changes have not been saved to a named .tavlo file."));
    EXPECT_EQ(dialogs.lastButtons,
              (QStringList { QStringLiteral("Save"), QStringLiteral("Discard"),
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

// The board is replaced only once the save has gone through. Backing out of the panel, here by
// queuing no path, therefore keeps the stroke and the dirty flag.
TEST_F(DocumentTest, AnsweringSaveThenCancellingThePanelKeepsTheBoard)
{
    scribble();
    dialogs.answers = { 0 };
    studio->newBoard();
    EXPECT_EQ(dialogs.log,
              (QStringList { saveQuestion,
                             QStringLiteral("savePanel Untitled board.tavlo|") + boardFilter }));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_TRUE(studio->isDirty());

    // A save that works lets the new board in, and the old one is in its file.
    dialogs.answers = { 0 };
    dialogs.savePanels.push_back(path("Kept.tavlo"));
    studio->newBoard();
    settle();
    EXPECT_EQ(studio->board(), defaultBoard());
    // The new board must not inherit the file of the old one, or a later save could write over
    // Kept.tavlo.
    EXPECT_FALSE(studio->url());
    EXPECT_EQ(readBoard(path("Kept.tavlo"))->strokes.size(), 1u);
}

TEST_F(DocumentTest, WithoutDialogsQuestionsAnswerCancel)
{
    studio->setDialogs(nullptr);
    scribble();
    bool replaced = false;
    // With nobody to ask, the callback that would replace a dirty board must not run. The save
    // below reports false, as a board without a file needs the panel to get one.
    studio->confirmReplace([&] { replaced = true; });
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(studio->save(false));
    studio->newBoard();
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

// ---- Canvas size

struct SizeCase {
    // Ends up in the test's name, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char *name;
    QString width;
    QString height;
    std::optional<QSizeF> stored; // nothing: the board keeps its size and nothing is recorded
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const SizeCase &row, std::ostream *out)
{
    *out << row.name;
}

class CanvasSizeInput : public DocumentTest, public testing::WithParamInterface<SizeCase>
{ };

TEST_P(CanvasSizeInput, AcceptsOnlyWholeNumbersInRangeAsTyped)
{
    const SizeCase &c = GetParam();
    dialogs.canvasSizes.push_back(std::pair { c.width, c.height });
    studio->chooseCanvasSize();
    // The fields open with the size of a fresh board, whatever is typed into them afterwards.
    EXPECT_EQ(dialogs.log, QStringList { QStringLiteral("canvasSize 4096x4096") });
    if (c.stored) {
        EXPECT_EQ(effectiveCanvasSize(studio->board()), *c.stored);
        ASSERT_EQ(studio->undoHistory().size(), 1u);
        EXPECT_TRUE(studio->isDirty());
    } else {
        // Compares the whole board, so a refused size that still touched a stored width or height
        // would show up here.
        EXPECT_EQ(studio->board(), defaultBoard());
        EXPECT_TRUE(studio->undoHistory().empty());
        EXPECT_FALSE(studio->isDirty());
    }
}

// The range 512 to 8192 is tested on the number as typed, and rounding comes after: 511.6 is
// refused although it would round to 512, and 8192.4 although it would round to 8192. In range,
// 1000.5 becomes 1001 and 600.49 becomes 600. Exponents and hexadecimal count as numbers, so
// 0x1p10 is 1 times 2 to the 10th, 1024. 4096.2 is valid but rounds to the size the board has, so
// nothing is recorded. One bad field refuses both, and spaces or a unit make a field bad.
INSTANTIATE_TEST_SUITE_P(
        Table, CanvasSizeInput,
        testing::Values(SizeCase { "plain", QStringLiteral("1024"), QStringLiteral("768"),
                                   QSizeF(1024, 768) },
                        SizeCase { "limits", QStringLiteral("512"), QStringLiteral("8192"),
                                   QSizeF(512, 8192) },
                        SizeCase { "halfRoundsUp", QStringLiteral("1000.5"),
                                   QStringLiteral("600.49"), QSizeF(1001, 600) },
                        SizeCase { "exponent", QStringLiteral("1e3"), QStringLiteral("+2E3"),
                                   QSizeF(1000, 2000) },
                        SizeCase { "hexadecimal", QStringLiteral("0x400"), QStringLiteral("0x1p10"),
                                   QSizeF(1024, 1024) },
                        SizeCase { "unchanged", QStringLiteral("4096"), QStringLiteral("4096.2"),
                                   std::nullopt },
                        SizeCase { "tooSmall", QStringLiteral("511"), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "tooLarge", QStringLiteral("1000"), QStringLiteral("8193"),
                                   std::nullopt },
                        SizeCase { "rangeBeforeRounding", QStringLiteral("511.6"),
                                   QStringLiteral("1000"), std::nullopt },
                        SizeCase { "rangeBeforeRoundingHigh", QStringLiteral("1000"),
                                   QStringLiteral("8192.4"), std::nullopt },
                        SizeCase { "leadingSpace", QStringLiteral(" 1000"), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "trailingSpace", QStringLiteral("1000 "), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "unit", QStringLiteral("1000px"), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "empty", QStringLiteral("1000"), QString(), std::nullopt },
                        SizeCase { "infinity", QStringLiteral("inf"), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "notANumber", QStringLiteral("1000"), QStringLiteral("nan"),
                                   std::nullopt },
                        SizeCase { "decimalComma", QStringLiteral("1000,5"), QStringLiteral("1000"),
                                   std::nullopt },
                        SizeCase { "fullwidthDigits", QStringLiteral("１０００"),
                                   QStringLiteral("1000"), std::nullopt }),
        [](const auto &row) { return std::string(row.param.name); });

TEST_F(DocumentTest, CanvasSizeIsOneUndoableEditThatResizesTheView)
{
    // A stroke still being drawn when the command comes. It has to be committed first, so that it
    // gets its own entry below the resize.
    canvas.pending = makeInk(1);
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("1024"), QStringLiteral("768") });
    studio->chooseCanvasSize();
    EXPECT_EQ(canvas.calls.first(), QStringLiteral("commit"));
    EXPECT_TRUE(changedParts & Studio::Change::CanvasSize);
    EXPECT_TRUE(changedParts & Studio::Change::Ink);
    EXPECT_EQ(dialogs.lastCanvasSizeTexts,
              (QStringList { QStringLiteral("Canvas size"),
                             QStringLiteral("Choose a width and height from 512 to 8192 pixels. "
                                            "Content outside a smaller canvas stays saved but "
                                            "will be hidden.") }));
    // The committed stroke and the resize. Width and height share one entry, so a single undo
    // brings both back.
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
    // The fields now start from the resized board. No reply is queued for this second dialog,
    // which makes it a cancel.
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 1024x768"));
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(1024, 768));
}

TEST_F(DocumentTest, CanvasSizeFieldsShowTheEffectiveSizeWithoutFraction)
{
    // Neither width nor height is set, so the dialog falls back to the effective size, 2400x1600
    // here, not the 4096x4096 of a new board.
    Board unsized;
    writeBoard(path("Unsized.tavlo"), unsized);
    Board fractional;
    fractional.canvasWidth = 1000.7;
    fractional.canvasHeight = 900;
    writeBoard(path("Fraction.tavlo"), fractional);

    // Taken in order, one path for each open().
    dialogs.openPanels = { path("Unsized.tavlo"), path("Fraction.tavlo") };
    studio->open();
    settle();
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("2400"), QStringLiteral("1600") });
    studio->chooseCanvasSize();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 2400x1600"));
    // Confirming unchanged stores nothing: the size stays absent.
    EXPECT_FALSE(studio->board().canvasWidth);
    // A clean board also lets the next open() go ahead without a question, which is why no answer
    // is queued for it.
    EXPECT_FALSE(studio->isDirty());

    studio->open();
    settle();
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("1000"), QStringLiteral("900") });
    studio->chooseCanvasSize();
    // The fraction is cut, not rounded: 1000.7 shows as 1000, not 1001. Confirming the shown text
    // then differs from the stored 1000.7, so it counts as an edit and stores 1000.
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("canvasSize 1000x900"));
    EXPECT_EQ(studio->board().canvasWidth, 1000);
    EXPECT_EQ(studio->undoHistory().size(), 1u);

    // A size a hair off the whole number is a change: the comparison is exact.
    Board nearlyWhole;
    nearlyWhole.canvasWidth = 2048.000000001;
    nearlyWhole.canvasHeight = 1536;
    writeBoard(path("Nearly.tavlo"), nearlyWhole);
    dialogs.openPanels = { path("Nearly.tavlo") };
    // The resize above left the board dirty, so this open() asks first; 1 is Discard.
    dialogs.answers = { 1 };
    studio->open();
    settle();
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("2048"), QStringLiteral("1536") });
    studio->chooseCanvasSize();
    EXPECT_EQ(studio->board().canvasWidth, 2048);
    // One and not two: opening a file starts a new history, so the entry from the board before it
    // is gone.
    EXPECT_EQ(studio->undoHistory().size(), 1u);
}

} // namespace
} // namespace tavlo
