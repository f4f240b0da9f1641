#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace tavlo {

// A failure the user may see: `message` is the text an alert or the status line shows.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    friend bool operator==(const Error &, const Error &) = default;
};

// Never throws across libraries: a value or the error that explains its absence.
template <typename T>
class Result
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

struct Ok { };
using Status = Result<Ok>;

} // namespace tavlo
