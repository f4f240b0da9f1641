// File system faults on demand, for a test program (linked in) or for the real binary
// (LD_PRELOAD). Each fault is off until asked for; then the call fails with EIO as a
// failing disk would, and the file is left as the failing call would leave it.
//
// Preloaded, the faults come from the environment when the library loads:
//   TAVLO_FAIL_FOLDER_SYNC=1      fsync of any folder
//   TAVLO_FAIL_SYNC_FOR=TEXT      fsync of a file whose path contains TEXT
//   TAVLO_FAIL_RENAME_TO=TEXT     rename onto a path that contains TEXT
// Linked in, a test calls tavloFailFiles() before the writes it means to fail.
#include "FailingFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> folderSync { false };
// Set before the writes that read them, while no other thread writes files.
char syncFragment[256];
char renameFragment[256];

// Written only when it changes, so that a test turning a fault off touches nothing another
// thread may be reading.
void copyFragment(char (&to)[256], const char *from)
{
    if (std::strncmp(to, from ? from : "", sizeof to) != 0)
        std::snprintf(to, sizeof to, "%s", from ? from : "");
}

bool pathOfContains(int fd, const char *fragment)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return std::strstr(path, fragment) != nullptr;
}

template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void readEnvironment()
{
    const char *folder = std::getenv("TAVLO_FAIL_FOLDER_SYNC");
    tavloFailFiles(folder && *folder == '1', std::getenv("TAVLO_FAIL_SYNC_FOR"),
                   std::getenv("TAVLO_FAIL_RENAME_TO"));
}

} // namespace

extern "C" void tavloFailFiles(bool failFolderSync, const char *syncFor, const char *renameTo)
{
    copyFragment(syncFragment, syncFor);
    copyFragment(renameFragment, renameTo);
    folderSync = failFolderSync;
}

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    struct stat info = {};
    const bool isFolder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if ((isFolder && folderSync) || (syncFragment[0] && pathOfContains(fd, syncFragment))) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int rename(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    if (renameFragment[0] && to && std::strstr(to, renameFragment)) {
        errno = EIO;
        return -1;
    }
    return next(from, to);
}
