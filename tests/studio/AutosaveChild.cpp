// Keeps editing a board through a real Studio until it is killed. Used by the kill test.
// Prints a line after each burst of edits, so the test can pick a moment without a clock.
#include "KillBoard.h"

#include "studio/Studio.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    tavlo::Studio studio(QString::fromLocal8Bit(argv[1]));
    std::mt19937 random(unsigned(std::stoul(argv[2])));
    std::uniform_int_distribution<int> percent(0, 99);
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, [&] {
        const int k = int(studio.board().strokes.size());
        if (k >= tavlo::killBoardMaxStrokes || (k > 0 && percent(random) < 5)) {
            for (int n = 1 + percent(random) % 3; n > 0; --n)
                studio.undo();
        } else {
            for (int n = 0; n < 4 && k + n < tavlo::killBoardMaxStrokes; ++n)
                studio.finish(tavlo::killInk(k + n));
        }
        std::printf("%zu\n", studio.board().strokes.size());
        std::fflush(stdout);
        // Mostly bursts that coalesce, sometimes a pause long enough for the write.
        next.start(percent(random) < 70 ? percent(random) / 2 : 400 + percent(random) * 3);
    });
    next.start(0);
    return app.exec();
}
