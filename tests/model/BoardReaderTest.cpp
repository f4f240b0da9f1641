#include "Fixtures.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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
    const Result<Board> read = readBoardFile(atLimit, firstImageFault);
    ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
    EXPECT_EQ(read.value(), defaultBoard());

    // One byte over, and unreadable: the size alone decides, the file is never opened.
    const QString over = write(dir, QStringLiteral("over.tavlo"), boardOfSize(boardByteLimit + 1));
    QFile::setPermissions(over, QFileDevice::Permissions());
    EXPECT_EQ(readBoardFile(over, firstImageFault).error(), fileTooLargeError());
}

// What a person sees when a file cannot be opened as a board: what is wrong, in words, not
// the system's or the JSON reader's own texts ("No such file or directory", "Empty: no JSON
// found", "Within strings, some characters must be escaped…"). The format's two board
// messages stay as they are and come first.
TEST(BoardReader, MessagesSayWhatIsWrong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray tinyImage =
            R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"AAAA","x":0,"y":0,)"
            R"("width":1,"height":1})";
    QByteArray tooManyImages = R"({"version":1,"strokes":[],"grid":true,"images":[)";
    for (int i = 0; i < 101; ++i)
        tooManyImages += (i ? "," : "") + tinyImage;
    tooManyImages += "]}";
    const QByteArray pngStart("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QString invalid =
            QStringLiteral("This board has an unsupported format or invalid drawing data. ");
    const struct {
        const char *name;
        std::optional<QByteArray> bytes; // nothing: no file at all
        QString message;
    } rows[] = {
        { "missing", std::nullopt,
          QStringLiteral("The file does not exist. It may have been moved, renamed or deleted.") },
        { "empty", QByteArray(), QStringLiteral("The file is empty.") },
        { "png", pngStart, QStringLiteral("This file holds PNG image data, not a board.") },
        { "wrongType", R"({"version":"1","strokes":[],"grid":true})",
          QStringLiteral("The value at version should be a number.") },
        { "missingKey", R"({"version":1,"strokes":[]})",
          QStringLiteral(R"(The key "grid" is missing in the board.)") },
        { "cutShort", R"({"version":1,"strokes":[)",
          QStringLiteral("The file is cut short: the board's JSON text ends too early.") },
        { "badSyntax", R"({"version":1,"strokes":[],"grid":true,"extra":[1 2]})",
          QStringLiteral("The file is not valid JSON: brackets, braces, commas or colons are "
                         "missing or out of place.") },
        { "moreAfterTheBoard", R"({"version":1,"strokes":[],"grid":true} {})",
          QStringLiteral("The file goes on after the end of the board.") },
        { "version2", R"({"version":2,"strokes":[],"grid":true})", invalid.trimmed() },
        { "hugeCanvas",
          R"({"version":1,"strokes":[],"grid":true,"canvasWidth":100000,"canvasHeight":100000})",
          invalid
                  + QStringLiteral(
                          "Its canvas is 100000 points wide; a side is from 512 to 8192.") },
        { "tallCanvas", R"({"version":1,"strokes":[],"grid":true,"canvasHeight":8193})",
          invalid + QStringLiteral("Its canvas is 8193 points high; a side is from 512 to 8192.") },
        { "tooManyImages", tooManyImages,
          invalid + QStringLiteral("It holds 101 images; a board holds at most 100.") },
    };
    for (const auto &row : rows) {
        const QString path = dir.filePath(QString::fromLatin1(row.name) + QStringLiteral(".tavlo"));
        if (row.bytes)
            write(dir, QFileInfo(path).fileName(), *row.bytes);
        const Result<Board> read = readBoardFile(path, firstImageFault);
        ASSERT_FALSE(read.ok()) << row.name;
        EXPECT_EQ(read.error().shownText(), row.message) << row.name;
    }

    // A folder, which the system only calls "Is a directory".
    const Result<Board> folder = readBoardFile(dir.path(), firstImageFault);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().shownText(), QStringLiteral("This is a folder, not a board file."));
}

// The reader gives back text it has read as it goes; a board that the quick reader turns
// away only at its end must still reach the strict reader whole, so a large board that
// differs only at the end reads as the same bytes decoded in memory do, also when it is
// decoded while it is read.
TEST(BoardReader, LateEndingsOfALargeBoardReadAsInMemory)
{
    Board board = defaultBoard();
    std::vector<BoardImage> images;
    for (int i = 0; i < 24; ++i) {
        // Incompressible bytes, so the text of the images spans many 2 MB pages.
        QByteArray png = tinyPng();
        png.append(QByteArray(400'000, char(i)));
        images.push_back({ QUuid::createUuid(), png, double(i), 0, 10, 10 });
    }
    board.images = std::move(images);
    for (int s = 0; s < 400; ++s) {
        Ink ink;
        SampleVector samples;
        for (int i = 0; i < 500; ++i)
            samples.push_back({ i * 0.25, s * 0.5, 0.5 });
        ink.setSamples(std::move(samples));
        board.strokes.push_back(ink);
    }
    QByteArray written = encodeBoard(board).value();
    ASSERT_GT(written.size(), 16 << 20);
    written.chop(1); // the closing brace

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray ending;
    } cases[] = {
        { "as written", "}" },
        { "unknown key", R"(,"note":"x"})" },
        { "escaped key", R"(,"canvasWidth":300})" },
        { "invalid value", R"(,"canvasWidth":-1})" },
        { "broken JSON", R"(,"canvasWidth":})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = written + c.ending;
        const Result<Board> inMemory = decodeBoard(bytes, firstImageFault);
        const QString path = write(dir, QStringLiteral("large.tavlo"), bytes);
        // Decoded while it is read, in pieces of many sizes, so the decoding waits for text
        // in every part of the board.
        for (const std::size_t piece :
             { std::size_t(0), std::size_t(4093), std::size_t(1) << 20 }) {
            SCOPED_TRACE(piece);
            const Result<Board> fromFile = piece
                    ? readBoardFileInPieces(path, piece, firstImageFault)
                    : readBoardFile(path, firstImageFault);
            ASSERT_EQ(fromFile.ok(), inMemory.ok());
            if (inMemory.ok())
                EXPECT_TRUE(fromFile.value() == inMemory.value());
            else
                EXPECT_EQ(fromFile.error(), inMemory.error());
        }
    }
    EXPECT_TRUE(decodeBoard(written + "}", firstImageFault).ok());
}

// Nothing but a regular file is read: a named pipe without a writer used to block every
// reader forever, and a device could feed it without end.
TEST(BoardReader, RefusesWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.tavlo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("socket.tavlo")));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    const struct {
        QString path;
        QString kind;
    } cases[] = {
        { QString::fromLocal8Bit(fifo), QStringLiteral("a named pipe") },
        { QString::fromLocal8Bit(socketPath), QStringLiteral("a socket") },
        { QStringLiteral("/dev/zero"), QStringLiteral("a device") },
        { QStringLiteral("/dev/null"), QStringLiteral("a device") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (!QFileInfo::exists(c.path))
            continue;
        // Run apart, so a reader that waits for a writer fails the test instead of hanging it.
        auto read = std::async(std::launch::async,
                               [&] { return readBoardFile(c.path, firstImageFault); });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked";
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            read.wait();
            ::close(writer);
            continue;
        }
        EXPECT_EQ(read.get().error(), notAFileError(c.kind));
    }
    ::close(socketFd);
}

// A file changed by another program while it is decoded in pieces: whenever the change lands,
// the result is the board before or after it, or the error that says so; never a crash or a
// board mixed of both versions.
TEST(BoardReader, FileChangedWhileReadIsNeverMixed)
{
    const auto boardWith = [](double x) {
        Board board = defaultBoard();
        for (int s = 0; s < 200; ++s) {
            Ink ink;
            ink.setSamples(SampleVector(100, Sample { x, double(s), 0.5 }));
            board.strokes.push_back(ink);
        }
        return encodeBoard(board).value();
    };
    const QByteArray before = boardWith(1.25);
    const QByteArray after = boardWith(2.75); // the same size, so only the contents tell
    ASSERT_EQ(before.size(), after.size());
    const Board boardBefore = decodeBoard(before, firstImageFault).value();
    const Board boardAfter = decodeBoard(after, firstImageFault).value();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        std::function<void(QFile &)> change;
        QByteArray result; // what the file holds afterwards
    } cases[] = {
        { "rewritten in place", [&](QFile &file) { file.write(after); }, after },
        { "cut short", [&](QFile &file) { file.resize(before.size() / 2); },
          before.left(before.size() / 2) },
        { "extended",
          [&](QFile &file) {
              file.seek(before.size());
              file.write("  ");
          },
          before + "  " },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(dir, QStringLiteral("changing.tavlo"), before);
        const Result<Board> resultAfter = decodeBoard(c.result, firstImageFault);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        std::latch start(2);
        std::thread changer([&] {
            start.arrive_and_wait();
            c.change(file);
            file.flush();
        });
        start.arrive_and_wait();
        const Result<Board> read = readBoardFileInPieces(path, 61, firstImageFault);
        changer.join();
        if (read.ok()) {
            EXPECT_TRUE(read.value() == boardBefore
                        || (resultAfter.ok() && read.value() == resultAfter.value()));
            EXPECT_FALSE(read.value() == boardAfter && !resultAfter.ok());
        } else {
            EXPECT_TRUE(read.error() == changedWhileReadError()
                        || (!resultAfter.ok() && read.error() == resultAfter.error()))
                    << testing::PrintToString(read.error());
        }
    }
}
