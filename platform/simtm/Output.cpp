#include "Tools.h"

#include <cstdio>

void printLine(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
}

void printError(const QString &line)
{
    // Keep the order of the two streams when a caller reads them through one pipe.
    std::fflush(stdout);
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
}
