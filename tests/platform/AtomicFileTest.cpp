#include "platform/AtomicFile.h"
#include "support/ThreadStarts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/resource.h>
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
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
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
                             QStringLiteral("Recovery.tavlo"),
                             QStringLiteral("Recovery.tavlo.Ab12Cd"),
                             QStringLiteral("Recovery.tavlo.backup"),
                             QStringLiteral("Recovery.tavlo.lock") };
    for (const QString &name : kept)
        writePlain(dir.filePath(name), "keep");
    writePlain(dir.filePath(QStringLiteral(".Recovery.tavlo.tavlo-mark-partial-Ab12Cd")), "{\"ver");

    removeTemporariesFor(path);

    EXPECT_EQ(everything(dir.path()), kept);
}

// Both ways in: bytes already made, and content made block by block while it is written.
using Write = Status (*)(const QString &path, const QByteArray &bytes);

// Hands the bytes over in uneven pieces, several to a block and one piece across blocks.
Status writeInBlocks(const QString &path, const QByteArray &bytes)
{
    return writeFileAtomically(path, [&bytes](const TextBlocks &blocks) -> Status {
        std::span<char> block = blocks({});
        std::size_t used = 0;
        for (qsizetype done = 0; done < bytes.size();) {
            if (block.empty())
                return Ok {};
            if (used == block.size()) {
                block = blocks(block.first(used));
                used = 0;
                continue;
            }
            const auto piece = std::min({ std::size_t(bytes.size() - done), block.size() - used,
                                          std::size_t(700'001) });
            std::memcpy(block.data() + used, bytes.constData() + done, piece);
            used += piece;
            done += qsizetype(piece);
        }
        if (!block.empty())
            blocks(block.first(used));
        return Ok {};
    });
}

// A process out of threads still saves: the blocks are written as they are handed over.
Status writeInBlocksWithoutAThread(const QString &path, const QByteArray &bytes)
{
    const ThreadStartFailure failure;
    const Status status = writeInBlocks(path, bytes);
    if (status.ok()) {
        EXPECT_GT(failure.refusedStarts(), 0);
    }
    return status;
}

struct WriteCase {
    const char *name;
    Write write;
};

class AtomicWrite : public testing::TestWithParam<WriteCase>
{ };

INSTANTIATE_TEST_SUITE_P(
        AtomicFile, AtomicWrite,
        testing::Values(WriteCase { "Bytes",
                                    [](const QString &path, const QByteArray &bytes) {
                                        return writeFileAtomically(path, bytes);
                                    } },
                        WriteCase { "Blocks", writeInBlocks },
                        WriteCase { "BlocksWithoutAThread", writeInBlocksWithoutAThread }),
        [](const auto &row) { return std::string(row.param.name); });

TEST_P(AtomicWrite, ReplacesTheFileKeepingItsModeAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    writePlain(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    ASSERT_TRUE(GetParam().write(path, "new").ok());

    EXPECT_EQ(contents(path), "new");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

// Many blocks, more than are ever in flight at once, and sizes that fill none of them evenly;
// the last replaces a file large enough to be let go of on a thread of its own.
TEST_P(AtomicWrite, WritesEveryByteInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    for (qsizetype size :
         { qsizetype(0), qsizetype(1), qsizetype(13'000'007), qsizetype(9'000'001) }) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 2654435761u >> 13);
        ASSERT_TRUE(GetParam().write(path, bytes).ok()) << size;
        EXPECT_TRUE(contents(path) == bytes) << size;
    }
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

TEST_P(AtomicWrite, WritesThroughALinkToItsTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.tavlo"));
    const QString link = dir.filePath(QStringLiteral("link.tavlo"));
    writePlain(target, "old");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(GetParam().write(link, "new").ok());

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
}

TEST_P(AtomicWrite, AFailedWriteLeavesNoTemporary)
{
    QTemporaryDir dir;
    // The target is a folder: everything up to the rename succeeds, the rename fails.
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));

    const Status status = GetParam().write(path, "new");

    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().message.isEmpty());
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

TEST_P(AtomicWrite, AFolderThatIsNotThereIsTheSystemsError)
{
    QTemporaryDir dir;
    const Status status = GetParam().write(dir.filePath(QStringLiteral("gone/board.tavlo")), "new");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// A disk that fills up part way, as the file size limit makes it: the write fails with the
// system's words, the old file stays and the producer is told to stop.
TEST_P(AtomicWrite, AWriteThatFailsPartWayLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    writePlain(path, "old");
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 3 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const Status status = GetParam().write(path, QByteArray(13'000'000, 'x'));

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") });
}

// Writes on several threads at once (a save beside an autosave) share the writer's spare
// memory without mixing their text.
TEST(AtomicFile, WritesAtOnceKeepTheirOwnText)
{
    QTemporaryDir dir;
    std::vector<QByteArray> texts;
    for (char c : { 'a', 'b', 'c' })
        texts.push_back(QByteArray(5'000'000, c));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::jthread> writers;
        std::vector<Status> results(texts.size(), Ok {});
        for (std::size_t i = 0; i < texts.size(); ++i)
            writers.emplace_back([&, i] {
                results[i] = writeInBlocks(dir.filePath(QString::number(i)), texts[i]);
            });
        writers.clear();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_TRUE(results[i].ok()) << i;
            EXPECT_TRUE(contents(dir.filePath(QString::number(i))) == texts[i]) << i;
        }
    }
}

// Content that fails part way, after blocks were written, and content that fails before it
// asks for anything: the old file stays and nothing is left beside it.
TEST(AtomicFile, ContentThatFailsLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.tavlo"));
    writePlain(path, "old");
    const Error broken { QStringLiteral("Tavlo"), 3, QStringLiteral("too large") };
    for (int blocksBefore : { 0, 1, 5 }) {
        const Status status = writeFileAtomically(path, [&](const TextBlocks &blocks) -> Status {
            if (blocksBefore == 0)
                return broken;
            std::span<char> block = blocks({});
            for (int b = 0; b < blocksBefore && !block.empty(); ++b) {
                std::memset(block.data(), 'x', block.size());
                block = blocks(block);
            }
            return broken;
        });
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), broken) << blocksBefore;
        EXPECT_EQ(contents(path), "old") << blocksBefore;
        EXPECT_EQ(everything(dir.path()), QStringList { QStringLiteral("board.tavlo") })
                << blocksBefore;
    }
    // Failing before the first block, it says why even where no file could be made.
    const Status missing =
            writeFileAtomically(dir.filePath(QStringLiteral("gone/board.tavlo")),
                                [&](const TextBlocks &) -> Status { return broken; });
    EXPECT_EQ(missing.error(), broken);
}

} // namespace
