#pragma once

#include <QString>

#include <cstring>
#include <utility>
#include <variant>

namespace tavlo {

// A failure the user may see. `message` is the error's fixed text (for a board error, the
// format's own); `detail`, when there is one, says what exactly is wrong in this case.
struct Error {
    QString domain;
    int code = 0;
    QString message;
    QString detail {};

    // What an alert, the status line or `tavlo check` shows.
    QString shownText() const
    {
        return detail.isEmpty() ? message : message + QLatin1Char(' ') + detail;
    }

    friend bool operator==(const Error &, const Error &) = default;
};

// Memory ran out on the way: the operation is abandoned, and nothing it would have changed
// is changed.
inline Error outOfMemoryError()
{
    return { QStringLiteral("Tavlo"), 0,
             QStringLiteral("Memory ran out before this could be finished. Close other "
                            "programs or windows and try again.") };
}

// A call to the system failed with `code` (an errno value). The message is the system's own
// description unless the caller words it for its own user.
inline Error systemError(int code, const QString &message = QString())
{
    return { QStringLiteral("POSIX"), code,
             message.isEmpty() ? QString::fromLocal8Bit(std::strerror(code)) : message };
}

// Never throws across libraries: a value or the error that explains its absence.
template <typename T> class Result
{
public:
    Result(T value) : m_state(std::move(value)) { }
    Result(Error error) : m_state(std::move(error)) { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const Error &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Success, possibly with something the user should still hear of (`warning`): the work is
// done, but part of it could not be confirmed.
struct Ok {
    QString warning {};
};
using Status = Result<Ok>;

} // namespace tavlo
