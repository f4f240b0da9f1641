#pragma once

#include <QUuid>

#include <optional>
#include <string_view>

namespace tavlo {

inline constexpr std::size_t uuidTextLength = 36;

// The canonical hyphenated form with upper-case digits; writes exactly 36 characters and
// returns the end.
char *writeUuid(const QUuid &id, char *out);

// Only the canonical 36-character form, digits in either case: no braces, no "urn:uuid:".
std::optional<QUuid> parseUuid(std::string_view text);

} // namespace tavlo
