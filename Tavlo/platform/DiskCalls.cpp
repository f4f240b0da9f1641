/*
 * Forwards each disk operation to the system call of the same name and picks which object answers.
 * Results and errno pass through as they are, so short writes and interrupted calls are left to
 * the caller.
 */
#include "platform/DiskCalls.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace tavlo {

namespace {

DiskCalls &systemCalls()
{
    static DiskCalls calls;
    return calls;
}

std::atomic<DiskCalls *> replaced { nullptr };

} // namespace

int DiskCalls::open(const char *path, int flags, mode_t mode)
{
    // Without the leading :: the name would find this member instead of the system call.
    return ::open(path, flags, mode);
}

int DiskCalls::close(int fd)
{
    return ::close(fd);
}

ssize_t DiskCalls::write(int fd, const void *data, std::size_t size)
{
    return ::write(fd, data, size);
}

ssize_t DiskCalls::pwrite(int fd, const void *data, std::size_t size, off_t offset)
{
    return ::pwrite(fd, data, size, offset);
}

int DiskCalls::ftruncate(int fd, off_t length)
{
    return ::ftruncate(fd, length);
}

int DiskCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int DiskCalls::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

int DiskCalls::rename(const char *from, const char *to)
{
    return ::rename(from, to);
}

int DiskCalls::unlink(const char *path)
{
    return ::unlink(path);
}

DiskCalls &diskCalls()
{
    DiskCalls *calls = replaced.load(std::memory_order_acquire);
    return calls ? *calls : systemCalls();
}

void setDiskCalls(DiskCalls *calls)
{
    // Pairs with the acquire in diskCalls(): a thread that sees the pointer also sees the object
    // behind it set up.
    replaced.store(calls, std::memory_order_release);
}

} // namespace tavlo
