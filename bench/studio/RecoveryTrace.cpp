// One autosave appended to the journal, one checkpoint and one named Save of a board past
// the size from which autosaves go to the journal, each between two markers written to
// standard error, for reading the order of their system calls under strace:
//   strace -f -e trace=%file,%desc,fsync,fdatasync,sync_file_range bench_recovery_trace
#include "studio/BoardWriter.h"
#include "studio/RecoveryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstring>

#include <unistd.h>

using namespace tavlo;

namespace {

// A marker in the trace between the calls of interest; what it returns changes nothing.
void mark(const char *text)
{
    [[maybe_unused]] const ssize_t written = ::write(2, text, std::strlen(text));
}

Ink inkOf(int n)
{
    Ink ink;
    SampleVector samples(20'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = Sample { n + i * 0.25, i * 0.5, 0.5 };
    ink.setSamples(std::move(samples));
    return ink;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    Board board = defaultBoard();
    for (int i = 0; i < 12; ++i)
        board.strokes.push_back(inkOf(i));
    RecoveryStore store;
    bool ok = store.save(board, path, RecoveryStore::Kind::Checkpoint).ok();
    board.strokes.push_back(inkOf(12));
    ok = ok && store.save(board, path, RecoveryStore::Kind::Autosave).ok();
    board.strokes.push_back(inkOf(13));
    mark("==== autosave (journal append)\n");
    ok = ok && store.save(board, path, RecoveryStore::Kind::Autosave).ok();
    mark("==== checkpoint\n");
    ok = ok && store.save(board, path, RecoveryStore::Kind::Checkpoint).ok();
    mark("==== named save\n");
    ok = ok && BoardWriter::write(board, dir.filePath(QStringLiteral("Sketch.tavlo"))).ok();
    mark("==== end\n");
    return ok ? 0 : 1;
}
