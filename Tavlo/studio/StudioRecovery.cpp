#include "studio/StudioRecovery.h"

#include "model/BoardReader.h"
#include "base/Workers.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/FileLock.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace tavlo {

namespace {

const QString recoveredName = QStringLiteral("Recovered board");
const QString recoveryUnavailable = QStringLiteral("Recovery unavailable: ");
const QString recoveryInUse =
        QStringLiteral("the recovery file is in use by another tavlo-mark window");

} // namespace

bool Studio::prepareRecovery()
{
    const auto fail = [this](const QString &message) {
        m_inputStatus = recoveryUnavailable + message;
        return false;
    };
    const std::filesystem::path file(m_recoveryPath.toStdString());
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return fail(QString::fromStdString(error.message()));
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
    return QFileInfo::exists(m_recoveryPath);
}

void Studio::installRecovery(Result<Board> read)
{
    if (!read) {
        m_inputStatus = recoveryUnavailable + read.error().shownText();
        return;
    }
    m_board = std::move(read).value();
    m_strokeSnapshot.reset();
    m_imageSnapshot.reset();
    m_undoHistory.reserve(m_board.strokes.size());
    for (const Ink &ink : m_board.strokes)
        m_undoHistory.push_back(edit::Stroke { ink });
    if (m_board.hasContent()) {
        m_isDirty = true;
        m_name = recoveredName;
    }
}

void Studio::recoverInBackground()
{
    if (!m_recovering || m_recoveryRead)
        return;
    m_recoveryRead = std::make_unique<RecoveryRead>();
    RecoveryRead *job = m_recoveryRead.get();
    job->statusBefore = m_inputStatus;
    m_recoveryReader = tryStartThread([this, job, path = m_recoveryPath] {
        job->result.emplace(readBoardFile(path, firstImageFault, [job](std::size_t checked, std::size_t total) {
            job->total = total;
            job->checked = std::max<std::size_t>(job->checked, checked);
            return !job->abandon;
        }));
        QMetaObject::invokeMethod(this, [this] { finishRecovery(); }, Qt::QueuedConnection);
    });
    if (!m_recoveryReader.joinable()) {
        // No thread to spare: read here, as a start without a window does.
        job->result.emplace(readBoardFile(m_recoveryPath, firstImageFault));
        finishRecovery();
        return;
    }

    const auto showProgress = [this, job] {
        ChangeScope scope(this);
        m_inputStatus = readingStatus(recoveredName, job->checked, job->total);
        touch();
    };
    showProgress();
    m_recoveryProgress = new QTimer(this);
    m_recoveryProgress->setInterval(50);
    connect(m_recoveryProgress, &QTimer::timeout, this, showProgress);
    m_recoveryProgress->start();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        job->busyCursor = true;
    }
}

std::optional<Result<Board>> Studio::endRecoveryRead()
{
    if (m_recoveryReader.joinable())
        m_recoveryReader.join();
    const std::unique_ptr<RecoveryRead> job = std::move(m_recoveryRead);
    delete m_recoveryProgress;
    m_recoveryProgress = nullptr;
    if (job->busyCursor)
        QGuiApplication::restoreOverrideCursor();
    m_inputStatus = job->statusBefore;
    return std::move(job->result);
}

void Studio::finishRecovery()
{
    if (!m_recoveryRead)
        return;
    std::optional<Result<Board>> read = endRecoveryRead();
    // Quitting meanwhile with nothing drawn left the recovery file as the user's only copy:
    // it stays unread and untouched, and so does everything written from this Studio from
    // now on.
    if (m_quitting)
        return;
    completeRecovery(std::move(*read));
}

void Studio::completeRecovery(Result<Board> read)
{
    ChangeScope scope(this);
    m_recovering = false;
    InkList drawn = std::exchange(m_board.strokes, InkList());
    installRecovery(std::move(read));
    touch();
    if (CanvasLink *link = canvas()) {
        link->clearSelection();
        link->resizeToBoard();
    }
    if (drawn.empty())
        return;
    for (const Ink &ink : drawn) {
        editStrokes().push_back(ink);
        pushEdit(edit::Stroke { ink });
    }
    changed(true, true);
}

bool Studio::refuseWhileRecovering()
{
    if (!m_recovering)
        return false;
    if (m_dialogs)
        m_dialogs->beep();
    // A switch flipped to ask for the change shows the board's value again.
    ChangeScope scope(this);
    touch();
    return true;
}

} // namespace tavlo
