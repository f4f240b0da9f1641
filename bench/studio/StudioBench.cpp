// Main-thread cost of the Studio's per-edit work, which must not grow with the board:
// each case runs on an empty board and on a large one (10,000 strokes of 200 samples and
// 100 images of 1 MB); compare the two rows of a case.
#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "studio/BoardWriter.h"
#include "studio/Studio.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace tavlo;

namespace {

Ink strokeOf(int n, int samples)
{
    Ink ink;
    ink.width = 1 + n % 40;
    SampleVector list;
    list.reserve(std::size_t(samples));
    for (int i = 0; i < samples; ++i)
        list.push_back(Sample { n * 0.37 + i, i * 0.5 + n % 100, (i % 100) / 100.0 });
    ink.setSamples(std::move(list));
    return ink;
}

Board largeBoard(int strokes, int images, qsizetype imageBytes)
{
    Board board = defaultBoard();
    for (int i = 0; i < strokes; ++i)
        board.strokes.push_back(strokeOf(i, 200));
    std::mt19937 random(7);
    board.images.emplace();
    for (int i = 0; i < images; ++i) {
        QByteArray bytes(imageBytes, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        board.images->push_back(BoardImage { QUuid::createUuid(), bytes, 10.0 * i, 10, 100, 100 });
    }
    return board;
}

// A Studio holding `board`, built through its own edit operations.
std::unique_ptr<Studio> studioWith(const Board &board, QTemporaryDir &dir)
{
    auto studio = std::make_unique<Studio>(dir.filePath(QStringLiteral("Recovery.tavlo")));
    for (const Ink &ink : board.strokes)
        studio->finish(ink);
    for (const BoardImage &image : board.imageList())
        studio->addImage(image);
    studio->boardWriter().cancelPending();
    return studio;
}

// Answers every save panel with one fixed path.
class SaveTo : public Dialogs
{
public:
    explicit SaveTo(QString path) : m_path(std::move(path)) { }
    std::optional<QString> savePanel(const QString &, const QString &, const QString &) override
    {
        return m_path;
    }
    std::optional<QString> openPanel(const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int question(const QString &, const QString &, const QStringList &) override { return -1; }
    std::optional<std::pair<QString, QString>> canvasSize(const QString &, const QString &,
                                                          const QString &, const QString &) override
    {
        return std::nullopt;
    }
    void errorAlert(const QString &message) override { error = message; }
    void beep() override { }
    void setClipboardImage(const QByteArray &, const QByteArray &) override { }
    const QMimeData *clipboard() override { return nullptr; }

    QString error;

private:
    QString m_path;
};

const Board &boardFor(int large)
{
    static const Board empty = defaultBoard();
    static const Board big = largeBoard(10'000, 100, 1'000'000);
    return large ? big : empty;
}

void teardown(std::unique_ptr<Studio> &studio)
{
    // The last scheduled autosave would encode the whole board once more: not measured.
    studio->boardWriter().cancelPending();
    studio.reset();
}

void BM_Changed(benchmark::State &state)
{
    QTemporaryDir dir;
    auto studio = studioWith(boardFor(int(state.range(0))), dir);
    if (!studio)
        return state.SkipWithError("could not prepare the board");
    for (auto _ : state)
        studio->noteEdit(false, true);
    teardown(studio);
}
BENCHMARK(BM_Changed)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One stroke finished, then undone, then redone: three edits per iteration, and the board
// comes back to where it started.
void BM_FinishUndoRedo(benchmark::State &state)
{
    QTemporaryDir dir;
    auto studio = studioWith(boardFor(int(state.range(0))), dir);
    if (!studio)
        return state.SkipWithError("could not prepare the board");
    const Ink ink = strokeOf(1, 200);
    for (auto _ : state) {
        studio->finish(ink);
        studio->undo();
        studio->redo();
        studio->undo();
    }
    teardown(studio);
}
BENCHMARK(BM_FinishUndoRedo)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Save: the encode written while it is made, atomically, of a board of about 150 MB; against
// the encode alone into memory and against writing the same bytes already encoded.
const Board &saveBoard()
{
    static const Board board = largeBoard(2'000, 100, 1'000'000);
    return board;
}

void BM_EncodeOnly(benchmark::State &state)
{
    saveBoard(); // made before the clock starts
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        Result<QByteArray> bytes = encodeBoard(saveBoard());
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = bytes ? double(bytes.value().size()) : 0;
    }
    cpu.report(state);
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a save's encoder costs beside the write: the same text into one reused block of the
// writer's size, handed over and dropped.
void BM_EncodeIntoBlocks(benchmark::State &state)
{
    saveBoard();
    std::vector<char> block(std::size_t(2) << 20);
    double bytes = 0;
    const auto receiver = [&](std::span<const char> filled) {
        bytes += double(filled.size());
        return std::span<char>(block);
    };
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        bytes = 0;
        if (!encodeBoard(saveBoard(), receiver).ok())
            state.SkipWithError("encode failed");
    }
    cpu.report(state);
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_EncodeIntoBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Save(benchmark::State &state)
{
    QTemporaryDir dir;
    auto studio = studioWith(saveBoard(), dir);
    SaveTo dialogs(dir.filePath(QStringLiteral("Big.tavlo")));
    studio->setDialogs(&dialogs);
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        if (!studio->save(true))
            state.SkipWithError(dialogs.error.toUtf8().constData());
        // The save is a job: its end comes through the event loop.
        while (studio->job() != Job::None)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    cpu.report(state);
    state.counters["bytes"] = double(QFileInfo(dir.filePath(QStringLiteral("Big.tavlo"))).size());
    teardown(studio);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline of a save: the same bytes, already encoded, written the same way.
void BM_WriteBytesOnly(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray bytes = encodeBoard(saveBoard()).value();
    const bench::ProcessCpu cpu;
    for (auto _ : state) {
        if (!writeFileAtomically(dir.filePath(QStringLiteral("Big.tavlo")), bytes).ok())
            state.SkipWithError("write failed");
    }
    cpu.report(state);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_WriteBytesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
