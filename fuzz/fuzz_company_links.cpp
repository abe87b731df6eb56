// Company links and codes, and the remembered company's record: any text is a valid code or a
// clean "Invalid company link"; what is accepted is a code in its one normal form.
#include "fuzz_support.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using zentaro::FormatError;
using zentaro::LinkedCompany;

namespace {

std::optional<QString> parse(const QString &input) {
    try {
        return LinkedCompany::parseLink(input);
    } catch (const FormatError &e) {
        FUZZ_CHECK(e.text == QStringLiteral("Invalid company link"));
        return std::nullopt;
    }
}

bool isCode(const QString &text) {
    static const QRegularExpression code(QStringLiteral("\\A(?:[0-9]{6}|[0-9a-f]{16})\\z"));
    return code.match(text).hasMatch();
}

void checkLink(const QString &input) {
    const std::optional<QString> code = parse(input);
    if (input.size() > 256) FUZZ_CHECK(!code);
    if (!code) return;
    FUZZ_CHECK(isCode(*code));
    FUZZ_CHECK(parse(*code) == code);
    if (code->size() == 16) FUZZ_CHECK(parse(QStringLiteral("korvane://join?company=") + *code) == code);
}

void checkRecord(const QByteArray &bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) return;
    try {
        const LinkedCompany company = LinkedCompany::fromJson(doc.object());
        FUZZ_CHECK(company.code.size() == 16 && isCode(company.code));
        FUZZ_CHECK(company.name.size() <= 200 && !company.name.trimmed().isEmpty());
        FUZZ_CHECK(LinkedCompany::fromJson(company.toJson()) == company);
    } catch (const FormatError &e) {
        FUZZ_CHECK(e.text == QStringLiteral("Invalid company information"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkLink(QString::fromUtf8(bytes));
    // The same bytes as UTF-16, lone surrogates included.
    checkLink(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2));
    checkRecord(bytes);
    return 0;
}
