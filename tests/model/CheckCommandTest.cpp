/*
 * Runs the built program's check command as a separate process on files made in a temporary
 * directory, then compares its exit code and output with what is expected. Plain runs go through
 * one helper that captures the output. The two memory tests start the program in other ways: one
 * needs the child's own peak memory, the other an address-space limit around it. The files must be
 * written and closed before the program starts, since it opens them by path.
 */
#include "model/Board.h"
#include "model/BoardFormat.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QUuid>

#include <QTemporaryDir>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // An ASSERT cannot be used in a function that returns a value, so a run that did not finish is
    // recorded as a failure and the caller still gets a result.
    EXPECT_TRUE(run.finished);
    return { run.exitCode, QString::fromUtf8(run.output) };
}

// A failed ASSERT in here leaves only this helper, and the calling test goes on. The file is
// flushed and closed when the QFile goes out of scope, so the bytes are on disk when the helper
// returns.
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

    // One refused file must not stop the run: the lines follow the order of the arguments, and a
    // single failure is enough to turn the exit code to 1.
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

    // Without any file the exit code is 2, which keeps wrong usage apart from a refused board.
    EXPECT_EQ(check({}, dir.path()).exitCode, 2);
}

// A board or a file name cannot forge a line of the output or send the terminal anything.
TEST(CheckCommand, HostileTextsStayOnTheirOwnLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Printed raw, the newline in this name would start a second line reading "secret.tavlo: ok",
    // and the escape byte would reach the terminal.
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
    // Two lines that each end in a newline split into three parts, the last one empty; a forged
    // line would make it four. The output is cut in the failure message because it could hold the
    // 5 MB tool name.
    ASSERT_EQ(lines.size(), 3) << run.out.left(500).toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral(R"(a\nsecret.tavlo: ok\x1b[0m.tavlo: "X\nsecret.tavlo: ok\x1b[32m")"
                             R"( at strokes[0].tool is not a tool name.)"));
    // Of the five million letters 64 are shown, followed by one ellipsis character.
    EXPECT_EQ(lines[1],
              QStringLiteral("long.tavlo: \"") + QString(64, QLatin1Char('W')) + QChar(0x2026)
                      + QStringLiteral("\" at strokes[0].tool is not a tool name."));
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
}

// The size limit refuses a huge file before anything is set aside for reading it.
TEST(CheckCommand, AFileFarPastTheLimitCostsNoMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.tavlo"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The shift needs 64 bits, as 5 GB does not fit in an int. Resizing writes no data, so a file
    // system with sparse files stores almost nothing.
    if (!huge.resize(qint64(5) << 30))
        GTEST_SKIP() << "no sparse file of 5 GB here";
    huge.close();

    const QByteArray program = QByteArrayLiteral(TAVLO_BINARY);
    const QByteArray name = QFile::encodeName(path);
    // These pointers lead into the two byte arrays above, which must live until the spawn; the
    // null pointer ends the list.
    char *arguments[] = { const_cast<char *>(program.constData()), const_cast<char *>("check"),
                          const_cast<char *>(name.constData()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage = {};
    // Unlike a plain wait, wait4 also fills in the resource usage of this one child, which is
    // where the peak memory comes from.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // ru_maxrss is in kilobytes: a fifth of the file would be a gigabyte.
    EXPECT_LT(usage.ru_maxrss, 300 * 1024);
}

// Memory that runs out while a board is read ends that reading with a message, never the
// program: under an address-space limit a board of a hundred images is refused as too
// large for the memory there is, where a small board still checks fine.
TEST(CheckCommand, MemoryRunningOutIsAMessageNotACrash)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit allows";
#endif
    QTemporaryDir dir;
    // Random pixels hardly compress, so each PNG stays near 640 x 480 x 3 bytes, about 0.92 MB. A
    // hundred make about 92 MB, or 123 MB as Base64 text: under the 160 MB file limit, so the size
    // check does not refuse the board first.
    QImage noise(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = QRandomGenerator::global()->generate();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    Board board;
    std::vector<BoardImage> images;
    for (int i = 0; i < 100; ++i)
        images.push_back(BoardImage { QUuid::createUuid(), png, double(i), 0, 64, 48 });
    board.images = std::move(images);
    write(dir.filePath(QStringLiteral("many.tavlo")), encodeBoard(board).value());
    write(dir.filePath(QStringLiteral("small.tavlo")), encodeBoard(defaultBoard()).value());

    // The limit is set by prlimit for the program it starts, not for the test process. The "--"
    // ends prlimit's own options.
    const auto limited = [&](const char *file, qint64 bytes) {
        return test::runProgram(QStringLiteral("prlimit"),
                                { QStringLiteral("--as=%1").arg(bytes), QStringLiteral("--"),
                                  QStringLiteral(TAVLO_BINARY), QStringLiteral("check"),
                                  QString::fromLatin1(file) },
                                dir.path());
    };
    // The program's own start takes some of the space; what is left is less than the
    // board's text and images together.
    constexpr qint64 limit = qint64(250) << 20;
    // The small board goes first to show that the program can start and finish under the limit;
    // otherwise a failure on the large board would say nothing about reading it.
    const test::ProgramRun small = limited("small.tavlo", limit);
    if (!small.finished || small.exitCode != 0)
        GTEST_SKIP() << "the program does not start under the limit here: " << small.errors.data();
    const test::ProgramRun many = limited("many.tavlo", limit);
    ASSERT_TRUE(many.finished) << many.errors.data();
    EXPECT_EQ(many.exitCode, 1) << many.errors.data();
    EXPECT_TRUE(many.output.contains("many.tavlo: Memory ran out"))
            << many.output.data() << many.errors.data();
    // The C++ runtime prints "terminate" when an exception such as std::bad_alloc is never caught.
    EXPECT_FALSE(many.errors.contains("terminate")) << many.errors.data();
}
