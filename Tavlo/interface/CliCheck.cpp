#include "interface/Cli.h"

#include <cstdio>

namespace tavlo {

int runCheck(const QStringList &)
{
    std::fputs("tavlo check: not implemented\n", stderr);
    return 2;
}

} // namespace tavlo
