#pragma once

// The remembered company, the company-link syntax and the link that waits for the sign-in screen.

#include "zentaro/core/session_store.h"

#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace zentaro {

// A company the user confirmed: its 16-hex-digit code and its display name.
struct LinkedCompany {
    QString code;
    QString name;

    // "^[a-f0-9]{16}$"
    static const QRegularExpression &codePattern();

    // Throws FormatError("Invalid company information") unless "company_code" matches the
    // pattern and "company_name" is text, not blank, of at most 200 characters (kept untrimmed).
    static LinkedCompany fromJson(const QJsonObject &map);
    QJsonObject toJson() const;

    // A typed code or a company link to the code the service resolves: a 6-digit join code
    // (Arabic-Indic digits accepted), a 16-hex-digit company code, or
    // "korvane://join?company=<16 hex digits>". Throws FormatError("Invalid company link").
    static QString parseLink(const QString &input);

    bool operator==(const LinkedCompany &) const = default;
};

// The remembered company of one base address.
class CompanySelection {
public:
    CompanySelection(SecureDraftStore store, QString baseAddress);

    // None when nothing is remembered or the value cannot be read as a company; a failure of
    // the store itself reaches the caller.
    QCoro::Task<std::optional<LinkedCompany>> read() const;
    QCoro::Task<void> save(LinkedCompany company) const;
    // Remembers the signed-in user's company when the map carries both "company_code" and
    // "company_name"; invalid values fail as fromJson does.
    QCoro::Task<void> rememberProfile(QJsonObject user) const;

    QString scope() const { return _baseAddress + QStringLiteral("|company-link-v1"); }

private:
    SecureDraftStore _store;
    QString _baseAddress;
};

// The last company link received, shared by the root and the sign-in screen (which takes it
// out with take()).
class PendingLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QUrl> value() const { return _value; }
    void set(std::optional<QUrl> link) {
        _value = std::move(link);
        Q_EMIT changed();
    }
    std::optional<QUrl> take() {
        auto link = std::exchange(_value, std::nullopt);
        if (link) Q_EMIT changed();
        return link;
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QUrl> _value;
};

} // namespace zentaro
