#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace tavlo {

// The door into the running editor: a local socket, private to the user, in the runtime
// folder. A second start hands its file over through it instead of opening a second editor
// of the same recovery file.
//
// The socket's name follows the recovery file, so editors of different recovery files
// (another data home) never meet; only the holder of that recovery file's lock may listen.
// Its folder is the runtime folder when that is private to the user, otherwise a private
// folder of the user's in the temporary folder; empty when no such folder can be had
// within the socket path's length limit.
QString instanceSocketPath(const QString &recoveryPath);

enum class HandOver {
    // The running editor took the request.
    Delivered,
    // Nobody listens: no socket, one left by a crash, or an editor that closed on us.
    NoInstance,
    // Something accepted the connection but did not answer in time: stopped or hung.
    NotResponding,
};

// Blocking, for a process that has no window yet. `file` is an absolute path, or empty to
// bring the editor to the front only. `activationToken` is the newcomer's launch token, which
// lets the editor's window come to the front where the desktop prevents focus stealing.
HandOver handOver(const QString &socketPath, const QString &file, std::chrono::milliseconds timeout,
                  const QByteArray &activationToken = {});

class InstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens at `socketPath`, first removing any socket there: one a crash left behind must
    // not block the next start. So only the process holding the recovery lock may call this.
    bool listen(const QString &socketPath);
    QString errorString() const;

Q_SIGNALS:
    // A newcomer handed over `file` (absolute), or an empty path: come to the front only,
    // with its launch's activation token when it had one.
    // Emitted once the newcomer has its answer, and only if it was still waiting for it.
    void requested(const QString &file, const QByteArray &activationToken);

private:
    void accept();
    void readRequest(QLocalSocket *socket);

    QLocalServer *m_server;
};

} // namespace tavlo
