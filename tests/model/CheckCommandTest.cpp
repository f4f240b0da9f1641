#include "model/BoardFormat.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlo;

namespace {

struct CheckRun {
    int exitCode = -1;
    QString out;
};

CheckRun check(const QStringList &files, const QString &workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral(TAVLO_BINARY), QStringList { QStringLiteral("check") } + files);
    EXPECT_TRUE(process.waitForFinished(60'000));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()) };
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(CheckCommand, OneLinePerFileAndTheExitCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write(dir.filePath(QStringLiteral("good.tavlo")), encodeBoard(defaultBoard()).value());
    write(dir.filePath(QStringLiteral("v2.tavlo")), R"({"version":2,"strokes":[],"grid":true})");
    write(dir.filePath(QStringLiteral("nogrid.tavlo")), R"({"version":1,"strokes":[]})");
    // Sparse: the size alone must refuse it.
    QFile big(dir.filePath(QStringLiteral("big.tavlo")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(boardByteLimit + 1));
    big.close();
    // A named pipe without a writer: refused at once, not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.tavlo"))).constData(), 0600), 0);

    const CheckRun good = check({ QStringLiteral("good.tavlo") }, dir.path());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, QStringLiteral("good.tavlo: ok\n"));

    const CheckRun mixed = check({ QStringLiteral("good.tavlo"), QStringLiteral("v2.tavlo"),
                              QStringLiteral("nogrid.tavlo"), QStringLiteral("missing.tavlo"),
                              QStringLiteral("big.tavlo"), QStringLiteral("pipe.tavlo") },
                            dir.path());
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out,
              QStringLiteral("good.tavlo: ok\n"
                             "v2.tavlo: This board has an unsupported format or invalid drawing data.\n"
                             "nogrid.tavlo: The key \"grid\" is missing in the board.\n"
                             "missing.tavlo: No such file or directory\n"
                             "big.tavlo: This board is larger than the 160 MB limit.\n"
                             "pipe.tavlo: This is a named pipe, not a board file.\n"));

    EXPECT_EQ(check({}, dir.path()).exitCode, 2);
}
