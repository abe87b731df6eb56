#pragma once

// A value that crosses a method channel by copy. Plain standard C++ without Qt, so that every
// host (the Qt one and the Win32 one) shares it.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::channels {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Key/value pairs in the order they were written; keys may be any value, so no ordering is needed.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

using EncodableVariant = std::variant<std::monostate,             // null
                                      bool,
                                      std::int32_t,               // kept apart from 64-bit
                                      std::int64_t,
                                      double,
                                      std::string,                // UTF-8
                                      std::vector<std::uint8_t>,
                                      std::vector<std::int32_t>,
                                      std::vector<std::int64_t>,
                                      std::vector<float>,
                                      std::vector<double>,
                                      EncodableList,
                                      EncodableMap>;

// Holds the variant rather than deriving from it: the standard comparisons of a recursive
// variant would otherwise depend on themselves.
class EncodableValue {
public:
    EncodableValue() = default;
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> &&
                 std::is_constructible_v<EncodableVariant, T>)
    EncodableValue(T &&value) : _value(std::forward<T>(value)) {}
    // A literal is text, never a truth value.
    EncodableValue(const char *text) : _value(std::string(text)) {}

    const EncodableVariant &variant() const { return _value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }

    template <typename T>
    const T *get() const {
        return std::get_if<T>(&_value);
    }

    // The value under a text key of a map, or nullptr (also when this is not a map).
    const EncodableValue *find(const std::string &key) const {
        const auto *map = get<EncodableMap>();
        if (!map) return nullptr;
        for (const auto &[k, v] : *map) {
            const auto *text = k.get<std::string>();
            if (text && *text == key) return &v;
        }
        return nullptr;
    }

    friend bool operator==(const EncodableValue &a, const EncodableValue &b) { return a._value == b._value; }

private:
    EncodableVariant _value;
};

} // namespace platform::channels
