#pragma once

#include "model/BoardLimits.h"

#include <QString>

#include <optional>

namespace tavlo {

// A side as the size dialog shows it: whole points in plain digits, fraction cut off.
QString canvasSideText(double side);

// A typed side: the whole text must be one number in the POSIX format (sign, decimal or
// hexadecimal float, exponent; no leading space, no unit), from 512 to 8192 as typed, then
// rounded halves away from zero. Nothing when unreadable or out of range.
std::optional<double> readCanvasSide(const QString &text);

} // namespace tavlo
