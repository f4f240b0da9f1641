#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlo {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Board files hold image
// bytes this way, so both directions are table-driven: a 100 MB board would otherwise spend
// over a second here.

inline constexpr std::size_t base64EncodedSize(std::size_t byteCount)
{
    return (byteCount + 2) / 3 * 4;
}

// Writes exactly base64EncodedSize(size) characters; returns the end of what it wrote.
// Uses the widest encoder the processor runs.
char *encodeBase64(const char *data, std::size_t size, char *out);

// The encoders behind encodeBase64, each of which must give the same text; for tests and
// benchmarks. availableBase64Encoders() lists those this processor runs, widest last.
enum class Base64Encoder { Scalar, Ssse3, Avx2 };
std::vector<Base64Encoder> availableBase64Encoders();
char *encodeBase64With(Base64Encoder encoder, const char *data, std::size_t size, char *out);
QByteArray toBase64(const QByteArray &bytes);

// The byte count `text` decodes to, or nothing when its length or padding is not
// standard. Says nothing about the alphabet: decodeBase64 checks that.
std::optional<std::size_t> base64DecodedSize(std::string_view text);

// Strict: any character outside the alphabet, missing or misplaced padding fails. `out`
// must hold base64DecodedSize(text) bytes.
bool decodeBase64(std::string_view text, char *out);
std::optional<QByteArray> fromBase64(std::string_view text);

} // namespace tavlo
