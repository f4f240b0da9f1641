// Every way in, tried while each kind of job runs. The job is held open (BackgroundJob::Hold)
// until the input is done, whatever the helper thread's speed, and then allowed to end; what
// the window shows afterwards must be what the job and the input each did, or only the job
// where the input was refused.
#include "canvas/Canvas.h"
#include "interface/MainWindow.h"
#include "interface/OpenQueue.h"
#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"
#include "platform/FileLock.h"
#include "studio/BackgroundJob.h"
#include "studio/Studio.h"
#include "support/FakeDialogs.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace tavlo {
namespace {

// An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so a large value
// costs time only when a test fails.
constexpr int generousMs = 60000;

// A level line from x 10 to x 200. The height is what tells one test stroke from another.
Ink inkAt(double y)
{
    Ink ink;
    ink.setSamples(SampleVector { { 10, y, 1 }, { 200, y, 1 } });
    return ink;
}

Board boardOf(std::initializer_list<double> ys)
{
    Board board = defaultBoard();
    for (const double y : ys)
        board.strokes.push_back(inkAt(y));
    return board;
}

// A file that cannot be opened gives an empty array, not a failure here; the callers judge the
// bytes by decoding them.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, because the recovery file sits in a Tavlo subfolder that a
// fresh temporary folder lacks. The function returns void because ASSERT_TRUE needs that, and a
// failed assertion leaves only this function.
void writeBoard(const QString &path, const Board &board)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeBoard(board).value());
}

QByteArray smallPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

enum class Way {
    Nothing,
    StrokeHeldAcross, // pressed before the job, moved during it, released after it
    StrokeDuring,
    Paste,
    Drop,
    ToolKey,
    Undo,
    ClearMenu,
    DocumentMenus, // every command that starts a job
    HandOver,
    OtherStatus, // an operation says something in the status line
    Quit,
};

// Supplies half of each test's name. Without a default label the compiler can warn when a new Way
// has no case here.
const char *nameOf(Way way)
{
    switch (way) {
    case Way::Nothing:
        return "Nothing";
    case Way::StrokeHeldAcross:
        return "StrokeHeldAcross";
    case Way::StrokeDuring:
        return "StrokeDuring";
    case Way::Paste:
        return "Paste";
    case Way::Drop:
        return "Drop";
    case Way::ToolKey:
        return "ToolKey";
    case Way::Undo:
        return "Undo";
    case Way::ClearMenu:
        return "ClearMenu";
    case Way::DocumentMenus:
        return "DocumentMenus";
    case Way::HandOver:
        return "HandOver";
    case Way::OtherStatus:
        return "OtherStatus";
    case Way::Quit:
        return "Quit";
    }
    return "?";
}

const char *nameOf(Job job)
{
    switch (job) {
    case Job::Open:
        return "Open";
    case Job::Recovery:
        return "Recovery";
    case Job::Save:
        return "Save";
    case Job::Export:
        return "Export";
    case Job::Copy:
        return "Copy";
    case Job::None:
        break;
    }
    return "None";
}

const QString otherStatus = QStringLiteral("Autosave failed — use Save");
const QString statusBefore = QStringLiteral("before");

// Each test pairs one job with one way in, 5 by 12, so 60 in all. SetUp puts the boards on disk
// and builds the window; the helpers below start the job and send the input through real widgets
// and events.
class JobInput : public testing::TestWithParam<std::tuple<Job, Way>>
{
protected:
    QTemporaryDir dir;
    QString recovery = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    QString opened = dir.filePath(QStringLiteral("Opened.tavlo"));
    QString handed = dir.filePath(QStringLiteral("Handed.tavlo"));
    QString saved = dir.filePath(QStringLiteral("Saved.tavlo"));
    QString exported = dir.filePath(QStringLiteral("Exported.png"));
    // The board before the job (the stand-in while the recovery file is read), and the boards
    // the jobs bring in.
    Board initial = boardOf({ 400 });
    // The heights matter as much as the counts: the initial and the handed board both have one
    // stroke and differ only in 400 against 700.
    Board recovered = boardOf({ 100, 200, 300 });
    Board openedBoard = boardOf({ 500, 600 });
    Board handedBoard = boardOf({ 700 });
    FakeDialogs dialogs;
    std::unique_ptr<Studio> studio;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<OpenQueue> queue;

    void SetUp() override
    {
        const Job job = std::get<0>(GetParam());
        // For the Recovery job the file holds three strokes and Studio is told to load it later,
        // so that startJob can trigger the reading. For the other jobs it is loaded at once and
        // becomes the one-stroke board the job starts from.
        writeBoard(recovery, job == Job::Recovery ? recovered : initial);
        writeBoard(opened, openedBoard);
        writeBoard(handed, handedBoard);
        studio = std::make_unique<Studio>(recovery, nullptr,
                                          job == Job::Recovery ? Studio::RecoveryLoad::Later
                                                               : Studio::RecoveryLoad::Now);
        studio->setDialogs(&dialogs);
        window = std::make_unique<MainWindow>(studio.get());
        queue = std::make_unique<OpenQueue>(studio.get(), nullptr);
        window->show();
        QApplication::setActiveWindow(window.get());
        // A fatal failure in SetUp makes the test body be skipped, so no input is sent to a window
        // that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->canvas()->setFocus();
        if (job != Job::Recovery)
            studio->setInputStatus(statusBefore);
        // Every save question is answered Discard.
        dialogs.answers = { 1, 1, 1 };
    }
    void TearDown() override
    {
        // Both the queue and the window were given a raw pointer to the studio, so they go before
        // it.
        queue.reset();
        window.reset();
        studio.reset();
    }

    Canvas &canvas() const { return *window->canvas(); }

    // Looks one level deep and compares the whole text, including the ellipsis in titles such as
    // "Open…". An unknown title is recorded as a failure and gives null.
    QAction *item(const QString &text) const
    {
        for (QAction *menu : window->menuBar()->actions()) {
            for (QAction *entry : menu->menu()->actions()) {
                if (entry->text() == text)
                    return entry;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    void startJob(Job job)
    {
        switch (job) {
        case Job::Open:
            studio->openFile(opened);
            break;
        case Job::Recovery:
            studio->recoverInBackground();
            break;
        case Job::Save:
            // The fake dialog's reply has to be queued before the call that asks for it.
            dialogs.savePanels.push_back(saved);
            studio->save(false);
            break;
        case Job::Export:
            dialogs.savePanels.push_back(exported);
            studio->exportPNG();
            break;
        case Job::Copy:
            studio->copyImage();
            break;
        case Job::None:
            break;
        }
        // Only dependable while a Hold exists; otherwise a quick job could already be over and
        // job() back to None.
        ASSERT_EQ(studio->job(), job);
    }

    // A drag across the middle of the view, in three parts.
    void press(int y) { QTest::mousePress(&canvas(), Qt::LeftButton, {}, QPoint(200, y)); }
    // Ten moves that zigzag by 10 pixels, since x % 20 alternates between 10 and 0. move(250) goes
    // through (210, 260) and (220, 250) and ends at (300, 250), the very point where release(250)
    // lets go.
    void move(int y)
    {
        for (int x = 210; x <= 300; x += 10)
            QTest::mouseMove(&canvas(), QPoint(x, y + x % 20));
    }
    void release(int y) { QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, QPoint(300, y)); }

    // A drag that enters and, when the canvas takes it, drops; true when it was taken.
    bool drop()
    {
        QMimeData mime;
        mime.setData(QStringLiteral("image/png"), smallPng());
        QDragEnterEvent enter(QPoint(250, 250), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Clears the accepted flag beforehand, so that finding it set afterwards proves the canvas
        // took the drag.
        enter.ignore();
        QApplication::sendEvent(&canvas(), &enter);
        if (!enter.isAccepted())
            return false; // refused before the user lets go
        QDragMoveEvent hover(QPoint(250, 250), Qt::CopyAction, &mime, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(&canvas(), &hover);
        QDropEvent dropped(QPointF(250, 250), Qt::CopyAction, &mime, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(&canvas(), &dropped);
        return true;
    }

    // qWaitFor keeps processing events, which lets the job's outcome be delivered to this thread.
    // A timeout fails the test but returns only from this helper.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return studio->job() == Job::None; }, generousMs));
    }
};

// Works in three stages: send the input while the job is held, let the job end, then compare the
// studio with an expectation built from the job first and changed by the input second. What may
// pass is taken from allowedDuring, so a change to that rule changes the expectations with it.
TEST_P(JobInput, LandsWhereTheRuleSaysAndNowhereElse)
{
    const auto [job, way] = GetParam();
    // What the rule lets through during this job.
    const bool strokes = allowedDuring(job, Input::Stroke);
    const bool edits = allowedDuring(job, Input::BoardEdit);

    if (way == Way::StrokeHeldAcross) {
        press(250);
        move(250);
    }
    // Created before the job starts, so the job cannot finish ahead of the input. It is an
    // optional so that it can be destroyed halfway through the test.
    std::optional<BackgroundJob::Hold> hold;
    hold.emplace();
    startJob(job);
    EXPECT_EQ(canvas().cursor().shape() == Qt::BusyCursor, !strokes)
            << "the canvas shows it refuses a press before one is made";

    std::size_t images = 0;
    switch (way) {
    case Way::Nothing:
        break;
    case Way::StrokeHeldAcross:
        move(260);
        break;
    case Way::StrokeDuring:
        press(300);
        move(300);
        release(300);
        break;
    case Way::Paste:
        dialogs.clipboardData().setData(QStringLiteral("image/png"), smallPng());
        EXPECT_EQ(item(QStringLiteral("Paste Image"))->isEnabled(), edits);
        // Triggered even when the item is disabled: QAction ignores that, and the checks at the
        // end confirm that no image arrived.
        item(QStringLiteral("Paste Image"))->trigger();
        images = edits ? 1 : 0;
        break;
    case Way::Drop:
        EXPECT_EQ(drop(), edits) << "a drop the canvas cannot take is refused as it enters";
        images = edits ? 1 : 0;
        break;
    case Way::ToolKey:
        // No condition on the job here or in the expectation: the tool changes to the eraser
        // during every job in the table.
        QTest::keyClick(&canvas(), Qt::Key_E);
        break;
    case Way::Undo:
        EXPECT_EQ(item(QStringLiteral("Undo"))->isEnabled(), edits);
        item(QStringLiteral("Undo"))->trigger();
        break;
    case Way::ClearMenu:
        EXPECT_EQ(item(QStringLiteral("Clear Board"))->isEnabled(), edits);
        item(QStringLiteral("Clear Board"))->trigger();
        break;
    case Way::DocumentMenus:
        for (const char *text : { "New Board", "Open…", "Save", "Save As…", "Export PNG…",
                                  "Export SVG…", "Export PDF…", "Copy Board as Image" }) {
            QAction *entry = item(QString::fromUtf8(text));
            // These items must be disabled whichever job runs, so unlike the editing items they do
            // not depend on the rule.
            EXPECT_FALSE(entry->isEnabled()) << text;
            entry->trigger();
        }
        break;
    case Way::HandOver:
        queue->add(handed);
        // Gives the queue a chance to act while the job is still held, so that opening the file
        // too early would show up in the result.
        QCoreApplication::processEvents();
        break;
    case Way::OtherStatus:
        studio->setInputStatus(otherStatus);
        break;
    case Way::Quit:
        // The job is still held at this point, so quitting has to return without waiting for it to
        // finish.
        window->prepareToQuit();
        break;
    }
    // Copied before the job is let go, so dialogs that appear later, such as those for a
    // handed-over file, are not counted as asked during the job.
    const QStringList askedDuring = dialogs.log;
    ASSERT_TRUE(QTest::qWaitFor(&BackgroundJob::Hold::allArrived, generousMs));
    hold->release();
    hold.reset();
    if (way == Way::StrokeHeldAcross) {
        move(270);
        release(270);
    }
    if (way != Way::Quit)
        settle();
    if (way == Way::HandOver) {
        // Waiting for None alone could succeed in the gap between the first job and the opening of
        // the handed file. The path is therefore awaited first, then the end of that second job.
        ASSERT_TRUE(QTest::qWaitFor([&] { return studio->url() == handed; }, generousMs));
        settle();
    }
    QCoreApplication::processEvents();

    // Nothing the user could not ask for was asked, and nothing refused beeped.
    EXPECT_EQ(dialogs.beeps, 0);
    for (const QString &line : askedDuring)
        EXPECT_FALSE(line.startsWith(QLatin1String("openPanel"))) << line.toStdString();

    if (way == Way::Quit) {
        // The board shown at the quit is the one the recovery file keeps; a job's outcome
        // never arrives.
        const Board shown = job == Job::Recovery ? recovered : initial;
        const Result<Board> file = decodeBoard(bytesOf(recovery), firstImageFault);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.value(), shown);
        // This and the next check matter for Copy and Export: a late outcome would fill the
        // clipboard or announce the exported picture.
        EXPECT_EQ(dialogs.clipboard(), nullptr);
        EXPECT_NE(studio->inputStatus(), QStringLiteral("PNG exported"));
        return;
    }

    // The board the job leaves, then what the input added.
    Board expected = job == Job::Open ? openedBoard : job == Job::Recovery ? recovered : initial;
    // An opened board starts with an empty history, while a board from the recovery file brings
    // one undo step per stroke: 3 for the recovered board, 1 for the initial one.
    std::size_t undo = job == Job::Open ? 0 : expected.strokes.size();
    std::size_t redo = 0;
    Tool tool = Tool::Pen;
    QString status = job == Job::Export ? QStringLiteral("PNG exported")
            : job == Job::Copy          ? QStringLiteral("Board copied as an image · paste it "
                                                                  "into any app")
            : job == Job::Save          ? QStringLiteral("Board saved")
            : job == Job::Recovery      ? Studio::readyStatus()
                                        : statusBefore;
    // Counted apart from the expected strokes because the samples of a mouse-drawn stroke are not
    // predicted here; only its presence and its undo step are checked.
    std::size_t strokesAdded = 0;
    switch (way) {
    case Way::StrokeHeldAcross:
        // Open takes the part drawn before it onto the board it replaces; every other job
        // keeps the stroke on the board it was begun on.
        strokesAdded = job == Job::Open ? 0 : 1;
        break;
    case Way::StrokeDuring:
        strokesAdded = strokes ? 1 : 0;
        break;
    case Way::Paste:
    case Way::Drop:
        // An accepted image adds one undo step and switches to the Select tool, as the new image
        // ends up selected.
        if (edits) {
            undo += 1;
            tool = Tool::Select;
        }
        break;
    case Way::ToolKey:
        tool = Tool::Eraser;
        break;
    case Way::Undo:
        // From the one-stroke initial board this leaves no strokes, 0 undo steps and 1 redo step.
        if (edits) {
            expected.strokes.pop_back();
            undo -= 1;
            redo = 1;
        }
        break;
    case Way::ClearMenu:
        // Clearing is itself undoable, so the history grows, from 1 to 2 on the initial board,
        // although the strokes are gone.
        if (edits) {
            expected.strokes = InkList();
            expected.images = std::vector<BoardImage>();
            undo += 1;
        }
        break;
    case Way::HandOver:
        // Replaces whatever the job left, history included. The status is not touched, so after a
        // save it still reads "Board saved".
        expected = handedBoard;
        undo = 0;
        break;
    case Way::OtherStatus:
        // Save, Export and Copy end with a message of their own, which replaces the other one.
        // Open and Recovery must leave a message that came in while they ran.
        if (job == Job::Open || job == Job::Recovery)
            status = otherStatus;
        break;
    // Nothing and DocumentMenus leave exactly what the job left; Quit has returned before this
    // point.
    default:
        break;
    }
    const Board &board = studio->board();
    // Fatal because std::equal below takes its length from the expected strokes and would read
    // past the end of a shorter board. Any stroke drawn by the input comes after the expected
    // ones.
    ASSERT_EQ(board.strokes.size(), expected.strokes.size() + strokesAdded);
    EXPECT_TRUE(
            std::equal(expected.strokes.begin(), expected.strokes.end(), board.strokes.begin()));
    ASSERT_EQ(board.imageList().size(), images);
    EXPECT_EQ(studio->undoHistory().size(), undo + strokesAdded);
    EXPECT_EQ(studio->redoHistory().size(), redo);
    EXPECT_EQ(studio->tool(), tool);
    EXPECT_EQ(canvas().selectedImageID().has_value(), images == 1);
    if (images == 1) {
        EXPECT_EQ(*canvas().selectedImageID(), board.imageList().front().id);
    }
    EXPECT_EQ(studio->inputStatus().toStdString(), status.toStdString());
    EXPECT_EQ(canvas().cursor().shape() == Qt::BusyCursor, false);

    // Writes out what is still pending, so the file can be compared with the board in memory.
    studio->flush();
    const Result<Board> file = decodeBoard(bytesOf(recovery), firstImageFault);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value(), board);
}

INSTANTIATE_TEST_SUITE_P(Table, JobInput,
                         testing::Combine(testing::Values(Job::Open, Job::Recovery, Job::Save,
                                                          Job::Export, Job::Copy),
                                          testing::Values(Way::Nothing, Way::StrokeHeldAcross,
                                                          Way::StrokeDuring, Way::Paste, Way::Drop,
                                                          Way::ToolKey, Way::Undo, Way::ClearMenu,
                                                          Way::DocumentMenus, Way::HandOver,
                                                          Way::OtherStatus, Way::Quit)),
                         [](const auto &row) {
                             // Gives names such as "Save_StrokeDuring". GoogleTest requires them
                             // to be unique and made of letters, digits and underscores.
                             return std::string(nameOf(std::get<0>(row.param))) + "_"
                                     + nameOf(std::get<1>(row.param));
                         });

} // namespace
} // namespace tavlo
