/*
 * Checks that figures in the window's chrome keep their width as digits change, even in a font
 * whose digits differ in width. Since such a font cannot be assumed to be installed, the file
 * makes one by patching the advance of "1" in a copy of DejaVu Sans and registering it under
 * another family name. The fixture confirms that the patch took effect before a test runs; the
 * tests then measure strings directly and compare the size hints of real labels and buttons.
 */
#include "interface/style/TabularFigures.h"
#include "interface/ContentView.h"
#include "interface/Sidebar.h"
#include "interface/StatusBar.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/Divider.h"
#include "studio/StudioFixture.h"
#include "support/FakeDialogs.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>

#include <gtest/gtest.h>

#include <functional>

namespace tavlo {
namespace {

// Font files store numbers with the high byte first: 01 F4 reads as 500. The uchar cast stops
// bytes above 7F from being sign-extended. The caller keeps the range inside the data.
quint32 readBig(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | uchar(data.at(at + i));
    return value;
}

// Font name tables can hold names in this form, where "F" is the bytes 00 46.
QByteArray utf16BigEndian(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return bytes;
}

// A desktop font with proportional figures: DejaVu Sans (installed by the set-up) with its
// "1" made half as wide, under a family name of its own (same length, so no offset moves).
QString proportionalFigureFamily()
{
    // Built once per process and shared by the tests. A failure is kept as an empty name, which
    // SetUp turns into a test failure.
    static const QString family = [] {
        QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QByteArray data = file.readAll();
        const quint32 one = QRawFont(data, 12).glyphIndexesForString(QStringLiteral("1")).value(0);
        qsizetype hhea = -1, hmtx = -1;
        for (quint32 i = 0, tables = readBig(data, 4, 2); i < tables; ++i) {
            // The table directory starts at byte 12 with 16 bytes per entry: the tag comes first
            // and the table's offset stands at byte 8.
            const qsizetype entry = 12 + 16 * qsizetype(i);
            const QByteArray tag = data.mid(entry, 4);
            if (tag == "hhea")
                hhea = readBig(data, entry + 8, 4);
            else if (tag == "hmtx")
                hmtx = readBig(data, entry + 8, 4);
        }
        // Offset 34 of hhea counts the glyphs that have an advance of their own. A glyph past that
        // count has no record to patch, and glyph 0 means the font lacks "1".
        if (hhea < 0 || hmtx < 0 || one == 0 || one >= readBig(data, hhea + 34, 2))
            return QString();
        // Each record takes 4 bytes and begins with a 2-byte advance, so glyph 20 would sit 80
        // bytes into hmtx.
        const qsizetype advance = hmtx + 4 * qsizetype(one);
        const quint32 half = readBig(data, advance, 2) / 2;
        data[advance] = char(half >> 8);
        data[advance + 1] = char(half & 0xFF);
        const QString from = QStringLiteral("DejaVu Sans"), to = QStringLiteral("Figure Test");
        data.replace(from.toLatin1(), to.toLatin1());
        data.replace(utf16BigEndian(from), utf16BigEndian(to));
        const int id = QFontDatabase::addApplicationFontFromData(data);
        // A rejected font has id -1 and no families, so value(0) gives an empty name instead of
        // failing.
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

class TabularFiguresTest : public StudioTest
{
protected:
    QFont proportional;
    FakeDialogs dialogs;

    // The size is queued first because chooseCanvasSize asks the dialogs for it.
    void resizeCanvas(int side)
    {
        dialogs.canvasSizes.push_back(std::pair(QString::number(side), QString::number(side)));
        studio->chooseCanvasSize();
    }

    void SetUp() override
    {
        // The base SetUp runs first, as the studio is used right after it.
        StudioTest::SetUp();
        studio->setDialogs(&dialogs);
        const QString family = proportionalFigureFamily();
        ASSERT_FALSE(family.isEmpty()) << "could not build the proportional-figure font";
        proportional = QFont(family);
        // Large enough that a figure's width shows past a button's minimum width.
        proportional.setPixelSize(40);
        const QFontMetricsF metrics(proportional);
        // With equal digit widths the tests below would pass without proving anything.
        ASSERT_LT(metrics.horizontalAdvance(u'1'), metrics.horizontalAdvance(u'8') - 5)
                << "the fixture font's figures are not proportional";
    }
};

TEST_F(TabularFiguresTest, digitsTakeOneWidthAndOtherTextKeepsItsOwn)
{
    const QFontMetricsF metrics(proportional);
    EXPECT_EQ(TabularFigures::width(proportional, QStringLiteral("111%")),
              TabularFigures::width(proportional, QStringLiteral("888%")));
    // Eights keep their natural width, so narrower digits are padded up to the width of an 8 and
    // not squeezed.
    EXPECT_EQ(TabularFigures::width(proportional, QStringLiteral("8 × 8")),
              metrics.horizontalAdvance(QStringLiteral("8 × 8")));
    EXPECT_EQ(TabularFigures::width(proportional, QString()), 0);
}

// The zoom, size and canvas-size figures shifted whatever was beside them as digits changed.
TEST_F(TabularFiguresTest, theChromeFiguresKeepTheirWidthAsTheDigitsChange)
{
    ContentView view(studio.get(), new QWidget);
    // narrow and wide set values with the same number of digits, such as 111% and 388%, so a
    // change in width can come from the digit shapes alone.
    struct Case {
        const char *name;
        QWidget *widget;
        std::function<void()> narrow;
        std::function<void()> wide;
    };
    const std::vector<Case> cases {
        { "zoom", view.statusBar()->zoomButton(), [this] { studio->setZoom(1.11); },
          [this] { studio->setZoom(3.88); } },
        { "status canvas size", view.statusBar()->canvasSizeLabel(), [this] { resizeCanvas(1111); },
          [this] { resizeCanvas(4888); } },
        { "sidebar canvas size", view.sidebar()->canvasSizeButton(), [this] { resizeCanvas(1111); },
          [this] { resizeCanvas(4888); } },
        { "brush size", view.sidebar()->widthValueLabel(), [this] { studio->setWidth(11); },
          [this] { studio->setWidth(58); } },
        { "nib angle", view.sidebar()->angleValueLabel(), [this] { studio->setAngle(111); },
          [this] { studio->setAngle(144); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFont font = proportional;
        // Keeps the widget's own weight, so the swap changes the family and size but not the
        // emphasis.
        font.setWeight(c.widget->font().weight());
        c.widget->setFont(font);
        c.narrow();
        const int narrow = c.widget->sizeHint().width();
        c.wide();
        EXPECT_EQ(c.widget->sizeHint().width(), narrow);
    }
}

} // namespace
} // namespace tavlo
