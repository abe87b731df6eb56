// The company's audit log.
#include "devservice/audit_log.h"

#include <QDateTime>

#include <algorithm>

namespace devservice::audit {

namespace {

// The audit log is a list in memory, given out page by page to administrators through a single
// route. Each service gets its own list, seeded when the module is added, and the handler copies
// out a stretch that begins at the requested offset. Other code can replace the list as a whole or
// fill it with generated entries, and the next request shows the result. The order of the list is
// the order of the answer, so whoever fills it has to put the newest first.
const QString kStateName = QStringLiteral("devservice-audit-state");

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QList<QJsonObject> entries;   // newest first
};

// Looks up the State by its object name and dereferences it directly, so addAudit must have run on
// this service.
State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// Times are seconds since the epoch. The id and the action must not be null in practice, as only
// the target name has a form for "none".
QJsonObject entry(const char *actor, const char *action, double created, const char *targetName, const char *targetId,
                  const QStringList &fields) {
    QJsonObject o{{QStringLiteral("actor_name"), QString::fromUtf8(actor)},
                  {QStringLiteral("action"), QString::fromUtf8(action)},
                  {QStringLiteral("created"), created},
                  {QStringLiteral("target_id"), QString::fromUtf8(targetId)},
                  {QStringLiteral("fields"), QJsonArray::fromStringList(fields)}};
    // The key is present in either case: without a name it holds a JSON null, so a client has to
    // fall back on something else to show.
    o.insert(QStringLiteral("target_name"), targetName ? QJsonValue(QString::fromUtf8(targetName)) : QJsonValue());
    return o;
}

// Sixty entries, so that "More" has a second page: every action key of the labels, a key
// without an Arabic label, an entry without a target name, one without fields, one without a
// time.
QList<QJsonObject> seeded() {
    // Times are counted back from the moment of seeding, so the entries look recent whenever the
    // service starts.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const char *admin = "Company Administrator";
    QList<QJsonObject> list = {
        entry(admin, "employee_password_reset", now - 600, "Omar Nasser", "u-omar", {}),
        entry(admin, "employee_updated", now - 1800, "Sara Haddad", "u-sara",
              {QStringLiteral("name"), QStringLiteral("department_id"), QStringLiteral("title"), QStringLiteral("color"),
               QStringLiteral("broadcast_scope"), QStringLiteral("contact_policy"), QStringLiteral("group_scope"),
               QStringLiteral("username")}),
        entry(admin, "employee_added", now - 3600, "Lina Farouk", "u-lina", {QStringLiteral("username")}),
        entry(admin, "employee_archived", now - 7200, nullptr, "u-former", {}),
        entry(admin, "department_added", now - 86400, "Engineering", "d-eng", {QStringLiteral("name")}),
        entry(admin, "department_updated", now - 90000, "Sales", "d-sales", {QStringLiteral("name")}),
        entry(admin, "department_removed", now - 100000, nullptr, "d-legacy", {}),
        entry(admin, "departments_reordered", now - 110000, nullptr, "d-root", {}),
        entry(admin, "employees_reordered", now - 120000, nullptr, "d-eng", {}),
        entry(admin, "employee_removed", now - 130000, "Temporary Contractor", "u-temp", {}),
        entry("Omar Nasser", "group_message_pinned", now - 140000, "Launch planning", "g-launch", {}),
        entry("Omar Nasser", "group_message_unpinned", now - 150000, "Launch planning", "g-launch", {}),
        entry("Lina Farouk", "group_closed", now - 160000, "Team offsite", "g-offsite", {}),
    };
    // entry() takes a number for the time, so the entry without one is made with 0 and its field
    // is overwritten with null right after.
    list.append(entry(admin, "employee_updated", 0, "Hani Saleh", "u-hani", {QStringLiteral("title")}));
    list.last()[QStringLiteral("created")] = QJsonValue::Null;
    // The loop runs on the size of the list, not on i. With 14 entries above it adds 46, an hour
    // apart, and an entry added above simply means one fewer here.
    for (int i = 0; list.size() < 60; ++i)
        list.append(entry(admin, "employee_updated", now - 200000 - i * 3600.0, "Rania Odeh", "u-rania",
                          {QStringLiteral("title")}));
    return list;
}

void addAudit(DevService &service) {
    DevService *s = &service;
    auto *st = new State(s);
    st->entries = seeded();
    s->route(QStringLiteral("POST"), QStringLiteral("audit-log"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        // Checked after the session, so a missing sign-in gives 401 and a wrong role 403.
        if (person->role != QStringLiteral("admin"))
            return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("not_admin"));
        const QJsonValue offset = r.json().value(QStringLiteral("offset"));
        // A missing offset is not a number either and is refused, so the first page has to be
        // asked for with 0.
        if (!offset.isDouble() || offset.toDouble() < 0)
            return Answer::fail(400, QStringLiteral("Invalid offset"), QStringLiteral("invalid_offset"));
        // The cap comes before the conversion, because turning a double too large for the integer
        // type into one is undefined. A fraction is cut off: 2.9 starts at 2.
        const qsizetype start = qsizetype(std::min(offset.toDouble(), 1e9));
        QJsonArray items;
        // An offset past the end skips the loop and gives an empty page, not an error.
        for (qsizetype i = start; i < st->entries.size() && items.size() < kPageSize; ++i)
            items.append(st->entries.at(i));
        // Compares the end of this page with the whole list. For 60 entries, offset 60 gives no
        // items and 60 + 0 < 60 is false, so paging stops.
        return Answer::ok(QJsonObject{{QStringLiteral("items"), items},
                                      {QStringLiteral("has_more"), start + items.size() < st->entries.size()}});
    });
}

// Registers the module as the program starts.
const bool added = addModule(&addAudit);

} // namespace

// The list is taken over as given, without sorting or checks, so it has to come newest first.
void setEntries(DevService &service, const QList<QJsonObject> &entries) { state(service).entries = entries; }

// Entry 0 carries the current time and each next one is a minute older, which keeps the list
// newest first. The reference leads to the stored list, so the seeded entries are gone.
void seedMany(DevService &service, int n) {
    QList<QJsonObject> &list = state(service).entries;
    list.clear();
    list.reserve(n);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < n; ++i)
        list.append(entry("Company Administrator", "employee_updated", now - i * 60.0, "Rania Odeh", "u-rania",
                          {QStringLiteral("title"), QStringLiteral("department_id")}));
}

} // namespace devservice::audit
