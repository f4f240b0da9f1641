/*
 * Checks an exclusive lock on a path through its whole life: taken, refused to a second holder,
 * given back when its object is destroyed and taken again. The scopes and the reset decide when a
 * lock ends.
 */
#include "platform/FileLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tavlo;

namespace {

TEST(FileLock, OneHolderAtATimeUntilItGoes)
{
    QTemporaryDir dir;
    // Neither folder exists yet, so taking the lock has to create both.
    const QString path = dir.filePath(QStringLiteral("missing/folder/Recovery.tavlo.lock"));

    auto first = std::make_unique<FileLock>(path);
    ASSERT_EQ(first->state(), FileLock::State::Held) << first->errorString().toStdString();
    {
        // A separate object in the same process: holders are told apart by object, not by process.
        const FileLock second(path);
        EXPECT_EQ(second.state(), FileLock::State::Busy);
        EXPECT_TRUE(second.isBusy());
    }
    // A refused attempt must not have released the holder's lock.
    EXPECT_TRUE(FileLock(path).isBusy());

    first.reset();
    EXPECT_EQ(FileLock(path).state(), FileLock::State::Held);
}

TEST(FileLock, LeavesAnExistingFileAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo.lock"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone's bytes");
    }
    {
        const FileLock lock(path);
        ASSERT_EQ(lock.state(), FileLock::State::Held);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "someone's bytes");
}

} // namespace
