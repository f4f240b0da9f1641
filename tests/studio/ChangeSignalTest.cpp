/*
 * Checks that a studio command announces its changes in one signal that names exactly the parts it
 * touched. Each table row prepares a studio, and only then is `changed` watched, so the signals of
 * the preparation don't count. The row's command runs next, and the collected signals are compared
 * with the row's parts and, for content changes, its area. A command that starts a job gives two
 * signals, and the row describes the second.
 */
#include "DocumentFixture.h"

#include <ostream>

namespace tavlo {
namespace {

using Change = Studio::Change;
using Changes = Studio::Changes;

// One command and the parts its one signal names. `prepare` runs before the signal is
// watched, with a board file it may use; `area` is the content area the signal carries
// (null: anywhere).
using Prepare = std::function<void(Studio &, FakeDialogs &, const QString &)>;
// `parts` is compared as a whole, so a part too many fails like a missing one. `area` is looked at
// only when `parts` has Change::Content; in other rows it has no effect.
struct ChangeCase {
    const char *name;
    Prepare prepare;
    std::function<void(Studio &)> command;
    Changes parts;
    QRectF area = QRectF();
    // A job: one signal when it starts (Change::Job alone), one when it ends.
    bool job = false;
};

void PrintTo(const ChangeCase &row, std::ostream *out)
{
    *out << row.name;
}

const Prepare nothing = [](Studio &, FakeDialogs &, const QString &) {};

// A saved board: one stroke and one image, the dirty flag cleared.
const Prepare saved = [](Studio &studio, FakeDialogs &dialogs, const QString &file) {
    // Both edits come before the save, so the board ends clean and the next edit is the one that
    // makes it dirty again.
    studio.finish(makeInk(1));
    studio.addImage(makeImage(100, 100, 50, 50));
    dialogs.savePanels.push_back(file);
    ASSERT_TRUE(studio.save(false));
    // save() returns while its job is still running. Without this wait the signal for the job's
    // end could arrive once the test is watching, and be counted as the command's.
    ASSERT_TRUE(waitUntil([&] { return studio.job() == Job::None; }));
};

// The list must not be empty, as front() has no defined result then. The rows that call this are
// all prepared with `saved`, which adds an image.
QUuid firstImage(const Studio &studio)
{
    return studio.board().imageList().front().id;
}

class ChangeSignal : public DocumentTest, public testing::WithParamInterface<ChangeCase>
{ };

TEST_P(ChangeSignal, NamesThePartsTheCommandChangedOnce)
{
    const ChangeCase &row = GetParam();
    row.prepare(*studio, dialogs, path("Board.tavlo"));
    std::vector<std::pair<Changes, QRectF>> signals;
    // Connected after `prepare` and before the command, so that the list holds the command's
    // signals alone.
    QObject::connect(studio.get(), &Studio::changed,
                     [&](Changes parts, const QRectF &area) { signals.emplace_back(parts, area); });
    row.command(*studio);
    // The start signal is checked and dropped here, which leaves the one for the end to go through
    // the same checks as any other row.
    if (row.job) {
        settle();
        ASSERT_EQ(signals.size(), 2u);
        EXPECT_EQ(signals[0].first, Changes(Change::Job));
        signals.erase(signals.begin());
    }
    // Fatal on purpose: with no signal, the signals[0] below would read past the end of the
    // vector.
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].first, row.parts) << std::hex << signals[0].first.toInt();
    if (row.parts & Change::Content) {
        EXPECT_EQ(signals[0].second, row.area);
    }
}

// Document comes with the edit that turns a clean board dirty: firstStroke names it,
// strokeOnADirtyBoard does not. Appended marks a stroke added on top, while undo and clear name
// Ink instead. Dark and grid are Paper, not Content. An image that moves reports the rectangle
// around its old and new place. In dragStep, (100,100) to (150,150) joined with (130,90) to
// (180,140) gives x 100 to 180 and y 90 to 150, so QRectF(100, 90, 80, 60).
INSTANTIATE_TEST_SUITE_P(
        Table, ChangeSignal,
        testing::Values(
                ChangeCase { "color", nothing, [](Studio &s) { s.setColor(Qt::red, std::nullopt); },
                             Change::Brush },
                ChangeCase { "width", nothing, [](Studio &s) { s.setWidth(9); }, Change::Brush },
                ChangeCase { "stepWidth", nothing, [](Studio &s) { s.stepWidth(1); },
                             Change::Brush },
                ChangeCase { "select", nothing, [](Studio &s) { s.select(Tool::Eraser); },
                             Change::Tool | Change::Brush },
                ChangeCase { "zoomIn", nothing, [](Studio &s) { s.zoomIn(); }, Change::Zoom },
                ChangeCase { "status", nothing,
                             [](Studio &s) { s.setInputStatus(QStringLiteral("x")); },
                             Change::StatusLine },
                ChangeCase { "firstStroke", nothing, [](Studio &s) { s.finish(makeInk(1)); },
                             Change::Content | Change::History | Change::Document
                                     | Change::Appended },
                ChangeCase {
                        "strokeOnADirtyBoard",
                        [](Studio &s, FakeDialogs &, const QString &) { s.finish(makeInk(1)); },
                        [](Studio &s) { s.finish(makeInk(2)); },
                        Change::Content | Change::History | Change::Appended },
                ChangeCase { "undo", saved, [](Studio &s) { s.undo(); },
                             Change::Content | Change::History | Change::Document | Change::Ink },
                ChangeCase { "clear", saved, [](Studio &s) { s.clearBoard(); },
                             Change::Content | Change::History | Change::Document | Change::Ink },
                ChangeCase { "dark", saved, [](Studio &s) { s.setDark(true); },
                             Change::Paper | Change::History | Change::Document | Change::Ink },
                ChangeCase { "grid", saved, [](Studio &s) { s.setGrid(!s.board().grid); },
                             Change::Paper | Change::History | Change::Document | Change::Ink },
                ChangeCase { "undoOfDark",
                             [](Studio &s, FakeDialogs &, const QString &) { s.setDark(true); },
                             [](Studio &s) { s.undo(); },
                             Change::Paper | Change::History | Change::Ink },
                ChangeCase { "addImage", saved,
                             [](Studio &s) { s.addImage(makeImage(0, 0, 10, 10)); },
                             Change::Content | Change::History | Change::Document },
                ChangeCase { "removeImage", saved, [](Studio &s) { s.removeImage(firstImage(s)); },
                             Change::Content | Change::History | Change::Document },
                ChangeCase {
                        "dragStep", saved,
                        [](Studio &s) { s.updateImage(firstImage(s), QRectF(130, 90, 50, 50)); },
                        Change::Content, QRectF(100, 90, 80, 60) },
                ChangeCase { "nudge", saved, [](Studio &s) { s.nudgeImage(firstImage(s), 10, 0); },
                             Change::Content | Change::History | Change::Document,
                             QRectF(100, 100, 60, 50) },
                ChangeCase { "dragEnd", saved,
                             [](Studio &s) {
                                 // The image already stands at the second rectangle, and recording
                                 // moves nothing, so the signal has History but no Content. The
                                 // steps of a drag are the reverse: Content without History.
                                 s.recordEdit(edit::MoveImage { firstImage(s), QRectF(0, 0, 50, 50),
                                                                QRectF(100, 100, 50, 50) });
                             },
                             Change::History | Change::Document },
                ChangeCase { "canvasSize",
                             [](Studio &, FakeDialogs &d, const QString &) {
                                 // Queued before the command; with no size waiting, the dialog
                                 // would count as cancelled and there would be no edit to
                                 // announce.
                                 d.canvasSizes.push_back(std::pair { QStringLiteral("1024"),
                                                                     QStringLiteral("768") });
                             },
                             [](Studio &s) { s.chooseCanvasSize(); },
                             Change::CanvasSize | Change::History | Change::Document
                                     | Change::Ink },
                ChangeCase { "newBoard", saved, [](Studio &s) { s.newBoard(); },
                             Studio::wholeBoard() | Change::Zoom },
                ChangeCase { "save",
                             [](Studio &s, FakeDialogs &d, const QString &file) {
                                 // Makes the board dirty, so that the end of the save has a flag
                                 // to clear and names Document.
                                 s.finish(makeInk(1));
                                 // Without a path the panel would be cancelled and no job would
                                 // start.
                                 d.savePanels.push_back(file);
                             },
                             [](Studio &s) { s.save(false); },
                             Change::Document | Change::StatusLine | Change::Job, QRectF(), true }),
        [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace tavlo
