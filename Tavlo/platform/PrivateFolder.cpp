/*
 * Decides whether a folder is this user's alone, and creates or tightens one to make it so. Both
 * functions rest on one lstat check of type and owner, and creation ends by running the full test
 * on the result.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

constexpr mode_t othersMayWrite = S_IWGRP | S_IWOTH;

bool ownedFolder(const QByteArray &name, struct stat *info)
{
    // lstat: a link someone else planted must not lead us into their folder.
    return ::lstat(name.constData(), info) == 0 && S_ISDIR(info->st_mode)
            && info->st_uid == ::geteuid();
}

} // namespace

bool isPrivateFolder(const QString &path)
{
    struct stat info = {};
    return ownedFolder(QFile::encodeName(path), &info) && (info.st_mode & othersMayWrite) == 0;
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Without a trailing slash, absolutePath() names the parent, not the folder itself.
    const QString clean = QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(clean);
    if (!QDir().mkpath(QFileInfo(clean).absolutePath()))
        return false;
    // EEXIST passes: the ownership check below decides whether what is there is acceptable.
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    if (!ownedFolder(name, &info))
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(name.constData(), S_IRWXU) != 0)
        return false;
    return isPrivateFolder(path);
}

} // namespace tavlo
