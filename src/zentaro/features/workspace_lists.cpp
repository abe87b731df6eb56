/*
 * Builds the rows of one page section from three inputs: conversations, drafts and employees.
 * chatDisplayList copies each conversation into a row, lays the drafts over those rows or adds new
 * ones, sorts the rows into three buckets, and filters last while joining the buckets. The rows
 * are copies, so the caller's objects keep their own fields, and no state is kept between calls.
 */
#include "zentaro/features/workspace_lists.h"

#include "zentaro/core/json_access.h"

namespace zentaro {

namespace {

// Any kind other than "group" counts as "direct", so a row with an odd kind still appears under
// Chats.
QString kindOf(const QJsonObject &entry) {
    return json::text(entry, "kind") == QStringLiteral("group") ? QStringLiteral("group") : QStringLiteral("direct");
}

} // namespace

QJsonObject chatDisplayEntry(const QJsonObject &conversation) {
    QJsonObject entry = conversation;
    entry.insert(QStringLiteral("id"), conversation.value(QLatin1StringView("peer_id")));
    entry.insert(QStringLiteral("preview"), conversation.value(QLatin1StringView("body")));
    if (!conversation.contains(QLatin1StringView("unread_count"))) entry.insert(QStringLiteral("unread_count"), 0);
    return entry;
}

QJsonObject employeeDisplayEntry(const QJsonObject &employee) {
    QJsonObject entry = employee;
    entry.insert(QStringLiteral("kind"), QStringLiteral("direct"));
    entry.insert(QStringLiteral("unread_count"), 0);
    return entry;
}

QList<QJsonObject> chatDisplayList(const ChatListInput &input) {
    QList<QJsonObject> entries;
    entries.reserve(input.conversations.size());
    for (const QJsonObject &c : input.conversations) entries.append(chatDisplayEntry(c));

    for (const QJsonObject &draft : input.drafts) {
        const QString kind = json::text(draft, "kind");
        const QString target = json::text(draft, "target");
        const QString text = json::text(draft, "text");
        auto found = std::find_if(entries.begin(), entries.end(), [&](const QJsonObject &e) {
            return json::text(e, "id") == target && kindOf(e) == kind;
        });
        // Both id and kind must match, so a person and a group with the same id don't share a
        // draft. Rows added by earlier drafts are searched too, so a second draft for the same
        // colleague replaces the first draft's text instead of adding a row.
        if (found != entries.end()) {
            found->insert(QStringLiteral("draft"), text);
            continue;
        }
        if (kind != QStringLiteral("direct")) continue;   // a group draft without its group
        // A draft whose target is not among the employees adds no row.
        for (const QJsonObject &employee : input.employees) {
            if (json::text(employee, "id") != target) continue;
            QJsonObject entry = employeeDisplayEntry(employee);
            entry.insert(QStringLiteral("draft"), text);
            entries.append(entry);
            break;
        }
    }

    // Pinned, then unread, then read; each keeps its order.
    QList<QJsonObject> pinned, unread, read;
    // The pin is tested first: a pinned row with 3 unread goes to pinned, not unread.
    for (const QJsonObject &e : entries) {
        if (json::isTrue(e, "pinned")) pinned.append(e);
        else if (json::whole(e, "unread_count") > 0) unread.append(e);
        else read.append(e);
    }
    // Trimming makes a search of only spaces match every row.
    const QString q = input.search.trimmed().toLower();
    const bool groups = input.chatKind == QStringLiteral("group");
    QList<QJsonObject> out;
    for (const QList<QJsonObject> *part : {&pinned, &unread, &read})
        for (const QJsonObject &e : *part) {
            if ((kindOf(e) == QStringLiteral("group")) != groups) continue;
            if (json::isTrue(e, "archived") != input.archived) continue;
            if (!q.isEmpty() && !(json::text(e, "name") + u' ' + json::text(e, "department_path")).toLower().contains(q)) continue;
            out.append(e);
        }
    return out;
}

} // namespace zentaro
