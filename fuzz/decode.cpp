// Any bytes go through decode. Besides not crashing, a board that decodes must encode and
// decode again to an equal board.
#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The image plugins are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const tavlo::Result<tavlo::Board> board = tavlo::decodeBoard(bytes, tavlo::firstImageFault);

    // A key the format does not know, put first, sends the document down the strict walk;
    // boards in the written form take a quicker way, and the two must agree.
    if (size > 0 && data[0] == '{') {
        QByteArray strictBytes = bytes;
        strictBytes.insert(1, R"("~":0,)");
        const tavlo::Result<tavlo::Board> strict =
                tavlo::decodeBoard(strictBytes, tavlo::firstImageFault);
        if (board.ok() != strict.ok() || (board.ok() && !(board.value() == strict.value()))) {
            std::fprintf(stderr, "quick and strict reading disagree\n");
            std::abort();
        }
    }
    if (!board.ok()) {
        if (board.error().message.isEmpty())
            std::abort();
        return 0;
    }
    const tavlo::Result<QByteArray> encoded = tavlo::encodeBoard(board.value());
    if (!encoded.ok()) {
        std::fprintf(stderr, "a decoded board did not encode: %s\n",
                     qPrintable(encoded.error().message));
        std::abort();
    }
    const tavlo::Result<tavlo::Board> again =
            tavlo::decodeBoard(encoded.value(), tavlo::firstImageFault);
    if (!again.ok() || !(again.value() == board.value())) {
        std::fprintf(stderr, "round trip changed the board\n");
        std::abort();
    }
    return 0;
}
