#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavlo {

// What the arguments ask for, read before anything else starts: a usage error must never
// open the window, and the headless commands must never need a display.
struct CommandLine {
    enum class Action { Window, Check, Export, Thumbnail, Help, Version, UsageError };

    Action action = Action::Window;
    // The subcommand the arguments name ("check", "export", "thumbnail"), or empty.
    QString subcommand;
    // The file names, in order; bytes that are not UTF-8 are kept (base/FileName.h).
    QStringList files;
    int thumbnailSize = 0;
    // For a usage error: the one line that says what is wrong, without a newline.
    QString error;
};

// `arguments` are the program's arguments after its name, as the system gave them.
CommandLine parseCommandLine(const QList<QByteArray> &arguments);

// The usage of `subcommand`, or of the whole program when it is empty; ends in a newline.
QString usageText(const QString &subcommand);

} // namespace tavlo
