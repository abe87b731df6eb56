// Adding and changing departments, for the administrator: POST "departments" and PATCH
// "departments/<id>" with {"name", "parent_id"}.
#include "devservice/devservice.h"

#include <QJsonArray>
#include <QSet>

#include <variant>

namespace devservice {

namespace {

// Gives the first match or -1. The index holds only until a department is added or removed, so
// handlers look it up anew on each request.
int indexOf(const DevService &s, const QString &id) {
    for (int i = 0; i < s.departments.size(); ++i)
        if (s.departments[i].toObject().value(QStringLiteral("id")).toString() == id) return i;
    return -1;
}

// Whether `candidate` is `id` or lies under it.
bool within(const DevService &s, QString candidate, const QString &id) {
    // Remembers the ids already visited, so a parent chain that runs in a circle ends with false
    // instead of looping forever.
    QSet<QString> passed;
    while (!candidate.isEmpty() && !passed.contains(candidate)) {
        if (candidate == id) return true;
        passed.insert(candidate);
        const int i = indexOf(s, candidate);
        if (i < 0) return false;
        // A top department has a null parent, which reads as an empty string and ends the walk.
        // With B under A, asking whether B lies within A visits B, then A, and gives true.
        candidate = s.departments[i].toObject().value(QStringLiteral("parent_id")).toString();
    }
    return false;
}

// The body's name and parent, or the refusal.
std::variant<Answer, std::pair<QString, QJsonValue>> read(const DevService &s, const QJsonObject &body) {
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    // A missing key is undefined, not null, and is refused below: a top department needs an
    // explicit null, also when only the name changes.
    const QJsonValue parent = body.value(QStringLiteral("parent_id"));
    // The length is taken after trimming, and the trimmed name is what gets stored. A name that is
    // not a string reads as empty and is refused here too.
    if (name.isEmpty() || name.size() > 100) return Answer::fail(400, QStringLiteral("Enter a department name"), QStringLiteral("invalid"));
    if (!(parent.isNull() || (parent.isString() && indexOf(s, parent.toString()) >= 0)))
        return Answer::fail(400, QStringLiteral("That parent department does not exist."), QStringLiteral("invalid"));
    return std::pair<QString, QJsonValue>(name, parent);
}

void addAdminDepartments(DevService &service) {
    DevService *s = &service;
    auto admin = [s](const Request &r) -> std::optional<Answer> {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        return std::nullopt;
    };

    s->route(QStringLiteral("POST"), QStringLiteral("departments"), [s, admin](Request &r) {
        if (auto no = admin(r)) return *no;
        // The local variable hides the function of the same name already in its own initializer,
        // hence the qualified call.
        auto read = devservice::read(*s, r.json());
        if (auto *no = std::get_if<Answer>(&read)) return *no;
        const auto &[name, parent] = std::get<std::pair<QString, QJsonValue>>(read);
        // Takes the lowest free number, so ids come back after a deletion: with d-new-1 removed
        // and d-new-2 kept, the next department is d-new-1 again.
        int n = 1;
        while (indexOf(*s, QStringLiteral("d-new-%1").arg(n)) >= 0) ++n;
        const QJsonObject made{{"id", QStringLiteral("d-new-%1").arg(n)}, {"name", name}, {"parent_id", parent}};
        s->departments.append(made);
        s->poke();
        return Answer::ok(made);
    });

    s->route(QStringLiteral("PATCH"), QStringLiteral("departments/{id}"), [s, admin](Request &r) {
        if (auto no = admin(r)) return *no;
        const QString id = r.params.value(QStringLiteral("id"));
        const int at = indexOf(*s, id);
        if (at < 0) return Answer::fail(404, QStringLiteral("This department no longer exists."), QStringLiteral("unknown_department"));
        auto read = devservice::read(*s, r.json());
        if (auto *no = std::get_if<Answer>(&read)) return *no;
        const auto &[name, parent] = std::get<std::pair<QString, QJsonValue>>(read);
        // Also catches a department named as its own parent, since within counts the department
        // itself. Without this test a move under a descendant would cut the whole branch off from
        // the top.
        if (parent.isString() && within(*s, parent.toString(), id))
            return Answer::fail(400, QStringLiteral("A department cannot move under itself."), QStringLiteral("invalid"));
        // The array hands out a copy, so the object is changed and then written back; keys other
        // than the name and parent survive.
        QJsonObject d = s->departments[at].toObject();
        d.insert(QStringLiteral("name"), name);
        d.insert(QStringLiteral("parent_id"), parent);
        s->departments[at] = d;
        s->poke();
        return Answer::ok(d);
    });
}

const bool added = addModule(&addAdminDepartments);

} // namespace

} // namespace devservice
