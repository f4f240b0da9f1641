#pragma once

#include "platform/FileTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QMimeData;

namespace tavlo {

// Everything a person answers or sees in a modal window, plus the system beep and the
// clipboard. The application installs the Qt implementation; tests install a scripted
// one, so every path through a dialog runs headless.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A save panel showing `folder` and proposing `proposedName`; `nameFilter` such as
    // "tavlo board (*.tavlo)". Returns the chosen path, or nothing when cancelled.
    virtual std::optional<QString> savePanel(const QString &folder, const QString &proposedName,
                                             const QString &nameFilter) = 0;
    // The save panel for one file type, proposing `baseName` with the type's extension. The
    // chosen path always ends in that extension: one the person left off or replaced is
    // added. Nothing when cancelled.
    std::optional<QString> saveFile(const QString &folder, const QString &baseName,
                                    const FileType &type)
    {
        const std::optional<QString> path =
                savePanel(folder, baseName + QLatin1Char('.') + type.extension, type.nameFilter());
        if (!path || path->isEmpty())
            return std::nullopt;
        return type.withExtension(*path);
    }
    // An open panel for one existing file, showing `folder`.
    virtual std::optional<QString> openPanel(const QString &folder, const QString &nameFilter) = 0;
    // A modal question with buttons in the given order, the first the default. Returns the
    // index of the button pressed, or -1 for any other dismissal.
    virtual int question(const QString &message, const QString &informativeText,
                         const QStringList &buttons) = 0;
    // The canvas size alert: the message, the informative text, then "Width" and "Height"
    // fields starting with the given texts, and the buttons "Resize" (default) and "Cancel".
    // Returns the two field texts exactly as typed after "Resize", nothing otherwise.
    virtual std::optional<std::pair<QString, QString>> canvasSize(const QString &message,
                                                                  const QString &informativeText,
                                                                  const QString &width,
                                                                  const QString &height) = 0;
    // The standard error alert: the message and one button to dismiss it.
    virtual void errorAlert(const QString &message) = 0;
    // The system alert sound.
    virtual void beep() = 0;
    // Empties the clipboard and offers the board as PNG and, when `svg` is not empty, also
    // as SVG, so vector editors paste shapes.
    virtual void setClipboardImage(const QByteArray &png, const QByteArray &svg) = 0;
    // What the clipboard holds now; owned by the implementation, valid until the next call.
    virtual const QMimeData *clipboard() = 0;
};

} // namespace tavlo
