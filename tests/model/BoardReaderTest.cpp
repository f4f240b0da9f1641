#include "Fixtures.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tavlo;

namespace {

// A valid board padded with trailing whitespace to exactly `size` bytes.
QByteArray boardOfSize(qint64 size)
{
    QByteArray bytes = encodeBoard(defaultBoard()).value();
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

} // namespace

TEST(BoardReader, SizeLimitIsCheckedBeforeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString atLimit = write(dir, QStringLiteral("at.tavlo"), boardOfSize(boardByteLimit));
    const Result<Board> read = readBoardFile(atLimit);
    ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
    EXPECT_EQ(read.value(), defaultBoard());

    // One byte over, and unreadable: the size alone decides, the file is never opened.
    const QString over = write(dir, QStringLiteral("over.tavlo"), boardOfSize(boardByteLimit + 1));
    QFile::setPermissions(over, QFileDevice::Permissions());
    EXPECT_EQ(readBoardFile(over).error(), fileTooLargeError());
}

TEST(BoardReader, ErrorsOfReadingAndDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Result<Board> missing = readBoardFile(dir.filePath(QStringLiteral("none.tavlo")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, QStringLiteral("No such file or directory"));

    const Result<Board> directory = readBoardFile(dir.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().message, QStringLiteral("Is a directory"));

    const QString invalid = write(dir, QStringLiteral("v2.tavlo"), R"({"version":2,"strokes":[],"grid":true})");
    EXPECT_EQ(readBoardFile(invalid).error(), invalidBoardError());

    const QString empty = write(dir, QStringLiteral("empty.tavlo"), QByteArray());
    EXPECT_EQ(readBoardFile(empty).error().domain, QStringLiteral("JSON"));
}

// A file whose size is not reported is read, but never past the limit.
TEST(BoardReader, StreamsWithoutAKnownSize)
{
    if (!QFile::exists(QStringLiteral("/dev/zero")))
        GTEST_SKIP() << "no /dev/zero";
    EXPECT_EQ(readBoardFile(QStringLiteral("/dev/zero")).error(), fileTooLargeError());
}
