#pragma once
#include <cassert>
#include <string_view>
#include <utility>
#include <variant>

// Result<T> for code inside a library (no exceptions; C++20 has no
// std::expected). At a library boundary errors become result codes.
namespace orvex {

enum class ErrorKind {
    Corrupted,       // the data contradicts its format
    NeedsMoreInput,  // not an error of the data: feed more bytes
    EndOfStream,
    Io,              // the device or file failed
    Unsupported,     // valid, but not something this system plays
    Invalid,         // a caller's argument is out of range
    NoMemory,
};

struct Error {
    ErrorKind kind;
    std::string_view what;  // static text, for logs and test messages
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(error) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { assert(ok()); return std::get<0>(m_v); }
    const T& value() const& { assert(ok()); return std::get<0>(m_v); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const Error& error() const { assert(!ok()); return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(error), m_ok(false) {}
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& error() const { assert(!m_ok); return m_error; }

private:
    Error m_error{ErrorKind::Invalid, ""};
    bool m_ok = true;
};

inline Error corrupted(std::string_view what) { return {ErrorKind::Corrupted, what}; }

}  // namespace orvex

// Propagates an error from an expression yielding Result<...>.
#define ORVEX_TRY(expr)                                   \
    do {                                                  \
        auto orvex_try_result_ = (expr);                  \
        if (!orvex_try_result_.ok()) return orvex_try_result_.error(); \
    } while (0)
