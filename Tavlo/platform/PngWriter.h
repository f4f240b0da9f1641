#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace tavlo {

// Encodes an image as an 8-bit RGBA PNG, tuned for speed on large, mostly flat drawings
// (zlib level 1, run-length matching and the SUB filter: several times faster than the
// default settings, and no larger on drawings, whose rows are long runs of equal bytes). Premultiplied pixels are un-premultiplied on the way. Absent when the
// image is null or encoding fails.
std::optional<QByteArray> encodePng(const QImage &image);

} // namespace tavlo
