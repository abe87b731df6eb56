// The company's departments.
#include "devservice/devservice.h"

namespace devservice {

namespace {

// Sets up the company's departments as a flat array, in which "parent_id" builds the tree, and
// serves it to signed-in people. The broadcast code walks the same array to find subtrees.
QJsonObject department(const char *id, const char *name, const char *parentId) {
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("parent_id"), parentId ? QJsonValue(QString::fromUtf8(parentId)) : QJsonValue()}};
}

void addDepartments(DevService &service) {
    DevService *s = &service;
    // A null parent marks a top department. Ids must be unique, because parent links refer to
    // them.
    s->departments = QJsonArray{
        department("d-eng", "Engineering", nullptr),
        department("d-eng-mobile", "Mobile", "d-eng"),
        department("d-sales", "Sales", nullptr),
        department("d-sales-north", "North", "d-sales"),
        department("d-hr", "People & Culture", nullptr),
    };

    s->route(QStringLiteral("GET"), QStringLiteral("departments"), [s](Request &r) {
        if (!s->signedIn(r)) return Answer::fail(401, QStringLiteral("Session expired"));
        // Read at request time, so a later change to the list shows in the next answer.
        return Answer::ok(s->departments);
    });
}

const bool added = addModule(&addDepartments);

} // namespace

} // namespace devservice
