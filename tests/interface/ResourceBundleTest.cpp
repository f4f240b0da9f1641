/*
 * Checks how the resource bundle is located among candidate folders and that the images in it load
 * and tint as the window needs. The search tests build throwaway folders and pass them in as
 * candidates, while the image and icon tests read the real bundle that lies beside the test
 * program.
 */
#include "interface/ResourceBundle.h"

#include "interface/style/SharedIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Creates the bundle as a directory, which is what the search looks for, and returns its path.
QString makeBundleIn(const QString &folder)
{
    QDir(folder).mkpath(QString::fromUtf16(ResourceBundle::bundleName));
    return QDir(folder).filePath(QString::fromUtf16(ResourceBundle::bundleName));
}

TEST(ResourceBundleTest, theFirstCandidateHoldingABundleWins)
{
    QTemporaryDir first, second, third;
    makeBundleIn(second.path());
    const QString expected = makeBundleIn(third.path());
    // The first folder has no bundle and the empty string must be passed over. The third then wins
    // over the second, which shows that list order decides.
    const QStringList candidates { first.path(), QString(), third.path(), second.path() };
    EXPECT_EQ(ResourceBundle::findBundle(candidates), QFileInfo(expected).absoluteFilePath());
    EXPECT_TRUE(ResourceBundle::findBundle({ first.path() }).isEmpty());
}

TEST(ResourceBundleTest, aFileWithTheBundleNameIsNotABundle)
{
    // The right name on a plain file must not match, since a bundle is a directory.
    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QString::fromUtf16(ResourceBundle::bundleName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(ResourceBundle::findBundle({ folder.path() }).isEmpty());
}

TEST(ResourceBundleTest, theExecutableFolderComesFirst)
{
    const QStringList candidates = ResourceBundle::candidateFolders();
    ASSERT_GE(candidates.size(), 2);
    EXPECT_EQ(candidates.first(), QCoreApplication::applicationDirPath());
}

TEST(ResourceBundleDeathTest, noBundleAnywhereStopsWithItsMessage)
{
    // The child runs this test alone in a fresh process: the application has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir empty;
    EXPECT_DEATH(ResourceBundle::requireBundle({ empty.path() }),
                 "unable to find bundle named Tavlo_Tavlo");
}

// The build copies the bundle beside this test, as it does beside the program.
TEST(ResourceBundleTest, everyImageTheWindowNamesIsInTheBundle)
{
    const char *names[] = {
        "Brand",  "Undo",        "Redo",   "Select", "Pan",      "Pen",
        "Chisel", "Highlighter", "Eraser", "Clear",  "NewBoard", "Open",
        "Save",   "Copy",        "Export", "Minus",  "Plus",     "AspectRatio"
    };
    for (const char *name : names) {
        // A missing or unreadable file leaves the renderer invalid, so this check covers both the
        // path and the SVG content.
        QSvgRenderer renderer(ResourceBundle::imagePath(QString::fromLatin1(name)));
        EXPECT_TRUE(renderer.isValid()) << name;
    }
}

TEST(SharedIconTest, tintedIconsTakeTheLabelColour)
{
    // Size 24 at scale 1.0 gives 24 pixels a side, so (12, 12) lies on the crossing of the plus.
    const QImage image =
            SharedIcon::pixmap(IconSource::bundle(QStringLiteral("Plus")), 24, 1.0, QColor(Qt::red))
                    .toImage();
    // The middle of the plus sign.
    const QColor centre = image.pixelColor(12, 12);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    // The brand image is requested with false as its second argument and must not come out in the
    // red passed here.
    const QImage brand = SharedIcon::pixmap(IconSource::bundle(QStringLiteral("Brand"), false), 34,
                                            1.0, QColor(Qt::red))
                                 .toImage();
    EXPECT_NE(brand.pixelColor(4, 17), QColor(Qt::red));
}

} // namespace
} // namespace tavlo
