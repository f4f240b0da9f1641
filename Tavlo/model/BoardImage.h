#pragma once

#include <QByteArray>
#include <QUuid>

namespace tavlo {

// A bitmap placed on the board. `png` is implicitly shared and never modified after the
// image is created, so copies (undo entries, autosave snapshots) share its bytes.
struct BoardImage {
    QUuid id;
    QByteArray png;
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;

    friend bool operator==(const BoardImage &, const BoardImage &) = default;
};

} // namespace tavlo
