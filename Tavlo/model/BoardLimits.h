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

} // namespace tavlo
