#pragma once

#include <QString>

#include <string_view>

namespace tavlo {

// Text that came out of a file or off the command line and is about to be shown, in a
// message, an alert or `tavlo check` output. Such text is hostile until proven otherwise: a
// board can hold a 100 MB tool name, or a newline and a terminal escape that would print a
// forged line of its own.

// How much of a quoted value a message shows, in bytes of its UTF-8 text.
inline constexpr std::size_t shownTextLimit = 64;

// Every character that could move the cursor, start a terminal sequence or reorder the
// text around it (controls, line separators, direction overrides) written as a visible
// escape such as \n or \x1b. Nothing is cut.
QString escapedForDisplay(const QString &text);

// The first shownTextLimit bytes of `utf8` (never half a character), escaped as above, with
// "…" when something was cut.
QString quotedFromFile(std::string_view utf8);

} // namespace tavlo
