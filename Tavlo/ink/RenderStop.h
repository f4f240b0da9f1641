#pragma once

#include <stop_token>
#include <utility>

namespace tavlo {

// Lets a render running on a helper thread be given up when its result is no longer wanted:
// the window's export and copy run there, and a quit must not wait a minute for a board of
// large images. The loops over the images, where such a board's time goes, stop between
// images once a stop is requested. What a stopped render returns is incomplete and must be
// thrown away. A thread that installed no stop is never stopped (`tavlo export`, tests).
namespace detail {
inline thread_local std::stop_token renderStop;
} // namespace detail

class RenderStopScope
{
public:
    explicit RenderStopScope(std::stop_token stop)
        : m_previous(std::exchange(detail::renderStop, std::move(stop)))
    { }
    ~RenderStopScope() { detail::renderStop = std::move(m_previous); }
    RenderStopScope(const RenderStopScope &) = delete;
    RenderStopScope &operator=(const RenderStopScope &) = delete;

private:
    std::stop_token m_previous;
};

// The calling thread's stop, for the helpers it starts.
inline std::stop_token renderStopToken()
{
    return detail::renderStop;
}

inline bool renderStopRequested()
{
    return detail::renderStop.stop_requested();
}

} // namespace tavlo
