#include "platform/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include "base/FileName.h"
#include "platform/PrivateFolder.h"

#include <algorithm>

#include <sys/un.h>
#include <unistd.h>

namespace tavlo {

namespace {

// The first word of every request, so a stray client cannot pass for a newcomer; the second
// is the layout of what follows: the path and then the activation token, each as its length
// and its bytes.
constexpr quint32 requestMagic = 0x7461766C; // "tavl"
constexpr quint32 requestLayout = 2;
const QByteArray answer = QByteArrayLiteral("ok\n");

// Far above any path or token; a client sending more is not one of ours.
constexpr quint32 maxRequestBytes = 1 << 20;
constexpr quint32 maxTokenBytes = 4096;
// A client that connects and says nothing must not hold a socket for ever.
constexpr int requestPatienceMs = 10000;
// sun_path holds 108 bytes with the closing zero.
constexpr qsizetype maxSocketPathBytes = sizeof(sockaddr_un::sun_path);

} // namespace

QString instanceSocketPath(const QString &recoveryPath)
{
    const QByteArray key = QFile::encodeName(QFileInfo(recoveryPath).absoluteFilePath());
    const QByteArray hash =
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("tavlo-mark-") + QString::fromLatin1(hash);
    const auto fits = [&name](const QString &folder) {
        return QFile::encodeName(QDir(folder).filePath(name)).size() < maxSocketPathBytes;
    };
    // Only a folder nobody else can write: in any other, another user could listen in our
    // place and receive every board this user opens.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && fits(runtime) && isPrivateFolder(runtime))
        return QDir(runtime).filePath(name);
    const QString perUser = QStringLiteral("tavlo-mark-%1").arg(::geteuid());
    for (const QString &temporary : { QDir::tempPath(), QStringLiteral("/tmp") }) {
        const QString folder = QDir(temporary).filePath(perUser);
        if (fits(folder) && makePrivateFolder(folder))
            return QDir(folder).filePath(name);
    }
    // No safe place: no door, so nobody can pose as this editor.
    return {};
}

HandOver handOver(const QString &socketPath, const QString &file, std::chrono::milliseconds timeout,
                  const QByteArray &activationToken)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        return socket.error() == QLocalSocket::SocketTimeoutError ? HandOver::NotResponding
                                                                  : HandOver::NoInstance;
    }
    // The name as the system spells it: one that is not UTF-8 must still name its file.
    const QByteArray path = fileNameBytes(file);
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out << requestMagic << requestLayout << quint32(path.size());
    }
    request += path;
    const QByteArray token = activationToken.left(maxTokenBytes);
    {
        QDataStream out(&request, QIODevice::WriteOnly | QIODevice::Append);
        out << quint32(token.size());
    }
    request += token;
    socket.write(request);
    QByteArray reply;
    while (!reply.endsWith(answer)) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (deadline.hasExpired())
            return HandOver::NotResponding;
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // Closed without an answer: an editor on its way out, which is no editor.
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
                return HandOver::NoInstance;
            if (deadline.hasExpired())
                return HandOver::NotResponding;
        }
        reply += socket.readAll();
        if (reply.size() > answer.size())
            return HandOver::NoInstance;
    }
    return HandOver::Delivered;
}

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString &socketPath)
{
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString InstanceServer::errorString() const
{
    return m_server->errorString();
}

void InstanceServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(requestPatienceMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void InstanceServer::readRequest(QLocalSocket *socket)
{
    constexpr qint64 headerBytes = 12;
    if (socket->bytesAvailable() < headerBytes)
        return;
    quint32 magic = 0;
    quint32 layout = 0;
    quint32 length = 0;
    {
        QDataStream header(socket->peek(headerBytes));
        header >> magic >> layout >> length;
    }
    if (magic != requestMagic || layout != requestLayout || length > maxRequestBytes) {
        socket->abort();
        return;
    }
    constexpr qint64 tokenLengthBytes = 4;
    const qint64 tokenAt = headerBytes + length + tokenLengthBytes;
    if (socket->bytesAvailable() < tokenAt)
        return;
    quint32 tokenLength = 0;
    {
        QDataStream tokenHeader(socket->peek(tokenAt).mid(headerBytes + length));
        tokenHeader >> tokenLength;
    }
    if (tokenLength > maxTokenBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < tokenAt + tokenLength)
        return;
    socket->skip(headerBytes);
    const QString file = fileNameFromBytes(socket->read(length));
    socket->skip(tokenLengthBytes);
    const QByteArray token = socket->read(tokenLength);
    // A relative path would be taken from this editor's working folder, not the newcomer's;
    // ours always send absolute ones.
    if (!file.isEmpty() && !QDir::isAbsolutePath(file)) {
        socket->abort();
        return;
    }
    socket->write(answer);
    // A newcomer that gave up waiting (we were stopped or busy) has closed its end and told
    // its user that we do not respond: its request is void.
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState) {
        socket->abort();
        return;
    }
    socket->disconnectFromServer();
    Q_EMIT requested(file, token);
}

} // namespace tavlo
