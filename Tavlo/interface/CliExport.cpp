#include "interface/Cli.h"

#include <cstdio>

namespace tavlo {

int runExport(const QStringList &)
{
    std::fputs("tavlo export: not implemented\n", stderr);
    return 2;
}

} // namespace tavlo
