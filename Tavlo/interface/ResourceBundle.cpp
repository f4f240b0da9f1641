/*
 * Finds the image folder by trying candidate folders in order and turns image names into SVG paths
 * inside it. The search result is kept for the process, while the executable's own folder is
 * checked afresh for each path.
 */
#include "interface/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#ifndef TAVLO_INSTALL_DATADIR
#define TAVLO_INSTALL_DATADIR "/usr/local/share/tavlo-mark"
#endif

namespace tavlo::ResourceBundle {

namespace {

QString bundleIn(const QString &folder)
{
    // An empty folder name must stop here, because QDir takes an empty path as the current
    // directory and would search there.
    if (folder.isEmpty())
        return {};
    const QFileInfo info(QDir(folder).filePath(QString::fromUtf16(bundleName)));
    if (info.isDir() && info.isReadable())
        return info.absoluteFilePath();
    return {};
}

QString executableFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace

QStringList candidateFolders()
{
    QStringList folders;
    const QString exe = executableFolder();
    if (!exe.isEmpty()) {
        folders << exe;
        folders << QDir::cleanPath(exe + QStringLiteral("/../share/tavlo-mark"));
    }
    // Added even when the executable's folder is unknown, so the list is never empty.
    folders << QString::fromUtf8(TAVLO_INSTALL_DATADIR);
    return folders;
}

QString findBundle(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString bundle = bundleIn(folder);
        if (!bundle.isEmpty())
            return bundle;
    }
    return {};
}

QString requireBundle(const QStringList &folders)
{
    QString bundle = findBundle(folders);
    if (bundle.isEmpty()) {
        std::fputs("unable to find bundle named Tavlo_Tavlo\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return bundle;
}

const QString &module()
{
    // A function-local static: initialised once even when two threads arrive together.
    static const QString bundle = requireBundle(candidateFolders());
    return bundle;
}

QString bundlePath()
{
    // A bundle beside the executable wins even after module() has settled on another folder; with
    // one there, module() and its abort are not reached.
    const QString beside = bundleIn(executableFolder());
    return beside.isEmpty() ? module() : beside;
}

QString imagePath(const QString &name)
{
    return QDir(bundlePath()).filePath(name + QStringLiteral(".svg"));
}

} // namespace tavlo::ResourceBundle
