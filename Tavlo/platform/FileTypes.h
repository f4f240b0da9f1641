#pragma once

#include <QString>

namespace tavlo {

// A kind of file a save or open panel offers: its name in the panel and its one extension.
struct FileType {
    QString description;
    QString extension; // without the dot

    QString nameFilter() const
    {
        return description + QStringLiteral(" (*.") + extension + QLatin1Char(')');
    }
    // `path`, or `path` with this type's extension added when it ends in another one (or
    // none). A person typing "x.png" into the board's save panel gets "x.png.tavlo": a
    // board never lands in a file that other programs would read as an image.
    QString withExtension(const QString &path) const
    {
        const QString dotted = QLatin1Char('.') + extension;
        // "folder/.png" is a hidden file without a name, not a PNG.
        if (path.endsWith(dotted, Qt::CaseInsensitive) && path.size() > dotted.size()
            && path.at(path.size() - dotted.size() - 1) != QLatin1Char('/'))
            return path;
        return path + dotted;
    }
};

namespace FileTypes {
inline const FileType board { QStringLiteral("tavlo board"), QStringLiteral("tavlo") };
inline const FileType png { QStringLiteral("PNG image"), QStringLiteral("png") };
inline const FileType svg { QStringLiteral("SVG image"), QStringLiteral("svg") };
inline const FileType pdf { QStringLiteral("PDF document"), QStringLiteral("pdf") };
} // namespace FileTypes

} // namespace tavlo
