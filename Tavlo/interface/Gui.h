#pragma once

namespace tavlo {

// Runs the window until the application quits; argc/argv go to QApplication. The one path
// that looks for an editor already running: with one, it hands the file over and returns.
int runGui(int &argc, char **argv);

} // namespace tavlo
