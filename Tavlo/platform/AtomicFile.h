#pragma once

#include "base/Error.h"
#include "base/TextBlocks.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <span>

namespace tavlo {

// Replaces the whole file or leaves the old one: a temporary file in the same folder,
// renamed over the target, then the folder itself is flushed so a power cut cannot bring
// back the previous file. A symbolic link is written through to its target, and a file
// that exists keeps its permissions. On failure the message is the system's description.
// When only that last flush of the folder fails the file is already replaced: the write
// succeeds with a warning saying its durability could not be confirmed.
Status writeFileAtomically(const QString &path, const QByteArray &bytes);

// The blocks a file's content is written into are of a few megabytes (the first may be
// smaller, so that the disk starts sooner); an empty one comes once the file can take no more,
// whose reason is then what writeFileAtomically() reports.
// Makes a file's content through the exchange, handing over the last block's text before it
// returns; an error from it leaves the old file in place.
using FileContent = std::function<Status(const TextBlocks &blocks)>;

// The same for content made while it is written: each block goes to the disk while the next
// is made, so a large file costs about its write. The temporary is only created once the
// content asks for its first block.
Status writeFileAtomically(const QString &path, const FileContent &produce);
// The same, with `beforeReplace` run once the content is whole and before the old file is
// replaced; an error from it leaves the old file in place.
Status writeFileAtomically(const QString &path, const FileContent &produce,
                           const std::function<Status()> &beforeReplace);

// Makes the folder's own entries (files created, renamed or removed in it) durable.
Status syncFolderOf(const QString &path);

// Whether `name` (a bare file name) is one of the temporaries writeFileAtomically() makes
// on its way to replacing `fileName`. The names are hidden and carry the program's name, so
// no file a person keeps beside a board ("Recovery.tavlo.backup") can ever match.
bool isTemporaryFor(const QString &name, const QString &fileName);

// Deletes the temporaries a crash left between writing and renaming on the way to `path`,
// and nothing else: only this user's files. Only a process that alone writes `path` may call
// it with no `untouchedFor`: another writer's temporary in the middle of its write looks
// just the same. Beside a board that another editor may be saving, pass a time: a write in
// progress touches its temporary every few seconds, so one untouched for longer is left
// from a crash.
void removeTemporariesFor(const QString &path,
                          std::chrono::seconds untouchedFor = std::chrono::seconds(0));

} // namespace tavlo
