/*
 * Checks, stores and restores the company a user has linked, and turns typed codes or links into a
 * plain code. Text from outside passes through fromJson or parseLink, which throw FormatError for
 * a wrong form. CompanySelection keeps one company as compact JSON in the draft store, under a
 * scope built from the base address. Its read turns a stored value it cannot parse into an empty
 * result, while rememberProfile lets the FormatError through.
 */
#include "zentaro/core/company_links.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace zentaro {

namespace {

const QString kInvalidInformation = QStringLiteral("Invalid company information");
const QString kInvalidLink = QStringLiteral("Invalid company link");

// Maps two digit ranges, U+0660 to U+0669 and U+06F0 to U+06F9, onto 0 to 9 by their offset;
// U+0663 becomes 3. Other characters stay as they are, so a whole link can be passed through.
QString asciiDigits(QString text) {
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669) c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9) c = QChar(u'0' + (u - 0x06F0));
    }
    return text;
}

// The "$" would accept a final line feed, but parseLink trims its text before it asks.
bool isJoinCode(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}$"));
    return pattern.match(text).hasMatch();
}

// The pattern's "$" also matches before a final line feed, so the length is checked too.
bool isCompanyCode(const QString &text) {
    return text.size() == 16 && LinkedCompany::codePattern().match(text).hasMatch();
}

} // namespace

const QRegularExpression &LinkedCompany::codePattern() {
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{16}$"));
    return pattern;
}

LinkedCompany LinkedCompany::fromJson(const QJsonObject &map) {
    const QJsonValue code = map.value(QStringLiteral("company_code"));
    const QJsonValue name = map.value(QStringLiteral("company_name"));
    if (!code.isString() || !isCompanyCode(code.toString())) throw FormatError(kInvalidInformation);
    if (!name.isString()) throw FormatError(kInvalidInformation);
    const QString text = name.toString();
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 200.
    if (text.size() > 200 || text.trimmed().isEmpty()) throw FormatError(kInvalidInformation);
    return LinkedCompany{code.toString(), text};
}

QJsonObject LinkedCompany::toJson() const {
    return QJsonObject{{QStringLiteral("company_code"), code}, {QStringLiteral("company_name"), name}};
}

QString LinkedCompany::parseLink(const QString &input) {
    // The length is measured before trimming, so surrounding spaces count towards the 256.
    if (input.size() > 256) throw FormatError(kInvalidLink);
    const QString text = asciiDigits(input.trimmed());
    if (isJoinCode(text) || isCompanyCode(text)) return text;

    // QUrl lower-cases the scheme and the host, which are case-insensitive by the URI rules;
    // the code itself must be lower case.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) throw FormatError(kInvalidLink);
    if (url.scheme() != QStringLiteral("korvane") || url.host() != QStringLiteral("join")) throw FormatError(kInvalidLink);
    // QUrl gives -1 when the link names no port.
    if (!url.userInfo().isEmpty() || url.port() != -1) throw FormatError(kInvalidLink);
    if (!url.path().isEmpty() && url.path() != QStringLiteral("/")) throw FormatError(kInvalidLink);
    if (url.hasFragment() || !url.hasQuery()) throw FormatError(kInvalidLink);
    // The query is split while still percent-encoded and decoded afterwards, so an encoded "&" or
    // "=" inside a value cannot create another item.
    const auto items = QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.front().first != QStringLiteral("company")) throw FormatError(kInvalidLink);
    const QString code = items.front().second;
    if (!isCompanyCode(code)) throw FormatError(kInvalidLink);
    return code;
}

CompanySelection::CompanySelection(SecureDraftStore store, QString baseAddress)
    : _store(std::move(store)), _baseAddress(std::move(baseAddress)) {}

QCoro::Task<std::optional<LinkedCompany>> CompanySelection::read() const {
    const std::optional<QString> stored = co_await _store.read(scope());
    if (!stored) co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    // Damaged JSON counts as nothing remembered, the same as a company that fromJson rejects
    // below.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) co_return std::nullopt;
    try {
        co_return LinkedCompany::fromJson(doc.object());
    } catch (const FormatError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> CompanySelection::save(LinkedCompany company) const {
    const QString value = QString::fromUtf8(QJsonDocument(company.toJson()).toJson(QJsonDocument::Compact));
    co_await _store.write(scope(), value);
}

QCoro::Task<void> CompanySelection::rememberProfile(QJsonObject user) const {
    const QJsonValue code = user.value(QStringLiteral("company_code"));
    const QJsonValue name = user.value(QStringLiteral("company_name"));
    // A missing or null field leaves the company remembered earlier untouched. With both present,
    // fromJson throws before save starts, so invalid values are not written.
    if (code.isUndefined() || code.isNull() || name.isUndefined() || name.isNull()) co_return;
    co_await save(LinkedCompany::fromJson(user));
}

} // namespace zentaro
