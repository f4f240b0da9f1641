#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

namespace tavlo {

// The keys of each object in a board file. Both readers dispatch on a key's place in its
// table; the required keys come first, in the order a missing one is reported.
struct RootKeys {
    enum : std::size_t { Version, Strokes, Grid, Dark, Images, CanvasWidth, CanvasHeight };
    static constexpr std::string_view names[] = { "version", "strokes",     "grid",        "dark",
                                                  "images",  "canvasWidth", "canvasHeight" };
    static constexpr std::size_t required = 3;
};

struct StrokeKeys {
    enum : std::size_t { ToolKey, Color, Width, Angle, Samples };
    static constexpr std::string_view names[] = { "tool", "color", "width", "angle", "samples" };
    static constexpr std::size_t required = 5;
};

struct SampleKeys {
    enum : std::size_t { X, Y, Pressure };
    static constexpr std::string_view names[] = { "x", "y", "pressure" };
    static constexpr std::size_t required = 3;
};

struct ImageKeys {
    enum : std::size_t { Id, Png, X, Y, Width, Height };
    static constexpr std::string_view names[] = { "id", "png", "x", "y", "width", "height" };
    static constexpr std::size_t required = 6;
};

// A key as a board file spells it: `before`, the quoted name, then `after`. Built when
// compiling, so the writer copies, and the quick reader's fast path compares, a string of
// known length taken from the tables above.
struct KeyText {
    char text[32] {};
    std::size_t size = 0;
    constexpr operator std::string_view() const { return { text, size }; }
};

constexpr KeyText keyText(std::string_view before, std::string_view name,
                          std::string_view after = ":")
{
    KeyText out;
    const auto append = [&](std::string_view part) {
        for (char c : part)
            out.text[out.size++] = c;
    };
    append(before);
    append("\"");
    append(name);
    append("\"");
    append(after);
    return out;
}

// Calls `known` with the place of `name` in `Keys::names` as a compile-time constant, or
// `unknown` for a key the format does not know, and returns what it returned. Unrolled, so
// that each comparison is with a string of known length and a reader's dispatch on the
// place is settled when compiling: a loop over the table cost the strict reader a tenth
// more instructions.
template <typename Keys, typename Known, typename Unknown>
bool dispatchKey(std::string_view name, Known &&known, Unknown &&unknown)
{
    static_assert(std::size(Keys::names) < 32, "the readers keep one bit per key");
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        bool result = false;
        const bool found = ((Keys::names[I] == name
                             && (result = known(std::integral_constant<std::size_t, I>()), true))
                            || ...);
        return found ? result : unknown();
    }
    (std::make_index_sequence<std::size(Keys::names)>());
}

} // namespace tavlo
