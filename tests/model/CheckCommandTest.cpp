#include "model/BoardFormat.h"
#include "support/RunProgram.h"

#include <QFile>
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
    const test::ProgramRun run =
            test::runProgram(QStringLiteral(TAVLO_BINARY),
                             QStringList { QStringLiteral("check") } + files, workingDir);
    EXPECT_TRUE(run.finished);
    return { run.exitCode, QString::fromUtf8(run.output) };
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.tavlo"))).constData(),
                       0600),
              0);

    const CheckRun good = check({ QStringLiteral("good.tavlo") }, dir.path());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, QStringLiteral("good.tavlo: ok\n"));

    const CheckRun mixed = check({ QStringLiteral("good.tavlo"), QStringLiteral("v2.tavlo"),
                                   QStringLiteral("nogrid.tavlo"), QStringLiteral("missing.tavlo"),
                                   QStringLiteral("big.tavlo"), QStringLiteral("pipe.tavlo") },
                                 dir.path());
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out,
              QStringLiteral(
                      "good.tavlo: ok\n"
                      "v2.tavlo: This board has an unsupported format or invalid drawing data.\n"
                      "nogrid.tavlo: The key \"grid\" is missing in the board.\n"
                      "missing.tavlo: The file does not exist. It may have been moved, "
                      "renamed or deleted.\n"
                      "big.tavlo: This board is larger than the 160 MB limit.\n"
                      "pipe.tavlo: This is a named pipe, not a board file.\n"));

    EXPECT_EQ(check({}, dir.path()).exitCode, 2);
}

// A board or a file name cannot forge a line of the output or send the terminal anything.
TEST(CheckCommand, HostileTextsStayOnTheirOwnLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("a\nsecret.tavlo: ok\x1b[0m.tavlo");
    write(dir.filePath(name),
          R"({"version":1,"strokes":[{"tool":"X\nsecret.tavlo: ok\u001b[32m","color":[0,0,0,1])"
          R"(,"width":4,"angle":0,"samples":[]}],"grid":true})");
    write(dir.filePath(QStringLiteral("long.tavlo")),
          R"({"version":1,"strokes":[{"tool":")" + QByteArray(5'000'000, 'W')
                  + R"(","color":[0,0,0,1],"width":4,"angle":0,"samples":[]}],"grid":true})");

    const CheckRun run = check({ name, QStringLiteral("long.tavlo") }, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << run.out.left(500).toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral(R"(a\nsecret.tavlo: ok\x1b[0m.tavlo: "X\nsecret.tavlo: ok\x1b[32m")"
                             R"( at strokes[0].tool is not a tool name.)"));
    EXPECT_EQ(lines[1],
              QStringLiteral("long.tavlo: \"") + QString(64, QLatin1Char('W')) + QChar(0x2026)
                      + QStringLiteral("\" at strokes[0].tool is not a tool name."));
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
}
