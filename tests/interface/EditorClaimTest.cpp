/*
 * Runs claimEditor inside a temporary folder and checks both ends of the race for the recovery
 * lock. With the lock free, the claim must hold it and open the socket without any dialog. With
 * the lock taken, the test itself plays the other editor, and the claim must end with exit code 1,
 * one error message and an unchanged recovery folder.
 */
#include "interface/EditorClaim.h"

#include "platform/DataFolder.h"
#include "support/FakeDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tavlo;
using std::chrono::milliseconds;

namespace {

// Hidden and system entries are listed too, so a stray dot file counts as a change. Sorting by
// name lets two listings be compared with ==.
QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

class EditorClaimTest : public testing::Test
{
protected:
    // Must stay first: members are initialised in declaration order, and both paths below call
    // dir.filePath.
    QTemporaryDir dir;
    QString recovery = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    QString socket = dir.filePath(QStringLiteral("door"));
    FakeDialogs dialogs;
};

TEST_F(EditorClaimTest, WithNobodyThereThisProcessBecomesTheEditor)
{
    EditorClaim claim = claimEditor(recovery, socket, QString(), dialogs, milliseconds(2000));

    EXPECT_FALSE(claim.exitCode);
    ASSERT_TRUE(claim.lock);
    EXPECT_EQ(claim.lock->state(), FileLock::State::Held);
    // A second FileLock on the same path is refused even within this process, which is what lets
    // StuckEditor play both sides.
    EXPECT_TRUE(FileLock(recoveryLockPath(recovery)).isBusy());
    EXPECT_TRUE(QFile::exists(socket));
    EXPECT_TRUE(dialogs.log.isEmpty());
}

struct StuckCase {
    const char *name;
    // What the editor that holds the lock leaves at its door.
    std::function<std::unique_ptr<QObject>(const QString &socket)> door;
};

class StuckEditor : public EditorClaimTest, public testing::WithParamInterface<StuckCase>
{ };

TEST_P(StuckEditor, TheNewcomerAlertsAndLeavesTheRecoveryFolderAlone)
{
    // Held until the test ends, so the newcomer cannot get the lock at any point.
    const FileLock editorsLock(recoveryLockPath(recovery));
    ASSERT_EQ(editorsLock.state(), FileLock::State::Held);
    const std::unique_ptr<QObject> door = GetParam().door(socket);
    QFile file(recovery);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the editor's board");
    file.close();
    const QString folder = QFileInfo(recovery).absolutePath();
    // Taken once the lock, the door and the board file exist, so a difference later can only come
    // from claimEditor.
    const QStringList before = everything(folder);

    EditorClaim claim = claimEditor(recovery, socket, QStringLiteral("/elsewhere/b.tavlo"), dialogs,
                                    milliseconds(300));

    EXPECT_EQ(claim.exitCode, 1);
    EXPECT_FALSE(claim.lock);
    EXPECT_FALSE(claim.server);
    EXPECT_EQ(dialogs.errors, QStringList { editorNotRespondingMessage() });
    EXPECT_EQ(everything(folder), before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the editor's board");
}

INSTANTIATE_TEST_SUITE_P(
        Table, StuckEditor,
        testing::Values(
                // Stopped: the system accepts the connection, nobody ever reads it.
                StuckCase { "stopped",
                            [](const QString &socket) {
                                auto server = std::make_unique<InstanceServer>();
                                EXPECT_TRUE(server->listen(socket));
                                // Ownership passes to the test, which keeps the server listening
                                // until after the claim returns.
                                return std::unique_ptr<QObject>(std::move(server));
                            } },
                // Holding the lock without a door: hung before it listened.
                StuckCase { "noDoor", [](const QString &) { return std::unique_ptr<QObject>(); } }),
        [](const auto &row) { return std::string(row.param.name); });

} // namespace
