// Start-up of the real program with the 150 MB benchmark board as its recovery file: the
// time from starting the process to the window's first paint on screen, and to the first
// paint with the recovered board in it (ink drawn; the images' display bitmaps may still be
// on their way). Offscreen, each start with a data home and a runtime folder of its own.
//
// The program reports both moments itself when TAVLO_STARTUP_PROBE is set (see
// interface/StartupProbe.h); the benchmark's time is the first paint, the rest are counters.
// Rows: "background" is start-up as it is (the board is read after the first paint);
// "read first" is the baseline in the same binary, the board read before the window is
// made, as start-up once did; "no board" is a start without a recovery file, the floor.
#include "model/BoardFormat.h"
#include "support/BenchMain.h"
#include "support/LargeBoard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace tavlo;

namespace {

struct Start {
    bool ok = false;
    double firstPaintMs = 0;
    double firstPaintCpuMs = 0;
    double boardShownMs = 0;
    double boardShownCpuMs = 0;
};

double monotonicMs()
{
    return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

// One start of the program, killed as soon as it has reported both moments: its quit would
// write the whole board back, which is no part of starting.
Start startOnce(const QString &dataHome, const char *probe)
{
    QTemporaryDir runtime;
    std::vector<std::string> environment;
    const auto replaced = [](const std::string &entry) {
        for (const char *name : { "QT_QPA_PLATFORM=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=",
                                  "TAVLO_STARTUP_PROBE=", "DISPLAY=", "WAYLAND_DISPLAY=" })
            if (entry.rfind(name, 0) == 0)
                return true;
        return false;
    };
    for (char **entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("XDG_DATA_HOME=" + dataHome.toStdString());
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.path().toStdString());
    environment.push_back(std::string("TAVLO_STARTUP_PROBE=") + probe);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char binary[] = TAVLO_BINARY;
    char *argv[] = { binary, nullptr };
    const double started = monotonicMs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return {};
    }

    Start start;
    bool first = false;
    bool shown = false;
    std::string pending;
    const double deadline = started + 120'000;
    while (!shown && monotonicMs() < deadline) {
        pollfd wait { pipeEnds[0], POLLIN, 0 };
        if (poll(&wait, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, std::size_t(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            char moment[32];
            double clockMs = 0;
            double cpuMs = 0;
            if (std::sscanf(line.c_str(), "tavlo-startup %31s %lf %lf", moment, &clockMs, &cpuMs)
                != 3)
                continue;
            if (std::string(moment) == "first-paint") {
                first = true;
                start.firstPaintMs = clockMs - started;
                start.firstPaintCpuMs = cpuMs;
            } else if (std::string(moment) == "board-shown") {
                shown = true;
                start.boardShownMs = clockMs - started;
                start.boardShownCpuMs = cpuMs;
            }
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeEnds[0]);
    start.ok = first && shown;
    return start;
}

// A data home with the board as its recovery file, written once.
class BoardHome
{
public:
    BoardHome()
    {
        const Result<QByteArray> bytes = encodeBoard(bench::largeBoard(bench::StrokeShape::Drawn));
        if (!bytes.ok())
            std::abort();
        m_bytes = bytes.value();
        std::fprintf(stderr, "recovery board: %lld bytes\n",
                     static_cast<long long>(m_bytes.size()));
        QDir().mkpath(m_home.filePath(QStringLiteral("Tavlo")));
    }

    // With or without the board; put back as written if an earlier start replaced it.
    QString prepare(bool withBoard)
    {
        const QString path = m_home.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
        if (!withBoard) {
            QFile::remove(path);
            return m_home.path();
        }
        if (QFileInfo(path).size() != m_bytes.size()
            || QFileInfo(path).lastModified() != m_written) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(m_bytes) != m_bytes.size())
                std::abort();
            file.close();
            m_written = QFileInfo(path).lastModified();
        }
        return m_home.path();
    }

private:
    QTemporaryDir m_home;
    QByteArray m_bytes;
    QDateTime m_written;
};

BoardHome &home()
{
    static BoardHome instance;
    return instance;
}

const char *const rows[] = { "background", "read first", "no board" };

void BM_StartToFirstPaint(benchmark::State &state)
{
    const int row = int(state.range(0));
    const bool withBoard = row != 2;
    const char *probe = row == 1 ? "sync" : "1";
    // Fonts, plugins and the board's pages are in the system's caches after one start.
    startOnce(home().prepare(withBoard), probe);
    Start sum;
    for (auto _ : state) {
        const Start start = startOnce(home().prepare(withBoard), probe);
        if (!start.ok) {
            state.SkipWithError("the program reported no first paint and board");
            return;
        }
        state.SetIterationTime(start.firstPaintMs / 1000);
        sum.firstPaintMs += start.firstPaintMs;
        sum.firstPaintCpuMs += start.firstPaintCpuMs;
        sum.boardShownMs += start.boardShownMs;
        sum.boardShownCpuMs += start.boardShownCpuMs;
    }
    const double n = double(state.iterations());
    state.counters["paint_cpu_ms"] = sum.firstPaintCpuMs / n;
    state.counters["board_ms"] = sum.boardShownMs / n;
    state.counters["board_cpu_ms"] = sum.boardShownCpuMs / n;
    state.SetLabel(rows[row]);
}

} // namespace

BENCHMARK(BM_StartToFirstPaint)
        ->DenseRange(0, 2)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return tavlo::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
