#pragma once

#include <optional>
#include <utility>
#include <variant>

/// A value or the error that took its place: a small stand-in for C++23's std::expected.
template<typename T, typename E> class [[nodiscard]] Expected
{
public:
    Expected(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {}
    Expected(E error)
        : m_value(std::in_place_index<1>, std::move(error))
    {}

    [[nodiscard]] bool hasValue() const { return m_value.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    /// The value; only when hasValue().
    [[nodiscard]] const T &value() const { return std::get<0>(m_value); }
    /// The error; only when !hasValue().
    [[nodiscard]] const E &error() const { return std::get<1>(m_value); }

    bool operator==(const Expected &) const = default;

private:
    std::variant<T, E> m_value;
};

/// Success with no value, or an error.
template<typename E> class [[nodiscard]] Expected<void, E>
{
public:
    Expected() = default;
    Expected(E error)
        : m_error(std::move(error))
    {}

    [[nodiscard]] bool hasValue() const { return !m_error; }
    explicit operator bool() const { return hasValue(); }
    /// The error; only when !hasValue().
    [[nodiscard]] const E &error() const { return *m_error; }

    bool operator==(const Expected &) const = default;

private:
    std::optional<E> m_error;
};
