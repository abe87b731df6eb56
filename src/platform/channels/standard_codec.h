#pragma once

// The standard message codec and the standard method codec of the method channels. Plain
// standard C++ without Qt: the Win32 host compiles these same files.
//
// Wire format (little-endian): one type byte, then the value. Sizes take one byte below 254,
// else 254 and two bytes, else 255 and four bytes. Doubles and numeric arrays are aligned to
// their element size from the start of the buffer, with zero padding.
//
// Decoding never throws and never trusts a length: truncated buffers, unknown type bytes,
// lengths beyond the buffer, nesting beyond a fixed depth and trailing bytes all fail cleanly
// (an empty optional).

#include "platform/channels/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::channels {

using Bytes = std::vector<std::uint8_t>;

// Deeper nesting than this is refused when decoding (it would only come from a hostile peer).
inline constexpr int kMaxNesting = 128;

// ---- message codec ------------------------------------------------------------------------

// Empty only when a size does not fit in 32 bits.
std::optional<Bytes> encodeMessage(const EncodableValue &value);
// Exactly one value filling the whole buffer; an empty buffer is not a message.
std::optional<EncodableValue> decodeMessage(const std::uint8_t *data, std::size_t size);
inline std::optional<EncodableValue> decodeMessage(const Bytes &bytes) {
    return decodeMessage(bytes.data(), bytes.size());
}

// ---- method codec -------------------------------------------------------------------------

struct MethodCall {
    std::string method;
    EncodableValue arguments;   // null when the call has none
};

struct MethodSuccess {
    EncodableValue value;
};

struct MethodError {
    std::string code;
    std::optional<std::string> message;   // null on the wire when absent
    EncodableValue details;
};

// The empty answer: nobody serves this method (or this channel).
struct MethodNotImplemented {};

using MethodResult = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

// A call: the method name as a text value, then the arguments.
std::optional<Bytes> encodeMethodCall(const MethodCall &call);
std::optional<MethodCall> decodeMethodCall(const Bytes &bytes);

// Envelopes: 0 and the value, or 1 and code, message, details; the empty buffer is "not
// implemented".
std::optional<Bytes> encodeSuccessEnvelope(const EncodableValue &value);
std::optional<Bytes> encodeErrorEnvelope(const MethodError &error);
inline Bytes notImplementedEnvelope() { return {}; }
std::optional<Bytes> encodeResult(const MethodResult &result);
// Empty when the envelope is malformed.
std::optional<MethodResult> decodeEnvelope(const Bytes &bytes);

} // namespace platform::channels
