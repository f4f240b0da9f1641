// The board format on a generated board of about 150 MB (100 noise PNGs of about 0.85 MB,
// a million samples), each operation beside Qt's own JSON classes on the same bytes. Decode
// figures are wall ("Time") and the whole process's CPU ("CPU").
//
//   bench_board_format                      the timings
//   bench_board_format --measure-read FILE  (internal) reads FILE, prints peak RSS growth
//   bench_board_format --write-fixture FILE writes the generated board to FILE
#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "support/BenchMain.h"
#include "support/LargeBoard.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

using namespace tavlo;

namespace {

// Times reading, writing and copying one large board, and Base64 on its images alone, with Qt's
// classes run on the same data for comparison. The board is built once per process, on the first
// call of fixture(), and is kept as an object, as encoded bytes and as a file in a temporary
// directory, so the benchmarks share one input and must leave it unchanged. Peak memory is
// measured in a child process: BM_ReadPeakMemory starts this same program with --measure-read, and
// measureRead answers with two numbers on standard output. main picks out that mode and
// --write-fixture before the benchmark library sees the arguments.
struct Fixture {
    Board board;
    QByteArray bytes;
    QString path;
    QTemporaryDir dir;

    Fixture()
    {
        board = bench::largeBoard();
        Result<QByteArray> encoded = encodeBoard(board);
        if (!encoded.ok()) {
            std::fprintf(stderr, "fixture: %s\n", qPrintable(encoded.error().message));
            std::abort();
        }
        bytes = encoded.value();
        std::fprintf(stderr, "fixture: %lld bytes\n", static_cast<long long>(bytes.size()));
        path = dir.filePath(QStringLiteral("large.tavlo"));
        QFile file(path);
        // A short write counts as a failure too, since the file must hold the same bytes as the
        // memory copy. The local QFile closes when the constructor returns, which flushes what it
        // still buffers before path is read.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
};

Fixture &fixture()
{
    // Built on the first call and destroyed at normal exit, when the temporary directory and the
    // file in it are removed. A benchmark that takes its reference before its loop keeps the
    // building out of its time.
    static Fixture f;
    return f;
}

// Qt's reader, walked into the same values (Base64 left as text: that is measured apart).
void walkWithQt(const QByteArray &bytes, benchmark::State &state)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject root = document.object();
    // Numbers join the sum by value and texts by length, so the conversions have a result that is
    // used and cannot be dropped as dead code.
    double sum = root.value(QLatin1String("version")).toDouble();
    for (const QJsonValue &strokeValue : root.value(QLatin1String("strokes")).toArray()) {
        const QJsonObject stroke = strokeValue.toObject();
        sum += stroke.value(QLatin1String("width")).toDouble()
                + stroke.value(QLatin1String("angle")).toDouble();
        sum += stroke.value(QLatin1String("tool")).toString().size();
        for (const QJsonValue &c : stroke.value(QLatin1String("color")).toArray())
            sum += c.toDouble();
        for (const QJsonValue &sampleValue : stroke.value(QLatin1String("samples")).toArray()) {
            const QJsonObject sample = sampleValue.toObject();
            sum += sample.value(QLatin1String("x")).toDouble()
                    + sample.value(QLatin1String("y")).toDouble()
                    + sample.value(QLatin1String("pressure")).toDouble();
        }
    }
    for (const QJsonValue &imageValue : root.value(QLatin1String("images")).toArray()) {
        const QJsonObject image = imageValue.toObject();
        sum += image.value(QLatin1String("png")).toString().size()
                + image.value(QLatin1String("id")).toString().size();
        sum += image.value(QLatin1String("x")).toDouble()
                + image.value(QLatin1String("height")).toDouble();
    }
    benchmark::DoNotOptimize(sum);
    // Bytes that Qt cannot parse give an empty object, whose missing values read as zero and whose
    // lists are empty, so the sum stays 0. A board that was read adds at least its version.
    if (sum == 0)
        state.SkipWithError("nothing read");
}

// Builds the complete tree of JSON values first and then turns it into text, under the key names
// that walkWithQt looks up. Both stages, and Qt's own Base64 encoding of the images, fall inside
// the timed call.
QByteArray writeWithQt(const Board &board)
{
    QJsonArray strokes;
    for (const Ink &ink : board.strokes) {
        QJsonArray samples;
        for (const Sample &s : ink.sampleList())
            samples.append(QJsonObject { { QLatin1String("x"), s.x },
                                         { QLatin1String("y"), s.y },
                                         { QLatin1String("pressure"), s.pressure } });
        strokes.append(QJsonObject {
                { QLatin1String("tool"), toolName(ink.tool) },
                { QLatin1String("color"),
                  QJsonArray { ink.color[0], ink.color[1], ink.color[2], ink.color[3] } },
                { QLatin1String("width"), ink.width },
                { QLatin1String("angle"), ink.angle },
                { QLatin1String("samples"), samples } });
    }
    QJsonArray images;
    for (const BoardImage &image : board.imageList()) {
        // Base64 text is plain ASCII, so fromLatin1 loses nothing, but QString spends two bytes on
        // a character: a PNG of 0.85 MB becomes about 1.13 million characters, or about 2.3 MB for
        // the temporary string.
        images.append(QJsonObject {
                { QLatin1String("id"), image.id.toString(QUuid::WithoutBraces).toUpper() },
                { QLatin1String("png"), QString::fromLatin1(image.png.toBase64()) },
                { QLatin1String("x"), image.x },
                { QLatin1String("y"), image.y },
                { QLatin1String("width"), image.width },
                { QLatin1String("height"), image.height } });
    }
    QJsonObject root { { QLatin1String("version"), 1 },
                       { QLatin1String("strokes"), strokes },
                       { QLatin1String("grid"), board.grid },
                       { QLatin1String("images"), images } };
    // A canvas size that is not set leaves its key out altogether, rather than writing null or
    // zero.
    if (board.canvasWidth)
        root.insert(QLatin1String("canvasWidth"), *board.canvasWidth);
    if (board.canvasHeight)
        root.insert(QLatin1String("canvasHeight"), *board.canvasHeight);
    // Compact leaves out the line breaks and indentation that the default format would add around
    // each of the million samples.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The loop shared by the in-memory decoders. The decoded board goes out of scope within the pass,
// so freeing it is part of the time, and the rate counts bytes of JSON read, not bytes of image
// data produced.
void decodeEach(benchmark::State &state, const QByteArray &bytes,
                Result<Board> (*decode)(const QByteArray &))
{
    for (auto _ : state) {
        Result<Board> board = decode(bytes);
        if (!board.ok())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(board);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeWithoutImageCheck(benchmark::State &state)
{
    decodeEach(state, fixture().bytes, decodeBoardWithoutImageCheck);
}

// A key the format does not know turns the quick reader away, so this is the strict walk
// over the same board.
void BM_DecodeStrictWalk(benchmark::State &state)
{
    // The insertion detaches this copy, so the shared fixture keeps its bytes. Position 1 is just
    // behind the opening brace: {... becomes {"note":0,... and the text grows by 9 bytes. The
    // trailing comma relies on another key following.
    QByteArray bytes = fixture().bytes;
    bytes.insert(1, R"("note":0,)");
    decodeEach(state, bytes, decodeBoardWithoutImageCheck);
}

void BM_DecodeWithImageCheck(benchmark::State &state)
{
    // The lambda captures nothing, so it converts to the plain function pointer decodeEach takes
    // while still passing the image check as the second argument.
    decodeEach(state, fixture().bytes,
               [](const QByteArray &bytes) { return decodeBoard(bytes, firstImageFault); });
}

void BM_ReadBoardFile(benchmark::State &state)
{
    for (auto _ : state) {
        // Nothing here drops the file from the system's cache between passes, so a later pass can
        // be served from memory instead of the disk.
        Result<Board> board = readBoardFile(fixture().path, firstImageFault);
        if (!board.ok())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(board);
    }
}

void BM_QtParseAndWalk(benchmark::State &state)
{
    const QByteArray &bytes = fixture().bytes;
    for (auto _ : state)
        walkWithQt(bytes, state);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_Encode(benchmark::State &state)
{
    const Board &board = fixture().board;
    for (auto _ : state) {
        Result<QByteArray> bytes = encodeBoard(board);
        if (!bytes.ok())
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_QtBuildAndWrite(benchmark::State &state)
{
    const Board &board = fixture().board;
    for (auto _ : state)
        benchmark::DoNotOptimize(writeWithQt(board));
}

// Joins the raw PNGs into one block of about 85 MB, which makes about 113 MB of Base64 text. As
// one block it has padding at its end at most, not between images.
QByteArray imageBytes()
{
    QByteArray all;
    for (const BoardImage &image : fixture().board.imageList())
        all += image.png;
    return all;
}

void BM_Base64Decode(benchmark::State &state)
{
    const QByteArray text = toBase64(imageBytes());
    // The view points into text without copying it, so text has to stay alive and unchanged
    // throughout the loop.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(fromBase64(view));
    // Both decoders count bytes of text while the encoders count raw bytes, so a decode rate is
    // not directly comparable with an encode rate: the same data counts 4/3 as much here.
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_QtBase64Decode(benchmark::State &state)
{
    const QByteArray text = toBase64(imageBytes());
    // With this option Qt stops at an invalid character; by default it would skip over it, which
    // is different work.
    for (auto _ : state)
        benchmark::DoNotOptimize(
                QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Base64Encode(benchmark::State &state)
{
    const QByteArray bytes = imageBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(toBase64(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Each encoder into memory already touched: the encoder's own speed, apart from the
// page faults a fresh output buffer costs (those are in BM_Base64Encode).
void BM_Base64EncodeInto(benchmark::State &state)
{
    const auto encoder = Base64Encoder(state.range(0));
    const std::vector<Base64Encoder> available = availableBase64Encoders();
    // Checked before the first call, because running instructions the processor lacks would end
    // the whole process instead of this one row.
    if (std::find(available.begin(), available.end(), encoder) == available.end()) {
        state.SkipWithError("this processor lacks the encoder");
        return;
    }
    const QByteArray bytes = imageBytes();
    // Filling with zeros writes to the whole buffer before the clock starts. Each pass then
    // overwrites the same memory, so it must already have the full encoded size.
    QByteArray text(qsizetype(base64EncodedSize(std::size_t(bytes.size()))), '\0');
    for (auto _ : state) {
        encodeBase64With(encoder, bytes.constData(), std::size_t(bytes.size()), text.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_QtBase64Encode(benchmark::State &state)
{
    const QByteArray bytes = imageBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes.toBase64());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_CopyBoard(benchmark::State &state)
{
    const Board &board = fixture().board;
    for (auto _ : state) {
        // The copy is destroyed at the end of the pass, so the figure covers making it and letting
        // it go.
        Board copy = board;
        benchmark::DoNotOptimize(copy);
    }
}

// Peak memory of reading the file in a fresh process, as a multiple of the file size; the
// second run asks glibc for huge pages for large allocations.
void BM_ReadPeakMemory(benchmark::State &state)
{
    const bool hugePages = state.range(0) != 0;
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // glibc reads its tunables when a process starts, so the setting has to be in the child's
        // environment and cannot be switched on in this process.
        if (hugePages)
            environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                               QStringLiteral("glibc.malloc.hugetlb=1"));
        child.setProcessEnvironment(environment);
        // The link resolves to the running binary, so the child is the same build wherever the
        // program lies. The fixture's path is worked out here, so the child has no need to build a
        // board of its own.
        child.start(QStringLiteral("/proc/self/exe"),
                    { QStringLiteral("--measure-read"), fixture().path });
        child.waitForFinished(-1);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        // A child that fails to read the board prints nothing, and splitting empty output gives
        // one field, not two.
        if (fields.size() != 2) {
            state.SkipWithError("measuring child failed");
            return;
        }
        peak = fields[0].toDouble();
        seconds = fields[1].toDouble();
    }
    // Growth of 300 MB for a file of 150 MB would give 2.0.
    state.counters["peak_rss_over_file"] = peak / double(fixture().bytes.size());
    state.counters["read_seconds"] = seconds;
}

// VmHWM rather than getrusage: ru_maxrss survives exec, so a child would start with the
// peak of the benchmark process that started it.
long maxRssBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line gives kibibytes: from "VmHWM: 1234 kB" the six characters of the name are cut
        // off, 1234 is taken and 1263616 is returned. If the file or the line is missing the
        // result is 0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() * 1024;
    }
    return 0;
}

int measureRead(const char *path)
{
    // Taken before the read because the peak never falls by itself: the difference is what reading
    // added above the earlier peak. Calling fixture() in this mode would raise that starting peak
    // and hide part of the growth.
    const long before = maxRssBytes();
    const auto start = std::chrono::steady_clock::now();
    const Result<Board> board = readBoardFile(QString::fromLocal8Bit(path), firstImageFault);
    const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!board.ok())
        return 1;
    // This line is what the parent splits at the space, so standard output must carry these two
    // fields and nothing else. The readable summary therefore goes to standard error.
    std::printf("%ld %.3f\n", maxRssBytes() - before, seconds);
    std::fprintf(stderr, "peak RSS %ld MB before, %ld MB after\n", before >> 20,
                 maxRssBytes() >> 20);
    return 0;
}

} // namespace

// CPU is the whole process's: the decoder uses a second thread on large boards.
BENCHMARK(BM_DecodeWithoutImageCheck)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_QtParseAndWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeStrictWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// The pair that the file reader's cost is judged by: the same bytes from the file and from
// memory, both with the image check.
BENCHMARK(BM_DecodeWithImageCheck)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
BENCHMARK(BM_ReadBoardFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtBuildAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtBase64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtBase64Encode)->Unit(benchmark::kMillisecond);
// The encoder travels as a plain integer argument and is cast back in the benchmark, giving one
// row for each encoder.
BENCHMARK(BM_Base64EncodeInto)
        ->Arg(int(Base64Encoder::Scalar))
        ->Arg(int(Base64Encoder::Ssse3))
        ->Arg(int(Base64Encoder::Avx2))
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBoard)->Unit(benchmark::kMicrosecond);
// One pass starts one process and gives one peak. Real time is used because the work happens in
// the child, where this process's CPU clock does not count it.
BENCHMARK(BM_ReadPeakMemory)
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--measure-read") == 0)
        return measureRead(argv[2]);
    // The fixture's own file vanishes with its temporary directory, hence the copy. QFile::copy
    // does not overwrite, so an existing target gives exit code 1.
    if (argc == 3 && std::strcmp(argv[1], "--write-fixture") == 0)
        return QFile::copy(fixture().path, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    return tavlo::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
