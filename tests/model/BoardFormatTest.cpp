/*
 * Checks the exact bytes encodeBoard writes, the boards decodeBoard reads back from them, and the
 * domain, code, message and detail of the errors both give. Boards built in memory are encoded,
 * decoded and encoded again to show that nothing is lost, while texts put together by hand show
 * how faults are worded. The image check is an argument of decodeBoard, so the last test can
 * replace the usual one with its own lambdas. Each test builds its own boards, and none depends on
 * another having run.
 */
#include "BoardText.h"
#include "Fixtures.h"

#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tavlo;
using namespace boardtext;

namespace {

// Comparing whole texts fixes the order of the keys, the lack of spaces and the form of whole
// numbers: 4096 is written without a fraction. It also shows that dark and images are left out
// while they are unset.
TEST(BoardFormat, DefaultBoardWritesOnlyItsKeys)
{
    const Result<QByteArray> bytes = encodeBoard(defaultBoard());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(),
              QByteArrayLiteral(R"({"version":1,"strokes":[],"grid":true,"canvasWidth":4096)"
                                R"(,"canvasHeight":4096})"));
}

// An optional key that is unset and one set to its default value are different boards, and both
// must survive a save. The first half writes set values and reads them back, the second reads
// nulls.
TEST(BoardFormat, AbsentAndDefaultStayApart)
{
    // A plain Board rather than defaultBoard(), which sets both canvas sides; here they must stay
    // unset to be missing from the text.
    Board board;
    board.dark = false;
    // Makes the list present but empty, which is written as "images":[] instead of being left out.
    board.images.emplace();
    const Result<QByteArray> bytes = encodeBoard(board);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(),
              QByteArrayLiteral(
                      R"({"version":1,"strokes":[],"grid":false,"dark":false,"images":[]})"));
    const Result<Board> back = decodeBoard(bytes.value(), firstImageFault);
    ASSERT_TRUE(back.ok());
    // Compared as an optional, so an unset value fails here just as true would.
    EXPECT_EQ(back.value().dark, std::optional<bool>(false));
    ASSERT_TRUE(back.value().images.has_value());
    EXPECT_TRUE(back.value().images->empty());
    EXPECT_FALSE(back.value().canvasWidth.has_value());
    // With neither side stored, the size falls back to 2400 by 1600, while the sides themselves
    // stay unset in the board.
    EXPECT_EQ(effectiveCanvasSize(back.value()), QSizeF(2400, 1600));

    // For these optional keys null reads as absent, so it must not come back as false, an empty
    // list or a zero side.
    const Result<Board> nulls =
            decodeBoard(utf8(boardJson("", R"(,"dark":null,"images":null,"canvasHeight":null)")),
                        firstImageFault);
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls.value().dark.has_value());
    EXPECT_FALSE(nulls.value().images.has_value());
    EXPECT_FALSE(nulls.value().canvasHeight.has_value());
}

// Every double reads back bit for bit, including the sign of zero and subnormals.
TEST(BoardFormat, RoundTripKeepsEveryValue)
{
    // Picked for what a careless number writer loses: fractions with no exact binary form,
    // negative zero, the smallest subnormal 5e-324, the smallest normal and the largest finite
    // double.
    const double values[] = {
        0.1,    1.0 / 3,       -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
        -50000, 123456789.125, 1e21, 1e-7
    };
    Board board = defaultBoard();
    board.dark = true;
    // Each value goes in as x and negated as y, so both signs are covered: -0.0 gives the pair
    // -0.0 and 0.0. Only coordinates can take such values; the pressure stays within 0 to 1 or the
    // board would be refused.
    SampleVector samples;
    for (double v : values)
        samples.push_back({ v, -v, 0.25 });
    Ink ink;
    ink.tool = Tool::Highlighter;
    ink.color = { 0.1, 0.2, 1.0 / 3, 1 };
    ink.width = 0.5;
    ink.angle = -0.0;
    ink.setSamples(samples);
    board.strokes.push_back(ink);
    // A default stroke without samples must come back as a stroke and not be dropped.
    board.strokes.push_back(Ink {});
    BoardImage image;
    image.id = QUuid::createUuid();
    image.png = tinyPng(3, 5);
    image.x = -12.5;
    image.y = 1e-300;
    // The largest side allowed, next to a height that is tiny but still above the forbidden zero.
    image.width = 8192;
    image.height = 0.001;
    // The same image twice, id included: a repeated id is neither refused nor merged.
    board.images = std::vector { image, image };
    board.canvasWidth = 512.25;

    const Result<QByteArray> bytes = encodeBoard(board);
    ASSERT_TRUE(bytes.ok());
    EXPECT_FALSE(bytes.value().contains(' '));
    EXPECT_FALSE(bytes.value().endsWith('\n'));
    // QUuid gives lower-case text, so it is raised first; the file holds ids in upper case and
    // without braces.
    EXPECT_TRUE(
            bytes.value().contains(image.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    const Result<Board> back = decodeBoard(bytes.value(), firstImageFault);
    ASSERT_TRUE(back.ok()) << testing::PrintToString(back.error());
    EXPECT_EQ(back.value(), board);
    const SampleVector &read = back.value().strokes[0].sampleList();
    // Zero and negative zero compare equal as doubles, so comparing values would not notice a lost
    // sign. The sign bit is therefore checked by itself, here and for the angle below.
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(std::signbit(read[i].x), std::signbit(values[i])) << i;
        EXPECT_EQ(read[i].x, values[i]) << i;
    }
    EXPECT_TRUE(std::signbit(back.value().strokes[0].angle));
    // Encoding the decoded board must give the same bytes, so saving a file that was opened and
    // not edited leaves it unchanged.
    const Result<QByteArray> again = encodeBoard(back.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), bytes.value());
}

// Puts unknown keys at all three levels: note and zoom in the board, pencil in a stroke, label in
// an image. Their numbers are too large for a double, yet the board loads, because an ignored
// value only has to follow the grammar. The same 1e400 as a stroke's width is refused.
TEST(BoardFormat, UnknownKeysAreDroppedOnTheNextSave)
{
    // Any number the grammar allows, however large, is ignored with its key.
    const std::string json = R"({"version":1,"note":"mine","zoom":[1e400,-1E+999,1e-400],)"
                             R"("strokes":[)"
            + strokeWith("pencil", "[1e400]") + R"(],"grid":true,"images":[)"
            + imageJson(R"(,"label":"x")") + "]}";
    const Result<Board> board = decodeBoard(utf8(json), firstImageFault);
    ASSERT_TRUE(board.ok()) << testing::PrintToString(board.error());
    const Result<QByteArray> bytes = encodeBoard(board.value());
    ASSERT_TRUE(bytes.ok());
    for (const char *key : { "note", "zoom", "pencil", "label" })
        EXPECT_FALSE(bytes.value().contains(key)) << key;
    // Shows the image itself was kept, so the missing label is not explained by the whole image
    // being dropped.
    EXPECT_TRUE(bytes.value().contains(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"));
}

TEST(BoardFormat, ReaderErrorsNameTheProblem)
{
    // Paths count from zero. The bad y sits in the only sample of the second stroke, behind a good
    // stroke, so the message must say strokes[1].samples[0].y. The text "@@@@" has a proper Base64
    // length and fails on its characters alone.
    const struct {
        std::string json;
        const char *message;
    } cases[] = {
        { R"({"version":1,"strokes":[]})", R"(The key "grid" is missing in the board.)" },
        { boardJson(strokeWith("tool", R"("pen")")),
          R"("pen" at strokes[0].tool is not a tool name.)" },
        { boardJson(stroke + "," + sampleWith(R"("x":1,"y":"2","pressure":1)")),
          "The value at strokes[1].samples[0].y should be a number." },
        { boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"@@@@","x":0)"
                    R"(,"y":0,"width":1,"height":1}])"),
          "The data at images[0].png is not valid Base64." },
    };
    for (const auto &c : cases) {
        const Result<Board> result = decodeBoard(utf8(c.json), firstImageFault);
        ASSERT_FALSE(result.ok()) << c.json;
        EXPECT_EQ(result.error().message, QString::fromUtf8(c.message));
    }
    // Syntax errors say what is wrong in words, not in the reader's terms.
    const Result<Board> syntax =
            decodeBoard(utf8(boardJson("", R"(,"extra":[1 2])")), firstImageFault);
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(syntax.error().message,
              QStringLiteral("The file is not valid JSON: brackets, braces, commas or colons are "
                             "missing or out of place."));
}

// JSON has no way to write NaN or an infinity, so encoding has to fail instead of producing text
// that could not be read back.
TEST(BoardFormat, NonFiniteNumbersCannotBeWritten)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double value : bad) {
        Board sampleBoard = defaultBoard();
        Ink ink;
        // The bad value is in the second sample, so a check that looked only at the first would
        // miss it.
        ink.setSamples({ { 1, 2, 1 }, { value, 2, 1 } });
        sampleBoard.strokes.push_back(ink);
        Board canvasBoard = defaultBoard();
        canvasBoard.canvasHeight = value;
        Board imageBoard = defaultBoard();
        imageBoard.images =
                std::vector { BoardImage { QUuid::createUuid(), tinyPng(), 0, 0, value, 1 } };
        // Each board has a single bad number in a different place, so three values in three places
        // give nine encodes, and no place can hide behind another.
        for (const Board &board : { sampleBoard, canvasBoard, imageBoard }) {
            const Result<QByteArray> bytes = encodeBoard(board);
            ASSERT_FALSE(bytes.ok());
            EXPECT_EQ(bytes.error().domain, QStringLiteral("JSON"));
        }
    }
}

// The encoded limit is decimal: 160,000,000 bytes. A board whose image alone encodes past
// it fails with code 3, unless a number in it cannot be written at all.
TEST(BoardFormat, EncodedSizeLimit)
{
    Board board = defaultBoard();
    // Base64 turns 3 bytes into 4 characters, so 120,000,000 bytes become 160,000,000 characters.
    // That is the whole limit already, and the keys around them push the text past it.
    board.images = std::vector { BoardImage { QUuid::createUuid(), QByteArray(120'000'000, 'x'), 0,
                                              0, 1, 1 } };
    const Result<QByteArray> large = encodeBoard(board);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error(), encodedTooLargeError());

    // The board is now both too large and unwritable. The number error must win, so the numbers
    // have to be judged before the size is.
    board.canvasWidth = std::numeric_limits<double>::quiet_NaN();
    const Result<QByteArray> nan = encodeBoard(board);
    ASSERT_FALSE(nan.ok());
    EXPECT_EQ(nan.error().domain, QStringLiteral("JSON"));

    // Exactly at the limit passes; one more Base64 group does not.
    Board fits = defaultBoard();
    fits.images = std::vector { BoardImage { QUuid::createUuid(), QByteArray(), 0, 0, 1, 1 } };
    // The length of everything except the Base64 text, which is empty at this point.
    const qsizetype empty = encodeBoard(fits).value().size();
    // Base64 grows four characters at a time, so the limit can be met exactly only if the
    // remaining room is a multiple of four.
    ASSERT_EQ((boardByteLimit - empty) % 4, 0) << "adjust the fixture so the limit is reachable";
    // Fills the room with whole groups, three bytes for every four characters, so no padding is
    // needed: 400 free characters would take 300 bytes. The bytes are no picture, which encoding
    // does not mind.
    fits.images->front().png = QByteArray((boardByteLimit - empty) / 4 * 3, 'x');
    const Result<QByteArray> bytes = encodeBoard(fits);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value().size(), boardByteLimit);
    // Three more bytes make one more group, four characters over the limit, which is the smallest
    // step past it.
    fits.images->front().png.append("xyz");
    EXPECT_EQ(encodeBoard(fits).error(), encodedTooLargeError());
}

TEST(BoardFormat, ErrorsCarryDomainCodeAndMessage)
{
    EXPECT_EQ(invalidBoardError(),
              (Error { QStringLiteral("Tavlo"), 1,
                       QStringLiteral(
                               "This board has an unsupported format or invalid drawing data.") }));
    // Same message as the next error; only the codes 2 and 3 tell the two apart, so callers must
    // compare codes and not text.
    EXPECT_EQ(fileTooLargeError(),
              (Error { QStringLiteral("Tavlo"), 2,
                       QStringLiteral("This board is larger than the 160 MB limit.") }));
    EXPECT_EQ(encodedTooLargeError(),
              (Error { QStringLiteral("Tavlo"), 3,
                       QStringLiteral("This board is larger than the 160 MB limit.") }));
}

} // namespace

// Whatever a hostile board holds, its error is one short line: quoted values are cut and
// their control characters escaped, so they can neither flood nor forge what is shown.
TEST(BoardFormat, QuotedValuesAreCutAndEscaped)
{
    const std::string huge(10'000'000, 'A');
    // Only the beginning is compared, since the rest of a cut value depends on where it is cut. In
    // the second row the JSON escapes decode to a real newline and a real escape character, and
    // the message must show them as the printable text \n and \x1b.
    const struct {
        std::string json;
        const char *start; // what the message begins with
    } cases[] = {
        { boardJson(strokeWith("tool", '"' + huge + '"')), "\"AAAA" },
        { boardJson(strokeWith("tool", R"("X\nsecret.tavlo: ok\u001b[31m")")),
          "\"X\\nsecret.tavlo: ok\\x1b[31m\" at" },
        { boardJson("",
                    R"(,"images":[{"id":")" + huge
                            + R"(","png":"","x":0,"y":0,"width":1,"height":1}])"),
          "\"AAAA" },
    };
    for (const auto &c : cases) {
        const Result<Board> result = decodeBoard(utf8(c.json), firstImageFault);
        ASSERT_FALSE(result.ok());
        const QString shown = result.error().shownText();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.start))) << shown.left(200).toStdString();
        EXPECT_LT(shown.size(), 200) << shown.left(200).toStdString();
        // Characters below 0x20 are control characters; a raw newline (0x0A) or escape (0x1B)
        // would fail here.
        for (const QChar ch : shown)
            EXPECT_GE(ch.unicode(), 0x20) << shown.toStdString();
    }
}

// The format's own message stays the contract; the detail says what is wrong in words a
// person can act on.
TEST(BoardFormat, InvalidBoardsSayWhatIsWrong)
{
    // Re-encodes UTF-8 text as UTF-16 in either byte order, with or without a byte order mark. The
    // character '{' (0x7B) becomes 00 7B in big-endian order and 7B 00 in little-endian order.
    const auto utf16 = [](const QByteArray &utf8Bytes, bool bigEndian, bool mark) {
        QByteArray out;
        if (mark)
            out += bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const QChar c : QString::fromUtf8(utf8Bytes)) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
            // The explicit length of 1 matters: the high byte of ASCII text is zero, and a
            // zero-terminated string would lose it.
            out += bigEndian ? QByteArray { &high, 1 } + QByteArray { &low, 1 }
                             : QByteArray { &low, 1 } + QByteArray { &high, 1 };
        }
        return out;
    };
    const QByteArray plain = utf8(boardJson(stroke));
    // 8000 × 4001 is 32,008,000 pixels, one row more than 32 million. One bit per pixel keeps the
    // picture at about 4 MB in memory.
    QImage tooManyPixels(8000, 4001, QImage::Format_Mono);
    // A new QImage holds undefined pixels; filling it makes the PNG the same on each run and lets
    // it compress well.
    tooManyPixels.fill(0);
    QByteArray hugePng;
    QBuffer buffer(&hugePng);
    buffer.open(QIODevice::WriteOnly);
    tooManyPixels.save(&buffer, "PNG");
    // The two halves of an image object, with the Base64 text to be put between them. The id is
    // written out because the expected details quote it.
    const std::string secondImage = R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","png":")";
    const std::string rest = R"(","x":0,"y":0,"width":5,"height":5})";

    // 1e400 and -1E+999 are correct JSON numbers that do not fit a double, whose largest value is
    // about 1.8e308. They therefore make an invalid board with a detail, not a syntax error.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *detail;
    } cases[] = {
        { "UTF-16 LE with mark", utf16(plain, false, true),
          "The file is UTF-16 text; a board is saved as UTF-8." },
        { "UTF-16 BE without mark", utf16(plain, true, false),
          "The file is UTF-16 text; a board is saved as UTF-8." },
        { "width 1e400", utf8(boardJson(strokeWith("width", "1e400"))),
          "The number at strokes[0].width is too large." },
        { "sample -1E+999", utf8(boardJson(sampleWith(R"("x":-1E+999,"y":2,"pressure":1)"))),
          "The number at strokes[0].samples[0].x is too large." },
        { "image not an image",
          utf8(boardJson("",
                         ",\"images\":[" + imageJson() + "," + secondImage
                                 + toBase64("not a picture").toStdString() + rest + "]")),
          "The image at images[1] (id 0A1B2C3D-0000-4000-8000-00000000ABCD) is damaged or in a "
          "format this program does not read." },
        { "image over the pixel limit",
          utf8(boardJson("",
                         ",\"images\":[" + secondImage + toBase64(hugePng).toStdString() + rest
                                 + "]")),
          "The image at images[0] (id 0A1B2C3D-0000-4000-8000-00000000ABCD) is 8000 × 4001 pixels, "
          "more than the 32 megapixels an image may have." },
    };
    for (const auto &c : cases) {
        const Result<Board> result = decodeBoard(c.bytes, firstImageFault);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().code, invalidBoardCode) << c.name;
        EXPECT_EQ(result.error().message, invalidBoardError().message) << c.name;
        EXPECT_EQ(result.error().detail, QString::fromUtf8(c.detail)) << c.name;
    }
    // A broken number is still broken JSON, not an out-of-range value.
    const Result<Board> broken =
            decodeBoard(utf8(boardJson(strokeWith("width", "1e"))), firstImageFault);
    // "1e" lacks the digits of its exponent, so it fails as grammar and must not get the
    // invalid-board code that 1e400 gets.
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().code, invalidBoardCode);
}

// The reader holds no image decoder: it asks the check it is given, once, with every image in
// order and the caller's progress, and words the fault that check finds.
TEST(BoardFormat, ImagesAreJudgedByTheCheckTheReaderIsGiven)
{
    const std::string second = R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","png":")"
            + toBase64("second").toStdString() + R"(","x":0,"y":0,"width":5,"height":5})";
    const QByteArray bytes =
            utf8(boardJson("", ",\"images\":[" + imageJson() + "," + second + "]"));
    // One entry for each call of the check, so its size shows how often the reader asked.
    std::vector<std::vector<QByteArray>> calls;
    bool progressPassed = false;
    const ImageCheck findsSecond = [&](const std::vector<QByteArray> &images,
                                       const ImageCheckProgress &progress) {
        calls.push_back(images);
        // An empty callback is tested before it is called. The one handed to decodeBoard returns
        // true, so the flag becomes true only if that callback reached the check.
        progressPassed = progress && progress(1, 2);
        // Index 1 means the second image. The reader supplies the start of the sentence, with
        // position and id, and the check only its end.
        return std::optional<ImageFault>(ImageFault { 1, QStringLiteral("is not wanted here.") });
    };
    const Result<Board> refused =
            decodeBoard(bytes, findsSecond, [](std::size_t, std::size_t) { return true; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, invalidBoardCode);
    EXPECT_EQ(refused.error().detail,
              QStringLiteral(
                      "The image at images[1] (id 0A1B2C3D-0000-4000-8000-00000000ABCD) is not "
                      "wanted here."));
    ASSERT_EQ(calls.size(), 1u);
    // The check gets the decoded bytes in file order, not their Base64 text.
    EXPECT_EQ(calls[0], (std::vector<QByteArray> { tinyPng(), QByteArrayLiteral("second") }));
    EXPECT_TRUE(progressPassed);

    // Bytes no decoder reads pass a check that finds nothing: the reader decodes no image itself.
    const ImageCheck findsNothing = [](const std::vector<QByteArray> &,
                                       const ImageCheckProgress &) {
        // An empty optional means no fault, so the very bytes refused above are now accepted, even
        // though "second" is no picture.
        return std::optional<ImageFault>();
    };
    EXPECT_TRUE(decodeBoard(bytes, findsNothing).ok());
}
