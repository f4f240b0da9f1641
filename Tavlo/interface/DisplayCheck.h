#pragma once

#include <QString>

namespace tavlo {

// Without a display Qt ends the program with an abort and advice to reinstall it. These two
// turn that into one line on stderr and exit status 1.

// Why no platform Qt would try can reach a display (an empty string when one can): X11
// needs DISPLAY, Wayland WAYLAND_DISPLAY or the default socket; platforms that draw
// elsewhere (offscreen, eglfs, vnc) need neither.
QString missingDisplay();

// While one lives (around the application's construction), a platform that fails to start
// ends the program with that line instead of the abort. Qt's own platform warnings are held
// and, when the start succeeds, passed on at the end.
class PlatformFailure
{
public:
    PlatformFailure();
    ~PlatformFailure();
    PlatformFailure(const PlatformFailure &) = delete;
    PlatformFailure &operator=(const PlatformFailure &) = delete;
};

} // namespace tavlo
