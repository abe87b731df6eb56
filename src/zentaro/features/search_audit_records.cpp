/*
 * Reads single values straight from the JSON object that a record holds, so nothing is parsed
 * ahead or cached and a change to the public map shows in the next read. Text goes through the
 * json helpers, while created() hands the raw value on for the caller to interpret. label() stands
 * apart from the records and turns audit keys, such as those from action() and fields(), into
 * display text.
 */
#include "zentaro/features/search_audit_records.h"

#include "zentaro/core/json_access.h"

#include <QHash>
#include <QJsonArray>

namespace zentaro {

QString SearchHitRecord::targetId() const { return json::text(map, "target_id"); }
QString SearchHitRecord::chatName() const { return json::text(map, "chat_name"); }
QString SearchHitRecord::kind() const { return json::text(map, "kind"); }
QString SearchHitRecord::senderName() const { return json::text(map, "sender_name"); }
// Not turned into text: a missing key gives an undefined value, which stays distinct from an
// explicit null.
QJsonValue SearchHitRecord::created() const { return map.value(QLatin1StringView("created")); }
QString SearchHitRecord::body() const { return json::text(map, "body"); }

QJsonObject SearchHitRecord::conversation() const {
    return {{QStringLiteral("id"), targetId()}, {QStringLiteral("name"), chatName()}, {QStringLiteral("kind"), kind()}};
}

QString AuditEntryRecord::actorName() const { return json::text(map, "actor_name"); }
QString AuditEntryRecord::action() const { return json::text(map, "action"); }
QJsonValue AuditEntryRecord::created() const { return map.value(QLatin1StringView("created")); }

QString AuditEntryRecord::target() const {
    if (json::hasText(map, "target_name")) return json::text(map, "target_name");
    return json::text(map, "target_id");
}

QStringList AuditEntryRecord::fields() const {
    QStringList out;
    // Elements that are not text are dropped, not replaced by "": ["name", 3, "color"] gives two
    // texts, so positions may differ from the source list.
    for (const QJsonValue &v : json::array(map, "fields"))
        if (v.isString()) out.append(v.toString());
    return out;
}

QString label(const QString &key, bool arabic) {
    // Works on a copy, since replace changes the string in place: "employee_password_reset" gives
    // "employee password reset", letter case untouched.
    if (!arabic) return QString(key).replace(u'_', u' ');
    static const QHash<QString, QString> table{
        {QStringLiteral("employee_added"), QStringLiteral("إضافة موظف")},
        {QStringLiteral("employee_updated"), QStringLiteral("تعديل موظف أو صلاحياته")},
        {QStringLiteral("employees_reordered"), QStringLiteral("ترتيب الموظفين")},
        {QStringLiteral("departments_reordered"), QStringLiteral("ترتيب الأقسام")},
        {QStringLiteral("department_updated"), QStringLiteral("تعديل قسم")},
        {QStringLiteral("username"), QStringLiteral("اسم المستخدم")},
        {QStringLiteral("employee_removed"), QStringLiteral("إزالة موظف")},
        {QStringLiteral("employee_password_reset"), QStringLiteral("إعادة تعيين كلمة مرور موظف")},
        {QStringLiteral("department_added"), QStringLiteral("إضافة قسم")},
        {QStringLiteral("department_removed"), QStringLiteral("إزالة قسم")},
        {QStringLiteral("group_closed"), QStringLiteral("إغلاق قروب")},
        {QStringLiteral("group_message_pinned"), QStringLiteral("تثبيت رسالة في قروب")},
        {QStringLiteral("group_message_unpinned"), QStringLiteral("إلغاء تثبيت رسالة في قروب")},
        {QStringLiteral("name"), QStringLiteral("الاسم")},
        {QStringLiteral("department_id"), QStringLiteral("القسم")},
        {QStringLiteral("title"), QStringLiteral("المسمى")},
        {QStringLiteral("color"), QStringLiteral("لون المنصب")},
        {QStringLiteral("broadcast_scope"), QStringLiteral("صلاحية التعميم")},
        {QStringLiteral("contact_policy"), QStringLiteral("حماية التواصل")},
        {QStringLiteral("group_scope"), QStringLiteral("صلاحية القروبات")},
    };
    // The key is its own fallback, so an action the table lacks shows with its underscores instead
    // of as a blank.
    return table.value(key, key);
}

} // namespace zentaro
