#pragma once

#include <QString>

namespace tavlo {

// Runs the window until the application quits, with the board `file` when it is not empty;
// argc/argv go to QApplication. The one path that looks for an editor already running: with
// one, it hands the file over and returns. Without a display to open the window on, it says
// so in one line on stderr and returns 1.
int runGui(int &argc, char **argv, const QString &file);

} // namespace tavlo
