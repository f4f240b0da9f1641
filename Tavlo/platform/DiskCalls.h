#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tavlo {

// The system calls by which the atomic writer and the recovery journal change what is on the
// disk. Everything that decides what survives a power cut goes through here, so a test can put
// in calls that note each write, sync, rename and folder sync, and work out from those notes
// every state a crash could leave. The program itself never replaces them.
class DiskCalls
{
public:
    virtual ~DiskCalls() = default;
    virtual int open(const char *path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t write(int fd, const void *data, std::size_t size);
    virtual ssize_t pwrite(int fd, const void *data, std::size_t size, off_t offset);
    virtual int ftruncate(int fd, off_t length);
    // Also the sync of a folder, on a descriptor of the folder.
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int rename(const char *from, const char *to);
    virtual int unlink(const char *path);
};

// The calls in force: the system's unless a test put in its own.
DiskCalls &diskCalls();
// For tests, before any write starts and after the last one ended; nullptr puts the system's
// calls back. Not owned.
void setDiskCalls(DiskCalls *calls);

} // namespace tavlo
