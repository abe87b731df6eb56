// The standard message and method codecs: round trips, the exact wire form where another host
// must read it, and malformed input that must fail without a crash or a huge allocation.
#include "platform/channels/standard_codec.h"

#include <QTest>

#include <limits>

using namespace platform::channels;

// Turns values, method calls and result envelopes into bytes and back, and checks the recovered
// value or the bytes written as hex. A value starts with a type byte, then a size where its length
// varies and zeros where a number needs alignment; a call is two values in a row, and a success or
// error envelope puts a status byte in front. Decoding must use up the buffer exactly: missing and
// left-over bytes both give an empty optional.
Q_DECLARE_METATYPE(platform::channels::EncodableValue)
Q_DECLARE_METATYPE(platform::channels::Bytes)

namespace {

// Stops the whole run when encoding fails, so tests about decoding can use the bytes without a
// check of their own.
Bytes encoded(const EncodableValue &value) {
    auto bytes = encodeMessage(value);
    if (!bytes) qFatal("value could not be encoded");
    return *bytes;
}

Bytes hex(const char *text) { 
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

QByteArray shown(const Bytes &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex();
}

} // namespace

class TestStandardCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void wireForm_data();
    void wireForm();
    void integersStayApart();
    void everyTruncationFails();
    void malformedMessage_data();
    void malformedMessage();
    void deepNestingIsRefused();
    void methodCallRoundTrip();
    void envelopesRoundTrip();
    void malformedEnvelope_data();
    void malformedEnvelope();
    void malformedCall_data();
    void malformedCall();
};

void TestStandardCodec::roundTrip_data() {
    QTest::addColumn<EncodableValue>("value");
    QTest::newRow("null") << EncodableValue();
    QTest::newRow("true") << EncodableValue(true);
    QTest::newRow("false") << EncodableValue(false);
    QTest::newRow("int32 min") << EncodableValue(std::numeric_limits<std::int32_t>::min());
    QTest::newRow("int32 max") << EncodableValue(std::numeric_limits<std::int32_t>::max());
    QTest::newRow("int64 min") << EncodableValue(std::numeric_limits<std::int64_t>::min());
    QTest::newRow("int64 small") << EncodableValue(std::int64_t{7});
    QTest::newRow("double") << EncodableValue(-1234.5e-7);
    QTest::newRow("double infinity") << EncodableValue(std::numeric_limits<double>::infinity());
    QTest::newRow("empty text") << EncodableValue(std::string());
    QTest::newRow("arabic text") << EncodableValue("لديك رسالة جديدة في Korvane");
    // The length is given because a plain C string would end at the nul and leave just "a".
    QTest::newRow("text with a nul") << EncodableValue(std::string("a\0b", 3));
    // These four lengths lie on both sides of each change in the size form: 253 is the last that
    // fits one byte, 254 and 65535 are the ends of the two-byte form, and 65536 needs four bytes.
    QTest::newRow("text of 253 bytes") << EncodableValue(std::string(253, 'x'));
    QTest::newRow("text of 254 bytes") << EncodableValue(std::string(254, 'x'));
    QTest::newRow("text of 65535 bytes") << EncodableValue(std::string(65535, 'x'));
    QTest::newRow("text of 65536 bytes") << EncodableValue(std::string(65536, 'x'));
    QTest::newRow("bytes") << EncodableValue(std::vector<std::uint8_t>{0, 1, 254, 255});
    QTest::newRow("int32 array") << EncodableValue(std::vector<std::int32_t>{-1, 0, 1 << 30});
    QTest::newRow("int64 array") << EncodableValue(std::vector<std::int64_t>{-1, std::int64_t{1} << 40});
    QTest::newRow("float32 array") << EncodableValue(std::vector<float>{0.5f, -2.25f});
    QTest::newRow("float64 array") << EncodableValue(std::vector<double>{0.1, 1e300});
    QTest::newRow("empty float64 array") << EncodableValue(std::vector<double>{});
    // The list and text headers with "abc" take offsets 0 to 6 and the double's type byte is at 7,
    // so the number starts at 8 without padding. The array has its type at 16 and its count at 17,
    // so six zeros come before its element at 24.
    QTest::newRow("list after an odd prefix aligns its double")
        << EncodableValue(EncodableList{EncodableValue("abc"), EncodableValue(2.5),
                                        EncodableValue(std::vector<std::int64_t>{9})});
    QTest::newRow("map with mixed keys")
        << EncodableValue(EncodableMap{{EncodableValue("count"), EncodableValue(3)},
                                       {EncodableValue(std::int32_t{1}), EncodableValue()},
                                       {EncodableValue(), EncodableValue(EncodableList{EncodableValue(true)})}});
    QTest::newRow("nested to the limit") << [] {
        EncodableValue v(std::int32_t{1});
        // Each pass wraps the value once more, giving exactly kMaxNesting lists around the
        // integer. deepNestingIsRefused() tests the other side of the limit with one list more.
        for (int i = 0; i < kMaxNesting; ++i) v = EncodableValue(EncodableList{v});
        return v;
    }();
}

void TestStandardCodec::roundTrip() {
    QFETCH(EncodableValue, value);
    const auto back = decodeMessage(encoded(value));
    QVERIFY(back.has_value());
    QVERIFY(*back == value);
}

// The exact bytes, since the other host decodes them with its own build of the codec.
void TestStandardCodec::wireForm_data() {
    QTest::addColumn<EncodableValue>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("null") << EncodableValue() << QByteArray("00");
    QTest::newRow("int32 is little-endian") << EncodableValue(std::int32_t{0x01020304}) << QByteArray("0304030201");
    // -2 in two's complement is fe followed by seven ff. A single int64 follows its type byte
    // directly, without the padding a double gets.
    QTest::newRow("int64") << EncodableValue(std::int64_t{-2}) << QByteArray("04feffffffffffffff");
    // Seven zeros fill offsets 1 to 7 so that the number starts at 8; 1.0 has the bits
    // 3ff0000000000000, written lowest byte first.
    QTest::newRow("double aligned to 8 after its type byte")
        << EncodableValue(1.0) << QByteArray("0600000000000000000000000000f03f");
    QTest::newRow("short text") << EncodableValue("ok") << QByteArray("07026f6b");
    // The first fe announces a two-byte size, and fe00 is 254 with its low byte first. A one-byte
    // size of 254 would be taken for the marker itself.
    QTest::newRow("254 takes the two-byte size") << EncodableValue(std::string(254, 'a'))
                                                 << (QByteArray("07fefe00") + QByteArray(254, 'a').toHex());
    QTest::newRow("int32 array aligned to 4") << EncodableValue(std::vector<std::int32_t>{1})
                                              << QByteArray("09010000" "01000000");
    QTest::newRow("map") << EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(true)}})
                         << QByteArray("0d01" "070161" "01");
}

void TestStandardCodec::wireForm() {
    QFETCH(EncodableValue, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(shown(encoded(value)), bytes);
}

void TestStandardCodec::integersStayApart() {
    const auto small64 = decodeMessage(encoded(EncodableValue(std::int64_t{5})));
    QVERIFY(small64 && small64->get<std::int64_t>() && !small64->get<std::int32_t>());
    const auto small32 = decodeMessage(encoded(EncodableValue(std::int32_t{5})));
    QVERIFY(small32 && small32->get<std::int32_t>() && !small32->get<std::int64_t>());
    // Equality looks at the type as well as the number, so roundTrip() would notice an int64 that
    // came back as an int32.
    QVERIFY(!(EncodableValue(std::int32_t{5}) == EncodableValue(std::int64_t{5})));
}

// Every proper prefix of a message rich in sizes, alignment and nesting is refused.
void TestStandardCodec::everyTruncationFails() {
    // The 300 characters need the two-byte size and the 70000 bytes the four-byte one, so cuts
    // fall inside both kinds of prefix as well as inside payloads.
    const Bytes full = encoded(EncodableValue(EncodableMap{
        {EncodableValue("names"), EncodableValue(EncodableList{EncodableValue(std::string(300, 'n')), EncodableValue()})},
        {EncodableValue("ratio"), EncodableValue(0.25)},
        {EncodableValue("ids"), EncodableValue(std::vector<std::int64_t>{1, 2, 3})},
        {EncodableValue("raw"), EncodableValue(std::vector<std::uint8_t>(70000, 7))},
    }));
    for (std::size_t n = 0; n < full.size(); ++n)
        QVERIFY2(!decodeMessage(full.data(), n).has_value(), qPrintable(QString::number(n)));
    QVERIFY(decodeMessage(full).has_value());
}

void TestStandardCodec::malformedMessage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty buffer") << QByteArray("");
    QTest::newRow("big integer as text is unknown") << QByteArray("05023130");
    QTest::newRow("type byte after the last") << QByteArray("0f");
    QTest::newRow("type byte 255") << QByteArray("ff");
    QTest::newRow("unknown type inside a list") << QByteArray("0c0120");
    QTest::newRow("text longer than the buffer") << QByteArray("07fee803616263");
    QTest::newRow("text of four gigabytes") << QByteArray("07ffffffffff61");
    // Claims 4294967295 items with four null bytes behind it. Reserving room by the count before
    // comparing it with what is left would ask for a huge allocation.
    QTest::newRow("list of four billion items") << QByteArray("0cffffffffff00000000");
    // Three pairs need at least six bytes, one for each key and each value, and two are left.
    QTest::newRow("map count beyond its bytes") << QByteArray("0d030000");
    // The count is 0x20000000; times 8 bytes it is exactly 2^32, which would wrap to 0 in 32-bit
    // arithmetic and pass a length check.
    QTest::newRow("int64 array beyond its bytes") << QByteArray("0aff00000020" "0000000000000000");
    QTest::newRow("float32 array length overflowing") << QByteArray("0effffffffff00");
    QTest::newRow("size prefix cut short") << QByteArray("07ff0100");
    QTest::newRow("int32 cut short") << QByteArray("03010203");
    QTest::newRow("trailing byte after the value") << QByteArray("0000");
    QTest::newRow("two values") << QByteArray("0102");
}

void TestStandardCodec::malformedMessage() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeMessage(hex(bytes.constData())).has_value());
}

void TestStandardCodec::deepNestingIsRefused() {
    // A million nested one-element lists would exhaust the stack of a naive decoder.
    Bytes hostile;
    // 12 is the list type and 1 its count, so with the final null this is a well-formed message of
    // 2000001 bytes, and depth is the only reason to refuse it.
    for (int i = 0; i < 1'000'000; ++i) {
        hostile.push_back(12);
        hostile.push_back(1);
    }
    hostile.push_back(0);
    QVERIFY(!decodeMessage(hostile).has_value());

    EncodableValue tooDeep;
    // With <= the loop runs kMaxNesting + 1 times, one list over the limit. encoded() has to
    // succeed here, so the limit is kept when decoding and not when encoding.
    for (int i = 0; i <= kMaxNesting; ++i) tooDeep = EncodableValue(EncodableList{tooDeep});
    QVERIFY(!decodeMessage(encoded(tooDeep)).has_value());
}

void TestStandardCodec::methodCallRoundTrip() {
    const MethodCall call{"setCount", EncodableValue(std::int32_t{12})};
    const auto bytes = encodeMethodCall(call);
    QVERIFY(bytes);
    // The method is 07, the size 08 and eight letters; the argument is 03 and then 12 as 0c000000.
    QCOMPARE(shown(*bytes), QByteArray("0708736574436f756e74" "030c000000"));
    const auto back = decodeMethodCall(*bytes);
    QVERIFY(back);
    QCOMPARE(back->method, std::string("setCount"));
    QVERIFY(back->arguments == EncodableValue(std::int32_t{12}));

    const auto bare = decodeMethodCall(*encodeMethodCall({"clear", {}}));
    QVERIFY(bare && bare->arguments.isNull());
}

void TestStandardCodec::envelopesRoundTrip() {
    const auto success = decodeEnvelope(*encodeSuccessEnvelope(EncodableValue()));
    QVERIFY(success && std::holds_alternative<MethodSuccess>(*success));
    QVERIFY(std::get<MethodSuccess>(*success).value.isNull());

    const auto errorBytes = *encodeErrorEnvelope({"invalid_count", "Invalid badge count", {}});
    // Status 01, then code, message and details as three values: size 0d is 13 letters, size 13 is
    // hex for 19 letters, and 00 is the null details.
    QCOMPARE(shown(errorBytes), QByteArray("01" "070d696e76616c69645f636f756e74" "0713496e76616c69642062616467652063"
                                           "6f756e74" "00"));
    const auto error = decodeEnvelope(errorBytes);
    QVERIFY(error && std::holds_alternative<MethodError>(*error));
    const auto &e = std::get<MethodError>(*error);
    QCOMPARE(e.code, std::string("invalid_count"));
    QCOMPARE(e.message.value_or(""), std::string("Invalid badge count"));
    QVERIFY(e.details.isNull());

    // An absent message must come back absent, not as empty text.
    const auto withoutMessage =
        decodeEnvelope(*encodeErrorEnvelope({"busy", std::nullopt, EncodableValue(EncodableList{EncodableValue(1.5)})}));
    QVERIFY(withoutMessage && std::holds_alternative<MethodError>(*withoutMessage));
    QVERIFY(!std::get<MethodError>(*withoutMessage).message);
    QVERIFY(std::get<MethodError>(*withoutMessage).details == EncodableValue(EncodableList{EncodableValue(1.5)}));

    // "Not implemented" is a buffer of zero bytes, so decodeEnvelope() accepts as a result what
    // decodeMessage() and decodeMethodCall() refuse.
    const auto nothing = decodeEnvelope(notImplementedEnvelope());
    QVERIFY(nothing && std::holds_alternative<MethodNotImplemented>(*nothing));
    QVERIFY(encodeResult(MethodNotImplemented{})->empty());
}

void TestStandardCodec::malformedEnvelope_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unknown status byte") << QByteArray("0200");
    QTest::newRow("success without a value") << QByteArray("00");
    QTest::newRow("success with trailing bytes") << QByteArray("000000");
    QTest::newRow("error code not text") << QByteArray("01" "0301000000" "00" "00");
    QTest::newRow("error message neither text nor null") << QByteArray("01" "070161" "01" "00");
    QTest::newRow("error without details") << QByteArray("01" "070161" "00");
    QTest::newRow("error code longer than the buffer") << QByteArray("01" "07ff00000100" "61");
}

void TestStandardCodec::malformedEnvelope() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeEnvelope(hex(bytes.constData())).has_value());
}

void TestStandardCodec::malformedCall_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty call") << QByteArray("");
    QTest::newRow("method name not text") << QByteArray("0301000000" "00");
    // A call without arguments still has to carry a null value, as the "clear" call in
    // methodCallRoundTrip() does.
    QTest::newRow("no arguments value") << QByteArray("070161");
    QTest::newRow("trailing bytes") << QByteArray("070161" "00" "00");
}

void TestStandardCodec::malformedCall() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeMethodCall(hex(bytes.constData())).has_value());
}

QTEST_APPLESS_MAIN(TestStandardCodec)
#include "tst_standard_codec.moc"
