/*
 * Drives the main window's menu bar against a real Studio whose dialogs and clipboard are faked,
 * and checks which items exist, when they are enabled or checked, and what triggering them does.
 * The fixture installs the fake dialogs before it builds the window; a test then finds an item by
 * its exact title, triggers it and reads the outcome back from the studio, the disk or the
 * dialogs' log. Opening, saving and exporting run as jobs, so those tests wait for Job::None
 * before they look at the result. The MenuStates suite instead changes the studio under an
 * existing window and compares the items with a table row.
 */
#include "canvas/Canvas.h"
#include "interface/MainWindow.h"
#include "model/BoardFormat.h"
#include "platform/RecentFiles.h"
#include "studio/StudioFixture.h"
#include "support/FakeDialogs.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavlo {
namespace {

// The 30 by 20 size matters to the paste test, which expects the pasted image to measure exactly
// that.
QByteArray smallPng()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The real window on a fresh Studio; items are found by their titles, as a user finds them.
class MenusTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so the folder outlives the studio whose recovery
    // file lies in it, while the dialogs go before the studio.
    QTemporaryDir dir;
    Studio studio { dir.filePath(QStringLiteral("Recovery.tavlo")) };
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        studio.setDialogs(&dialogs);
        window = std::make_unique<MainWindow>(&studio);
    }
    void TearDown() override
    {
        // The window was built on a pointer to the studio, so it goes first. The studio is then
        // detached from the dialogs, which are destroyed before it.
        window.reset();
        studio.setDialogs(nullptr);
    }

    // Compares the whole text, mnemonic ampersand and tab suffix included, one level deep: an item
    // inside a submenu is not found, but the submenu's own entry is. The first match wins.
    QAction *item(const QString &title) const
    {
        for (QAction *top : window->menuBar()->actions()) {
            if (!top->menu())
                continue;
            for (QAction *action : top->menu()->actions()) {
                if (action->text() == title)
                    return action;
            }
        }
        // A value-returning method cannot use ASSERT, so a missing title records a failure and
        // yields a shared dummy action that callers can still dereference.
        ADD_FAILURE() << "no menu item " << title.toStdString();
        static QAction none;
        return &none;
    }

    // Lists a menu in display order with each separator as "-", so a comparison also pins where
    // the separators stand. An unknown menu title gives an empty list.
    QStringList titlesOf(const QString &menuTitle) const
    {
        QStringList titles;
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != menuTitle || !top->menu())
                continue;
            for (QAction *action : top->menu()->actions())
                titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return titles;
    }
};

TEST_F(MenusTest, fileMenuOffersEveryExportAfterExportPng)
{
    const QStringList titles = titlesOf(QStringLiteral("&File"));
    const qsizetype png = titles.indexOf(QStringLiteral("Export PNG…"));
    // indexOf gives -1 for an absent title; stopping here prints the menu's real titles instead of
    // comparing a meaningless slice.
    ASSERT_GE(png, 0) << titles.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(titles.mid(png, 3),
              QStringList({ QStringLiteral("Export PNG…"), QStringLiteral("Export SVG…"),
                            QStringLiteral("Export PDF…") }));

    // The answer must be queued before the trigger, which asks for it. It has no extension, yet
    // the file is expected as board.pdf, so the export has to add the suffix itself.
    dialogs.savePanels.push_back(dir.filePath(QStringLiteral("board")));
    item(QStringLiteral("Export PDF…"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return studio.job() == Job::None; }, 60'000));
    EXPECT_EQ(dialogs.log.last(),
              QStringLiteral("savePanel Untitled board.pdf|PDF document (*.pdf)"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("board.pdf"))));
}

TEST_F(MenusTest, boardMenuHoldsItsItemsInOrder)
{
    const QStringList titles = titlesOf(QStringLiteral("&Board"));
    EXPECT_EQ(titles,
              QStringList({ QStringLiteral("Paste Image"), QStringLiteral("Copy Board as Image"),
                            QStringLiteral("Delete Selected Image\tBackspace"), QStringLiteral("-"),
                            QStringLiteral("Clear Board"), QStringLiteral("Black Background"),
                            QStringLiteral("Dot Grid"), QStringLiteral("Canvas Size…") }));
}

// Boards opened or saved go into the desktop's list, which a test run keeps in a folder of
// its own (the test main points XDG_DATA_HOME there).
TEST_F(MenusTest, openRecentListsBoardsOpenedOrSavedNewestFirstAndOpensThem)
{
    // Stops before anything is opened if the list would be stored outside the test run's data
    // folder, as the boards below would otherwise land in the user's own list.
    ASSERT_TRUE(RecentFiles::defaultStorePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    const QString first = dir.filePath(QStringLiteral("First & last.tavlo"));
    {
        // The inner scope closes the file, and so flushes it, before the studio reads it.
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeBoard(defaultBoard()).value());
    }
    studio.openFile(first);
    ASSERT_TRUE(waitUntil([&] { return studio.job() == Job::None; }, 60'000));
    ASSERT_EQ(studio.url(), first);
    const QString saved = dir.filePath(QStringLiteral("Saved.tavlo"));
    // save(true) takes its path from this queued answer even though the board already has a url,
    // which makes Saved.tavlo the newest entry.
    dialogs.savePanels.push_back(saved);
    ASSERT_TRUE(studio.save(true));
    ASSERT_TRUE(waitUntil([&] { return studio.job() == Job::None; }, 60'000));

    QMenu *fileMenu = nullptr;
    for (QAction *top : window->menuBar()->actions()) {
        if (top->text() == QStringLiteral("&File"))
            fileMenu = top->menu();
    }
    ASSERT_TRUE(fileMenu);
    // The menu is never popped up here, so the signal that opening it would send is emitted by
    // hand to let the window refresh the list.
    Q_EMIT fileMenu->aboutToShow();
    QMenu *recent = item(QStringLiteral("Open &Recent"))->menu();
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->menuAction()->isEnabled());
    QStringList titles;
    for (QAction *action : recent->actions())
        titles << action->text();
    // The store lies outside this test's own folder and may hold other entries, so the two newest
    // are compared and the total is left open.
    ASSERT_GE(titles.size(), 2);
    // In menu text a single ampersand marks a mnemonic; "First & last" must be written with two to
    // show one.
    EXPECT_EQ(
            titles.mid(0, 2),
            QStringList({ QStringLiteral("Saved.tavlo"), QStringLiteral("First && last.tavlo") }));

    // The studio is on Saved.tavlo at this point, so ending on the first path proves that the
    // entry opened its board.
    recent->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return studio.job() == Job::None; }, 60'000));
    EXPECT_EQ(studio.url(), first);
}

// Alt and a letter opens each menu; no two menus share the letter.
TEST_F(MenusTest, everyMenuHasAMnemonicOfItsOwn)
{
    QStringList letters;
    for (QAction *top : window->menuBar()->actions()) {
        const QString title = top->text();
        const qsizetype amp = title.indexOf(QLatin1Char('&'));
        // The second condition rejects a title that ends in an ampersand and so has no letter
        // after it.
        ASSERT_TRUE(amp >= 0 && amp + 1 < title.size()) << title.toStdString();
        // Lower case makes the comparison ignore case, as Alt shortcuts do: "&Board" has its
        // ampersand at 0 and yields "b".
        const QString letter = title.mid(amp + 1, 1).toLower();
        EXPECT_FALSE(letters.contains(letter)) << title.toStdString();
        letters << letter;
    }
    EXPECT_TRUE(letters.contains(QStringLiteral("b")));
}

// The key is named the way this desktop names it, in the shortcut column, and binds nothing:
// the canvas handles it and a shortcut would take it away from a focused field.
TEST_F(MenusTest, deleteItemNamesItsKeyTheLinuxWay)
{
    // Text after a tab is drawn in the shortcut column; section 1 is that part, here "Backspace".
    QAction *remove = item(QStringLiteral("Delete Selected Image\tBackspace"));
    EXPECT_EQ(remove->text().section(QLatin1Char('\t'), 1),
              QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText));
    EXPECT_TRUE(remove->shortcut().isEmpty());
}

// One row of the table: undo, redo and clear are expected enabled flags, dark and grid are
// expected check marks.
struct MenuState {
    const char *name;
    std::function<void(Studio &)> setUp;
    bool undo, redo, clear, dark, grid;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const MenuState &row, std::ostream *out)
{
    *out << row.name;
}

class MenuStates : public MenusTest, public testing::WithParamInterface<MenuState>
{ };

// Undo, Redo and Clear Board follow the histories and the board's content; the two toggles
// show the board's own flags; every other item is always enabled.
TEST_P(MenuStates, enabledAndCheckedItemsFollowTheStudio)
{
    const MenuState &state = GetParam();
    // The window already exists, so the items must follow a change and not merely start out right.
    state.setUp(studio);
    EXPECT_EQ(item(QStringLiteral("Undo"))->isEnabled(), state.undo);
    EXPECT_EQ(item(QStringLiteral("Redo"))->isEnabled(), state.redo);
    EXPECT_EQ(item(QStringLiteral("Clear Board"))->isEnabled(), state.clear);
    EXPECT_EQ(item(QStringLiteral("Black Background"))->isChecked(), state.dark);
    EXPECT_EQ(item(QStringLiteral("Dot Grid"))->isChecked(), state.grid);
    // The titles contain an ellipsis character, hence fromUtf8 below.
    for (const char *title :
         { "New Board", "Open…", "Save", "Save As…", "Export PNG…", "Export SVG…", "Export PDF…",
           "Paste Image", "Copy Board as Image", "Delete Selected Image\tBackspace",
           "Black Background", "Dot Grid", "Canvas Size…", "Zoom In", "Zoom Out", "Actual Size",
           "Zoom to Fit" })
        EXPECT_TRUE(item(QString::fromUtf8(title))->isEnabled()) << title;
}

// The last argument turns row names into test names, so they must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
        Menus, MenuStates,
        testing::Values(MenuState { "fresh", [](Studio &) {}, false, false, false, false, true },
                        MenuState { "oneStroke", [](Studio &s) { s.finish(makeInk(1)); }, true,
                                    false, true, false, true },
                        MenuState { "strokeUndone",
                                    [](Studio &s) {
                                        // Undoing the single stroke empties the board again: Clear
                                        // Board goes off while Redo comes on.
                                        s.finish(makeInk(1));
                                        s.undo();
                                    },
                                    false, true, false, false, true },
                        MenuState { "onlyAnImage",
                                    [](Studio &s) {
                                        // An image without strokes is content too, so Clear Board
                                        // is enabled.
                                        s.addImage(makeImage(10, 10, 30, 20, smallPng()));
                                    },
                                    true, false, true, false, true },
                        MenuState { "darkWithoutGrid",
                                    [](Studio &s) {
                                        // Changing the flags can be undone but adds no content, so
                                        // Undo is on and Clear Board stays off.
                                        s.setDark(true);
                                        s.setGrid(false);
                                    },
                                    true, false, false, true, false }),
        [](const testing::TestParamInfo<MenuState> &row) { return row.param.name; });

TEST_F(MenusTest, togglesSwitchTheBoard)
{
    // A fresh board holds no dark value at all, so the first trigger has to store true, not flip a
    // stored flag.
    ASSERT_FALSE(studio.board().dark.has_value());
    item(QStringLiteral("Black Background"))->trigger();
    EXPECT_EQ(studio.board().dark, std::optional<bool>(true));
    EXPECT_TRUE(item(QStringLiteral("Black Background"))->isChecked());
    item(QStringLiteral("Dot Grid"))->trigger();
    EXPECT_FALSE(studio.board().grid);
    EXPECT_FALSE(item(QStringLiteral("Dot Grid"))->isChecked());
}

TEST_F(MenusTest, zoomItemsActualSizeAndFitTheShownCanvas)
{
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Starts away from 1.0 so that Actual Size has something to change.
    studio.setZoom(2.5);
    item(QStringLiteral("Actual Size"))->trigger();
    EXPECT_EQ(studio.zoom(), 1.0);

    // The fresh 4096-point board fits this window well below 1, inside the zoom bounds.
    const std::optional<double> fit = window->canvas()->fitZoom();
    ASSERT_TRUE(fit.has_value());
    // Strictly inside the bounds, the fit is not a clamped value, and it differs from the 1.0 left
    // by the previous step, so the final comparison cannot pass by accident.
    ASSERT_GT(*fit, minZoom);
    ASSERT_LT(*fit, 1.0);
    item(QStringLiteral("Zoom to Fit"))->trigger();
    EXPECT_DOUBLE_EQ(studio.zoom(), *fit);
}

// The canvas takes keys of its own; Ctrl+V must still reach the menu's shortcut.
TEST_F(MenusTest, ctrlVInTheFocusedCanvasPastesTheClipboardImage)
{
    dialogs.clipboardData().setData(QStringLiteral("image/png"), smallPng());
    window->show();
    // Keyboard focus and window shortcuts both need an active window, so activation comes before
    // setFocus.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Canvas *canvas = window->canvas();
    canvas->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), canvas);

    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);

    // No wait is needed: the paste has finished when keyClick returns.
    ASSERT_EQ(studio.board().imageList().size(), 1u);
    const BoardImage &image = studio.board().imageList().front();
    EXPECT_EQ(QSizeF(image.width, image.height), QSizeF(30, 20));
    // A pasted image arrives selected, and the tool switches to Select with it.
    EXPECT_EQ(canvas->selectedImageID(), std::optional<QUuid>(image.id));
    EXPECT_EQ(studio.tool(), Tool::Select);
}

} // namespace
} // namespace tavlo
