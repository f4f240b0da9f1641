#pragma once

namespace tavlo {

// Runs the window until the application quits; argc/argv go to QApplication.
int runGui(int &argc, char **argv);

} // namespace tavlo
