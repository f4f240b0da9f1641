#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlo;

namespace {

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                          | QDir::System,
                                  QDir::Name);
}

struct NameCase {
    const char *name;
    bool ours;
};

TEST(AtomicFile, OnlyItsOwnTemporaryNamesCountAsTemporaries)
{
    const QString target = QStringLiteral("Recovery.tavlo");
    const NameCase cases[] = {
        { ".Recovery.tavlo.tavlo-mark-partial-Ab12Cd", true },
        // What people and other programs put beside the board.
        { "Recovery.tavlo.backup", false },
        { "Recovery.tavlo.Ab12Cd", false },
        { "Recovery.tavlo.lock", false },
        { "Recovery.tavlo", false },
        // Near misses of ours.
        { ".Recovery.tavlo.tavlo-mark-partial-Ab12C", false },
        { ".Recovery.tavlo.tavlo-mark-partial-Ab12Cde", false },
        { ".Recovery.tavlo.tavlo-mark-partial-Ab.2Cd", false },
        { ".Recovery.tavlo.tavlo-mark-partial-Ab12Cd.old", false },
        { ".Other.tavlo.tavlo-mark-partial-Ab12Cd", false },
    };
    for (const NameCase &row : cases)
        EXPECT_EQ(isTemporaryFor(QString::fromUtf8(row.name), target), row.ours) << row.name;
}

TEST(AtomicFile, CleanUpRemovesOnlyTheTargetsOwnTemporaries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    const QStringList kept { QStringLiteral(".Other.tavlo.tavlo-mark-partial-Zz99Yy"),
                             QStringLiteral("Recovery.tavlo"), QStringLiteral("Recovery.tavlo.Ab12Cd"),
                             QStringLiteral("Recovery.tavlo.backup"),
                             QStringLiteral("Recovery.tavlo.lock") };
    for (const QString &name : kept)
        writePlain(dir.filePath(name), "keep");
    writePlain(dir.filePath(QStringLiteral(".Recovery.tavlo.tavlo-mark-partial-Ab12Cd")), "{\"ver");

    removeTemporariesFor(path);

    EXPECT_EQ(everything(dir.path()), kept);
}

TEST(AtomicFile, ReplacesTheFileKeepingItsModeAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    writePlain(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    ASSERT_TRUE(writeFileAtomically(path, "new").ok());

    EXPECT_EQ(contents(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

TEST(AtomicFile, WritesThroughALinkToItsTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.tavlo"));
    const QString link = dir.filePath(QStringLiteral("link.tavlo"));
    writePlain(target, "old");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(writeFileAtomically(link, "new").ok());

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
}

TEST(AtomicFile, AFailedWriteLeavesNoTemporary)
{
    QTemporaryDir dir;
    // The target is a folder: everything up to the rename succeeds, the rename fails.
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));

    const Status status = writeFileAtomically(path, "new");

    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().message.isEmpty());
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

} // namespace
