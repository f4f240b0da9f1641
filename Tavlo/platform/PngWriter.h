#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace tavlo {

// Encodes an image as an 8-bit RGBA PNG, tuned for speed on large, mostly flat drawings:
// the SUB filter and zlib level 1 with run-length matching (several times faster than the
// default settings, and no larger on drawings, whose filtered rows are long runs of zero
// bytes), compressed in blocks of rows on every core. The output depends only on the
// image. Premultiplied pixels are un-premultiplied on the way. Absent when the image is
// null or encoding fails.
std::optional<QByteArray> encodePng(const QImage &image);

} // namespace tavlo
