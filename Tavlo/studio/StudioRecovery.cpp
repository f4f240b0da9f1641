#include "studio/Studio.h"

#include "model/BoardReader.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"
#include "studio/QuitFallback.h"
#include "studio/RecoveryJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace tavlo {

namespace {

const QString recoveryUnavailable = QStringLiteral("Recovery unavailable: ");
const QString recoveredFrom =
        QStringLiteral("Recovered from %1, where it was kept at the last quit");
const QString recoveryInUse =
        QStringLiteral("the recovery file is in use by another tavlo-mark window");
const QString lastChangesLostStatus =
        QStringLiteral("Recovered board — the last changes could not be recovered");

} // namespace

bool Studio::prepareRecovery()
{
    const auto fail = [this](const QString &message) {
        m_inputStatus = recoveryUnavailable + message;
        return false;
    };
    m_recoverySource = m_recoveryPath;
    const std::filesystem::path file(m_recoveryPath.toStdString());
    std::error_code error;
    // The board is the user's alone: the folder is made private (0700) when it is ours.
    // One someone else made is used as it is, as far as it lets us: its mode is not ours
    // to change.
    if (file.has_parent_path()
        && !makePrivateFolder(QString::fromStdString(file.parent_path().string())))
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return fail(QString::fromStdString(error.message()));
    if (const QFileInfo existing(m_recoveryPath); existing.isFile() && !existing.isSymLink())
        QFile::setPermissions(m_recoveryPath, QFile::ReadOwner | QFile::WriteOwner);
    if (!m_recoveryLock)
        m_recoveryLock = std::make_unique<FileLock>(recoveryLockPath(m_recoveryPath));
    // A file system without locks leaves the old behaviour: only a lock someone else holds
    // keeps this Studio's hands off the folder. Their board is theirs to recover, not ours.
    if (m_recoveryLock->isBusy()) {
        m_ownsRecovery = false;
        return fail(recoveryInUse);
    }
    // A crash between writing a temporary and renaming it over the recovery file leaves the
    // temporary behind. Safe to remove only now that nobody else can be writing one.
    removeTemporariesFor(m_recoveryPath);
    removeTemporariesFor(journalPathFor(m_recoveryPath));
    m_recoverySource = QuitFallback(m_recoveryPath, quitFallbackFolders())
                               .newerCopy()
                               .value_or(m_recoveryPath);
    return QFileInfo::exists(m_recoverySource);
}

Result<Board> Studio::readRecovery(bool *lastChangesLost) const
{
    return readRecoveryFile(m_recoverySource, lastChangesLost, firstImageFault);
}

void Studio::installRecovery(Result<Board> read, bool lastChangesLost)
{
    if (!read) {
        m_inputStatus = recoveryUnavailable + read.error().shownText();
        return;
    }
    if (lastChangesLost)
        m_inputStatus = lastChangesLostStatus;
    else if (m_recoverySource != m_recoveryPath)
        m_inputStatus = recoveredFrom.arg(QDir::toNativeSeparators(m_recoverySource));
    m_document.adoptRecovered(std::move(read).value(), BoardDocument::recoveredName());
}

void Studio::completeRecovery(Result<Board> read, bool lastChangesLost)
{
    ChangeScope scope(this);
    const InkList drawn = m_document.takeStrokes();
    installRecovery(std::move(read), lastChangesLost);
    touch(wholeBoard() | Change::Recovery | Change::StatusLine);
    clearSelection();
    if (drawn.empty())
        return;
    for (const Ink &ink : drawn) {
        m_document.appendStroke(ink);
        m_document.record(edit::Stroke { ink });
    }
    noteEdit(true, true);
}

} // namespace tavlo
