#include "interface/Cli.h"

#include "base/FreshMemory.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/BoardImageCheck.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace tavlo {

int runCheck(const QStringList &files)
{
    bool allValid = true;
    for (const QString &file : files) {
        // About what the samples of a board written by other programs take: 24 bytes for
        // every 60 or so characters of a compact writer's sample. A file past the limit is
        // refused unread, so nothing is set aside for it.
        const qint64 size = std::clamp<qint64>(QFileInfo(file).size(), 0, boardByteLimit);
        growHeapInHugePages(std::size_t(size) * 2 / 5);
        const Result<Board> result = readBoardFile(file, firstImageFault);
        const QString message = result.ok() ? QStringLiteral("ok") : result.error().shownText();
        allValid = allValid && result.ok();
        // A file name is as untrusted as the board: a newline in it could forge a line.
        const QByteArray line =
                (escapedForDisplay(file) + QStringLiteral(": ") + message + QLatin1Char('\n'))
                        .toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return allValid ? 0 : 1;
}

} // namespace tavlo
