#include "interface/MainWindow.h"
#include "interface/ContentView.h"
#include "interface/StatusBar.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"
#include "support/FakeDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo {
namespace {

class MainWindowTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<Studio> studio =
            std::make_unique<Studio>(dir.filePath(QStringLiteral("Recovery.tavlo")));
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        studio->setDialogs(&dialogs);
        window = std::make_unique<MainWindow>(studio.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        studio.reset();
    }

    ContentView &content() { return *static_cast<ContentView *>(window->centralWidget()); }
};

// Closing the window while the recovery file cannot be written: the person is asked, and
// going back to the board keeps the window open; saving elsewhere lets it close.
TEST_F(MainWindowTest, aCloseWhoseBoardCannotBeKeptAsksAndMayStayOpen)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Recovery.tavlo"))));
    studio->setDark(true);
    dialogs.answers = { 1 };
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.log.filter(QStringLiteral("question")).size(), 1);

    dialogs.answers = { 0 };
    dialogs.savePanels.push_back(dir.filePath(QStringLiteral("Kept.tavlo")));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Kept.tavlo"))).isFile());
}

// The window's minimum used to be the content's own, so the menu bar pushed the bottom of the
// status bar, zoom buttons included, out of the window.
TEST_F(MainWindowTest, atItsMinimumSizeTheStatusBarIsWhole)
{
    window->resize(1, 1);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), window->minimumSize());
    EXPECT_EQ(window->width(), 1000);
    EXPECT_GE(content().height(), 660);

    const QRect inside = window->rect();
    StatusBar &bar = *content().statusBar();
    EXPECT_GE(bar.height(), bar.sizeHint().height());
    EXPECT_TRUE(inside.contains(QRect(bar.mapTo(window.get(), QPoint()), bar.size())));
    for (ChromeButton *button :
         { bar.fitButton(), bar.zoomOutButton(), bar.zoomButton(), bar.zoomInButton() }) {
        EXPECT_GE(button->height(), button->sizeHint().height()) << button->toolTip().toStdString();
        EXPECT_TRUE(inside.contains(QRect(button->mapTo(window.get(), QPoint()), button->size())))
                << button->toolTip().toStdString();
    }
}

// The menu bar showed as a lighter band between the title bar and the header.
TEST_F(MainWindowTest, theMenuBarIsInTheHeadersColour)
{
    QMenuBar *bar = window->menuBar();
    const QImage shot = bar->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Right of the last menu title the bar is empty, from its top row to its bottom row.
    const int x = shot.width() - 10;
    for (int y : { 1, shot.height() / 2, shot.height() - 2 })
        EXPECT_EQ(shot.pixelColor(x, y).rgb(), Theme::header().rgb()) << "row " << y;
}

} // namespace
} // namespace tavlo
