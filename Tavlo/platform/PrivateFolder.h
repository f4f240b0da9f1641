#pragma once

#include <QString>

namespace tavlo {

// A folder that only this user can change: a real folder (not a link), owned by the
// effective user, writable by nobody else. What is put in it (a socket, a board) cannot be
// replaced, read or listened at by another user of the machine.
bool isPrivateFolder(const QString &path);

// Creates `path` (and its parents) with mode 0700 when missing. An existing folder owned by
// this user has the write and entry rights of others removed; one owned by someone else,
// or a link, is refused. True when `path` is then a private folder.
bool makePrivateFolder(const QString &path);

} // namespace tavlo
