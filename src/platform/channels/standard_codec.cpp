/*
 * Converts values to and from a flat byte buffer, and builds method calls and answer envelopes out
 * of such values. Encoding appends through one Writer whose failure flag is checked once at the
 * end; decoding moves one Reader forward and gives up at the first mismatch. Both walk containers
 * recursively and measure alignment from the start of the buffer, so the status byte of an
 * envelope or a method name shifts the padding of what follows. Reader and Writer must therefore
 * change together.
 */
#include "platform/channels/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace platform::channels {

namespace {

// These numbers are the wire format itself, shared by Writer and Reader; renumbering one makes
// existing peers misread the data.
enum Type : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    // 5 is a big integer written as text; never produced here and refused when read.
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Appends to a buffer owned by the caller, which should start empty because padding is counted
// from its first byte. Once a size fails, later values are skipped and finish discards the partial
// output.
class Writer {
public:
    explicit Writer(Bytes &out) : _out(out) {}

    bool ok() const { return _ok; }

    void byte(std::uint8_t b) { _out.push_back(b); }

    // Copies the value's bytes and reverses them on a big-endian host, so that int32 1 is 01 00 00
    // 00 everywhere.
    template <typename T>
    void number(T value) {
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        _out.insert(_out.end(), bytes, bytes + sizeof(T));
    }

    void align(std::size_t alignment) {
        while (_out.size() % alignment != 0) _out.push_back(0);
    }

    // Picks the shortest form: 253 is the single byte FD, 254 becomes FE FE 00, 300 becomes FE 2C
    // 01, and 65536 becomes FF 00 00 01 00. The bytes 254 and 255 serve as markers, which is why
    // the one-byte form stops at 253.
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            number(static_cast<std::uint16_t>(n));
        } else if (n <= 0xffffffffu) {
            byte(255);
            number(static_cast<std::uint32_t>(n));
        } else {
            _ok = false;
        }
    }

    // The padding comes after the size and is written even for an empty list: at the start of a
    // buffer, an empty int64 list is type, size and six zeros. Reader::numbers skips the same
    // padding.
    template <typename T>
    void numbers(std::uint8_t type, const std::vector<T> &values) {
        byte(type);
        size(values.size());
        align(sizeof(T));
        for (T v : values) number(v);
    }

    void value(const EncodableValue &v);

private:
    Bytes &_out;
    bool _ok = true;
};

void Writer::value(const EncodableValue &v) {
    if (!_ok) return;
    // The branch is chosen at compile time from the stored type; the static_assert in the last one
    // stops the build when a new alternative has no branch.
    std::visit(
        [this](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                byte(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                byte(x ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                byte(kInt32);
                number(x);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                byte(kInt64);
                number(x);
            } else if constexpr (std::is_same_v<T, double>) {
                byte(kFloat64);
                // In a success envelope the status is at offset 0 and this type byte at 1, so six
                // zeros follow and the double starts at 8.
                align(8);
                number(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                byte(kString);
                size(x.size());
                _out.insert(_out.end(), x.begin(), x.end());
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                byte(kUint8List);
                size(x.size());
                _out.insert(_out.end(), x.begin(), x.end());
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                numbers(kInt32List, x);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                numbers(kInt64List, x);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                numbers(kFloat32List, x);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                numbers(kFloat64List, x);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                byte(kList);
                size(x.size());
                for (const auto &item : x) value(item);
            } else {
                static_assert(std::is_same_v<T, EncodableMap>);
                byte(kMap);
                size(x.size());
                for (const auto &[key, item] : x) {
                    value(key);
                    value(item);
                }
            }
        },
        v.variant());
}

// Reads from memory it does not own, which must outlive it. Each step compares with remaining()
// before advancing, so _pos never passes _size and the subtraction cannot wrap. A failed read may
// already have moved the position, so the whole decode has to be abandoned.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : _data(data), _size(size) {}

    std::size_t remaining() const { return _size - _pos; }
    bool atEnd() const { return _pos == _size; }

    bool byte(std::uint8_t &b) {
        if (remaining() < 1) return false;
        b = _data[_pos++];
        return true;
    }

    template <typename T>
    bool number(T &value) {
        if (remaining() < sizeof(T)) return false;
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, _data + _pos, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        _pos += sizeof(T);
        return true;
    }

    bool align(std::size_t alignment) {
        // At position 2 with alignment 8 this gives 6; at position 8 the inner result is 8 and the
        // outer modulo makes it 0. The skipped bytes are not checked for zero.
        const std::size_t pad = (alignment - _pos % alignment) % alignment;
        if (remaining() < pad) return false;
        _pos += pad;
        return true;
    }

    // Longer forms than needed are accepted: FE 05 00 reads as 5.
    bool size(std::size_t &n) {
        std::uint8_t first = 0;
        if (!byte(first)) return false;
        if (first < 254) {
            n = first;
        } else if (first == 254) {
            std::uint16_t v = 0;
            if (!number(v)) return false;
            n = v;
        } else {
            std::uint32_t v = 0;
            if (!number(v)) return false;
            n = v;
        }
        return true;
    }

    // Hands out a pointer into the buffer without copying; the caller has to copy before the
    // buffer goes.
    bool bytes(std::size_t n, const std::uint8_t *&start) {
        if (remaining() < n) return false;
        start = _data + _pos;
        _pos += n;
        return true;
    }

    // Dividing the remaining bytes avoids the overflow that n * sizeof(T) could have: with 12
    // bytes left, at most 3 floats pass.
    template <typename T>
    bool numbers(std::vector<T> &out) {
        std::size_t n = 0;
        if (!size(n) || !align(sizeof(T))) return false;
        // The length is checked against what is there before anything is allocated.
        if (n > remaining() / sizeof(T)) return false;
        out.resize(n);
        for (T &v : out)
            if (!number(v)) return false;
        return true;
    }

    bool value(EncodableValue &out, int depth);

private:
    const std::uint8_t *_data;
    std::size_t _size;
    std::size_t _pos = 0;
};

bool Reader::value(EncodableValue &out, int depth) {
    // The outermost value has depth 0, so depth 128 is still read and 129 is refused. This bounds
    // the recursion, and with it the stack a nested input can use.
    if (depth > kMaxNesting) return false;
    std::uint8_t type = 0;
    if (!byte(type)) return false;
    switch (type) {
    case kNull:
        out = EncodableValue();
        return true;
    case kTrue:
        out = EncodableValue(true);
        return true;
    case kFalse:
        out = EncodableValue(false);
        return true;
    case kInt32: {
        std::int32_t v = 0;
        if (!number(v)) return false;
        out = EncodableValue(v);
        return true;
    }
    case kInt64: {
        std::int64_t v = 0;
        if (!number(v)) return false;
        out = EncodableValue(v);
        return true;
    }
    case kFloat64: {
        double v = 0;
        if (!align(8) || !number(v)) return false;
        out = EncodableValue(v);
        return true;
    }
    // Both have the same layout; text bytes are taken as they are, without a UTF-8 check.
    case kString:
    case kUint8List: {
        std::size_t n = 0;
        const std::uint8_t *start = nullptr;
        if (!size(n) || !bytes(n, start)) return false;
        if (type == kString)
            out = EncodableValue(std::string(reinterpret_cast<const char *>(start), n));
        else
            out = EncodableValue(std::vector<std::uint8_t>(start, start + n));
        return true;
    }
    case kInt32List: {
        std::vector<std::int32_t> v;
        if (!numbers(v)) return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case kInt64List: {
        std::vector<std::int64_t> v;
        if (!numbers(v)) return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case kFloat32List: {
        std::vector<float> v;
        if (!numbers(v)) return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case kFloat64List: {
        std::vector<double> v;
        if (!numbers(v)) return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case kList: {
        std::size_t n = 0;
        if (!size(n)) return false;
        if (n > remaining()) return false;   // every element takes at least its type byte
        EncodableList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            EncodableValue item;
            if (!value(item, depth + 1)) return false;
            list.push_back(std::move(item));
        }
        out = EncodableValue(std::move(list));
        return true;
    }
    case kMap: {
        std::size_t n = 0;
        if (!size(n)) return false;
        if (n > remaining() / 2) return false;   // a key and a value of at least one byte each
        EncodableMap map;
        map.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            EncodableValue key;
            EncodableValue item;
            // Key before value, as written. Pairs are appended in wire order, and a repeated key
            // is not rejected here.
            if (!value(key, depth + 1) || !value(item, depth + 1)) return false;
            map.emplace_back(std::move(key), std::move(item));
        }
        out = EncodableValue(std::move(map));
        return true;
    }
    default:
        return false;
    }
}

std::optional<Bytes> finish(Bytes &&out, const Writer &writer) {
    if (!writer.ok()) return std::nullopt;
    return std::move(out);
}

} // namespace

std::optional<Bytes> encodeMessage(const EncodableValue &value) {
    Bytes out;
    Writer writer(out);
    writer.value(value);
    return finish(std::move(out), writer);
}

std::optional<EncodableValue> decodeMessage(const std::uint8_t *data, std::size_t size) {
    if (!data || size == 0) return std::nullopt;
    Reader reader(data, size);
    EncodableValue value;
    // A leftover byte fails the decode: 00 alone is null, but 00 00 is refused.
    if (!reader.value(value, 0) || !reader.atEnd()) return std::nullopt;
    return value;
}

// Both values share one buffer, so the name shifts the arguments: "ping" takes 6 bytes, a double's
// type byte lands at 6, one zero pads 7, and the number starts at 8.
std::optional<Bytes> encodeMethodCall(const MethodCall &call) {
    Bytes out;
    Writer writer(out);
    writer.value(EncodableValue(call.method));
    writer.value(call.arguments);
    return finish(std::move(out), writer);
}

std::optional<MethodCall> decodeMethodCall(const Bytes &bytes) {
    Reader reader(bytes.data(), bytes.size());
    EncodableValue name;
    MethodCall call;
    if (!reader.value(name, 0) || !reader.value(call.arguments, 0) || !reader.atEnd()) return std::nullopt;
    const auto *text = name.get<std::string>();
    if (!text) return std::nullopt;
    call.method = *text;
    return call;
}

std::optional<Bytes> encodeSuccessEnvelope(const EncodableValue &value) {
    Bytes out;
    Writer writer(out);
    // Even a null result gives two bytes, 00 00, which keeps it apart from the empty
    // not-implemented answer.
    writer.byte(0);
    writer.value(value);
    return finish(std::move(out), writer);
}

std::optional<Bytes> encodeErrorEnvelope(const MethodError &error) {
    Bytes out;
    Writer writer(out);
    writer.byte(1);
    writer.value(EncodableValue(error.code));
    // An absent message still takes its place as null, because the reader expects three values.
    writer.value(error.message ? EncodableValue(*error.message) : EncodableValue());
    writer.value(error.details);
    return finish(std::move(out), writer);
}

std::optional<Bytes> encodeResult(const MethodResult &result) {
    if (const auto *success = std::get_if<MethodSuccess>(&result)) return encodeSuccessEnvelope(success->value);
    if (const auto *error = std::get_if<MethodError>(&result)) return encodeErrorEnvelope(*error);
    return notImplementedEnvelope();
}

std::optional<MethodResult> decodeEnvelope(const Bytes &bytes) {
    if (bytes.empty()) return MethodResult(MethodNotImplemented{});
    Reader reader(bytes.data(), bytes.size());
    std::uint8_t status = 0;
    // Cannot fail, since an empty buffer has already returned above.
    reader.byte(status);
    if (status == 0) {
        MethodSuccess success;
        if (!reader.value(success.value, 0) || !reader.atEnd()) return std::nullopt;
        return MethodResult(std::move(success));
    }
    if (status != 1) return std::nullopt;
    EncodableValue code;
    EncodableValue message;
    MethodError error;
    if (!reader.value(code, 0) || !reader.value(message, 0) || !reader.value(error.details, 0) || !reader.atEnd())
        return std::nullopt;
    const auto *codeText = code.get<std::string>();
    if (!codeText) return std::nullopt;
    error.code = *codeText;
    // Text sets the message, null leaves it absent, and any other type makes the envelope
    // malformed.
    if (const auto *messageText = message.get<std::string>())
        error.message = *messageText;
    else if (!message.isNull())
        return std::nullopt;
    return MethodResult(std::move(error));
}

} // namespace platform::channels
