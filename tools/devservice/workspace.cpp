// The workspace's data: GET "employees", "conversations", "me" and "followup-counts", and the
// demo controls under "dev/".
#include "devservice/workspace.h"

#include "devservice/admin_employees.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace devservice::workspace {

namespace {

// Answers with the demo company's directory and each person's conversations, account record and
// follow-up counts. The data comes from the service's people, the fixed profile table and one
// State object, which addWorkspace() has to create before the other functions use it. Conversation
// lists and counts are made when a person is first asked for, then kept and edited in place, while
// demo directory records are built anew for each read. Changes that clients should notice at once
// end in poke() on the service. After seedLarge(), generated lists take the place of the built
// directory and conversations.
const QString kStateName = QStringLiteral("devservice-workspace-state");

// What the directory shows of a person beyond the sign-in data.
struct Profile {
    const char *id;
    const char *title;        // null: none
    const char *color;        // null: none
    const char *broadcast;    // "none", "department", "company"
    const char *groupScope;   // "none", "department", "company"
    const char *status;
};

// The ids have to match those of the service's people. Someone without a row gets no title or
// color, the scope "none" and, until a presence is set, the status "offline".
constexpr Profile kProfiles[] = {
    {"u-sara", "Mobile engineer", "teal", "none", "department", "online"},
    {"u-omar", "Backend engineer", nullptr, "none", "none", "busy"},
    {"u-lina", "Sales lead", "gold", "department", "company", "online"},
    {"u-nadia", "Security engineer", "blue", "none", "none", "break"},
    {"u-karim", nullptr, nullptr, "none", "none", "offline"},
    {"u-hani", "Account manager", "rose", "none", "none", "online"},
    {"u-admin", nullptr, nullptr, "company", "company", "online"},
};

const Profile *profileOf(const QString &id) {
    for (const Profile &p : kProfiles)
        if (id == QLatin1StringView(p.id)) return &p;
    return nullptr;
}

// A QJsonValue made without arguments is JSON null, so the key is sent with null rather than left
// out.
QJsonValue orNull(const char *text) { return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(); }

double now() { return double(QDateTime::currentSecsSinceEpoch()); }

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    // People of the directory who do not sign in here: outside every department, one who
    // left, a department head without a title, one who may not be written to.
    QList<QJsonObject> directoryOnly;
    QHash<QString, QString> presence;                    // person id -> status
    QHash<QString, QJsonObject> me;                      // person id -> keys over the sign-in user
    QHash<QString, QList<QJsonObject>> conversations;    // person id -> their conversations
    QHash<QString, QJsonObject> followups;               // person id -> counts
    // When set, these two replace the built lists for every viewer.
    std::optional<QList<QJsonObject>> largeEmployees;
    std::optional<QList<QJsonObject>> largeConversations;
    QStringList employeeOrder;                           // ids first in this order, then the rest
    // Raised before use, so the first delivered message gets 5001, above the demo lists'
    // delete_through values (4000 to 4005, and 4100 for groups).
    qint64 nextMessage = 5000;
};

// Only looks the object up and never makes one: on a service where addWorkspace() has not run,
// this would dereference null.
State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// Walks from the department up to its root and puts each name in front, giving for example
// "Department 0 / Department 40 / Department 100" after seedLarge(). The map of parents is built
// on each call, so changed departments show at once. An unknown id gives an empty string.
QString departmentPath(const DevService &s, const QString &id) {
    QHash<QString, QPair<QString, QString>> byId;   // id -> (name, parent)
    for (const QJsonValue &v : s.departments) {
        const QJsonObject d = v.toObject();
        byId.insert(d.value(QStringLiteral("id")).toString(),
                    {d.value(QStringLiteral("name")).toString(), d.value(QStringLiteral("parent_id")).toString()});
    }
    QStringList names;
    QString at = id;
    // Stops at a root, at a parent that isn't in the list, or after 32 steps, which keeps
    // departments that name each other as parents from looping forever.
    for (int guard = 0; !at.isEmpty() && byId.contains(at) && guard < 32; ++guard) {
        names.prepend(byId.value(at).first);
        at = byId.value(at).second;
    }
    return names.join(QStringLiteral(" / "));
}

// A status set while running wins over the profile's; someone with neither counts as offline.
QString statusOf(DevService &s, const QString &id) {
    State &st = state(s);
    if (st.presence.contains(id)) return st.presence.value(id);
    const Profile *p = profileOf(id);
    return p ? QString::fromUtf8(p->status) : QStringLiteral("offline");
}

// A person without a company_id string belongs to the demo company. Only a different id puts
// someone outside, and such people are left out of the built directory and of group deliveries.
bool inDemoCompany(const DevService &s, const Person &p) {
    const QJsonValue company = p.extra.value(QStringLiteral("company_id"));
    return !company.isString() || company.toString() == s.company.id;
}

// Built on each call from the person as they are now, so a changed name, role or department needs
// no update of a stored copy.
QJsonObject employeeOf(DevService &s, const Person &p) {
    const Profile *profile = profileOf(p.id);
    QJsonObject record{
        {QStringLiteral("id"), p.id},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("role"), p.role},
        {QStringLiteral("status"), statusOf(s, p.id)},
        {QStringLiteral("deleted"), 0},
        {QStringLiteral("department_id"), p.departmentId.isEmpty() ? QJsonValue() : QJsonValue(p.departmentId)},
        {QStringLiteral("department_path"),
         p.departmentId.isEmpty() ? QJsonValue() : QJsonValue(departmentPath(s, p.departmentId))},
        {QStringLiteral("title"), orNull(profile ? profile->title : nullptr)},
        {QStringLiteral("broadcast_scope"), QString::fromUtf8(profile ? profile->broadcast : "none")},
        {QStringLiteral("color"), orNull(profile ? profile->color : nullptr)},
        {QStringLiteral("avatar_id"), p.extra.value(QStringLiteral("avatar_id")).isString()
                                          ? p.extra.value(QStringLiteral("avatar_id"))
                                          : QJsonValue()},
        {QStringLiteral("can_contact"), true},
    };
    // What the administrator saved last stands over the demo profile.
    if (const std::optional<QJsonObject> saved = admin_employees::saved(s, p.id)) {
        for (auto it = saved->begin(); it != saved->end(); ++it) record.insert(it.key(), it.value());
        // Set again after the copy, so the path follows from the person's department and the
        // current tree even if the saved record carries a path of its own.
        record.insert(QStringLiteral("department_path"),
                      p.departmentId.isEmpty() ? QJsonValue() : QJsonValue(departmentPath(s, p.departmentId)));
    }
    return record;
}

// Leaves department_path to the caller, since it depends on the service's departments. Null for
// department, title or color becomes JSON null.
QJsonObject directoryPerson(const char *id, const char *name, const char *department, const char *title,
                            const char *color, const char *broadcast, const char *status, int deleted, bool canContact) {
    return QJsonObject{
        {QStringLiteral("id"), QString::fromUtf8(id)},
        {QStringLiteral("name"), QString::fromUtf8(name)},
        {QStringLiteral("role"), QStringLiteral("employee")},
        {QStringLiteral("status"), QString::fromUtf8(status)},
        {QStringLiteral("deleted"), deleted},
        {QStringLiteral("department_id"), orNull(department)},
        {QStringLiteral("title"), orNull(title)},
        {QStringLiteral("broadcast_scope"), QString::fromUtf8(broadcast)},
        {QStringLiteral("color"), orNull(color)},
        {QStringLiteral("avatar_id"), QJsonValue()},
        {QStringLiteral("can_contact"), canContact},
    };
}

QList<QJsonObject> employeesInStoredOrder(DevService &s);

QList<QJsonObject> employees(DevService &s) {
    QList<QJsonObject> out = employeesInStoredOrder(s);
    const QStringList &order = state(s).employeeOrder;
    if (order.isEmpty()) return out;
    // People who aren't listed all get the place order.size(), so they follow the listed ones, and
    // the stable sort keeps them in stored order: with u-lina and u-omar listed, those take places
    // 0 and 1 and everyone else 2.
    std::stable_sort(out.begin(), out.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        auto place = [&](const QJsonObject &e) {
            const qsizetype i = order.indexOf(e.value(QStringLiteral("id")).toString());
            return i < 0 ? order.size() : i;
        };
        return place(a) < place(b);
    });
    return out;
}

QList<QJsonObject> employeesInStoredOrder(DevService &s) {
    State &st = state(s);
    // The seeded list is returned as it was made, without looking at people, presence or
    // departments again.
    if (st.largeEmployees) return *st.largeEmployees;
    QList<QJsonObject> out;
    for (const Person &p : s.people)
        if (inDemoCompany(s, p)) out.append(employeeOf(s, p));
    // The loop works on copies: status and path are filled in for this answer, and the stored
    // records keep their original values.
    for (QJsonObject person : st.directoryOnly) {
        const QString id = person.value(QStringLiteral("id")).toString();
        if (st.presence.contains(id)) person.insert(QStringLiteral("status"), st.presence.value(id));
        const QString department = person.value(QStringLiteral("department_id")).toString();
        person.insert(QStringLiteral("department_path"), department.isEmpty() ? QJsonValue() : QJsonValue(departmentPath(s, department)));
        out.append(person);
    }
    return out;
}

std::optional<QJsonObject> employeeById(DevService &s, const QString &id) {
    for (const QJsonObject &e : employees(s))
        if (e.value(QStringLiteral("id")).toString() == id) return e;
    return std::nullopt;
}

// Copies the peer's name, color, title and so on as they are now; later changes don't reach a
// stored conversation, except the status, which conversationsAnswer() refreshes. For an unknown
// peer the lookup gives an empty object, so the fields taken from it have no value. Without a body
// there is no last message: created is null too, and ago is ignored.
QJsonObject direct(DevService &s, const QString &peerId, const char *body, double ago, int unread, bool pinned,
                   bool archived, QJsonValue deleteThrough) {
    QJsonObject peer = employeeById(s, peerId).value_or(QJsonObject{});
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("c-") + peerId},
        {QStringLiteral("kind"), QStringLiteral("direct")},
        {QStringLiteral("peer_id"), peerId},
        {QStringLiteral("name"), peer.value(QStringLiteral("name"))},
        {QStringLiteral("status"), peer.value(QStringLiteral("status"))},
        {QStringLiteral("deleted"), peer.value(QStringLiteral("deleted")).toInt()},
        {QStringLiteral("body"), orNull(body)},
        {QStringLiteral("created"), body ? QJsonValue(now() - ago) : QJsonValue()},
        {QStringLiteral("unread_count"), unread},
        {QStringLiteral("incoming_alert_count"), unread},
        {QStringLiteral("pinned"), pinned},
        {QStringLiteral("archived"), archived},
        {QStringLiteral("can_delete"), true},
        {QStringLiteral("delete_through"), deleteThrough},
        {QStringLiteral("department_path"), peer.value(QStringLiteral("department_path"))},
        {QStringLiteral("avatar_id"), peer.value(QStringLiteral("avatar_id"))},
        {QStringLiteral("color"), peer.value(QStringLiteral("color"))},
        {QStringLiteral("title"), peer.value(QStringLiteral("title"))},
        {QStringLiteral("broadcast_scope"), peer.value(QStringLiteral("broadcast_scope"))},
    };
}

// Unlike a one-to-one, it has no status key, and created is set even without a body, as for
// g-offsite. groupState is the viewer's own standing in the group; deliverToGroup() delivers only
// where it is "accepted".
QJsonObject group(const char *id, const char *name, const char *body, double ago, int unread, const char *groupState,
                  bool open, bool canDelete, bool pinned) {
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("c-") + QString::fromUtf8(id)},
        {QStringLiteral("kind"), QStringLiteral("group")},
        {QStringLiteral("peer_id"), QString::fromUtf8(id)},
        {QStringLiteral("name"), QString::fromUtf8(name)},
        {QStringLiteral("deleted"), 0},
        {QStringLiteral("body"), orNull(body)},
        {QStringLiteral("created"), now() - ago},
        {QStringLiteral("unread_count"), unread},
        {QStringLiteral("incoming_alert_count"), unread},
        {QStringLiteral("pinned"), pinned},
        {QStringLiteral("archived"), false},
        {QStringLiteral("can_delete"), canDelete},
        {QStringLiteral("delete_through"), 4100},
        {QStringLiteral("state"), QString::fromUtf8(groupState)},
        {QStringLiteral("open"), open},
    };
}

// A person's conversations, made on first use.
QList<QJsonObject> &conversationsOf(DevService &s, const QString &viewer) {
    State &st = state(s);
    auto it = st.conversations.find(viewer);
    // Later calls return the same stored list, so changes made through the reference last. It
    // points into the hash: making another person's list may move it, so don't hold it across a
    // call for someone else.
    if (it != st.conversations.end()) return *it;
    QList<QJsonObject> list;
    // The colleagues of the demo, each with a state of its own; a viewer who is one of them
    // talks with Sara in that place.
    struct Row {
        const char *peer;
        const char *body;
        double ago;
        int unread;
        bool pinned;
        bool archived;
        bool history;
    };
    const Row rows[] = {
        {"u-lina", "Can you review the proposal before noon?", 540, 2, true, false, true},
        {"u-omar", "See you at the stand-up.", 3600, 0, false, false, true},
        {"u-rania", "The new icons are in the shared folder.", 7200, 1, false, true, true},
        {"u-yusuf", nullptr, 0, 0, false, false, false},   // no history: nothing to delete
        {"u-maha", "Thank you all, it was a pleasure.", 86400 * 3, 0, false, false, true},   // left
        {"u-nadia", "Back in fifteen minutes.", 600, 0, false, false, true},
    };
    for (const Row &row : rows) {
        QString peer = QString::fromUtf8(row.peer);
        // Keeps people from talking with themselves: for u-omar, the second row becomes a
        // conversation with u-sara, with the same text and counts. Sara is not in the rows, so
        // hers stay as written.
        if (peer == viewer) peer = QStringLiteral("u-sara");
        // The delete_through number follows the position in the list: u-lina gets 4000, u-omar
        // 4001 and u-maha 4004, since the row without history still takes a place.
        list.append(direct(s, peer, row.body, row.ago, row.unread, row.pinned, row.archived,
                           row.history ? QJsonValue(4000 + int(list.size())) : QJsonValue()));
    }
    // The groups differ in what a client must tell apart: state, open or not, deletable or not,
    // pinned, with and without a last message. They are the same for every viewer.
    list.append(group("g-launch", "Launch planning", "The beta build is out.", 1200, 3, "accepted", true, true, true));
    list.append(group("g-offsite", "Team offsite", nullptr, 4000, 0, "pending", true, true, false));
    list.append(group("g-q3", "Q3 review", "Closing this discussion, thank you.", 86400 * 7, 0, "accepted", false, true, false));
    list.append(group("g-board", "Leadership board", "Minutes are attached.", 86400, 1, "accepted", true, false, false));
    list.append(group("g-retro", "Sprint retro", "Thanks for the notes.", 86400 * 2, 0, "left", true, true, false));
    list.append(group("g-poll", "Lunch poll", "Vote before noon.", 300, 0, "accepted", true, true, false));
    return *st.conversations.insert(viewer, list);
}

// The fresh status goes into a copy, not into the stored list. A seeded large list is returned
// unchanged, the same for every viewer.
QList<QJsonObject> conversationsAnswer(DevService &s, const QString &viewer) {
    State &st = state(s);
    if (st.largeConversations) return *st.largeConversations;
    QList<QJsonObject> out = conversationsOf(s, viewer);
    // A one-to-one shows the other person's presence as it is now.
    for (QJsonObject &c : out)
        if (c.value(QStringLiteral("kind")).toString() == u"direct")
            c.insert(QStringLiteral("status"), statusOf(s, c.value(QStringLiteral("peer_id")).toString()));
    return out;
}

// Makes the starting counts on first use for any id, so the dev controls can raise them before the
// person ever asks. The reference lasts until another person's counts are added.
QJsonObject &followupsOf(DevService &s, const QString &person) {
    State &st = state(s);
    auto it = st.followups.find(person);
    if (it == st.followups.end())
        it = st.followups.insert(person, QJsonObject{{QStringLiteral("reminders"), 1},
                                                     {QStringLiteral("announcements"), 2},
                                                     {QStringLiteral("announcement_alerts"), 2},
                                                     {QStringLiteral("mentions"), 1}});
    return *it;
}

// The order matters: presence and profile go over the sign-in record, and the values from setMe()
// go last so that they win, such as the end of a running break over the null set here.
QJsonObject meOf(DevService &s, const Person &p) {
    const Profile *profile = profileOf(p.id);
    QJsonObject me = s.userRecord(p);
    me.insert(QStringLiteral("status"), statusOf(s, p.id));
    me.insert(QStringLiteral("break_until"), QJsonValue());
    me.insert(QStringLiteral("broadcast_scope"), QString::fromUtf8(profile ? profile->broadcast : "none"));
    me.insert(QStringLiteral("group_scope"), QString::fromUtf8(profile ? profile->groupScope : "none"));
    me.insert(QStringLiteral("title"), orNull(profile ? profile->title : nullptr));
    me.insert(QStringLiteral("color"), orNull(profile ? profile->color : nullptr));
    if (!p.departmentId.isEmpty()) {
        // The last part of the path is the department itself. An unknown department gives an empty
        // path, and splitting that still yields one empty entry, so last() has something to
        // return.
        const QStringList path = departmentPath(s, p.departmentId).split(QStringLiteral(" / "));
        me.insert(QStringLiteral("department_name"), path.last());
    }
    // The administrator's account was made at the company's setup: no date of joining.
    if (p.role == u"employee") me.insert(QStringLiteral("joined_at"), 1'767'225'600);
    const QJsonObject over = state(s).me.value(p.id);
    for (auto it = over.begin(); it != over.end(); ++it) me.insert(it.key(), it.value());
    return me;
}

// A missing key counts as 0 and is then created.
qint64 addTo(QJsonObject &o, const QString &key, qint64 by) {
    const qint64 value = qint64(o.value(key).toDouble()) + by;
    o.insert(key, value);
    return value;
}

QJsonArray toArray(const QList<QJsonObject> &list) {
    QJsonArray a;
    for (const QJsonObject &o : list) a.append(o);
    return a;
}

void addWorkspace(DevService &service) {
    DevService *s = &service;
    // Comes before the seeding and the routes, since state() expects to find it. The service owns
    // it as its parent, so nothing here deletes it.
    auto *st = new State(s);
    // Nadia's record carries no company code, so her account page shows none.
    st->me.insert(QStringLiteral("u-nadia"), QJsonObject{{QStringLiteral("company_code"), QJsonValue()}});
    st->directoryOnly = {
        directoryPerson("u-rania", "Rania Odeh", "d-eng-mobile", "Product designer", "purple", "none", "online", 0, true),
        directoryPerson("u-yusuf", "Yusuf Karam", nullptr, "Consultant", nullptr, "none", "offline", 0, true),
        directoryPerson("u-maha", "Maha Said", "d-hr", "Recruiter", nullptr, "none", "offline", 1, false),
        directoryPerson("u-tariq", "Tariq Hamdan", "d-sales-north", nullptr, "orange", "department", "busy", 0, true),
        directoryPerson("u-salma", "Salma Idris", "d-hr", "People partner", nullptr, "none", "online", 0, false),
        directoryPerson("u-dina", "Dina Khalil", nullptr, nullptr, nullptr, "none", "break", 0, true),
    };

    s->route(QStringLiteral("GET"), QStringLiteral("employees"), [s](Request &r) {
        if (!s->signedIn(r)) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(toArray(employees(*s)));
    });
    s->route(QStringLiteral("GET"), QStringLiteral("conversations"), [s](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(toArray(conversationsAnswer(*s, p->id)));
    });
    s->route(QStringLiteral("GET"), QStringLiteral("me"), [s](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(meOf(*s, *p));
    });
    s->route(QStringLiteral("GET"), QStringLiteral("followup-counts"), [s](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(followupsOf(*s, p->id));
    });

    // The conversation actions. Each finds the viewer's conversation by kind and peer id
    // (404 when there is none) and pokes the stream.
    auto find = [s](const QString &viewer, const QString &kind, const QString &id) -> QJsonObject * {
        // Both kind and id must match, so a person and a group with the same id stay apart. The
        // pointer leads into the stored list: writing through it changes the data, and it is void
        // once the list changes size.
        for (QJsonObject &c : conversationsOf(*s, viewer))
            if (c.value(QStringLiteral("peer_id")).toString() == id && c.value(QStringLiteral("kind")).toString() == kind) return &c;
        return nullptr;
    };
    auto validKind = [](const QString &kind) { return kind == u"direct" || kind == u"group"; };
    s->route(QStringLiteral("PATCH"), QStringLiteral("pins/{kind}/{id}"), [s, find, validKind](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QJsonValue pinned = r.json().value(QStringLiteral("pinned"));
        // Bad input is refused before the lookup, so a wrong kind answers 400 and not 404. A
        // missing pinned is not a boolean and fails here too.
        if (!validKind(r.params.value("kind")) || !pinned.isBool()) return Answer::fail(400, QStringLiteral("Invalid pin"));
        QJsonObject *c = find(p->id, r.params.value("kind"), r.params.value("id"));
        if (!c) return Answer::fail(404, QStringLiteral("Conversation not found"));
        c->insert(QStringLiteral("pinned"), pinned.toBool());
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("PATCH"), QStringLiteral("chat-organization/{kind}/{id}"), [s, find, validKind](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString kind = r.params.value("kind");
        const QString action = r.json().value(QStringLiteral("action")).toString();
        if (!validKind(kind) || (action != u"archive" && action != u"unarchive" && action != u"delete"))
            return Answer::fail(400, QStringLiteral("Invalid action"));
        QJsonObject *c = find(p->id, kind, r.params.value("id"));
        if (!c) return Answer::fail(404, QStringLiteral("Conversation not found"));
        if (action == u"delete") {
            // Only groups are deleted here, and only where can_delete is set: g-board answers 403.
            // One-to-one conversations go through DELETE "conversations/{id}".
            if (kind != u"group" || !c->value(QStringLiteral("can_delete")).toBool())
                return Answer::fail(403, QStringLiteral("This conversation cannot be deleted"));
            const QString id = r.params.value("id");
            // The removal makes c void, so nothing below may use it in this branch.
            conversationsOf(*s, p->id).removeIf([&](const QJsonObject &o) {
                return o.value(QStringLiteral("peer_id")).toString() == id && o.value(QStringLiteral("kind")).toString() == u"group";
            });
        } else {
            // Serves both actions: "archive" stores true and "unarchive" false.
            c->insert(QStringLiteral("archived"), action == u"archive");
        }
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("DELETE"), QStringLiteral("conversations/{id}"), [s, find](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QJsonValue through = r.json().value(QStringLiteral("through"));
        if (!through.isDouble()) return Answer::fail(400, QStringLiteral("through is required"));
        const QString id = r.params.value("id");
        if (!find(p->id, QStringLiteral("direct"), id)) return Answer::fail(404, QStringLiteral("Conversation not found"));
        // Removes it for this viewer only; the other person's list is separate. A later message
        // from that person starts a new conversation at the top, through deliverMessage().
        conversationsOf(*s, p->id).removeIf([&](const QJsonObject &o) {
            return o.value(QStringLiteral("peer_id")).toString() == id && o.value(QStringLiteral("kind")).toString() == u"direct";
        });
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("POST"), QStringLiteral("status"), [s](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QJsonObject body = r.json();
        const QString status = body.value(QStringLiteral("status")).toString();
        if (status != u"online" && status != u"busy" && status != u"break" && status != u"offline")
            return Answer::fail(400, QStringLiteral("Invalid status"));
        // Stays null for every status but "break", so choosing another status also clears the end
        // of an earlier break.
        QJsonValue breakUntil;
        if (status == u"break") {
            // toInt(0) gives 0 for text, fractions or a missing value, so 15.5 is refused just as
            // 20 is.
            const int minutes = body.value(QStringLiteral("minutes")).toInt(0);
            if (!body.value(QStringLiteral("minutes")).isDouble() || (minutes != 15 && minutes != 30 && minutes != 60))
                return Answer::fail(400, QStringLiteral("A break lasts 15, 30 or 60 minutes"));
            breakUntil = now() + minutes * 60;
        }
        // Goes before setPresence(), which pokes the stream: a client that reads its record on
        // that signal then finds the new status and the break's end together.
        setMe(*s, p->id, QStringLiteral("break_until"), breakUntil);
        setPresence(*s, p->id, status);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // The demo's controls: loopback only, like the whole service, and without a session.
    s->route(QStringLiteral("POST"), QStringLiteral("dev/message"), [s](Request &r) {
        const QJsonObject body = r.json();
        const QString from = body.value(QStringLiteral("from")).toString();
        const QString to = body.value(QStringLiteral("to")).toString();
        if (from.isEmpty() || to.isEmpty()) return Answer::fail(400, QStringLiteral("from and to are required"));
        // Without a text, or with one that isn't a string, the message reads "Hello!".
        deliverMessage(*s, from, to, body.value(QStringLiteral("text")).toString(QStringLiteral("Hello!")));
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("POST"), QStringLiteral("dev/followups"), [s](Request &r) {
        const QJsonObject body = r.json();
        const QString user = body.value(QStringLiteral("user")).toString();
        if (user.isEmpty()) return Answer::fail(400, QStringLiteral("user is required"));
        raiseFollowups(*s, user, body.value(QStringLiteral("reminders")).toInt(0),
                       body.value(QStringLiteral("announcements")).toInt(0));
        return Answer::ok(followupsOf(*s, user));
    });
    s->route(QStringLiteral("POST"), QStringLiteral("dev/presence"), [s](Request &r) {
        const QJsonObject body = r.json();
        const QString user = body.value(QStringLiteral("user")).toString();
        if (user.isEmpty()) return Answer::fail(400, QStringLiteral("user is required"));
        // Unlike POST "status", this takes the text as given and leaves break_until alone.
        setPresence(*s, user, body.value(QStringLiteral("status")).toString(QStringLiteral("offline")));
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const bool added = addModule(&addWorkspace);

} // namespace

// Adds one message on the receiver's side only; the sender's list is untouched. The from id names
// a person or a group, and matching by peer id finds either. An existing conversation keeps its
// place in the list; a first message from a person makes a one-to-one at the top.
void deliverMessage(DevService &s, const QString &from, const QString &to, const QString &text) {
    QList<QJsonObject> &list = conversationsOf(s, to);
    const bool toGroup = std::any_of(list.begin(), list.end(), [&](const QJsonObject &c) {
        return c.value(QStringLiteral("kind")).toString() == u"group" && c.value(QStringLiteral("peer_id")).toString() == from;
    });
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const QJsonObject &c) { return c.value(QStringLiteral("peer_id")).toString() == from; });
    if (it == list.end() && !toGroup) {
        // Made without a body and with zero counts, as the lines below fill in the message for new
        // and existing conversations alike. prepend() invalidates the iterator, so it is taken
        // again.
        list.prepend(direct(s, from, nullptr, 0, 0, false, false, QJsonValue()));
        it = list.begin();
    }
    QJsonObject &c = *it;
    addTo(c, QStringLiteral("unread_count"), 1);
    addTo(c, QStringLiteral("incoming_alert_count"), 1);
    c.insert(QStringLiteral("body"), text);
    c.insert(QStringLiteral("created"), now());
    // The number rises across all receivers: the first delivery gets 5001, the next 5002, whoever
    // it is for.
    c.insert(QStringLiteral("delete_through"), ++state(s).nextMessage);
    s.poke();
}

// Each person's own record of the group decides. With the demo lists, g-launch reaches everyone in
// the company but exceptId, while g-offsite (pending) and g-retro (left) reach nobody. The check
// also makes the lists of people who had none yet.
void deliverToGroup(DevService &s, const QString &groupId, const QString &exceptId, const QString &text) {
    for (const Person &p : std::as_const(s.people)) {
        if (p.id == exceptId || !inDemoCompany(s, p)) continue;
        const QList<QJsonObject> &list = conversationsOf(s, p.id);
        const bool joined = std::any_of(list.begin(), list.end(), [&](const QJsonObject &c) {
            return c.value(QStringLiteral("kind")).toString() == u"group" &&
                   c.value(QStringLiteral("peer_id")).toString() == groupId &&
                   c.value(QStringLiteral("state")).toString() == u"accepted";
        });
        if (joined) deliverMessage(s, groupId, p.id, text);
    }
}

// An announcement raises both its own count and the alert count; mentions are left alone.
void raiseFollowups(DevService &s, const QString &personId, int reminders, int announcements) {
    QJsonObject &counts = followupsOf(s, personId);
    addTo(counts, QStringLiteral("reminders"), reminders);
    addTo(counts, QStringLiteral("announcements"), announcements);
    addTo(counts, QStringLiteral("announcement_alerts"), announcements);
    s.poke();
}

// Replaces the count instead of adding to it, and doesn't poke, so a client sees it at its next
// read.
void setFollowupCount(DevService &s, const QString &personId, const QString &key, int value) {
    followupsOf(s, personId).insert(key, value);
}

// Works for the directory-only people too, since their records read this map in the built
// directory.
void setPresence(DevService &s, const QString &personId, const QString &status) {
    state(s).presence.insert(personId, status);
    s.poke();
}

// Changes each conversation with that peer id, of either kind, and does nothing when there is
// none. A "status" set on a one-to-one doesn't show, as conversationsAnswer() replaces it. Doesn't
// poke.
void setConversation(DevService &s, const QString &viewerId, const QString &peerId, const QString &key,
                     const QJsonValue &value) {
    for (QJsonObject &c : conversationsOf(s, viewerId))
        if (c.value(QStringLiteral("peer_id")).toString() == peerId) c.insert(key, value);
}

// An empty list brings the stored order back.
void setEmployeeOrder(DevService &s, QStringList ids) { state(s).employeeOrder = std::move(ids); }

QList<QJsonObject> directory(DevService &s) { return employees(s); }

std::optional<QJsonObject> employee(DevService &s, const QString &personId) {
    for (const QJsonObject &e : employees(s))
        if (e.value(QStringLiteral("id")).toString() == personId) return e;
    return std::nullopt;
}

// The value goes over the same key in meOf(), so a null hides what the sign-in record has. Doesn't
// poke; the status route gets its signal from setPresence().
void setMe(DevService &s, const QString &personId, const QString &key, const QJsonValue &value) {
    state(s).me[personId].insert(key, value);
}

QJsonObject meRecord(DevService &s, const Person &person) { return meOf(s, person); }

// Each property follows from the index, so equal counts give equal data apart from the times. With
// more than one employee departmentCount must be above zero, and any conversation needs at least
// one employee, because both sizes serve as divisors.
void seedLarge(DevService &s, int employeeCount, int departmentCount, int conversationCount) {
    State &st = state(s);
    // Departments: a tree three levels deep.
    QJsonArray departments;
    for (int i = 0; i < departmentCount; ++i) {
        // Departments 0 to 19 are roots, 20 to 99 hang under them, and the rest hang under 20 to
        // 99: number 100 gets 20 + 100 % 80 = 40 as parent, and 40 gets 40 % 20 = 0.
        const QString parent = i < 20 ? QString() : QStringLiteral("dl-%1").arg(i < 100 ? i % 20 : 20 + i % 80);
        departments.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("dl-%1").arg(i)},
                                       {QStringLiteral("name"), QStringLiteral("Department %1").arg(i)},
                                       {QStringLiteral("parent_id"), parent.isEmpty() ? QJsonValue() : QJsonValue(parent)}});
    }
    // Has to happen before the people are made, since departmentPath() reads the service's
    // departments.
    s.departments = departments;
    static const char *const statuses[] = {"online", "busy", "break", "offline"};
    static const char *const colors[] = {"gold", "purple", "teal", "blue", "rose", "orange"};
    QList<QJsonObject> people;
    people.reserve(employeeCount);
    for (int i = 0; i < employeeCount; ++i) {
        const QString department = i % 50 == 0 ? QString() : QStringLiteral("dl-%1").arg(i % departmentCount);
        // The empty texts are placeholders that the generated values replace below. Numbers 0, 97,
        // 194 and so on are marked as deleted.
        QJsonObject person = directoryPerson("", "", nullptr, nullptr, nullptr, "none", statuses[i % 4], i % 97 == 0 ? 1 : 0, true);
        person.insert(QStringLiteral("id"), QStringLiteral("ul-%1").arg(i));
        person.insert(QStringLiteral("name"), QStringLiteral("Colleague %1").arg(i));
        person.insert(QStringLiteral("department_id"), department.isEmpty() ? QJsonValue() : QJsonValue(department));
        person.insert(QStringLiteral("department_path"), department.isEmpty() ? QJsonValue() : QJsonValue(departmentPath(s, department)));
        person.insert(QStringLiteral("title"), i % 3 == 0 ? QJsonValue(QStringLiteral("Engineer")) : QJsonValue());
        // Only every fifth person has a color: number 5 gets colors[5], orange, and number 10 gets
        // colors[4], rose.
        person.insert(QStringLiteral("color"), i % 5 == 0 ? QJsonValue(QString::fromLatin1(colors[i % 6])) : QJsonValue());
        people.append(person);
    }
    QList<QJsonObject> conversations;
    conversations.reserve(conversationCount);
    // Read once, so the times are exact steps of a minute, with conversation 0 the newest.
    const double t = now();
    for (int i = 0; i < conversationCount; ++i) {
        const bool isGroup = i % 4 == 0;
        // Wraps around when there are more conversations than people: with 100 people, number 101
        // has the same peer as number 1. A group takes only its status from this person.
        const QJsonObject &peer = people.at(i % people.size());
        QJsonObject c{
            {QStringLiteral("id"), QStringLiteral("cl-%1").arg(i)},
            {QStringLiteral("kind"), isGroup ? QStringLiteral("group") : QStringLiteral("direct")},
            {QStringLiteral("peer_id"), isGroup ? QStringLiteral("gl-%1").arg(i) : peer.value(QStringLiteral("id")).toString()},
            {QStringLiteral("name"), isGroup ? QStringLiteral("Group %1").arg(i) : peer.value(QStringLiteral("name")).toString()},
            {QStringLiteral("status"), peer.value(QStringLiteral("status"))},
            {QStringLiteral("deleted"), 0},
            {QStringLiteral("body"), QStringLiteral("Message number %1 of the seeded conversations").arg(i)},
            {QStringLiteral("created"), t - i * 60},
            {QStringLiteral("unread_count"), i % 7 == 0 ? 1 : 0},
            {QStringLiteral("incoming_alert_count"), i % 7 == 0 ? 1 : 0},
            {QStringLiteral("pinned"), i % 100 == 0},
            {QStringLiteral("archived"), i % 30 == 0},
            {QStringLiteral("can_delete"), true},
            {QStringLiteral("delete_through"), 10000 + i},
            {QStringLiteral("state"), QStringLiteral("accepted")},
            {QStringLiteral("open"), true},
        };
        conversations.append(c);
    }
    // Moved only now, because the loop above still reads people.
    st.largeEmployees = std::move(people);
    st.largeConversations = std::move(conversations);
}

} // namespace devservice::workspace
