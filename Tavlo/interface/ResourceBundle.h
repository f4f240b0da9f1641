#pragma once

#include <QString>
#include <QStringList>

namespace tavlo {

// The interface's images live in a folder "Tavlo_Tavlo.bundle" that is installed beside the
// program, not compiled into it, so artwork can change without a rebuild.
namespace ResourceBundle {

inline constexpr char16_t bundleName[] = u"Tavlo_Tavlo.bundle";

// Where a bundle may be, in lookup order: the executable's folder, the data folder of a
// relocated install (../share/tavlo-mark beside bin/), the data folder of the configured
// install prefix.
QStringList candidateFolders();

// The bundle inside the first candidate that holds a readable one, or an empty string.
QString findBundle(const QStringList &folders);

// Like findBundle, but a missing bundle ends the program: without its images the window
// cannot be drawn, and this is only reached when the program was installed incompletely.
QString requireBundle(const QStringList &folders);

// The bundle of the installed program, looked up once and kept for the process.
const QString &module();

// The bundle an image is read from: the executable's folder on every call, else module().
QString bundlePath();

// The file of the named image ("Undo", "Pen", ...) inside bundlePath().
QString imagePath(const QString &name);

} // namespace ResourceBundle
} // namespace tavlo
