// The order of the company directory: PATCH "employees/order" and "departments/order", for the
// administrator. Ids that are not the level's are refused and nothing changes.
#include "devservice/devservice.h"
#include "devservice/workspace.h"

#include <QJsonArray>
#include <QSet>

namespace devservice {

namespace {

// The body's "ids": a list of distinct texts, else none.
std::optional<QStringList> idsOf(const QJsonObject &body) {
    // A missing "ids" reads as undefined and gives none, like any value that is not an array. An
    // empty array is different: it gives an empty list, which the callers accept as a list.
    const QJsonValue value = body.value(QStringLiteral("ids"));
    if (!value.isArray()) return std::nullopt;
    QStringList ids;
    for (const QJsonValue &id : value.toArray()) {
        if (!id.isString() || ids.contains(id.toString())) return std::nullopt;
        ids.append(id.toString());
    }
    return ids;
}

// The sizes are compared first because a set drops duplicates: {a, a, b} and {a, b} make equal
// sets but are not the same level.
bool sameSet(const QStringList &a, const QStringList &b) {
    return a.size() == b.size() && QSet<QString>(a.begin(), a.end()) == QSet<QString>(b.begin(), b.end());
}

void addDirectoryOrder(DevService &service) {
    DevService *s = &service;
    // Returns the refusal to send, or nothing when the request may go on, so each handler starts
    // by returning what it gets from here.
    auto admin = [s](const Request &r) -> std::optional<Answer> {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        return std::nullopt;
    };

    s->route(QStringLiteral("PATCH"), QStringLiteral("employees/order"), [s, admin](Request &r) {
        if (auto no = admin(r)) return *no;
        const std::optional<QStringList> ids = idsOf(r.json());
        if (!ids) return Answer::fail(400, QStringLiteral("Send the employees' ids in their new order."));
        // Every id is checked before the order is set, so one unknown id leaves the order as it
        // was.
        for (const QString &id : *ids)
            if (!workspace::employee(*s, id)) return Answer::fail(400, QStringLiteral("Unknown employee: ") + id);
        workspace::setEmployeeOrder(*s, *ids);
        s->poke();
        return Answer::ok();
    });

    s->route(QStringLiteral("PATCH"), QStringLiteral("departments/order"), [s, admin](Request &r) {
        if (auto no = admin(r)) return *no;
        const QJsonObject body = r.json();
        const std::optional<QStringList> ids = idsOf(body);
        // An absent "parent_id" is undefined, not null, and is refused below: the top level has to
        // be asked for with an explicit null.
        const QJsonValue parent = body.value(QStringLiteral("parent_id"));
        if (!ids || !(parent.isNull() || parent.isString()))
            return Answer::fail(400, QStringLiteral("Send the level's department ids in their new order."));
        // The level's departments, and the places they hold in the list.
        QList<int> places;
        QStringList level;
        for (int i = 0; i < s->departments.size(); ++i) {
            const QJsonObject d = s->departments[i].toObject();
            const QJsonValue p = d.value(QStringLiteral("parent_id"));
            // Stored departments are read more loosely than the request: null and absent both mean
            // the top level.
            const bool here = parent.isNull() ? (p.isNull() || p.isUndefined()) : (p.isString() && p.toString() == parent.toString());
            if (!here) continue;
            // places and level grow together, so places[k] is the row of the department level[k].
            places.append(i);
            level.append(d.value(QStringLiteral("id")).toString());
        }
        if (!sameSet(*ids, level)) return Answer::fail(400, QStringLiteral("These are not the departments of that level."));
        QJsonArray reordered = s->departments;
        // Only the level's own rows are refilled; other levels keep theirs. With places {1, 3, 4},
        // level {a, b, c} and ids {c, a, b}, row 1 gets old row 4, row 3 gets old row 1 and row 4
        // gets old row 3. Reading from the untouched list keeps an earlier write from replacing a
        // row still needed. The set check above means indexOf finds every id.
        for (int i = 0; i < places.size(); ++i) reordered[places[i]] = s->departments[places[level.indexOf(ids->at(i))]];
        s->departments = reordered;
        s->poke();
        return Answer::ok();
    });
}

const bool added = addModule(&addDirectoryOrder);

} // namespace

} // namespace devservice
