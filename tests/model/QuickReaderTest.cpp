#include "Fixtures.h"

#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/QuickBoardReader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace tavlo;

namespace {

// A key the format does not know turns the quick reader away, so this is what the strict
// walk makes of the same document.
Result<Board> readStrictly(std::string json)
{
    const std::size_t brace = json.find('{');
    json.insert(brace + 1, R"("~":0,)");
    return decodeBoardWithoutImageCheck(utf8(json));
}

std::optional<Board> readQuickly(const std::string &json)
{
    const QByteArray bytes = utf8(json); // holds its bytes past the end, as decoding does
    return readBoardQuickly(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void expectSameBoard(const Board &quick, const Board &strict);

// Text that arrives only when it is waited for, `extra` bytes past what was asked, and never
// past `stopAt` (a file that ended early). Text not yet arrived reads as zero bytes, so a
// reader that looked past what it was told would give up.
class TrickleArrival final : public TextArrival
{
public:
    TrickleArrival(const std::string &text, std::size_t extra, std::size_t stopAt)
        : m_text(text), m_buffer(text.size() + 64, '\0'), m_extra(extra),
          m_stopAt(std::min(stopAt, text.size()))
    { }
    std::string_view text() const { return { m_buffer.data(), m_text.size() }; }
    std::size_t waitFor(std::size_t size) override
    {
        std::lock_guard lock(m_mutex); // the image thread waits too
        const std::size_t ready = std::min(std::max(m_ready, size + m_extra), m_stopAt);
        std::memcpy(m_buffer.data() + m_ready, m_text.data() + m_ready, ready - m_ready);
        m_ready = ready;
        return ready;
    }

private:
    std::string m_text;
    std::vector<char> m_buffer;
    std::size_t m_extra;
    std::size_t m_stopAt;
    std::size_t m_ready = 0;
    std::mutex m_mutex;
};

std::optional<Board> readArriving(const std::string &json, std::size_t extra,
                                  std::size_t stopAt = std::string::npos)
{
    TrickleArrival arrival(json, extra, stopAt);
    return readBoardQuickly(arrival.text(), nullptr, &arrival);
}

// While the text arrives, the reader waits for it and reads the same board; cut off, it gives up.
void expectSameWhileArriving(const std::string &json, const std::optional<Board> &whole)
{
    for (const std::size_t extra : { 0, 1, 5000 }) {
        const std::optional<Board> arriving = readArriving(json, extra);
        ASSERT_EQ(arriving.has_value(), whole.has_value()) << "extra " << extra;
        if (whole) {
            expectSameBoard(*arriving, *whole);
        }
    }
    if (whole) {
        EXPECT_FALSE(readArriving(json, 0, json.size() - 1).has_value());
    }
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equal, and every number equal to the bit (operator== takes -0 for 0).
void expectSameBoard(const Board &quick, const Board &strict)
{
    ASSERT_EQ(quick, strict);
    for (std::size_t s = 0; s < quick.strokes.size(); ++s) {
        const Ink &a = quick.strokes[s];
        const Ink &b = strict.strokes[s];
        EXPECT_TRUE(sameBits(a.width, b.width) && sameBits(a.angle, b.angle)) << "stroke " << s;
        for (std::size_t c = 0; c < a.color.size(); ++c)
            EXPECT_TRUE(sameBits(a.color[c], b.color[c])) << "stroke " << s << " colour " << c;
        for (std::size_t i = 0; i < a.sampleCount(); ++i) {
            const Sample &x = a.sampleList()[i];
            const Sample &y = b.sampleList()[i];
            EXPECT_TRUE(sameBits(x.x, y.x) && sameBits(x.y, y.y)
                        && sameBits(x.pressure, y.pressure))
                    << "stroke " << s << " sample " << i << ": " << x.x << " vs " << y.x;
        }
    }
    for (std::size_t i = 0; i < quick.imageList().size(); ++i) {
        const BoardImage &a = quick.imageList()[i];
        const BoardImage &b = strict.imageList()[i];
        EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.width, b.width)
                    && sameBits(a.height, b.height))
                << "image " << i;
    }
}

std::string sample(const std::string &x, const std::string &y = "2",
                   const std::string &pressure = "0.5")
{
    return R"({"x":)" + x + R"(,"y":)" + y + R"(,"pressure":)" + pressure + "}";
}

std::string strokeOf(const std::string &samples)
{
    return R"({"tool":"Pen","color":[0,0,0,1],"width":4,"angle":40,"samples":[)" + samples + "]}";
}

std::string boardOf(const std::string &strokes, const std::string &rest = {})
{
    return R"({"version":1,"strokes":[)" + strokes + R"(],"grid":true)" + rest + "}";
}

std::string imageOf(const std::string &png,
                    const std::string &fields = R"("x":1,"y":2,"width":3,"height":4)")
{
    return R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":")" + png + R"(",)" + fields + "}";
}

// Near the end of the text every bound is checked; further in, shortcuts read ahead. Each
// document is tried both ways, with trailing spaces (which change nothing) for the second.
const std::string paddings[] = { "", std::string(200, ' ') };

// Whatever spelling a number has, the quick reader either reads it as the strict walk does,
// to the bit, or leaves it to the walk.
TEST(QuickReader, ReadsNumbersAsTheStrictWalkDoes)
{
    struct Case {
        const char *number;
        bool quick;
    };
    const Case cases[] = {
        { "0", true },
        { "-0", true },
        { "0.0", true },
        { "-0.0", true },
        { "-0e5", true },
        { "1", true },
        { "-1", true },
        { "1e2", true },
        { "1E2", true },
        { "1e+2", true },
        { "1e-2", true },
        { "1.5e3", true },
        { "1234.25", true },
        { "123.456e-5", true },
        { "1234567", true },
        { "12345678", true },
        { "-1234567.1234567", true },
        { "0.0000001", true },
        { "99999.99", true },
        { "4095.75", true },
        { "0.37", true },
        { "-2.25", true },
        { "0.0078125", true },
        { "1.0000000", true },
        { "0.0390625", true },
        { "0.1", true },
        { "0.30000000000000004", true },
        { "1e22", true },
        { "1e23", true },
        { "9007199254740993", true },
        { "123456789012345678", true },
        { "12345678901234567890123", true },
        { "3.141592653589793238462643383279", true },
        { "0.000000000000000000000000000001", true },
        { "1.7976931348623157e308", true },
        { "2.2250738585072014e-308", true },
        { "00000000000000000000", false },
        // Subnormal, underflow, overflow and zero with a large exponent go to the walk.
        { "4.9e-324", false },
        { "1e-400", false },
        { "1e400", false },
        { "0e30", false },
        // Not JSON numbers at all.
        { "01", false },
        { "1.", false },
        { ".5", false },
        { "-", false },
        { "+1", false },
        { "1e", false },
        { "1e+", false },
        { "0x10", false },
        { "NaN", false },
        { "Infinity", false },
    };
    for (const std::string &padding : paddings) {
        for (const Case &c : cases) {
            const std::string json = boardOf(strokeOf(sample(c.number, c.number))) + padding;
            const std::optional<Board> quick = readQuickly(json);
            EXPECT_EQ(quick.has_value(), c.quick) << c.number;
            if (!quick)
                continue;
            const Result<Board> strict = readStrictly(json);
            ASSERT_TRUE(strict.ok()) << c.number << ": " << testing::PrintToString(strict.error());
            SCOPED_TRACE(c.number);
            expectSameBoard(*quick, strict.value());
        }
    }
}

// Other writers' doubles: shortest forms of 15 to 17 digits, every digit count to 19 and
// beyond, across magnitudes, read to the bit as the strict walk reads them (the 17-digit
// ones take a wider fast path that must leave halfway cases to the exact conversion).
TEST(QuickReader, ReadsLongDoublesAsTheStrictWalkDoes)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::string samples;
    for (int i = 0; i < 30'000; ++i) {
        const double magnitude = std::pow(10.0, double(int(random() % 40)) - 20);
        const double value = unit(random) * magnitude;
        char text[64];
        switch (i % 3) {
        case 0:
            *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
            break;
        case 1:
            std::snprintf(text, sizeof text, "%.17g", value);
            break;
        default:
            std::snprintf(text, sizeof text, "%.*f", int(random() % 20), value);
            break;
        }
        // A zero with many digits is the strict walk's, as the table above says.
        if (std::strtod(text, nullptr) == 0)
            continue;
        const std::string number(text);
        samples += (samples.empty() ? "" : ",") + sample(number, number, "0.5");
    }
    const std::string json = boardOf(strokeOf(samples));
    const std::optional<Board> quick = readQuickly(json);
    ASSERT_TRUE(quick.has_value());
    const Result<Board> strict = readStrictly(json);
    ASSERT_TRUE(strict.ok()) << testing::PrintToString(strict.error());
    expectSameBoard(*quick, strict.value());
}

// Everything this program writes, and the same board spelled the way other writers may
// (spaces, other key orders, nulls, slashes escaped in Base64), is read quickly and equals the
// strict reading.
TEST(QuickReader, ReadsWrittenBoardsAsTheStrictWalkDoes)
{
    Board written = defaultBoard();
    written.dark = false;
    Ink ink;
    ink.tool = Tool::Highlighter;
    ink.color = { 0.1, 0.2, 1.0 / 3, 1 };
    ink.width = 0.5;
    ink.angle = -0.0;
    ink.setSamples({ { 1.0 / 3, -2.5, 0 }, { 1e-7, 123456789.125, 1 } });
    written.strokes.push_back(ink);
    written.strokes.push_back(Ink {});
    written.images = std::vector { BoardImage { QUuid::createUuid(), tinyPng(), -12.5, 1e-300, 8192,
                                                0.001 } };
    const std::string png = toBase64(tinyPng()).toStdString();

    const std::string documents[] = {
        encodeBoard(written).value().toStdString(),
        encodeBoard(Board {}).value().toStdString(),
        " \n{ \"version\" : 1 ,\t\"strokes\" : [ " + strokeOf(sample("1") + " , " + sample("2"))
                + " ] , \"grid\" : false , \"images\" : [ " + imageOf(png) + " ] }\r\n",
        R"({"grid":true,"images":[)" + imageOf(png, R"("height":4,"width":3,"y":2,"x":1)")
                + R"(],"canvasHeight":8192,"strokes":[{"samples":[],"angle":1,"width":100)"
                  R"(,"color":[1,1,1,0],"tool":"Eraser"}],"version":1.0,"canvasWidth":512})",
        boardOf("", R"(,"dark":null,"images":null,"canvasWidth":null,"canvasHeight":null)"),
        boardOf("", R"(,"dark":true,"images":[])"),
        boardOf(strokeOf(R"({"y":2,"x":1,"pressure":0.5})"
                         ", "
                         R"({ "pressure" : 1, "x" : 1.25, "y" : 2 })")),
        boardOf("", R"(,"images":[)" + imageOf(R"(\/\/\/\/)") + "]"),
    };
    for (const std::string &padding : paddings) {
        for (const std::string &document : documents) {
            const std::string json = document + padding;
            const std::optional<Board> quick = readQuickly(json);
            ASSERT_TRUE(quick.has_value()) << json;
            const Result<Board> strict = readStrictly(json);
            ASSERT_TRUE(strict.ok()) << json << ": " << testing::PrintToString(strict.error());
            SCOPED_TRACE(json);
            expectSameBoard(*quick, strict.value());
            expectSameWhileArriving(json, quick);
        }
    }
    // Tokens longer than the reader asks ahead for: runs of spaces, a long number, a long image.
    const std::string spaces(10'000, ' ');
    const std::string longPng = toBase64(QByteArray(20'000, 'x')).toStdString();
    const std::string json = "{" + spaces + R"("version":1,"strokes":[)"
            + strokeOf(sample("1." + std::string(5000, '0')) + "," + spaces + sample("2"))
            + R"(],"grid":false,"images":[)" + imageOf(longPng) + "]}" + spaces;
    const std::optional<Board> quick = readQuickly(json);
    ASSERT_TRUE(quick.has_value());
    expectSameBoard(*quick, readStrictly(json).value());
    expectSameWhileArriving(json, quick);
}

// Anything but a valid board in the written form is left to the strict walk, which alone
// reports errors and broken rules.
TEST(QuickReader, LeavesEverythingElseToTheStrictWalk)
{
    const std::string png = toBase64(tinyPng()).toStdString();
    const std::string stroke = strokeOf(sample("1"));
    const std::string documents[] = {
        R"({"version":1,"strokes":[],"grid":true,"note":1})",
        R"({"version":1,"strokes":[],"grid":true,"grid":false})",
        R"({"version":1,"strokes":[],"gr\u0069d":true})",
        R"({"version":1,"strokes":[]})",
        R"({"version":2,"strokes":[],"grid":true})",
        R"({"version":1.5,"strokes":[],"grid":true})",
        R"({"version":1,"strokes":[],"grid":true,})",
        R"({"version":1,"strokes":[],"grid":true} x)",
        R"({"version":1,"strokes":[],"grid":true}{})",
        R"({"version":1,"strokes":[],"grid":true)",
        R"({"version":1,"strokes":[,],"grid":true})",
        R"({"version":1,"strokes":[],"grid":1})",
        R"({"version":1,"strokes":[],"grid":truex})",
        "\xEF\xBB\xBF"
        R"({"version":1,"strokes":[],"grid":true})",
        boardOf(strokeOf(R"({"x":1,"y":2})")),
        boardOf(strokeOf(R"({"x":1,"y":2,"pressure":0.5,"t":0})")),
        boardOf(strokeOf(sample("1", "2", "1.5"))),
        boardOf(strokeOf(sample("1", "2", "-0.1"))),
        boardOf(strokeOf(sample("1") + ",")),
        boardOf(R"({"tool":"pen","color":[0,0,0,1],"width":4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"P\u0065n","color":[0,0,0,1],"width":4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"Pen","color":[0,0,0],"width":4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"Pen","color":[0,0,0,1,1],"width":4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"Pen","color":[0,0,2,1],"width":4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"Pen","color":[0,0,0,1],"width":0.4,"angle":40,"samples":[]})"),
        boardOf(R"({"tool":"Pen","color":[0,0,0,1],"width":4,"samples":[]})"),
        boardOf(stroke, R"(,"canvasWidth":511)"),
        boardOf(stroke, R"(,"dark":0)"),
        boardOf("", R"(,"images":[)" + imageOf("@@@@") + "]"),
        boardOf("", R"(,"images":[)" + imageOf("QQ") + "]"),
        boardOf("", R"(,"images":[)" + imageOf(R"(\/\/\/\u002f)") + "]"),
        boardOf("", R"(,"images":[)" + imageOf(R"(\/\/\/\)") + "]"),
        boardOf("", R"(,"images":[)" + imageOf(png, R"("x":1,"y":2,"width":0,"height":4)") + "]"),
        boardOf("", R"(,"images":[)" + imageOf(png, R"("x":1,"y":2,"width":3)") + "]"),
        boardOf("",
                R"(,"images":[{"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","png":"","x":0,"y":0)"
                R"(,"width":1,"height":1}])"),
        boardOf("", ",\"extra\":\"\xC3\x28\""),
    };
    for (const std::string &padding : paddings) {
        for (const std::string &json : documents)
            EXPECT_FALSE(readQuickly(json + padding).has_value()) << json;
    }

    std::string hundredAndOne;
    for (int i = 0; i < 101; ++i)
        hundredAndOne += (i ? "," : "") + imageOf(png);
    EXPECT_FALSE(readQuickly(boardOf("", R"(,"images":[)" + hundredAndOne + "]")).has_value());
}

// Past a megabyte the images are read on a second thread, which has to find them first.
TEST(QuickReader, LargeBoardsReadTheImagesAlongside)
{
    const std::string png = toBase64(QByteArray(900'000, 'x')).toStdString();
    const std::string images = R"("images":[)" + imageOf(png) + "," + imageOf(png) + "]";
    const std::string strokes =
            R"("strokes":[)" + strokeOf(sample("1") + "," + sample("2.5")) + "]";
    const struct {
        const char *name;
        std::string json;
        bool quick;
    } cases[] = {
        { "ImagesLast", R"({"version":1,)" + strokes + R"(,"grid":true,)" + images + "}", true },
        { "ImagesFirst", "{" + images + R"(,"version":1,)" + strokes + R"(,"grid":true})", true },
        { "NoImages", R"({"version":1,)" + strokes + R"(,"grid":true,"big":")" + png + R"("})",
          false },
        { "ImagesNull",
          R"({"version":1,)" + strokes + R"(,"grid":true,"images":null,"canvasWidth":600})"
                  + std::string(1 << 20, ' '),
          true },
        { "ImagesTwice",
          R"({"version":1,)" + strokes + R"(,"grid":true,)" + images + "," + images + "}", false },
        { "ImageNamedFirstInAString",
          R"({"version":1,"strokes":[{"tool":"images"}],)" + images + "}", false },
        { "ImagesFirstBroken",
          "{" + std::string(R"("images":[)") + imageOf(png + "@@@@") + R"(],"version":1,)" + strokes
                  + R"(,"grid":true})",
          false },
        { "ImagesFirstCutShort",
          "{" + images.substr(0, images.size() - 1) + R"(,"version":1,)" + strokes
                  + R"(,"grid":true}])",
          false },
        { "BrokenImage",
          R"({"version":1,)" + strokes + R"(,"grid":true,"images":[)" + imageOf(png + "@@@@")
                  + "]}",
          false },
        { "BrokenAfterImages", R"({"version":1,)" + strokes + R"(,"grid":true,)" + images + ",}",
          false },
    };
    for (const auto &c : cases) {
        ASSERT_GE(c.json.size(), std::size_t(1 << 20)) << c.name;
        const std::optional<Board> quick = readQuickly(c.json);
        EXPECT_EQ(quick.has_value(), c.quick) << c.name;
        SCOPED_TRACE(c.name);
        expectSameWhileArriving(c.json, quick);
        if (!quick)
            continue;
        const Result<Board> strict = readStrictly(c.json);
        ASSERT_TRUE(strict.ok()) << c.name << ": " << testing::PrintToString(strict.error());
        expectSameBoard(*quick, strict.value());
    }
}

} // namespace
