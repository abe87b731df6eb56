// The ordered request body: keys go out in the order they were written, and every value is
// written exactly as QJsonDocument writes it.
#include "zentaro/core/api.h"
#include "zentaro/core/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

using namespace zentaro;

namespace {

// Compares the bytes that JsonBody writes with fixed texts, where key order matters, and with
// QJsonDocument's own output, where the two must agree. Compile-time checks first pin which types
// the request functions accept. The runtime tests then cover order, scalars, replacing a key,
// whole doubles, values taken over from a QJsonObject, and base64 data. This helper supplies Qt's
// side of the comparison in compact form; since QJsonObject sorts its keys, it fits only objects
// with one key or with keys already in sorted order.
QByteArray qtText(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A map with sorted keys is no body: no request function takes one, so no caller can send
// sorted keys by accident.
static_assert(!std::is_convertible_v<QJsonObject, JsonBody>);
// A QJsonObject must not slip in as a nested value either; JsonValue::fromJson is the explicit way
// to take one over.
static_assert(!std::is_convertible_v<QJsonObject, JsonValue>);
// Covers a body passed as an optional, whose converting constructor could otherwise build the
// JsonBody from a map.
static_assert(!std::is_constructible_v<std::optional<JsonBody>, QJsonObject>);
static_assert(!std::is_invocable_v<decltype(&Api::request), Api &, QString, QString, QJsonObject>);
// The counterpart that must compile. Without it, the assertion above would also hold if request
// took a different number of arguments, since default arguments do not count through a member
// pointer.
static_assert(std::is_invocable_v<decltype(&Api::request), Api &, QString, QString, JsonBody>);
static_assert(!std::is_invocable_v<SessionRequest, QString, QString, QJsonObject>);
static_assert(std::is_invocable_v<SessionRequest, QString, QString, JsonBody>);

} // namespace

// Slots ending in _data fill the rows for the test of the same name. JsonBody and JsonValue are
// themselves column types here, so the rows hold ready-built values.
class TestJsonBody : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesInOrder_data();
    void writesInOrder();
    void scalarsAsQtWritesThem_data();
    void scalarsAsQtWritesThem();
    void insertKeepsThePlaceOfAKey();
    void wholeDoublesKeepAFraction_data();
    void wholeDoublesKeepAFraction();
    void fromJsonKeepsNumberForms();
    void base64IsPaddedAcrossSlices_data();
    void base64IsPaddedAcrossSlices();
};

void TestJsonBody::writesInOrder_data() {
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<QByteArray>("text");   // UTF-8

    QTest::newRow("empty map") << JsonBody{} << QByteArray("{}");
    // Sorted keys would come out as company_id, password, shared, username, so this row fails if
    // the order of writing is lost.
    QTest::newRow("keys against the alphabet")
        << JsonBody{{"company_id", "a1"}, {"username", "sara"}, {"password", "pw"}, {"shared", false}}
        << QByteArray(R"({"company_id":"a1","username":"sara","password":"pw","shared":false})");
    QTest::newRow("nested map keeps its own order")
        << JsonBody{{"device", JsonBody{{"platform", "windows"}, {"name", "desk"}}}, {"remember", false}}
        << QByteArray(R"({"device":{"platform":"windows","name":"desk"},"remember":false})");
    QTest::newRow("lists of every kind")
        << JsonBody{{"ids", QStringList{"b", "a"}},
                    {"mixed", JsonList{1, "two", 3.5, true, nullptr, JsonBody{{"z", 1}, {"y", 2}}, JsonList{}}},
                    {"none", JsonList{}}}
        << QByteArray(R"({"ids":["b","a"],"mixed":[1,"two",3.5,true,null,{"z":1,"y":2},[]],"none":[]})");
    // A default-constructed JsonValue is written as null under its key; the key is not dropped.
    QTest::newRow("null, booleans, empty map")
        << JsonBody{{"reply_to", nullptr}, {"on", true}, {"off", false}, {"empty", JsonBody{}}, {"absent", JsonValue()}}
        << QByteArray(R"({"reply_to":null,"on":true,"off":false,"empty":{},"absent":null})");
    // An unsigned value above the qint64 range is capped: 18446744073709551615 goes out as
    // 9223372036854775807, and does not wrap to -1. The whole double keeps its .0, while the
    // integers have none.
    QTest::newRow("integers and doubles")
        << JsonBody{{"zero", 0},
                    {"negative", -42},
                    {"int64", std::numeric_limits<qint64>::max()},
                    {"size", qsizetype(7)},
                    {"unsigned over the limit", std::numeric_limits<quint64>::max()},
                    {"half", 0.5},
                    {"whole double", 3.0},
                    {"tiny", 1e-7},
                    {"huge", 1.5e300}}
        << QByteArray(R"({"zero":0,"negative":-42,"int64":9223372036854775807,"size":7,)"
                      R"("unsigned over the limit":9223372036854775807,"half":0.5,"whole double":3.0,)"
                      R"("tiny":1e-07,"huge":1.5e+300})");
    QTest::newRow("Arabic and emoji text, keys too")
        << JsonBody{{"name", QStringLiteral("سارة 👋🏽")}, {QStringLiteral("مفتاح"), "v"}}
        << QByteArray(R"({"name":"سارة 👋🏽","مفتاح":"v"})");
    QTest::newRow("control characters, quotes and backslashes")
        << JsonBody{{"text", QStringLiteral("a\"b\\c\n\t\r\b\f") + QChar(0x01) + QChar(0x1f) + QStringLiteral("/<>")},
                    {"quote\"key", 1}}
        << QByteArray(R"({"text":"a\"b\\c\n\t\r\b\f\u0001\u001f/<>","quote\"key":1})");
}

void TestJsonBody::writesInOrder() {
    QFETCH(JsonBody, body);
    QFETCH(QByteArray, text);
    const QByteArray written = body.toJson();
    // This is the check that sees key order. The comparison of objects further down cannot,
    // because both sides are QJsonObjects and sort their keys alike.
    QCOMPARE(written, text);
    // QJsonDocument reads the same bytes back as the same content.
    QJsonParseError error{};
    const QJsonDocument read = QJsonDocument::fromJson(written, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(read.isObject());
    QCOMPARE(read.object(), body.toObject());
}

void TestJsonBody::scalarsAsQtWritesThem_data() {
    // One value under one key, so that QJsonDocument's sorting cannot differ from ours.
    QTest::addColumn<JsonValue>("value");
    QTest::addColumn<QJsonValue>("qt");

    // Half of a surrogate pair is not valid UTF-16 and has no UTF-8 form of its own, so the test
    // asks only that both writers treat it alike.
    const QString surrogate = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // Holds all 32 characters below U+0020, then DEL, the line separator U+2028 and the byte order
    // mark U+FEFF, three that a writer might wrongly escape or drop.
    const QString allControls = [] {
        QString s;
        for (char16_t c = 0; c < 0x20; ++c) s += QChar(c);
        return s + QChar(0x7f) + QChar(0x2028) + QChar(0xfeff);
    }();
    QTest::newRow("empty text") << JsonValue(QString()) << QJsonValue(QString());
    QTest::newRow("plain ASCII") << JsonValue("abc XYZ 123 ~!@#$%^&*()") << QJsonValue(QStringLiteral("abc XYZ 123 ~!@#$%^&*()"));
    QTest::newRow("every control character") << JsonValue(allControls) << QJsonValue(allControls);
    QTest::newRow("Arabic") << JsonValue(QStringLiteral("مرحبًا بالعالم")) << QJsonValue(QStringLiteral("مرحبًا بالعالم"));
    QTest::newRow("emoji") << JsonValue(QStringLiteral("👩‍💻🇸🇦")) << QJsonValue(QStringLiteral("👩‍💻🇸🇦"));
    QTest::newRow("lone surrogate") << JsonValue(surrogate) << QJsonValue(surrogate);
    QTest::newRow("UTF-8 from a literal") << JsonValue("café") << QJsonValue(QStringLiteral("café"));
    QTest::newRow("zero") << JsonValue(0) << QJsonValue(0);
    QTest::newRow("int64 min") << JsonValue(std::numeric_limits<qint64>::min())
                               << QJsonValue(std::numeric_limits<qint64>::min());
    // This is 2^53 + 1, which a double cannot hold: passing through one would give
    // 9007199254740992. The row shows that integers stay integers all the way.
    QTest::newRow("above 2^53") << JsonValue(qint64(9007199254740993)) << QJsonValue(qint64(9007199254740993));
    QTest::newRow("0.1") << JsonValue(0.1) << QJsonValue(0.1);
    // Whole doubles that Qt writes without an exponent have no row here, since the body adds .0 to
    // them and differs from Qt on purpose. This one has an exponent, so both texts agree.
    QTest::newRow("1e21") << JsonValue(1e21) << QJsonValue(1e21);
    QTest::newRow("smallest double") << JsonValue(5e-324) << QJsonValue(5e-324);
    // 0.25 is exact in binary, so widening the float to double changes nothing.
    QTest::newRow("float") << JsonValue(0.25f) << QJsonValue(0.25);
    // JSON has no number for NaN or infinity, and Qt writes null for them; the body has to do the
    // same.
    QTest::newRow("not a number") << JsonValue(std::nan("")) << QJsonValue(std::nan(""));
    QTest::newRow("infinity") << JsonValue(std::numeric_limits<double>::infinity())
                              << QJsonValue(std::numeric_limits<double>::infinity());
    QTest::newRow("true") << JsonValue(true) << QJsonValue(true);
    QTest::newRow("null") << JsonValue(nullptr) << QJsonValue(QJsonValue::Null);
}

void TestJsonBody::scalarsAsQtWritesThem() {
    QFETCH(JsonValue, value);
    QFETCH(QJsonValue, qt);
    // Both sides wrap the value in an object under the key v, because a body is always a map at
    // the top.
    QCOMPARE(JsonBody({{"v", value}}).toJson(), qtText(QJsonObject{{QStringLiteral("v"), qt}}));
    // The same value as a key.
    if (qt.isString())
        QCOMPARE(JsonBody({{qt.toString(), 1}}).toJson(), qtText(QJsonObject{{qt.toString(), 1}}));
}

void TestJsonBody::insertKeepsThePlaceOfAKey() {
    JsonBody body{{"b", 1}, {"a", 2}};
    // insert returns the body, so calls can be chained. The new key c goes to the end, while the
    // existing b takes its new value in first place, giving b, a, c and a size of 3.
    body.insert("c", 3).insert("b", "again");
    QCOMPARE(body.keys(), (QStringList{"b", "a", "c"}));
    QCOMPARE(body.size(), 3);
    QVERIFY(body.contains(QStringLiteral("a")));
    QVERIFY(!body.contains(QStringLiteral("d")));
    QCOMPARE(body.toJson(), QByteArray(R"({"b":"again","a":2,"c":3})"));
    // A repeated key in the braced list: the later value, in the first place.
    QCOMPARE(JsonBody({{"x", 1}, {"y", 2}, {"x", 3}}).toJson(), QByteArray(R"({"x":3,"y":2})"));
    // A copy is a value of its own.
    const JsonBody inner{{"k", 1}};
    JsonBody copy = inner;
    // Changing the copy must leave inner alone; it is still written with 1 below.
    copy.insert("k", 2);
    QCOMPARE(JsonBody({{"inner", inner}}).toJson(), QByteArray(R"({"inner":{"k":1}})"));
}

void TestJsonBody::wholeDoublesKeepAFraction_data() {
    // Qt writes 3.0 as 3; a reader that tells integers from floating-point numbers would then
    // take a time in seconds for an integer.
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a time in whole seconds") << 1766912400.0 << QByteArray("1766912400.0");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero, written as zero as Qt does") << -0.0 << QByteArray("0.0");
    // All 16 digits are written out before the .0, with no switch to an exponent.
    QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992.0");
    QTest::newRow("with a fraction already") << 1766912400.5 << QByteArray("1766912400.5");
    // Adding .0 after an exponent would give 1e+21.0, which is not valid JSON, so the fraction is
    // added only where the text has neither a point nor an exponent.
    QTest::newRow("an exponent is floating already") << 1e21 << QByteArray("1e+21");
    QTest::newRow("a small exponent") << 1e-7 << QByteArray("1e-07");
}

void TestJsonBody::wholeDoublesKeepAFraction() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    const QByteArray written = JsonBody({{"v", value}}).toJson();
    QCOMPARE(written, "{\"v\":" + text + "}");
    // The added .0 must not change the number. For negative zero the text reads back as plain
    // zero, which compares equal to it.
    QCOMPARE(QJsonDocument::fromJson(written).object().value(QStringLiteral("v")).toDouble(), value);
    // An integer of the same size stays an integer.
    QCOMPARE(JsonBody({{"v", qint64(1766912400)}}).toJson(), QByteArray(R"({"v":1766912400})"));
}

void TestJsonBody::fromJsonKeepsNumberForms() {
    // What the service sent, echoed back: integers stay whole, doubles stay doubles.
    const QJsonObject answer{{QStringLiteral("big"), qint64(9007199254740993)},
                             {QStringLiteral("list"), QJsonArray{1, 2.5, QStringLiteral("x"), QJsonValue::Null}},
                             {QStringLiteral("map"), QJsonObject{{QStringLiteral("z"), true}, {QStringLiteral("a"), false}}},
                             {QStringLiteral("ratio"), 0.75}};
    // Qt's text can serve as the expected one because the nested map comes out of a QJsonObject,
    // already sorted as a then z, and both doubles have a fraction, so no .0 is added.
    QCOMPARE(JsonBody({{"echo", JsonValue::fromJson(answer)}}).toJson(),
             "{\"echo\":" + qtText(answer) + "}");
    // Undefined has no JSON form and becomes null.
    QVERIFY(JsonValue::fromJson(QJsonValue(QJsonValue::Undefined)).isNull());
}

void TestJsonBody::base64IsPaddedAcrossSlices_data() {
    // 49,152 is a multiple of 3, so a full slice encodes to 65,536 characters without padding, and
    // = can occur only at the very end. Size 49151 leaves 2 bytes over and ends in one =, 49153
    // leaves 1 and ends in two. The last size, 147458, is three full slices and 2 more bytes.
    QTest::addColumn<int>("size");
    // Around the encoder's slice of 49,152 bytes, and each length of padding.
    for (const int size : {0, 1, 2, 3, 49151, 49152, 49153, 3 * 49152 + 2})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestJsonBody::base64IsPaddedAcrossSlices() {
    QFETCH(int, size);
    QByteArray bytes(size, Qt::Uninitialized);
    // 131 is odd, so any 256 bytes in a row take every value once, starting 7, 138, 13. This also
    // fills the array, which was created uninitialized.
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 131 + 7) % 256);
    const JsonBody body{{"name", "a.bin"}, {"data", JsonValue::base64(bytes)}};
    // The expected text is encoded in one call over all the bytes, so padding or a lost byte at a
    // slice boundary shows up as a difference.
    QCOMPARE(body.toJson(), R"({"name":"a.bin","data":")" + bytes.toBase64() + R"("})");
    // toObject() must carry the same base64 text as the written body.
    QCOMPARE(body.toObject().value(QStringLiteral("data")).toString().toLatin1(), bytes.toBase64());
}

// Needs only a QCoreApplication, as nothing here uses the GUI.
QTEST_GUILESS_MAIN(TestJsonBody)
#include "tst_json_body.moc"
