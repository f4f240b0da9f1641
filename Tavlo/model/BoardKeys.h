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

// The place of `name` in `Keys::names`; the table's size for a key the format does not know.
// Unrolled, so that each comparison is with a string of known length: a loop over the table
// costs the strict reader about a tenth more instructions.
template <typename Keys>
constexpr std::size_t keyIndex(std::string_view name)
{
    static_assert(std::size(Keys::names) < 32, "the readers keep one bit per key");
    return [name]<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t index = sizeof...(I);
        static_cast<void>(((Keys::names[I] == name && (index = I, true)) || ...));
        return index;
    }(std::make_index_sequence<std::size(Keys::names)>());
}

template <typename Keys>
constexpr bool isKnownKey(std::size_t index)
{
    return index < std::size(Keys::names);
}

} // namespace tavlo
