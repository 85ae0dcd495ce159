// Result<T, E>: a value or an error, the way every library of this program
// reports failure across its boundary (no exceptions cross it).
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// The error side of a Result, kept apart from the value type so that a
// Result<std::string, std::string> can still tell the two apart.
template <class E>
struct Failure {
    E error;
};

// fail("text") gives a Failure<const char*>, which converts to any Result
// whose error type a const char* converts to.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(const T& value) : m_state(std::in_place_index<0>, value) {}
    Result(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
    Result(Failure<U> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return *std::get_if<0>(&m_state);
    }
    const T& value() const& {
        assert(ok());
        return *std::get_if<0>(&m_state);
    }
    T&& value() && {
        assert(ok());
        return std::move(*std::get_if<0>(&m_state));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& {
        assert(!ok());
        return *std::get_if<1>(&m_state);
    }
    E&& error() && {
        assert(!ok());
        return std::move(*std::get_if<1>(&m_state));
    }

    // Hands the error on to a Result of another value type.
    Failure<E> failure() const& { return Failure<E>{error()}; }
    Failure<E> failure() && { return Failure<E>{std::move(*this).error()}; }

private:
    std::variant<T, E> m_state;
};

// A Result that carries no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
    Result(Failure<U> failure) : m_error(std::move(failure.error)), m_ok(false) {}

    bool ok() const noexcept { return m_ok; }
    explicit operator bool() const noexcept { return ok(); }

    const E& error() const& {
        assert(!ok());
        return m_error;
    }
    E&& error() && {
        assert(!ok());
        return std::move(m_error);
    }
    Failure<E> failure() const& { return Failure<E>{error()}; }
    Failure<E> failure() && { return Failure<E>{std::move(m_error)}; }

private:
    E m_error{};
    bool m_ok = true;
};

}  // namespace qv
