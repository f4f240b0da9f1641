/*
 * Builds board JSON by joining strings, so a test can hand the reader missing keys, extra keys or
 * odd values that an encoder may never write. Nothing is checked or escaped on the way: every
 * argument is pasted in as raw JSON text. Stroke texts go into the array that boardJson opens, and
 * image texts fit in an images array passed through its second argument.
 */
#pragma once

#include "Fixtures.h"

#include "model/Base64.h"

#include <string>

// Board texts for the format tests, written by hand so the reader is tried on what other
// writers could write.
namespace boardtext {

using namespace tavlo;

inline std::string tinyPngBase64()
{
    return toBase64(tinyPng()).toStdString();
}

// Extra fields land just before the closing brace, so they must be empty or begin with a comma.
inline std::string imageJson(const std::string &fields = {})
{
    return R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":")" + tinyPngBase64()
            + R"(","x":10,"y":20,"width":30,"height":40)" + fields + "}";
}

inline const std::string stroke =
        R"({"tool":"Pen","color":[0,0,0,1],"width":4,"angle":40,"samples":[{"x":1,"y":2)"
        R"(,"pressure":0.5}]})";

inline std::string boardJson(const std::string &strokes, const std::string &rest = {})
{
    return R"({"version":1,"strokes":[)" + strokes + R"(],"grid":true)" + rest + "}";
}

// A stroke with one field replaced (or added, for keys it lacks).
inline std::string strokeWith(const std::string &key, const std::string &value)
{
    std::string fields[][2] = { { "tool", R"("Pen")" },
                                { "color", "[0,0,0,1]" },
                                { "width", "4" },
                                { "angle", "40" },
                                { "samples", R"([{"x":1,"y":2,"pressure":0.5}])" } };
    std::string text = "{";
    bool replaced = false;
    for (auto &field : fields) {
        if (field[0] == key) {
            field[1] = value;
            replaced = true;
        }
        // The value <absent> leaves the key out. Without "tool" the text starts at "color" with no
        // comma, since it is still only the opening brace.
        if (field[1] == "<absent>")
            continue;
        text += (text.size() > 1 ? "," : "") + ("\"" + field[0] + "\":" + field[1]);
    }
    if (!replaced)
        text += ",\"" + key + "\":" + value;
    return text + "}";
}

inline std::string sampleWith(const std::string &fields)
{
    return strokeWith("samples", "[{" + fields + "}]");
}

enum class Outcome { Ok, Invalid, ReaderError };
} // namespace boardtext
