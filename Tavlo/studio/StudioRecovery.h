#pragma once

#include "studio/Studio.h"

#include <atomic>
#include <cstddef>
#include <optional>

namespace tavlo {

// The recovery file read on a helper thread. The thread writes `result` and then posts the
// end of the read to the Studio; the Studio joins it before reading `result`.
struct Studio::RecoveryRead {
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::atomic<bool> abandon { false };
    std::optional<Result<Board>> result;
    QString statusBefore;
    bool busyCursor = false;
};

} // namespace tavlo
