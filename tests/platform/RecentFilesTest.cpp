/*
 * Runs RecentFiles on a bookmark list in a temporary folder and checks both the answers it gives
 * and the bytes it leaves on disk. A test seeds the list with writeStore or leaves it missing,
 * adds boards through recent.add, then asks recent.recent for paths or reads the raw text with
 * readStore. Boards are real, empty files, because an entry counts only while its file exists.
 * Times are passed in where the order matters, so it does not hang on the clock.
 */
#include "platform/RecentFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Another program's entry, as desktop file choosers write them, with a title, a group and
// a comment that must all come back unchanged.
const char otherEntry[] =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <!-- kept -->
  <bookmark href="file:///home/someone/notes%20&amp;%20plans.txt"
      added="2026-01-02T10:00:00.123456Z" modified="2026-01-02T10:00:00.123456Z"
      visited="2026-01-02T10:00:00.123456Z">
    <title>Notes &amp; plans</title>
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:groups>
          <bookmark:group>editor</bookmark:group>
        </bookmark:groups>
        <bookmark:applications>
          <bookmark:application name="editor" exec="&apos;editor %u&apos;"
              modified="2026-01-02T10:00:00.123456Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

// The members are initialised in the order they are declared: store needs dir, and recent needs
// store.
class RecentFilesTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    // The share folder does not exist yet; writeStore makes it, or the first add has to.
    QString store = dir.filePath(QStringLiteral("share/recently-used.xbel"));
    RecentFiles recent { store, QStringLiteral("tavlo-mark"), QStringLiteral("tavlo %u"),
                         QStringLiteral("application/x-tavlo-board") };

    QString board(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // The file is closed when the helper returns, so the bytes are on disk before RecentFiles
    // opens the list.
    void writeStore(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(store).absolutePath());
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A list that cannot be opened reads as empty bytes, so a test that looks for text in it fails
    // instead of crashing.
    QByteArray readStore()
    {
        QFile file(store);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The minute must be 0 to 59; a larger minute gives the later entry.
    static QDateTime at(int minute)
    {
        return QDateTime(QDate(2026, 12, 18), QTime(3, minute), Qt::UTC);
    }
};

TEST_F(RecentFilesTest, newestFirstOnlyOursOnlyThoseThatExistAtMostTheLimit)
{
    writeStore(otherEntry);
    const QString a = board(QStringLiteral("a.tavlo"));
    const QString b = board(QStringLiteral("with space & more.tavlo"));
    const QString gone = board(QStringLiteral("gone.tavlo"));
    ASSERT_TRUE(recent.add(a, at(1)));
    ASSERT_TRUE(recent.add(b, at(2)));
    ASSERT_TRUE(recent.add(gone, at(3)));
    // This was the newest entry, so it would head the list if existence were not checked when
    // reading.
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(recent.recent(10), QStringList({ b, a }));

    // Opened again: first again, and still one entry.
    ASSERT_TRUE(recent.add(a, at(4)));
    EXPECT_EQ(recent.recent(10), QStringList({ a, b }));
    EXPECT_EQ(recent.recent(1), QStringList({ a }));
    EXPECT_EQ(readStore().count("a.tavlo"), 1);
    // The other program's entry has count 3, so a count of 2 can only come from the second add of
    // a.
    EXPECT_TRUE(readStore().contains(R"(count="2")"));
}

// A board another program put in the list (a file manager opening it with us, say) counts by
// its type.
TEST_F(RecentFilesTest, aBoardAnotherProgramListedCountsByItsType)
{
    const QString shared = board(QStringLiteral("shared.tavlo"));
    QByteArray text = otherEntry;
    text.replace("file:///home/someone/notes%20&amp;%20plans.txt",
                 QUrl::fromLocalFile(shared).toEncoded());
    // The application name in the entry stays "editor", so the type alone can make this board
    // count.
    text.replace("text/plain", "application/x-tavlo-board");
    writeStore(text);
    EXPECT_EQ(recent.recent(10), QStringList({ shared }));
}

TEST_F(RecentFilesTest, otherProgramsEntriesAreWrittenBackAsTheyWere)
{
    writeStore(otherEntry);
    ASSERT_TRUE(recent.add(board(QStringLiteral("a.tavlo")), at(1)));
    const QByteArray after = readStore();
    // Fragments are compared, not the whole text, because a rewrite may spell escapes differently:
    // &apos;editor %u&apos; comes back with plain apostrophes, which mean the same inside double
    // quotes.
    for (const char *kept :
         { R"(href="file:///home/someone/notes%20&amp;%20plans.txt")",
           R"(<title>Notes &amp; plans</title>)", R"(<bookmark:group>editor</bookmark:group>)",
           R"(exec="'editor %u'")", R"(count="3")", "<!-- kept -->",
           R"(xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks")" })
        EXPECT_TRUE(after.contains(kept)) << kept << "\n" << after.toStdString();
    EXPECT_TRUE(after.contains(R"(<mime:mime-type type="application/x-tavlo-board"/>)"))
            << after.toStdString();
    EXPECT_TRUE(after.contains(R"(<bookmark:application name="tavlo-mark" exec="tavlo %u")"))
            << after.toStdString();
}

TEST_F(RecentFilesTest, aListThatIsNotXmlIsNeitherReadNorWrittenOver)
{
    // The bookmark element is never closed, so the parser must reject the text. Adding then has to
    // fail, since writing a new list would destroy what another program may still want.
    writeStore("<xbel><bookmark></xbel>");
    EXPECT_FALSE(recent.add(board(QStringLiteral("a.tavlo"))));
    EXPECT_EQ(readStore(), QByteArray("<xbel><bookmark></xbel>"));
    EXPECT_TRUE(recent.recent(10).isEmpty());
}

TEST_F(RecentFilesTest, aMissingListIsCreatedWithItsFolder)
{
    const QString a = board(QStringLiteral("a.tavlo"));
    ASSERT_TRUE(recent.add(a));
    EXPECT_EQ(recent.recent(10), QStringList { a });
    EXPECT_TRUE(readStore().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

} // namespace
} // namespace tavlo
