// The file read path. Any bytes, read from a file, whole or decoded while they are read in
// pieces, must give what decoding them in memory gives. And the quick reader, handing back
// text as it goes (here in 64-byte pieces, zeroed at once as the system would), must either
// give up or return the board that decoding the untouched bytes gives.
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "model/QuickBoardReader.h"
#include "platform/BoardImageCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class ZeroingRelease final : public tavlo::TextRelease
{
public:
    std::size_t granule() const override { return 64; }
    void release(const char *from, const char *to) override
    {
        std::memset(const_cast<char *>(from), 0, std::size_t(to - from));
    }
};

bool same(const tavlo::Result<tavlo::Board> &a, const tavlo::Result<tavlo::Board> &b)
{
    if (a.ok() != b.ok())
        return false;
    return a.ok() ? a.value() == b.value() : a.error() == b.error();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const tavlo::Result<tavlo::Board> inMemory = tavlo::decodeBoard(bytes, tavlo::firstImageFault);

    // The quick reader does not check images: compare with the decode that does not either.
    std::vector<char> text(bytes.begin(), bytes.end());
    ZeroingRelease release;
    if (std::optional<tavlo::Board> quick =
                tavlo::readBoardQuickly(std::string_view(text.data(), text.size()), &release)) {
        const tavlo::Result<tavlo::Board> unchecked = tavlo::decodeBoardWithoutImageCheck(bytes);
        if (!unchecked.ok() || !(*quick == unchecked.value())) {
            std::fprintf(stderr, "the releasing quick reader returned another board\n");
            std::abort();
        }
    }

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.tavlo"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    if (!same(tavlo::readBoardFile(path, tavlo::firstImageFault), inMemory)) {
        std::fprintf(stderr, "reading the file and decoding its bytes disagree\n");
        std::abort();
    }
    // Decoded while a thread reads it in small pieces, so the decoding meets the end of the
    // text read so far at every kind of place.
    const std::size_t piece = 1 + (size ? data[size / 2] % 61 : 0);
    if (!same(tavlo::readBoardFileInPieces(path, piece, tavlo::firstImageFault), inMemory)) {
        std::fprintf(stderr, "reading the file in pieces of %zu and decoding its bytes disagree\n",
                     piece);
        std::abort();
    }
    return 0;
}
