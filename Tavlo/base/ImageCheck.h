#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tavlo {

// Told, on the checking threads, how many images are done of how many; returning false
// stops the check, and the images left unchecked then count as not decodable.
using ImageCheckProgress = std::function<bool(std::size_t checked, std::size_t total)>;

// An image that does not decode: its place in the list, and why, worded to follow the
// words that name it ("is damaged or …").
struct ImageFault {
    std::size_t index = 0;
    QString reason;
};

// How the images of a board are checked while it is read: the first one that does not
// decode, or nothing when all do. The board readers hold no image decoder; whoever reads a
// board hands them the decoders' check (platform/BoardImageCheck.h).
using ImageCheck = std::function<std::optional<ImageFault>(const std::vector<QByteArray> &images,
                                                           const ImageCheckProgress &progress)>;

} // namespace tavlo
