#pragma once

// Turns the faults of FailingFiles.cpp on or off in a program it is linked into; null or
// empty texts turn that fault off. Call it while no other thread writes files.
extern "C" void tavloFailFiles(bool failFolderSync, const char *syncFor, const char *renameTo);
