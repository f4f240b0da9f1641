// The command line of the real program: what it refuses, what it accepts, and that a refusal
// never gets as far as the window.
#include "base/Error.h"
#include "model/BoardFormat.h"
#include "support/AddressSpaceCap.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

// What one run left behind, decoded to text; the defaults are those of a run that did not finish.
struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString out;
    // One entry per line of the error stream, without the final line break; empty when nothing was
    // written there.
    QStringList errorLines;
};

// Each run gets its own data and runtime folders, so a window that opened by mistake would
// leave its recovery folder there, and a headless platform, so that it would stay open
// instead of failing for want of a display.
class CommandLine : public testing::Test
{
protected:
    // Starts from the environment of the test process, so that things such as PATH, by which
    // `prlimit` is found, are kept, and then overrides what would tie the run to the user's
    // desktop.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("data")));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    }

    // A subfolder apart from the boards and pictures the tests put in m_dir, so that "is it empty"
    // says something about the program alone.
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }

    // Relative file names in `arguments` refer to m_dir, where writeBoard puts its files. A
    // program that outlives `timeoutMs` is reported through `finished`.
    Outcome run(const QStringList &arguments, int timeoutMs = 30'000)
    {
        return toRun(test::runProgram(QStringLiteral(TAVLO_BINARY), arguments, m_dir.path(),
                                      timeoutMs, m_environment));
    }

    // Through the shell, whose printf makes file names that are not UTF-8 (a QProcess
    // argument is text, and would lose those bytes).
    Outcome runShell(const QString &script)
    {
        // The argument after the script of `sh -c` becomes `$0`, so scripts call the program as
        // "$0" without having to quote its path themselves.
        return toRun(
                test::runProgram(QStringLiteral("/bin/sh"),
                                 { QStringLiteral("-c"), script, QStringLiteral(TAVLO_BINARY) },
                                 m_dir.path(), 30'000, m_environment));
    }

    static Outcome toRun(const test::ProgramRun &program)
    {
        QString errors = QString::fromLocal8Bit(program.errors);
        // Only one line break is cut: "a\nb\n" gives two entries instead of three, while an extra
        // blank line at the end would still show up as an entry.
        if (errors.endsWith(QLatin1Char('\n')))
            errors.chop(1);
        // Splitting an empty string would give one empty entry, so a silent error stream is turned
        // into an empty list explicitly.
        return { program.finished, program.exitCode, QString::fromLocal8Bit(program.output),
                 errors.isEmpty() ? QStringList() : errors.split(QLatin1Char('\n')) };
    }

    // Writes into m_dir under a relative name. A failed assertion leaves only this function, so
    // the test goes on and fails where it needs the file.
    void writeBoard(const QString &name, const Board &board = defaultBoard())
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeBoard(board).value());
    }

    // The program with its address space capped at `bytes`, as `prlimit` sets it.
    Outcome runCapped(qint64 bytes, const QStringList &arguments)
    {
        // The "--" ends the options of `prlimit`, so that options in `arguments` reach the program
        // instead. The time limit is twice that of an ordinary run.
        return toRun(
                test::runProgram(QStringLiteral("prlimit"),
                                 QStringList { QStringLiteral("--as=%1").arg(bytes),
                                               QStringLiteral("--"), QStringLiteral(TAVLO_BINARY) }
                                         + arguments,
                                 m_dir.path(), 60'000, m_environment));
    }

    // Each test gets a fresh fixture, and with it a fresh folder that is removed along with its
    // contents afterwards.
    QTemporaryDir m_dir;
    // Read anew at each run, so a test may change it between runs.
    QProcessEnvironment m_environment;
};

TEST_F(CommandLine, MistakesAreUsageErrorsAndNeverOpenTheWindow)
{
    struct Row {
        QStringList arguments;
        const char *error;
    };
    // The prefix tells who refused: "tavlo:" before a subcommand is recognised, "tavlo check:" and
    // the like after it. So `--version`, valid on its own, is unknown after `check`. None of the
    // named files exist, which means that the arguments are judged before a file is opened.
    const Row rows[] = {
        { { QStringLiteral("--bogus") }, "tavlo: unknown option '--bogus'" },
        { { QStringLiteral("-V") }, "tavlo: unknown option '-V'" },
        { { QStringLiteral("--version=2") }, "tavlo: option '--version' takes no value" },
        { { QStringLiteral("bogus-subcommand") }, "tavlo: unknown subcommand 'bogus-subcommand'" },
        { { QStringLiteral("a.tavlo"), QStringLiteral("b.tavlo") },
          "tavlo: too many arguments: one board at a time" },
        { { QStringLiteral("check") }, "tavlo check: missing FILE" },
        { { QStringLiteral("check"), QStringLiteral("--bogus"), QStringLiteral("a.tavlo") },
          "tavlo check: unknown option '--bogus'" },
        { { QStringLiteral("check"), QStringLiteral("--version") },
          "tavlo check: unknown option '--version'" },
        { { QStringLiteral("export"), QStringLiteral("a.tavlo") }, "tavlo export: missing OUT" },
        { { QStringLiteral("export"), QStringLiteral("a"), QStringLiteral("b"),
            QStringLiteral("c") },
          "tavlo export: too many arguments" },
        { { QStringLiteral("thumbnail"), QStringLiteral("a.tavlo"), QStringLiteral("-s") },
          "tavlo thumbnail: option '-s' needs a value" },
        { { QStringLiteral("thumbnail"), QStringLiteral("-s0"), QStringLiteral("a.tavlo"),
            QStringLiteral("b.png") },
          "tavlo thumbnail: SIZE must be a whole number from 1 to 2048" },
        { { QStringLiteral("thumbnail"), QStringLiteral("--size=big"), QStringLiteral("a.tavlo"),
            QStringLiteral("b.png") },
          "tavlo thumbnail: SIZE must be a whole number from 1 to 2048" },
        { { QStringLiteral("thumbnail"), QStringLiteral("-x"), QStringLiteral("a.tavlo"),
            QStringLiteral("b.png") },
          "tavlo thumbnail: unknown option '-x'" },
    };
    for (const Row &row : rows) {
        const QString name = row.arguments.join(QLatin1Char(' '));
        SCOPED_TRACE(name.toStdString());
        // Half the usual time limit, as a refusal needs no work; a window that opened would use up
        // all of it.
        const Outcome result = run(row.arguments, 15'000);
        ASSERT_TRUE(result.finished) << "still running: the window opened";
        EXPECT_EQ(result.exitCode, 2);
        // Guards the two index accesses below.
        ASSERT_GE(result.errorLines.size(), 2);
        EXPECT_EQ(result.errorLines[0], QLatin1String(row.error));
        EXPECT_TRUE(result.errorLines[1].startsWith(QLatin1String("Usage: tavlo")))
                << result.errorLines[1].toStdString();
        // With a mistake the usage text goes to the error stream; with a request for help it goes
        // to standard output.
        EXPECT_TRUE(result.out.isEmpty());
    }
    // Nothing reached the window's start, which makes the recovery folder.
    EXPECT_TRUE(QDir(dataHome()).isEmpty());
}

TEST_F(CommandLine, EverySubcommandHasHelp)
{
    // The `export` row lacks its OUT argument, and help is still given instead of the "missing
    // OUT" error.
    const QStringList rows[] = {
        { QStringLiteral("--help") },
        { QStringLiteral("-h") },
        { QStringLiteral("check"), QStringLiteral("--help") },
        { QStringLiteral("export"), QStringLiteral("a.tavlo"), QStringLiteral("-h") },
        { QStringLiteral("thumbnail"), QStringLiteral("--help") },
    };
    for (const QStringList &arguments : rows) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome result = run(arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.errorLines.isEmpty());
        // A lone argument is a top-level option, so only "Usage: tavlo " is looked for. With more,
        // the first is the subcommand: `export a.tavlo -h` must begin with "Usage: tavlo export".
        const QString subcommand = arguments.size() > 1 ? arguments[0] : QString();
        EXPECT_TRUE(result.out.startsWith(QStringLiteral("Usage: tavlo ") + subcommand))
                << result.out.toStdString();
    }
    const Outcome version = run({ QStringLiteral("--version") });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("tavlo " TAVLO_VERSION "\n"));
}

// Values attached or apart, long or short, and names after "--" that look like options.
TEST_F(CommandLine, OptionValuesAndTheEndOfOptions)
{
    writeBoard(QStringLiteral("board.tavlo"));
    const QStringList sizes[] = {
        { QStringLiteral("-s64") },
        { QStringLiteral("-s"), QStringLiteral("64") },
        { QStringLiteral("--size=64") },
        { QStringLiteral("--size"), QStringLiteral("64") },
    };
    for (const QStringList &size : sizes) {
        SCOPED_TRACE(size.join(QLatin1Char(' ')).toStdString());
        // Without this, a run that wrote nothing could pass on the picture of the round before.
        QFile::remove(m_dir.filePath(QStringLiteral("small.png")));
        const Outcome result =
                run(QStringList { QStringLiteral("thumbnail") } + size
                    + QStringList { QStringLiteral("board.tavlo"), QStringLiteral("small.png") });
        EXPECT_EQ(result.exitCode, 0) << result.errorLines.join(QLatin1Char('\n')).toStdString();
        // A missing or unreadable file loads as a null image of size 0 × 0 and fails here too. The
        // default board is square, hence equal sides.
        EXPECT_EQ(QImage(m_dir.filePath(QStringLiteral("small.png"))).size(), QSize(64, 64));
    }

    writeBoard(QStringLiteral("-draft.tavlo"));
    // After "--" even "--help" is a file name. No such file exists, so its line is an error and
    // the exit status is 1, but the board before it is still checked and reported as ok.
    const Outcome dashed = run({ QStringLiteral("check"), QStringLiteral("--"),
                                 QStringLiteral("-draft.tavlo"), QStringLiteral("--help") });
    EXPECT_EQ(dashed.exitCode, 1);
    EXPECT_TRUE(dashed.out.startsWith(QStringLiteral("-draft.tavlo: ok\n--help: ")))
            << dashed.out.toStdString();

    // Both names start with a dash, so the input and the output are covered in one run.
    const Outcome exported = run({ QStringLiteral("export"), QStringLiteral("--"),
                                   QStringLiteral("-draft.tavlo"), QStringLiteral("-out.png") });
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("-out.png"))));
}

// A name is bytes: one that is not UTF-8 is read and written under exactly those bytes.
TEST_F(CommandLine, FileNamesThatAreNotUtf8)
{
    writeBoard(QStringLiteral("board.tavlo"));
    // The shell's printf turns \377, \376 and \375 into the bytes 0xFF, 0xFE and 0xFD, which never
    // occur in UTF-8. The steps are joined by "&&", so the first failure decides the status. The
    // status is stored before `rm` can overwrite it, and the ";" lets the cleanup run after a
    // failure too. `test -s` also rejects an empty picture.
    const Outcome made = runShell(QStringLiteral(
            "mv board.tavlo \"$(printf 'b\\377.tavlo')\""
            " && \"$0\" check \"$(printf 'b\\377.tavlo')\" >/dev/null"
            " && \"$0\" export \"$(printf 'b\\377.tavlo')\" \"$(printf 'o\\376.png')\""
            " && \"$0\" thumbnail -s 32 \"$(printf 'b\\377.tavlo')\" \"$(printf 't\\375.png')\""
            " && test -s \"$(printf 'o\\376.png')\" && test -s \"$(printf 't\\375.png')\";"
            // Qt cannot name these files either, so the temporary folder could not remove them.
            " status=$?; rm -f ./b* ./o* ./t*; exit $status"));
    EXPECT_TRUE(made.finished);
    EXPECT_EQ(made.exitCode, 0) << made.errorLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandLine, NoDisplayIsOneLineAndExitOne)
{
    struct Row {
        const char *name;
        // Put into the environment after the display variables were cleared.
        QList<QPair<QString, QString>> set;
        const char *line;
    };
    // In the second row a Wayland display is named but X11 is asked for, so the Wayland name must
    // not count as a display.
    const Row rows[] = {
        { "nothing set",
          {},
          "tavlo: cannot open the window: no display (neither DISPLAY nor "
          "WAYLAND_DISPLAY is set)" },
        { "X11 asked for, no X display",
          { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
            { QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-9") } },
          "tavlo: cannot open the window: no display for QT_QPA_PLATFORM=xcb" },
        // Set, but nobody there: Qt's own failure, as one line.
        { "a display nobody serves",
          { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
            { QStringLiteral("DISPLAY"), QStringLiteral(":9876") } },
          "tavlo: cannot open the window: could not connect to display :9876" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp chose the offscreen platform, under which the window would open, and the row
        // before left its own values behind; both have to go before this row's are set.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                  "XDG_SESSION_TYPE" })
            m_environment.remove(QLatin1String(name));
        for (const auto &[name, value] : row.set)
            m_environment.insert(name, value);
        const Outcome result = run({});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        // Comparing the whole list also fails on any further line, such as extra messages from Qt.
        EXPECT_EQ(result.errorLines, QStringList { QLatin1String(row.line) });
    }
    EXPECT_TRUE(QDir(dataHome()).isEmpty());
}

} // namespace

// Memory that runs out while the picture is made ends the export with the message that says
// so, exit status 1 and no file, never an abort, where a small board still exports under the
// same cap on the address space. Either the board's own pixels cannot be had (8192 × 8192,
// 256 MB), or an image's, drawn at its own size (5600 × 5600, 125 MB) on a small canvas: a
// sound image left out would be a wrong picture, and it is not damaged either.
TEST_F(CommandLine, AnExportThatRunsOutOfMemorySaysSoAndWritesNothing)
{
    if (!test::addressSpaceCapsWork)
        GTEST_SKIP() << "a sanitizer reserves more address space than any cap allows";
    Board small = defaultBoard();
    small.canvasWidth = small.canvasHeight = 512;
    writeBoard(QStringLiteral("small.tavlo"), small);
    Board largeCanvas = defaultBoard();
    largeCanvas.canvasWidth = largeCanvas.canvasHeight = 8192;
    writeBoard(QStringLiteral("canvas.tavlo"), largeCanvas);
    // Keeps the 512 × 512 canvas, so that the image alone is what needs much memory.
    Board largeImage = small;
    {
        // One flat colour compresses to a small PNG, so the size of the board file is not what
        // meets the cap. The scope frees the 125 MB of decoded pixels once they are encoded.
        QImage flat(5600, 5600, QImage::Format_RGB32);
        flat.fill(qRgb(30, 90, 220));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(flat.save(&buffer, "PNG"));
        largeImage.images = std::vector<BoardImage> { BoardImage { QUuid::createUuid(), png, 0, 0,
                                                                   5600, 5600 } };
    }
    writeBoard(QStringLiteral("image.tavlo"), largeImage);

    // 200 × 2^20 = 209,715,200 bytes. The large canvas needs 8192 × 8192 × 4 = 268,435,456 and
    // cannot fit by itself. The image needs 5600 × 5600 × 4 = 125,440,000, which is too much only
    // on top of what the running program and its libraries already take up.
    constexpr qint64 cap = qint64(200) << 20;
    const Outcome fits = runCapped(cap,
                                   { QStringLiteral("export"), QStringLiteral("small.tavlo"),
                                     QStringLiteral("small.png") });
    // The small board is the control: if it fails under the cap as well, a failure of the large
    // ones would prove nothing.
    if (!fits.finished || fits.exitCode != 0)
        GTEST_SKIP() << "the program does not run under the cap here: "
                     << fits.errorLines.join(QLatin1Char('\n')).toStdString();
    for (const QString &board : { QStringLiteral("canvas"), QStringLiteral("image") }) {
        SCOPED_TRACE(board.toStdString());
        const QString out = board + QStringLiteral(".png");
        const Outcome ranOut =
                runCapped(cap, { QStringLiteral("export"), board + QStringLiteral(".tavlo"), out });
        ASSERT_TRUE(ranOut.finished) << "the program did not end on its own";
        EXPECT_EQ(ranOut.exitCode, 1);
        // The message is prefixed with the output name, as in "canvas.png: " and then the text of
        // outOfMemoryError().
        EXPECT_EQ(ranOut.errorLines.join(QLatin1Char('\n')).toStdString(),
                  (out + QStringLiteral(": ") + outOfMemoryError().message).toStdString());
    }
    // The patterns take in hidden names and anything after ".png", so a partly written or
    // temporary file left beside the target fails the test too. Only the picture of the control
    // run may remain.
    EXPECT_EQ(QDir(m_dir.path())
                      .entryList({ QStringLiteral("*.png*"), QStringLiteral(".*.png*") },
                                 QDir::Files | QDir::Hidden),
              QStringList { QStringLiteral("small.png") });
}
