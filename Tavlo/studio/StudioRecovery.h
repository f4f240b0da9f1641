#pragma once

#include "studio/Studio.h"

#include <atomic>
#include <cstddef>
#include <optional>

namespace tavlo {

// The recovery file read on a helper thread: the helper writes `result` and the counts, the
// Studio reads `result` once the work has returned.
struct Studio::RecoveryRead {
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::optional<Result<Board>> result;
    bool lastChangesLost = false;
};

} // namespace tavlo
