// The administration panel's lists and deletions: GET "device-requests", DELETE
// "employees/{id}" and "departments/{id}". GET "employees" and "departments" belong to the
// workspace and departments modules.
#include "devservice/devices.h"
#include "devservice/devservice.h"
#include "devservice/workspace.h"

namespace devservice {

namespace {

// The signed-in administrator, or the answer that refuses the request.
std::optional<Answer> refused(DevService &s, const Request &r) {
    // An answer here ends the request, so handlers call this before they read parameters or change
    // data; none means an administrator is signed in.
    const Person *me = s.signedIn(r);
    if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
    if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("not_admin"));
    return std::nullopt;
}

// The handlers run long after this function returns, so they copy the pointer s; the service must
// outlive its routes and stay at its address.
void addAdmin(DevService &service) {
    DevService *s = &service;

    // The company's invitation: its name, join code and link.
    s->route(QStringLiteral("GET"), QStringLiteral("company-link"), [s](Request &r) {
        if (auto no = refused(*s, r)) return *no;
        return Answer::ok(QJsonObject{{QStringLiteral("company_name"), s->company.name},
                                      {QStringLiteral("join_code"), s->company.joinCode},
                                      {QStringLiteral("url"), QStringLiteral("korvane://join?company=") + s->company.id}});
    });

    // Every phone that waits for approval, in the order of the people.
    s->route(QStringLiteral("GET"), QStringLiteral("device-requests"), [s](Request &r) {
        if (auto no = refused(*s, r)) return *no;
        QJsonArray list;
        for (const Person &p : s->people) {
            // A person without an employee record counts as present: the empty object gives 0 for
            // "deleted". Deleted people keep their entry in the list, so they have to be skipped
            // here.
            if (p.role == u"admin" || workspace::employee(*s, p.id).value_or(QJsonObject{}).value(QStringLiteral("deleted")).toInt() == 1)
                continue;
            const QJsonArray phones = devices::phones(*s, p.id);
            // Stays null when the person has no approved phone, and "replaces" is then null in the
            // answer. The approved phone is looked up in a pass of its own because it may stand
            // after the pending one: for phones A (pending) and B (approved), A is listed with
            // "replaces" B. With several approved phones the last one counts.
            QJsonValue approved;
            for (const QJsonValue &v : phones)
                if (v.toObject().value(QStringLiteral("state")).toString() == u"approved") approved = v.toObject().value(QStringLiteral("id"));
            for (const QJsonValue &v : phones) {
                const QJsonObject phone = v.toObject();
                if (phone.value(QStringLiteral("state")).toString() != u"pending") continue;
                list.append(QJsonObject{{QStringLiteral("id"), phone.value(QStringLiteral("id"))},
                                        {QStringLiteral("user_id"), p.id},
                                        {QStringLiteral("employee_name"), p.name},
                                        {QStringLiteral("username"), p.username},
                                        {QStringLiteral("name"), phone.value(QStringLiteral("name"))},
                                        {QStringLiteral("created"), phone.value(QStringLiteral("created"))},
                                        {QStringLiteral("replaces"), approved}});
            }
        }
        return Answer::ok(list);
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("employees/{id}"), [s](Request &r) {
        if (auto no = refused(*s, r)) return *no;
        const QString id = r.params.value(QStringLiteral("id"));
        const std::optional<QJsonObject> employee = workspace::employee(*s, id);
        // Deleting the same person twice gives 404 the second time, since a deleted employee may
        // still have a record, marked with "deleted" 1.
        if (!employee || employee->value(QStringLiteral("deleted")).toInt() == 1)
            return Answer::fail(404, QStringLiteral("Unknown employee"), QStringLiteral("unknown_employee"));
        // Tested on the employee record, not on the caller, so administrators can delete neither
        // themselves nor one another.
        if (employee->value(QStringLiteral("role")).toString() == u"admin")
            return Answer::fail(403, QStringLiteral("The administrator account cannot be deleted"), QStringLiteral("admin_account"));
        workspace::removeEmployee(*s, id);
        // Sessions end along with the record; otherwise a token handed out earlier could still
        // name the deleted person.
        s->revokeTokensOf(id);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("departments/{id}"), [s](Request &r) {
        if (auto no = refused(*s, r)) return *no;
        const QString id = r.params.value(QStringLiteral("id"));
        // One pass finds the department's index and whether another names it as parent. It cannot
        // stop at the first match, because a child may stand before or after its parent in the
        // array.
        qsizetype at = -1;
        bool children = false;
        for (qsizetype i = 0; i < s->departments.size(); ++i) {
            const QJsonObject d = s->departments.at(i).toObject();
            if (d.value(QStringLiteral("id")).toString() == id) at = i;
            if (d.value(QStringLiteral("parent_id")).toString() == id) children = true;
        }
        // The order decides which refusal is seen: an unknown id gives 404 before any conflict,
        // and a department with both subdepartments and employees reports the subdepartments
        // first.
        if (at < 0) return Answer::fail(404, QStringLiteral("Unknown department"), QStringLiteral("unknown_department"));
        if (children)
            return Answer::fail(409, QStringLiteral("Remove the subdepartments of this department first"),
                                QStringLiteral("department_has_children"));
        if (workspace::departmentHolds(*s, id))
            return Answer::fail(409, QStringLiteral("Move the employees of this department first"),
                                QStringLiteral("department_has_employees"));
        // The index from the loop still holds, because nothing has changed the array since. Only
        // an empty leaf gets this far, so no department or employee is left pointing at a removed
        // id.
        s->departments.removeAt(at);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

// Initialized with the program's static objects, which hands addAdmin to the module list without
// another file having to name it.
const bool added = addModule(&addAdmin);

} // namespace

} // namespace devservice
