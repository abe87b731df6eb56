// The standard codec of the method channels: any bytes decode cleanly or fail cleanly, what
// decodes encodes back to the same value, and every generated value survives encode and decode.
#include "fuzz_support.h"
#include "platform/channels/standard_codec.h"

#include <cmath>
#include <cstring>

using namespace platform::channels;

namespace {

// Equal values; NaN equals NaN with the same bits, so a round trip can be compared.
bool same(const EncodableValue &a, const EncodableValue &b);

// Compares the raw bytes, so equal NaN bits match while 0.0 and -0.0 differ. Empty vectors are
// settled before memcmp because their data() may be null, which memcmp must not receive even for
// zero bytes.
template <typename T>
bool sameNumbers(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same(const EncodableValue &a, const EncodableValue &b) {
    // With the kinds known to be equal, each get on b below asks for the kind that a has just
    // shown, so its result is dereferenced without a check.
    if (a.variant().index() != b.variant().index()) return false;
    if (const auto *x = a.get<double>()) return std::memcmp(x, b.get<double>(), sizeof(double)) == 0;
    if (const auto *x = a.get<std::vector<double>>()) return sameNumbers(*x, *b.get<std::vector<double>>());
    if (const auto *x = a.get<std::vector<float>>()) return sameNumbers(*x, *b.get<std::vector<float>>());
    if (const auto *x = a.get<EncodableList>()) {
        const auto &y = *b.get<EncodableList>();
        if (x->size() != y.size()) return false;
        // Elements go through same again, not ==, because a NaN nested at some depth would make ==
        // report a difference.
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], y[i])) return false;
        return true;
    }
    if (const auto *x = a.get<EncodableMap>()) {
        const auto &y = *b.get<EncodableMap>();
        if (x->size() != y.size()) return false;
        // Entries are compared by position, keys and values alike, so a round trip must also keep
        // the order of the entries and any repeated keys.
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i].first, y[i].first) || !same((*x)[i].second, y[i].second)) return false;
        return true;
    }
    // What is left, such as strings, integers and integer arrays, can hold no NaN, so plain
    // equality is enough.
    return a == b;
}

template <typename T>
std::vector<T> numbers(FuzzedDataProvider &in) {
    std::vector<T> out(in.ConsumeIntegralInRange<std::size_t>(0, 300));
    for (T &n : out) {
        if constexpr (std::is_floating_point_v<T>) {
            // Filling the number from raw bits of the same width reaches every pattern, including
            // infinities, negative zero and NaNs with different payloads.
            const auto bits = in.ConsumeIntegral<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>();
            std::memcpy(&n, &bits, sizeof(T));
        } else {
            n = in.ConsumeIntegral<T>();
        }
    }
    return out;
}

// Picks a kind by number and builds it from the input. Lists and maps are the kinds 11 and 12,
// which are offered only down to depth 6, so a value at depth 7 is a leaf and the recursion ends.
// Once the input is used up, the provider returns the lower bound, so the remaining values become
// null.
EncodableValue generate(FuzzedDataProvider &in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth > 6 ? 10 : 12)) {
    case 0: return EncodableValue();
    case 1: return EncodableValue(in.ConsumeBool());
    case 2: return EncodableValue(in.ConsumeIntegral<std::int32_t>());
    case 3: return EncodableValue(in.ConsumeIntegral<std::int64_t>());
    case 4: {
        const auto bits = in.ConsumeIntegral<std::uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return EncodableValue(d);
    }
    case 5: return EncodableValue(in.ConsumeRandomLengthString(600));
    case 6: return EncodableValue(numbers<std::uint8_t>(in));
    case 7: return EncodableValue(numbers<std::int32_t>(in));
    case 8: return EncodableValue(numbers<std::int64_t>(in));
    case 9: return EncodableValue(numbers<float>(in));
    case 10: return EncodableValue(numbers<double>(in));
    case 11: {
        EncodableList list(in.ConsumeIntegralInRange<std::size_t>(0, 8));
        for (auto &v : list) v = generate(in, depth + 1);
        return EncodableValue(std::move(list));
    }
    default: {
        EncodableMap map(in.ConsumeIntegralInRange<std::size_t>(0, 8));
        // Keys may be of any kind that values may be, even NaN or another map, and nothing stops
        // two keys from being equal.
        for (auto &[k, v] : map) {
            k = generate(in, depth + 1);
            v = generate(in, depth + 1);
        }
        return EncodableValue(std::move(map));
    }
    }
}

// Offers the same bytes to all three decoders, each on its own. Whatever one accepts must encode
// and decode again to the same result. Values are compared rather than bytes, so the input need
// not be the exact form that the encoder would write.
void decodeAny(const Bytes &bytes) {
    if (const auto value = decodeMessage(bytes)) {
        const auto again = encodeMessage(*value);
        FUZZ_CHECK(again);
        const auto twice = decodeMessage(*again);
        FUZZ_CHECK(twice && same(*twice, *value));
    }
    if (const auto call = decodeMethodCall(bytes)) {
        const auto again = encodeMethodCall(*call);
        FUZZ_CHECK(again);
        const auto twice = decodeMethodCall(*again);
        FUZZ_CHECK(twice && twice->method == call->method && same(twice->arguments, call->arguments));
    }
    if (const auto result = decodeEnvelope(bytes)) {
        const auto again = encodeResult(*result);
        FUZZ_CHECK(again);
        const auto twice = decodeEnvelope(*again);
        // The kinds must agree before the std::get calls below, which would throw on a different
        // alternative. A result that is neither an error nor a success is compared by its kind
        // alone.
        FUZZ_CHECK(twice && twice->index() == result->index());
        if (const auto *error = std::get_if<MethodError>(&*result)) {
            const auto &e = std::get<MethodError>(*twice);
            FUZZ_CHECK(e.code == error->code && e.message == error->message && same(e.details, error->details));
        } else if (const auto *success = std::get_if<MethodSuccess>(&*result)) {
            FUZZ_CHECK(same(std::get<MethodSuccess>(*twice).value, success->value));
        }
    }
}

} // namespace

// The lowest bit of the first byte picks the mode and the other bytes are its input: a first byte
// of 3 decodes raw bytes, 2 generates a value. Empty input has no such byte and ends at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        // Raw bytes from a peer.
        decodeAny(Bytes(data + 1, data + size));
    } else {
        // A value of our own: decode(encode(x)) == x.
        FuzzedDataProvider in(data + 1, size - 1);
        const EncodableValue value = generate(in, 0);
        const auto bytes = encodeMessage(value);
        FUZZ_CHECK(bytes);
        const auto decoded = decodeMessage(*bytes);
        FUZZ_CHECK(decoded && same(*decoded, value));
        // The same value travels a second time as the arguments of a call, so it must also survive
        // next to a method name.
        const auto call = encodeMethodCall(MethodCall{"setCount", value});
        FUZZ_CHECK(call);
        const auto back = decodeMethodCall(*call);
        FUZZ_CHECK(back && back->method == "setCount" && same(back->arguments, value));
    }
    return 0;
}
