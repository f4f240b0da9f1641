// What an autosave costs on a large board, written whole (the way every autosave went before
// the journal, and still the way of a small board) against appended to the journal; what the
// next start's read costs with a journal; and where a board is small enough to be written
// whole. Bytes are what the process handed to the system (/proc/self/io, wchar), CPU is the
// whole process's.
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "studio/BoardWriter.h"
#include "studio/RecoveryJournal.h"
#include "studio/RecoveryStore.h"
#include "support/BenchMain.h"
#include "support/LargeBoard.h"
#include "support/ProcessCpu.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

using namespace tavlo;

namespace {

double writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

// A stroke as a hand draws it: a random walk of about two points a step, quarter points.
Ink drawnInk(std::mt19937 &random, int samples)
{
    std::uniform_real_distribution<double> place(0, 4096);
    std::uniform_real_distribution<double> turn(-0.35, 0.35);
    Ink ink;
    ink.color = { 0.1, 0.2, 0.3, 1 };
    double x = place(random);
    double y = place(random);
    double heading = turn(random) * 18;
    SampleVector list;
    for (int i = 0; i < samples; ++i) {
        list.push_back(
                { std::round(x * 4) / 4, std::round(y * 4) / 4, double(random() % 101) / 100 });
        heading += turn(random);
        x = std::clamp(x + 2 * std::cos(heading), 0.0, 4096.0);
        y = std::clamp(y + 2 * std::sin(heading), 0.0, 4096.0);
    }
    ink.setSamples(std::move(list));
    return ink;
}

// The board of the measurement in the issue: 6,000 strokes and a dozen photos, 77 MB.
const Board &photoBoard()
{
    static const Board board = [] {
        std::mt19937 random(77);
        Board made = defaultBoard();
        made.images.emplace();
        for (int i = 0; i < 12; ++i)
            made.images->push_back(BoardImage { QUuid::createUuid(),
                                                bench::noisePng(random, 1000, 1000), 40.0 * i, 30,
                                                300, 300 });
        for (int i = 0; i < 6000; ++i)
            made.strokes.push_back(drawnInk(random, 120));
        return made;
    }();
    return board;
}

// Ten strokes, each followed by its autosave: `journal` 0 writes the whole file each time, 1
// goes through the store as the autosave does now. The store's first write, a checkpoint as
// after every start, is made before the clock runs.
void BM_TenStrokesOnA77MBBoard(benchmark::State &state)
{
    const bool journal = state.range(0) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    std::mt19937 random(10);
    double bytes = 0;
    double cpuMs = 0;
    double fileBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Board board = photoBoard();
        RecoveryStore store;
        if (!store.save(board, path, RecoveryStore::Kind::Checkpoint).ok())
            state.SkipWithError("checkpoint failed");
        fileBytes = double(QFileInfo(path).size());
        state.ResumeTiming();
        const double before = writtenBytes();
        const std::clock_t start = std::clock();
        for (int i = 0; i < 10; ++i) {
            board.strokes.push_back(drawnInk(random, 100));
            const Status written = journal ? store.save(board, path, RecoveryStore::Kind::Autosave)
                                           : BoardWriter::write(board, path);
            if (!written)
                state.SkipWithError("autosave failed");
        }
        cpuMs += 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
        bytes += writtenBytes() - before;
    }
    const double runs = double(state.iterations());
    state.counters["written_MB"] = bytes / runs / 1e6;
    state.counters["cpu_ms"] = cpuMs / runs;
    state.counters["file_MB"] = fileBytes / 1e6;
}
BENCHMARK(BM_TenStrokesOnA77MBBoard)
        ->ArgName("journal")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);

// The next start's read of the 77 MB board: `journal` 0 reads it as one file, as every start
// did; 1 reads a checkpoint and a journal of 10 MB of strokes that make the same board.
struct ReadFiles {
    QTemporaryDir dir;
    QString whole = dir.filePath(QStringLiteral("Whole.tavlo"));
    QString checkpoint = dir.filePath(QStringLiteral("Recovery.tavlo"));
    double journalBytes = 0;
};

const ReadFiles &readFiles()
{
    static const ReadFiles *files = [] {
        auto *made = new ReadFiles;
        Board board = photoBoard();
        // 4,000 strokes taken off the end and drawn again, 400 to a record: a journal of
        // about 10 MB.
        const std::size_t count = 4000;
        std::vector<Ink> tail;
        for (std::size_t i = 0; i < count; ++i) {
            tail.push_back(board.strokes.back());
            board.strokes.pop_back();
        }
        CheckpointHash hash;
        const auto sink = [&](const TextBlocks &blocks) {
            return encodeBoard(board, [&](std::span<const char> filled) {
                hash.add(filled);
                return blocks(filled);
            });
        };
        if (!writeFileAtomically(made->checkpoint, sink).ok())
            return made;
        QByteArray journal = journalHeader(hash.id());
        while (!tail.empty()) {
            const Board before = board;
            for (int i = 0; i < 400 && !tail.empty(); ++i) {
                board.strokes.push_back(tail.back());
                tail.pop_back();
            }
            journal += journalRecord(before, board);
        }
        (void)writeFileAtomically(journalPathFor(made->checkpoint), journal);
        made->journalBytes = double(journal.size());
        (void)BoardWriter::write(board, made->whole);
        return made;
    }();
    return *files;
}

void BM_RecoveryRead(benchmark::State &state)
{
    const ReadFiles &files = readFiles();
    const bool journal = state.range(0) != 0;
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        bool lost = false;
        Result<Board> board = journal ? readRecoveryFile(files.checkpoint, &lost, firstImageFault)
                                      : readBoardFile(files.whole, firstImageFault);
        if (!board || lost || board.value().strokes.size() != 6000)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(board);
    }
    cpu.report(state);
    state.counters["journal_MB"] = journal ? files.journalBytes / 1e6 : 0;
}
BENCHMARK(BM_RecoveryRead)
        ->ArgName("journal")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

// One stroke's autosave on a board of strokes of about `kB` kilobytes: written whole against
// appended. Where the two part is where the journal starts paying for itself.
void BM_OneAutosave(benchmark::State &state)
{
    const auto kiloBytes = std::size_t(state.range(0));
    const bool journal = state.range(1) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    std::mt19937 random(3);
    Board board = defaultBoard();
    // A stroke of 100 samples is about 4 kB of text.
    for (std::size_t i = 0; i < kiloBytes / 4; ++i)
        board.strokes.push_back(drawnInk(random, 100));
    // Every autosave appended, whatever the board's size.
    RecoveryStore store(0, 1);
    (void)store.save(board, path, RecoveryStore::Kind::Checkpoint);
    std::vector<Ink> inks;
    for (int i = 0; i < 64; ++i)
        inks.push_back(drawnInk(random, 100));
    std::size_t next = 0;
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        board.strokes.push_back(inks[next++ % inks.size()]);
        const Status written = journal ? store.save(board, path, RecoveryStore::Kind::Autosave)
                                       : BoardWriter::write(board, path);
        if (!written)
            state.SkipWithError("autosave failed");
        board.strokes.pop_back();
    }
    cpu.report(state);
    state.counters["file_kB"] = double(QFileInfo(path).size()) / 1e3;
}
BENCHMARK(BM_OneAutosave)
        ->ArgNames({ "kB", "journal" })
        ->ArgsProduct({ { 64, 256, 1024, 4096, 16384 }, { 0, 1 } })
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
