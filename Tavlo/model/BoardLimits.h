#pragma once

#include <QtGlobal>

namespace tavlo {

// What one board may hold. Reading a file and importing an image apply the same limits, so
// every board the app builds can be saved and read back.
inline constexpr int maxImageCount = 100;
inline constexpr qint64 maxImageBytesPerBoard = 100'000'000;
inline constexpr qint64 maxImageBytes = 25'000'000; // one image's PNG bytes
inline constexpr double maxImageSide = 8192;
inline constexpr double minCanvasSide = 512;
inline constexpr double maxCanvasSide = 8192;
// A stroke's nib width as a file may hold it, in points: a wider range than the brush offers.
inline constexpr double minInkWidth = 0.5;
inline constexpr double maxInkWidth = 100;

// The ranges both board readers hold each value to; NaN is in none of them. A unit fraction
// is a colour component or a pressure.
constexpr bool isUnitFraction(double value)
{
    return value >= 0 && value <= 1;
}
constexpr bool isInkWidth(double width)
{
    return width >= minInkWidth && width <= maxInkWidth;
}
constexpr bool isCanvasSide(double side)
{
    return side >= minCanvasSide && side <= maxCanvasSide;
}
constexpr bool isImageSide(double side)
{
    return side > 0 && side <= maxImageSide;
}

} // namespace tavlo
