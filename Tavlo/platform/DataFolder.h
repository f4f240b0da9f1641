#pragma once

#include <QString>

namespace tavlo {

// The recovery file's default home: <XDG data home>/Tavlo/Recovery.tavlo.
QString defaultRecoveryPath();

} // namespace tavlo
