#include "platform/ImageCodec.h"

namespace tavlo {

std::optional<QSize> imageHeaderSize(const QByteArray &) { return std::nullopt; }
QImage decodeImage(const QByteArray &, qint64) { return {}; }
bool isDecodableImage(const QByteArray &, qint64) { return false; }

} // namespace tavlo
