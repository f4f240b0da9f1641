#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tavlo::bench {

// One run of another program, whole process: wall time from start to exit, the CPU time
// (user and system, every thread) the system charged it, and its peak resident memory.
// The peak the system reports for a child begun by this process counts this process's own
// resident memory as well (the child starts as a copy of it), so the program runs under
// /usr/bin/time, which starts it from a small process and writes its true peak to a file.
struct ChildRun {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0;
};

inline ChildRun runChild(const std::vector<std::string> &arguments, bool quiet = true)
{
    char peakFile[] = "/tmp/tavlo-bench-peak-XXXXXX";
    const int peakFd = mkstemp(peakFile);
    if (peakFd >= 0)
        close(peakFd);
    struct Remove {
        const char *path;
        bool made;
        ~Remove()
        {
            if (made)
                unlink(path);
        }
    } removeLater { peakFile, peakFd >= 0 };
    std::vector<std::string> wrapped;
    if (peakFd >= 0 && access("/usr/bin/time", X_OK) == 0)
        wrapped = { "/usr/bin/time", "-f", "%M", "-o", peakFile };
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (const std::string &argument : wrapped)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                         .count();
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
    };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peakKb = usage.ru_maxrss;
    if (wrapped.size() > arguments.size()) {
        // The last line; a failed command's status line comes before it.
        if (std::FILE *file = std::fopen(peakFile, "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, file)) {
                char *end = nullptr;
                const long kb = std::strtol(line, &end, 10);
                if (end != line)
                    run.peakKb = kb;
            }
            std::fclose(file);
        }
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace tavlo::bench
