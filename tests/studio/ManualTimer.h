#pragma once

#include "studio/BoardWriter.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tavlo {

// An autosave timer whose time moves only when the test moves it, so a test of the delay
// neither sleeps nor depends on how busy the machine is.
class ManualTimer : public AutosaveTimer
{
public:
    void start(std::chrono::milliseconds delay) override { m_dueAt = m_now + delay; }
    void stop() override { m_dueAt.reset(); }

    // Moves time on by `step`; a wait that ends meanwhile hands its write to the writer.
    void advance(std::chrono::milliseconds step)
    {
        m_now += step;
        if (m_dueAt && *m_dueAt <= m_now) {
            m_dueAt.reset();
            fire();
        }
    }
    bool isWaiting() const { return m_dueAt.has_value(); }

    // Puts a new one in place of `writer`'s QTimer; the writer owns it.
    static ManualTimer &installIn(BoardWriter &writer)
    {
        auto timer = std::make_unique<ManualTimer>();
        ManualTimer &handle = *timer;
        writer.setTimer(std::move(timer));
        return handle;
    }

private:
    std::chrono::milliseconds m_now { 0 };
    std::optional<std::chrono::milliseconds> m_dueAt;
};

} // namespace tavlo
