// Company links and codes, and the remembered company in the real protected store.
#include "support/service_fixture.h"
#include "zentaro/core/company_links.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace zentaro;
using testing::await;

namespace {

// Feeds link parsing with accepted and refused input, checks the JSON form of a linked company,
// then exercises saving and reading that company. The parsing and JSON tests are table-driven and
// touch no storage. The storage tests build a CompanySelection over a fresh base, act through it,
// and go to SecureSessionStore under the same scope to plant, inspect or remove the raw entry.
// Since that store is shared and outlives a test, isolation rests on a new base per selection, and
// each storage test ends by removing the entry it wrote.
const QString kCode = QStringLiteral("0123456789abcdef");

// Turns the outcome into one comparable value: the code on success, nullopt on a FormatError with
// the expected text. A FormatError with another text comes back as a "wrong message" string, which
// equals neither nullopt nor an expected code, so the row fails and shows the text it got.
// Exceptions of other types pass through.
std::optional<QString> parsed(const QString &input) {
    try {
        return LinkedCompany::parseLink(input);
    } catch (const FormatError &e) {
        if (e.text != QStringLiteral("Invalid company link")) return QStringLiteral("wrong message: ") + e.text;
        return std::nullopt;
    }
}

// Each call makes a new random UUID, so a selection built on it starts with nothing stored, even
// after an earlier run that left entries behind. Call it once per selection and keep that
// selection, since a second call gives another base.
QString uniqueBase() {
    return QStringLiteral("https://test-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral(".example");
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data is
// not a test: it fills the table for the slot of the same name, which then runs once per row.
class TestCompanyLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseLink_data();
    void parseLink();
    void fromJson_data();
    void fromJson();
    void rememberedCompanyRoundTrip();
    void unreadableRememberedCompanyReadsAsNone_data();
    void unreadableRememberedCompanyReadsAsNone();
    void rememberProfile();
    void scopesOfTwoBasesAreApart();
};

// Accepted input has one of three forms: a six-digit join code, a bare company code of 16
// lower-case hex digits, or a join link carrying such a code. Most refused rows change a single
// detail of an accepted form, so a failing row points at the rule that broke.
void TestCompanyLinks::parseLink_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");   // empty: refused
    const QString link = QStringLiteral("korvane://join?company=") + kCode;

    QTest::newRow("join code with blanks around") << QStringLiteral("  482913 \n") << QStringLiteral("482913");
    // Digits of both Arabic ranges are accepted, but the result is in ASCII digits, so later code
    // sees one spelling of a join code.
    QTest::newRow("join code in Arabic-Indic digits") << QStringLiteral("٤٨٢٩١٣") << QStringLiteral("482913");
    QTest::newRow("join code in Extended Arabic-Indic digits") << QStringLiteral("۴۸۲۹۱۳") << QStringLiteral("482913");
    QTest::newRow("five digits") << QStringLiteral("48291") << QString();
    QTest::newRow("seven digits") << QStringLiteral("4829131") << QString();
    QTest::newRow("bare company code") << kCode << kCode;
    QTest::newRow("bare code in upper case") << kCode.toUpper() << QString();
    QTest::newRow("bare code of 15 digits") << kCode.left(15) << QString();
    QTest::newRow("join link") << link << kCode;
    QTest::newRow("join link with path /") << QStringLiteral("korvane://join/?company=") + kCode << kCode;
    QTest::newRow("join link with blanks around") << QStringLiteral("\t") + link + QStringLiteral(" ") << kCode;
    QTest::newRow("scheme and host case-insensitive")
        << QStringLiteral("KORVANE://JOIN?company=") + kCode << kCode;
    // %30 is the character 0, so the decoded value equals kCode. The next encoded row uses %41, an
    // upper-case A, which shows that the code is checked after decoding and not before.
    QTest::newRow("percent-encoded code is decoded")
        << QStringLiteral("korvane://join?company=%30123456789abcdef") << kCode;
    QTest::newRow("code in upper case in link") << QStringLiteral("korvane://join?company=") + kCode.toUpper()
                                                << QString();
    QTest::newRow("percent-encoded upper case stays refused")
        << QStringLiteral("korvane://join?company=%41123456789abcdef") << QString();
    QTest::newRow("with a port") << QStringLiteral("korvane://join:80?company=") + kCode << QString();
    QTest::newRow("with user information") << QStringLiteral("korvane://me@join?company=") + kCode << QString();
    QTest::newRow("with a fragment") << link + QStringLiteral("#x") << QString();
    // A bare # still makes a fragment, only an empty one, so testing the fragment's text for
    // emptiness would not be enough to refuse this row.
    QTest::newRow("with an empty fragment") << link + QStringLiteral("#") << QString();
    QTest::newRow("second parameter") << link + QStringLiteral("&x=1") << QString();
    QTest::newRow("company given twice") << link + QStringLiteral("&company=") + kCode << QString();
    QTest::newRow("other parameter name") << QStringLiteral("korvane://join?firm=") + kCode << QString();
    QTest::newRow("no query") << QStringLiteral("korvane://join") << QString();
    QTest::newRow("other host") << QStringLiteral("korvane://login?company=") + kCode << QString();
    QTest::newRow("other scheme") << QStringLiteral("https://join?company=") + kCode << QString();
    QTest::newRow("other path") << QStringLiteral("korvane://join/x?company=") + kCode << QString();
    // Without the two slashes, join is the path of the URL and not its host.
    QTest::newRow("no authority") << QStringLiteral("korvane:join?company=") + kCode << QString();
    // %0A decodes to a line feed after the 16 digits. A regular expression ending in $ can match
    // before a final line feed, so this row holds the check to the whole value.
    QTest::newRow("code followed by an encoded line feed")
        << QStringLiteral("korvane://join?company=") + kCode + QStringLiteral("%0A") << QString();
    QTest::newRow("code with an extra digit") << QStringLiteral("korvane://join?company=") + kCode + u'0'
                                              << QString();
    QTest::newRow("not a link") << QStringLiteral("hello world") << QString();
    QTest::newRow("empty") << QString() << QString();
    // The length limit applies to the input before trimming: 241 blanks and 16 digits make 257
    // characters and are refused, although the trimmed text is a valid code. The row after it has
    // 240 blanks, 256 characters in all, and passes.
    QTest::newRow("257 characters that trim to a code")
        << QString(257 - 16, u' ') + kCode << QString();
    QTest::newRow("256 characters that trim to a code") << QString(256 - 16, u' ') + kCode << kCode;
}

void TestCompanyLinks::parseLink() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const auto result = parsed(input);
    // An empty expected text stands for a refusal, so it is compared with nullopt and not with an
    // empty string.
    if (expected.isEmpty()) QCOMPARE(result, std::optional<QString>());
    else QCOMPARE(result, std::optional<QString>(expected));
}

void TestCompanyLinks::fromJson_data() {
    QTest::addColumn<QJsonObject>("map");
    QTest::addColumn<bool>("valid");
    // Passing Undefined leaves the key out of the map, which separates a missing key from one
    // holding a value of the wrong type.
    auto with = [](QJsonValue code, QJsonValue name) {
        QJsonObject o;
        if (!code.isUndefined()) o.insert(QStringLiteral("company_code"), code);
        if (!name.isUndefined()) o.insert(QStringLiteral("company_name"), name);
        return o;
    };
    QTest::newRow("valid") << with(kCode, QStringLiteral("Demo")) << true;
    // 200 characters is the longest name accepted; the next row goes one over.
    QTest::newRow("name of 200 characters") << with(kCode, QString(200, u'n')) << true;
    QTest::newRow("name of 201 characters") << with(kCode, QString(201, u'n')) << false;
    QTest::newRow("name of blanks only") << with(kCode, QStringLiteral("   ")) << false;
    QTest::newRow("name not text") << with(kCode, 7) << false;
    QTest::newRow("code in upper case") << with(kCode.toUpper(), QStringLiteral("Demo")) << false;
    QTest::newRow("code with a trailing line feed") << with(kCode + u'\n', QStringLiteral("Demo")) << false;
    QTest::newRow("code missing") << with(QJsonValue::Undefined, QStringLiteral("Demo")) << false;
    QTest::newRow("name missing") << with(kCode, QJsonValue::Undefined) << false;
}

void TestCompanyLinks::fromJson() {
    QFETCH(QJsonObject, map);
    QFETCH(bool, valid);
    try {
        const LinkedCompany company = LinkedCompany::fromJson(map);
        // Reached only when fromJson did not throw, so a row marked invalid fails here. The catch
        // block makes the opposite check for rows marked valid.
        QVERIFY(valid);
        // Writing the company back must give the same map, with the same two keys and unchanged
        // values.
        QCOMPARE(company.toJson(), map);
    } catch (const FormatError &e) {
        QVERIFY(!valid);
        QCOMPARE(e.text, QStringLiteral("Invalid company information"));
    }
}

void TestCompanyLinks::rememberedCompanyRoundTrip() {
    const CompanySelection selection(SecureDraftStore{}, uniqueBase());
    QCOMPARE(await(selection.read()), std::optional<LinkedCompany>());
    // The name is kept untrimmed.
    const LinkedCompany company{kCode, QStringLiteral(" شركة التجربة ")};
    await(selection.save(company));
    QCOMPARE(await(selection.read()), std::optional<LinkedCompany>(company));
    // Reads the entry beneath CompanySelection, to pin where it is kept and in what form: under
    // scope(), as the JSON text of toJson().
    const auto raw = await(SecureSessionStore().read(selection.scope()));
    // A failed QVERIFY returns from the test, so raw is not dereferenced when the entry is
    // missing.
    QVERIFY(raw);
    QCOMPARE(QJsonDocument::fromJson(raw->toUtf8()).object(), company.toJson());
    await(SecureSessionStore().remove(selection.scope()));
}

// The rows fail at successive stages: text that does not parse, JSON that is not an object, an
// object with a bad code, and one with a good code but a blank name.
void TestCompanyLinks::unreadableRememberedCompanyReadsAsNone_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("bad JSON") << QStringLiteral("{\"company_code\":");
    QTest::newRow("a list") << QStringLiteral("[1,2]");
    QTest::newRow("invalid code") << QStringLiteral("{\"company_code\":\"XYZ\",\"company_name\":\"Demo\"}");
    QTest::newRow("blank name") << QStringLiteral("{\"company_code\":\"0123456789abcdef\",\"company_name\":\" \"}");
}

void TestCompanyLinks::unreadableRememberedCompanyReadsAsNone() {
    QFETCH(QString, stored);
    const CompanySelection selection(SecureDraftStore{}, uniqueBase());
    // Written directly to the store, because save() takes a LinkedCompany and could not produce
    // most of these texts.
    await(SecureSessionStore().write(selection.scope(), stored));
    QCOMPARE(await(selection.read()), std::optional<LinkedCompany>());
    // The next confirmed company overwrites it.
    await(selection.save(LinkedCompany{kCode, QStringLiteral("Demo")}));
    QCOMPARE(await(selection.read())->code, kCode);
    await(SecureSessionStore().remove(selection.scope()));
}

void TestCompanyLinks::rememberProfile() {
    const CompanySelection selection(SecureDraftStore{}, uniqueBase());
    // Without both keys nothing is remembered, and nothing fails.
    await(selection.rememberProfile({{QStringLiteral("company_code"), kCode}}));
    // A null name counts as a missing one. The read after it finds nothing, so neither this call
    // nor the one before it stored anything.
    await(selection.rememberProfile({{QStringLiteral("company_code"), kCode}, {QStringLiteral("company_name"), QJsonValue::Null}}));
    QCOMPARE(await(selection.read()), std::optional<LinkedCompany>());
    // Invalid values fail as fromJson does.
    QVERIFY(testing::failureOf<FormatError>(selection.rememberProfile(
        {{QStringLiteral("company_code"), QStringLiteral("nope")}, {QStringLiteral("company_name"), QStringLiteral("Demo")}})));
    // A profile may carry other keys, here id; they are ignored, and only the code and name are
    // remembered.
    await(selection.rememberProfile({{QStringLiteral("id"), QStringLiteral("u1")},
                                     {QStringLiteral("company_code"), kCode},
                                     {QStringLiteral("company_name"), QStringLiteral("Demo")}}));
    QCOMPARE(await(selection.read()), std::optional<LinkedCompany>(LinkedCompany{kCode, QStringLiteral("Demo")}));
    await(SecureSessionStore().remove(selection.scope()));
}

void TestCompanyLinks::scopesOfTwoBasesAreApart() {
    const CompanySelection a(SecureDraftStore{}, uniqueBase());
    const CompanySelection b(SecureDraftStore{}, uniqueBase());
    await(a.save(LinkedCompany{kCode, QStringLiteral("A")}));
    QCOMPARE(await(b.read()), std::optional<LinkedCompany>());
    // section() from index 1 returns everything after the first bar, so the scope must end in
    // exactly this text, with the part that differs per base before the bar. Changing the text
    // would leave companies stored under the old scope unread.
    QCOMPARE(a.scope().section(u'|', 1), QStringLiteral("company-link-v1"));
    await(SecureSessionStore().remove(a.scope()));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCompanyLinks)
#include "tst_company_links.moc"
