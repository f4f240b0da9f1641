#pragma once

#include "model/Board.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <optional>

namespace tavlo {

// The whole board drawn at one pixel per point: effectiveCanvasSize with the fractions
// dropped, Format_ARGB32_Premultiplied. Absent when the size is empty; throws std::bad_alloc
// when memory runs out (an 8192 × 8192 board needs 268 MB). `undecoded`, when given, is set
// to the number of images not drawn (see Renderer::images()).
std::optional<QImage> renderBoardImage(const Board &board, std::size_t *undecoded = nullptr);

// The PNG of renderBoardImage(): RGBA, 8 bits per channel, encoded for speed. Absent on
// any failure but memory running out, which throws std::bad_alloc. Export PNG, Copy as
// Image and `tavlo export` all write these bytes.
std::optional<QByteArray> renderPNG(const Board &board, std::size_t *undecoded = nullptr);

// File-manager thumbnails: the board drawn straight at the scale that fits it into
// `size` × `size` pixels, aspect kept, never enlarged; absent on failure, std::bad_alloc
// when memory runs out. `undecoded`, when given, is set to the number of images not drawn
// (see Renderer::images()).
inline constexpr int defaultThumbnailSize = 256;
inline constexpr int maxThumbnailSize = 2048;
std::optional<QImage> renderThumbnail(const Board &board, int size,
                                      std::size_t *undecoded = nullptr);

} // namespace tavlo
