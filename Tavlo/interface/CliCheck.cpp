#include "interface/Cli.h"

#include "model/BoardReader.h"

#include <cstdio>

namespace tavlo {

int runCheck(const QStringList &files)
{
    if (files.isEmpty()) {
        std::fputs("Usage: tavlo check FILE...\n", stderr);
        return 2;
    }
    bool allValid = true;
    for (const QString &file : files) {
        const Result<Board> result = readBoardFile(file);
        const QString message = result.ok() ? QStringLiteral("ok") : result.error().message;
        allValid = allValid && result.ok();
        const QByteArray line = (file + QStringLiteral(": ") + message + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return allValid ? 0 : 1;
}

} // namespace tavlo
