/*
 * Runs both ends of the hand-over between a newly started program and an editor that is already
 * running, over a local socket. EditorThread plays the editor: its InstanceServer listens in the
 * constructor, then answers on a separate thread and records each file and token under a mutex.
 * The test thread plays the newcomer, calling the blocking handOver and then waiting for the
 * recorded requests. Other tests leave a dead socket, a server that does not answer, or hostile
 * folder settings, the last through ScopedEnv, which puts environment variables back at scope end.
 */
#include "platform/InstanceChannel.h"
#include "base/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavlo;
using std::chrono::milliseconds;

namespace {

// The running editor's side, on a thread of its own so the blocking newcomer can be
// answered from this one.
class EditorThread
{
public:
    explicit EditorThread(const QString &socketPath)
    {
        // Created without a parent, because moveToThread refuses an object that has one.
        m_server = new InstanceServer;
        // Listening starts before the thread does, so a newcomer can connect as soon as the
        // constructor returns, and isListening needs no lock.
        m_listening = m_server->listen(socketPath);
        QObject::connect(
                m_server, &InstanceServer::requested, m_server,
                [this](const QString &file, const QByteArray &token) {
                    {
                        // File and token are added under one lock, so the same index in both lists
                        // belongs to the same request. The lock ends before the notify, so the
                        // woken waiter can take it at once. The direct connection runs this on the
                        // editor's thread.
                        std::lock_guard lock(m_mutex);
                        m_received << file;
                        m_tokens << token;
                    }
                    m_arrived.notify_all();
                },
                Qt::DirectConnection);
        m_server->moveToThread(&m_thread);
        // Deletes the server on the thread it lives on, as its socket objects must not be torn
        // down from another.
        QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
        m_thread.start();
    }
    ~EditorThread()
    {
        // The event loop has to end and the thread be joined before the members go, since
        // destroying a running QThread aborts the program.
        m_thread.quit();
        m_thread.wait();
        // QThread::wait() orders the editor's last request before the list is destroyed, but
        // through a lock the thread sanitizer cannot see; taking the list's own mutex shows it.
        std::lock_guard lock(m_mutex);
    }
    bool isListening() const { return m_listening; }
    // What arrived once `count` requests have, or when `timeout` runs out first.
    QStringList received(qsizetype count, milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        // Returns at once if enough requests are already in. On a timeout the shorter list is
        // returned, and the caller's comparison shows what is missing.
        m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
        return m_received;
    }
    QByteArrayList tokens()
    {
        // Does not wait, so call received() first to be sure the requests have arrived.
        std::lock_guard lock(m_mutex);
        return m_tokens;
    }

private:
    QThread m_thread;
    InstanceServer *m_server;
    bool m_listening = false;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    QStringList m_received;
    QByteArrayList m_tokens;
};

// What a crash leaves: the socket's file with nobody behind it.
void leaveStaleSocket(const QString &path)
{
    // Plain system calls are used because binding creates the file and closing the descriptor does
    // not remove it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so at least one zero byte of the cleared address remains to end the path.
    ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

TEST(InstanceChannel, TheRunningEditorGetsTheFileOrAComeForward)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("door"));
    EditorThread editor(socket);
    ASSERT_TRUE(editor.isListening());

    // The line break would split the name if requests were separated by lines.
    const QString file = QStringLiteral("/boards/ünïcode name\nwith a line break.tavlo");
    EXPECT_EQ(handOver(socket, file, milliseconds(10000)), HandOver::Delivered);
    // A name that is not UTF-8 arrives as the same bytes.
    const QString bytesName = fileNameFromBytes(QByteArrayLiteral("/boards/b\xff.tavlo"));
    EXPECT_EQ(handOver(socket, bytesName, milliseconds(10000)), HandOver::Delivered);
    // The launch's activation token travels with the request, so the window may come forward.
    const QByteArray token = QByteArrayLiteral("kwin-42_TIME1234");
    // No file is named, so this only asks the editor to come forward; it is recorded as an empty
    // entry.
    EXPECT_EQ(handOver(socket, QString(), milliseconds(10000), token), HandOver::Delivered);
    // The answer goes out before the editor acts on the request.
    EXPECT_EQ(editor.received(3, milliseconds(10000)),
              (QStringList { file, bytesName, QString() }));
    // Compares raw bytes as well, as equal strings alone would not show that the invalid byte 0xff
    // survives the way back to a file name.
    EXPECT_EQ(fileNameBytes(editor.received(3, milliseconds(10000)).value(1)),
              QByteArrayLiteral("/boards/b\xff.tavlo"));
    EXPECT_EQ(editor.tokens(), (QByteArrayList { QByteArray(), QByteArray(), token }));
}

TEST(InstanceChannel, ASocketLeftByACrashIsNoEditorAndNoObstacle)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("door"));
    // First there is no socket file at all, then one with nobody behind it; both must count as no
    // instance, so that the newcomer can start as the editor.
    EXPECT_EQ(handOver(socket, QString(), milliseconds(2000)), HandOver::NoInstance);

    leaveStaleSocket(socket);
    EXPECT_EQ(handOver(socket, QString(), milliseconds(2000)), HandOver::NoInstance);

    // The server must be able to take over the path while the stale file is still there.
    EditorThread editor(socket);
    ASSERT_TRUE(editor.isListening());
    EXPECT_EQ(handOver(socket, QStringLiteral("/a.tavlo"), milliseconds(10000)),
              HandOver::Delivered);
}

TEST(InstanceChannel, AnEditorThatNeverAnswersIsNotResponding)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("door"));
    // Listening on this very thread, which is blocked in the hand-over: the connection is
    // accepted by the system and never read, as with a stopped process.
    InstanceServer frozen;
    ASSERT_TRUE(frozen.listen(socket));
    // The connection succeeds, so this must be told apart from NoInstance once the 300 ms have
    // passed.
    EXPECT_EQ(handOver(socket, QStringLiteral("/a.tavlo"), milliseconds(300)),
              HandOver::NotResponding);
}

// Sets an environment variable for one scope, or unsets it with a null value.
class ScopedEnv
{
public:
    // `m_had` tells an unset variable from one set to nothing, which the saved bytes alone may
    // not. Only the pointer to the name is kept, so pass a literal or something that outlives the
    // object.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the old value a second time, possibly over a newer one.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(InstanceChannel, TheSocketLivesOnlyInAFolderNobodyElseCanWrite)
{
    QTemporaryDir dir;
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Points the fallback into the test's own folder. With user id 1000 the expected fallback is
    // tmp/tavlo-mark-1000.
    const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temporary));
    const QString perUser =
            QDir(temporary).filePath(QStringLiteral("tavlo-mark-%1").arg(::geteuid()));
    const auto folderOf = [](const QString &socket) { return QFileInfo(socket).absolutePath(); };

    const QString privateRuntime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(privateRuntime));
    // Modes are set explicitly, because what mkpath gives depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(privateRuntime).constData(), 0700), 0);
    const QString openRuntime = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(openRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(openRuntime).constData(), 0777), 0);
    const QString foreignRuntime = dir.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreignRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(foreignRuntime).constData(), 0700), 0);
    // Giving a folder to another user takes privileges; an ordinary user fails here and the
    // foreign-owner checks are skipped.
    const bool canMakeForeign =
            ::chown(QFile::encodeName(foreignRuntime).constData(), ::geteuid() + 4242, ::getegid())
            == 0;
    // A hundred characters on top of the temporary folder's path leave next to no room for a
    // socket name within 108 bytes.
    const QString longRuntime = dir.filePath(QString(100, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(longRuntime).constData(), 0700), 0);

    const struct {
        const char *what;
        QByteArray runtime;
        QString expectedFolder;
    } cases[] = {
        { "private runtime folder", QFile::encodeName(privateRuntime), privateRuntime },
        { "unset", QByteArray(), perUser },
        { "missing", QFile::encodeName(dir.filePath(QStringLiteral("gone"))), perUser },
        { "relative", QByteArrayLiteral("runtime"), perUser },
        { "world-writable", QFile::encodeName(openRuntime), perUser },
        { "foreign", QFile::encodeName(foreignRuntime), perUser },
        { "too long for a socket", QFile::encodeName(longRuntime), perUser },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Matches the row by its label, so renaming the label means changing this line too.
        if (std::strcmp(c.what, "foreign") == 0 && !canMakeForeign)
            continue;
        // Declared inside the loop, so each row starts from the original variable.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const QString socket = instanceSocketPath(QStringLiteral("/data/Tavlo/Recovery.tavlo"));
        EXPECT_EQ(folderOf(socket), c.expectedFolder);
        // Linux gives a socket path 108 bytes including its closing zero, so 107 is the most
        // allowed, counted in encoded bytes rather than characters.
        EXPECT_LT(QFile::encodeName(socket).size(), 108);
        struct stat info = {};
        // lstat looks at the folder's entry itself and does not follow a symbolic link. The test
        // does not create the fallback folder, so instanceSocketPath has to have made it by now.
        ASSERT_EQ(::lstat(QFile::encodeName(folderOf(socket)).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // No permission for group or others: 0700 & 077 is 0, while 0777 & 077 is 077.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }

    // The fallback folder works as a door, and a squatter's folder is never used.
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        const QString socket = instanceSocketPath(QStringLiteral("/data/Tavlo/Recovery.tavlo"));
        EditorThread editor(socket);
        ASSERT_TRUE(editor.isListening());
        EXPECT_EQ(handOver(socket, QStringLiteral("/a.tavlo"), milliseconds(10000)),
                  HandOver::Delivered);
    }
    if (canMakeForeign) {
        // The earlier rows left this folder behind in our own name, so it is removed and made
        // again before it changes owner.
        ASSERT_TRUE(QDir(perUser).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(perUser));
        ASSERT_EQ(::chown(QFile::encodeName(perUser).constData(), ::geteuid() + 4242, ::getegid()),
                  0);
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        const QString socket = instanceSocketPath(QStringLiteral("/data/Tavlo/Recovery.tavlo"));
        EXPECT_NE(folderOf(socket), perUser);
    }
    // A temporary folder too deep for a socket falls back to /tmp itself.
    {
        // 110 characters exceed the 108 bytes on their own, whatever the socket is called.
        const QString deep = dir.filePath(QString(110, QLatin1Char('t')));
        ASSERT_TRUE(QDir().mkpath(deep));
        const ScopedEnv deepTmp("TMPDIR", QFile::encodeName(deep));
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        const QString socket = instanceSocketPath(QStringLiteral("/data/Tavlo/Recovery.tavlo"));
        EXPECT_TRUE(socket.startsWith(QStringLiteral("/tmp/tavlo-mark-"))) << socket.toStdString();
        EXPECT_LT(QFile::encodeName(socket).size(), 108);
    }
}

TEST(InstanceChannel, ARelativePathIsRefused)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("door"));
    EditorThread editor(socket);
    ASSERT_TRUE(editor.isListening());
    // The editor may run in another working directory, where a relative path would name a
    // different file. Any result but Delivered is accepted.
    EXPECT_NE(handOver(socket, QStringLiteral("board.tavlo"), milliseconds(2000)),
              HandOver::Delivered);
    EXPECT_NE(handOver(socket, QStringLiteral("../board.tavlo"), milliseconds(2000)),
              HandOver::Delivered);
    EXPECT_EQ(handOver(socket, QStringLiteral("/abs/board.tavlo"), milliseconds(10000)),
              HandOver::Delivered);
    // Compares the whole list: a relative path that had got through would stand ahead of the
    // absolute one.
    EXPECT_EQ(editor.received(1, milliseconds(10000)),
              QStringList { QStringLiteral("/abs/board.tavlo") });
}

} // namespace
