/*
 * Feeds one JSON text at a time to decodeBoard and checks which of three results comes back: a
 * board, the format's own invalid-board error, or an error of the JSON domain. decodeCases builds
 * the rows, the instantiation at the end makes a separate test of each row, and a single test body
 * compares the result with the outcome the row names. The two kinds of failure are kept strictly
 * apart: text that cannot be read into typed values is a reader error, while values that read well
 * but break a limit of the format make an invalid board.
 */
#include "BoardText.h"

#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tavlo;
using namespace boardtext;

namespace {

// A row holds its inputs by value where they are put together at run time and by pointer where a
// literal is enough, so rows can be copied into the suite's generator without keeping anything
// else alive.
struct DecodeCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores, as googletest demands.
    const char *name;
    std::string json;
    Outcome outcome;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing row would be printed as a dump of the struct's bytes.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Carries no state of its own; it only ties the row type to GetParam, so the rows cannot influence
// one another.
class Decode : public testing::TestWithParam<DecodeCase>
{ };

// Decodes the row's text once and then asserts according to the expected outcome. The failure
// branches use ASSERT_FALSE first, because error() has a meaning only when the result holds no
// board; going on after a wrongly accepted text would read an error that is not there.
TEST_P(Decode, FollowsTheFormatRules)
{
    const DecodeCase &c = GetParam();
    // The image check is passed in by the caller. Rows such as ImageBytesNotAnImage depend on it:
    // "aGVsbG8=" is correct Base64 for "hello", so it gets past the reader and is refused only
    // because those bytes are no picture.
    const Result<Board> result = decodeBoard(utf8(c.json), firstImageFault);
    switch (c.outcome) {
    case Outcome::Ok:
        // Prints the error when a good text is refused, since the row's name alone would not tell
        // which rule objected.
        EXPECT_TRUE(result.ok()) << testing::PrintToString(result.error());
        break;
    case Outcome::Invalid:
        ASSERT_FALSE(result.ok());
        // Code and message are the same for every broken rule, so they are compared exactly. The
        // detail, which differs from fault to fault, is not looked at here.
        EXPECT_EQ(result.error().code, invalidBoardCode);
        EXPECT_EQ(result.error().message, invalidBoardError().message);
        break;
    // Only the domain and the presence of a message are fixed for reader errors, so their wording
    // can change without touching these rows. The domain is what separates them from invalid
    // boards, whose error belongs to "Tavlo".
    case Outcome::ReaderError:
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, QStringLiteral("JSON"));
        EXPECT_FALSE(result.error().message.isEmpty());
        break;
    }
}

// Builds the rows in a function because many of them are joined from helper strings at run time.
// It is evaluated when googletest registers the suite, before the first test runs, so it must not
// rely on anything a test sets up.
std::vector<DecodeCase> decodeCases()
{
    const std::string missingGrid = R"({"version":1,"strokes":[]})";
    std::string tooManyImages, enoughImages;
    // Joins 101 images with commas. The first pass appends straight to the empty list; later
    // passes append a comma first, and as += yields the string itself, the image then lands behind
    // that comma. No comma is left at either end, which would make the array a syntax error
    // instead of an overlong one.
    for (int i = 0; i < 101; ++i) {
        (i == 0 ? tooManyImages : tooManyImages += ",") += imageJson();
        // After the pass with i = 99 the list holds images 0 to 99, which is exactly the 100 a
        // board may have. The copy is taken here, and one more pass makes the list of 101 that
        // must be refused.
        if (i == 99)
            enoughImages = tooManyImages;
    }
    // Limits are inclusive and are tested on both sides. A width of 0.5 or 1e2 passes while 0.4
    // and 100.5 fail; canvas sides of 512 and 8192 pass while 511 and 8193 fail; a pressure of 0
    // or 1 passes while -0.1 and 1.0001 fail. Positions and angles have no such range, so a sample
    // at y 9e15 is accepted. A new limit needs a row at the bound and one just past it. Null
    // counts as absent for optional keys, but is a reader error for grid and strokes.
    return {
        { "Minimal", boardJson(""), Outcome::Ok },
        { "WhitespaceAroundTokens",
          " \n{ \"version\" : 1 ,\t\"strokes\" : [ ] , \"grid\" : false }\r\n ", Outcome::Ok },
        { "EscapedKey", R"({"version":1,"strokes":[],"gr\u0069d":true})", Outcome::Ok },
        { "VersionTwo", R"({"version":2,"strokes":[],"grid":true})", Outcome::Invalid },
        { "VersionAsFraction", R"({"version":1.0,"strokes":[],"grid":true})", Outcome::Ok },
        { "VersionNotInteger", R"({"version":1.5,"strokes":[],"grid":true})",
          Outcome::ReaderError },
        { "VersionAsString", R"({"version":"1","strokes":[],"grid":true})", Outcome::ReaderError },
        { "VersionMissing", R"({"strokes":[],"grid":true})", Outcome::ReaderError },
        { "GridMissing", missingGrid, Outcome::ReaderError },
        { "GridAsNumber", R"({"version":1,"strokes":[],"grid":1})", Outcome::ReaderError },
        { "GridAsString", R"({"version":1,"strokes":[],"grid":"true"})", Outcome::ReaderError },
        { "GridNull", R"({"version":1,"strokes":[],"grid":null})", Outcome::ReaderError },
        { "StrokesNull", R"({"version":1,"strokes":null,"grid":true})", Outcome::ReaderError },
        { "DarkAsNumber", boardJson("", R"(,"dark":0)"), Outcome::ReaderError },
        // A reader error anywhere wins over a broken rule before it.
        { "ReaderErrorAfterInvalidVersion", R"({"version":2,"strokes":[],"grid":1})",
          Outcome::ReaderError },
        { "ThreeColourComponents", boardJson(strokeWith("color", "[0,0,0]")), Outcome::Invalid },
        { "FiveColourComponents", boardJson(strokeWith("color", "[0,0,0,1,1]")), Outcome::Invalid },
        { "ColourComponentAboveOne", boardJson(strokeWith("color", "[1.5,0,0,1]")),
          Outcome::Invalid },
        { "ColourComponentBelowZero", boardJson(strokeWith("color", "[0,-0.01,0,1]")),
          Outcome::Invalid },
        { "ColourComponentAsString", boardJson(strokeWith("color", R"([0,"0",0,1])")),
          Outcome::ReaderError },
        { "WidthTooThin", boardJson(strokeWith("width", "0.4")), Outcome::Invalid },
        { "WidthTooWide", boardJson(strokeWith("width", "100.5")), Outcome::Invalid },
        { "WidthLowest", boardJson(strokeWith("width", "0.5")), Outcome::Ok },
        { "WidthHighest", boardJson(strokeWith("width", "1e2")), Outcome::Ok },
        { "WidthAsString", boardJson(strokeWith("width", R"("4")")), Outcome::ReaderError },
        { "WidthMalformedNumber", boardJson(strokeWith("width", "4.")), Outcome::ReaderError },
        { "AngleAnyValue", boardJson(strokeWith("angle", "-7200.25")), Outcome::Ok },
        { "AngleMissing", boardJson(strokeWith("angle", "<absent>")), Outcome::ReaderError },
        { "NoSamples", boardJson(strokeWith("samples", "[]")), Outcome::Ok },
        { "SamplesMissing", boardJson(strokeWith("samples", "<absent>")), Outcome::ReaderError },
        { "PressureBelowZero", boardJson(sampleWith(R"("x":1,"y":2,"pressure":-0.1)")),
          Outcome::Invalid },
        { "PressureAboveOne", boardJson(sampleWith(R"("x":1,"y":2,"pressure":1.0001)")),
          Outcome::Invalid },
        { "PressureBounds",
          boardJson(sampleWith(R"("x":1,"y":2,"pressure":0)") + ","
                    + sampleWith(R"("x":1,"y":2,"pressure":1)")),
          Outcome::Ok },
        { "SampleFarOutside", boardJson(sampleWith(R"("x":-50000,"y":9e15,"pressure":1)")),
          Outcome::Ok },
        { "SampleWithoutPressure", boardJson(sampleWith(R"("x":1,"y":2)")), Outcome::ReaderError },
        { "SampleKeysInAnyOrder", boardJson(sampleWith(R"("pressure":1,"y":2,"x":1)")),
          Outcome::Ok },
        { "ToolSelect", boardJson(strokeWith("tool", R"("Select")")), Outcome::Ok },
        { "ToolEscaped", boardJson(strokeWith("tool", R"("\u0045raser")")), Outcome::Ok },
        { "ToolLowerCase", boardJson(strokeWith("tool", R"("pen")")), Outcome::ReaderError },
        { "ToolTrailingSpace", boardJson(strokeWith("tool", R"("Pen ")")), Outcome::ReaderError },
        { "ToolAsNumber", boardJson(strokeWith("tool", "2")), Outcome::ReaderError },
        { "CanvasWidthTooSmall", boardJson("", R"(,"canvasWidth":511)"), Outcome::Invalid },
        { "CanvasWidthTooLarge", boardJson("", R"(,"canvasWidth":8193)"), Outcome::Invalid },
        { "CanvasHeightTooSmall", boardJson("", R"(,"canvasHeight":511.99)"), Outcome::Invalid },
        { "CanvasSidesAtBounds", boardJson("", R"(,"canvasWidth":512,"canvasHeight":8192)"),
          Outcome::Ok },
        { "CanvasWidthNull", boardJson("", R"(,"canvasWidth":null)"), Outcome::Ok },
        { "CanvasWidthAsString", boardJson("", R"(,"canvasWidth":"600")"), Outcome::ReaderError },
        { "ImagesNull", boardJson("", R"(,"images":null)"), Outcome::Ok },
        { "OneImage", boardJson("", R"(,"images":[)" + imageJson() + "]"), Outcome::Ok },
        { "HundredImages", boardJson("", R"(,"images":[)" + enoughImages + "]"), Outcome::Ok },
        { "HundredAndOneImages", boardJson("", R"(,"images":[)" + tooManyImages + "]"),
          Outcome::Invalid },
        { "ImageIdLowerCase",
          boardJson("",
                    R"(,"images":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","png":")"
                            + tinyPngBase64() + R"(","x":0,"y":0,"width":1,"height":1}])"),
          Outcome::Ok },
        { "ImageIdWithBraces",
          boardJson("",
                    R"(,"images":[{"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","png":")"
                            + tinyPngBase64() + R"(","x":0,"y":0,"width":1,"height":1}])"),
          Outcome::ReaderError },
        { "ImageIdNotUuid",
          boardJson(
                  "",
                  R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5G","png":"","x":0,"y":0)"
                  R"(,"width":1,"height":1}])"),
          Outcome::ReaderError },
        { "ImageNotBase64",
          boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"@@@@","x":0)"
                    R"(,"y":0,"width":1,"height":1}])"),
          Outcome::ReaderError },
        { "ImageBase64WithoutPadding",
          boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"QQ","x":0)"
                    R"(,"y":0,"width":1,"height":1}])"),
          Outcome::ReaderError },
        { "ImageBase64WithLineBreak",
          boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"QUFB\nQUFB")"
                    R"(,"x":0,"y":0,"width":1,"height":1}])"),
          Outcome::ReaderError },
        // Escaped slashes are Base64 too; the bytes are then no image.
        { "ImageBase64EscapedSlashes",
          boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"\/\/\/\/")"
                    R"(,"x":0,"y":0,"width":1,"height":1}])"),
          Outcome::Invalid },
        { "ImageBytesNotAnImage",
          boardJson("",
                    R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"aGVsbG8=")"
                    R"(,"x":0,"y":0,"width":1,"height":1}])"),
          Outcome::Invalid },
        { "ImageBytesEmpty",
          boardJson(
                  "",
                  R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"","x":0,"y":0)"
                  R"(,"width":1,"height":1}])"),
          Outcome::Invalid },
        { "ImageWithoutHeight",
          boardJson(
                  "",
                  R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":"","x":0,"y":0)"
                  R"(,"width":1}])"),
          Outcome::ReaderError },
        { "ImageZeroWidth", boardJson("", R"(,"images":[)" + imageJson(R"(,"width":0)") + "]"),
          Outcome::Invalid },
        { "ImageTooTall", boardJson("", R"(,"images":[)" + imageJson(R"(,"height":8192.5)") + "]"),
          Outcome::Invalid },
        { "ImageLargestSide",
          boardJson("", R"(,"images":[)" + imageJson(R"(,"height":8192)") + "]"), Outcome::Ok },
        { "ImageFarOutsideCanvas",
          boardJson("", R"(,"images":[)" + imageJson(R"(,"x":-1e6,"y":1e6)") + "]"), Outcome::Ok },
        { "UnknownKeysEverywhere",
          R"({"version":1,"app":{"name":"x","n":[1,true,null]},"strokes":[)"
                  + strokeWith("pencil", "{}") + R"(],"grid":true,"images":[)"
                  + imageJson(R"(,"note":"hi")") + "]}",
          Outcome::Ok },
        // Unknown values are held to the grammar too.
        { "UnknownKeyMalformedNumber", boardJson("", R"(,"extra":[2.])"), Outcome::ReaderError },
        { "UnknownKeyMissingComma", boardJson("", R"(,"extra":[1 2])"), Outcome::ReaderError },
        { "UnknownKeyBadLiteral", boardJson("", R"(,"extra":nul)"), Outcome::ReaderError },
        { "UnknownKeyBadEscape", boardJson("", R"(,"extra":"\x")"), Outcome::ReaderError },
        { "RawNewlineInString", boardJson("", ",\"extra\":\"a\nb\""), Outcome::ReaderError },
        { "TrailingComma", R"({"version":1,"strokes":[],"grid":true,})", Outcome::ReaderError },
        { "TrailingDocument", boardJson("") + "{}", Outcome::ReaderError },
        { "TrailingGarbage", boardJson("") + " x", Outcome::ReaderError },
        { "Unclosed", R"({"version":1,"strokes":[],"grid":true)", Outcome::ReaderError },
        { "TopLevelArray", "[]", Outcome::ReaderError },
        { "Empty", "", Outcome::ReaderError },
        { "InvalidUtf8", boardJson("", ",\"extra\":\"\xC3\x28\""), Outcome::ReaderError },
    };
}

// The lambda names each test after its row, as in Board/Decode.FollowsTheFormatRules/Minimal, so a
// single row can be picked with a filter. With the default naming the tests would carry the row's
// index, which shifts whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Board, Decode, testing::ValuesIn(decodeCases()),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
