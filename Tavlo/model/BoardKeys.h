#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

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

// The place of `name` in `Keys::names`; the table's size for a key the format does not know.
template <typename Keys>
constexpr std::size_t keyIndex(std::string_view name)
{
    std::size_t index = 0;
    while (index < std::size(Keys::names) && Keys::names[index] != name)
        ++index;
    return index;
}

template <typename Keys>
constexpr bool isKnownKey(std::size_t index)
{
    return index < std::size(Keys::names);
}

} // namespace tavlo
