#pragma once

#include "studio/BackgroundJob.h"
#include "studio/Studio.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace tavlo {

// The recovery file read on a helper thread. The thread writes `result` and then posts the
// end of the read to the Studio; the Studio waits for the job before reading `result`.
struct Studio::RecoveryRead {
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::optional<Result<Board>> result;
    bool lastChangesLost = false;
    QString statusBefore;
    // Last: stopped and waited for before the fields it writes go.
    std::unique_ptr<BackgroundJob> job;
};

} // namespace tavlo
