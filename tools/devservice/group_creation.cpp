// Starting discussion groups and inviting into them: GET "group-audience" and
// "groups/<id>/invite-audience", POST "groups" and "groups/<id>/invitations", each write kept
// once per request id.
#include "devservice/groups.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace devservice {

namespace {

// state() finds this module's State by object name and casts it without a type check, so the name
// must differ from that of any other direct child of the service. groups.cpp keeps a State class
// of its own under another name.
const QString kStateName = QStringLiteral("devservice-group-creation-state");
constexpr int kMaxTitle = 120;
// Per owner, over a sliding window of 60 seconds. A request that names ten people counts once.
constexpr int kInvitationsPerMinute = 5;

// What a request id was first used for, and its answer.
struct Sent {
    QString viewer;
    QByteArray payload;
    QJsonObject answer;
};

// The memory of both POST routes. A request id goes into requests only after its write has gone
// through, so a refused request can be sent again, corrected, under the same id. The ids are
// shared by all viewers and both routes.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, Sent> requests;
    QHash<QString, QList<qint64>> invitationTimes;   // owner -> when each invitation request was taken (ms)
};

// The state is made on first use. The service is its parent and deletes it, so nothing here does.
State &state(DevService &s) {
    if (QObject *found = s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly)) return *static_cast<State *>(found);
    return *new State(&s);
}

bool validRequestId(const QJsonValue &v) {
    // \A and \z tie the match to the whole text; with $ at the end a trailing line break would
    // pass.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[A-Za-z0-9_-]{32}\z)"));
    return v.isString() && pattern.match(v.toString()).hasMatch();
}

// Counts graphemes, so a letter with a combining mark or an emoji built from several code points
// counts once, where QString::size() would count each UTF-16 unit. An empty text gives 0.
int characters(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// The departments at and below id.
QSet<QString> subtree(const DevService &s, const QString &id) {
    QSet<QString> found{id};
    // Repeats until a pass adds nothing, because a child may be listed before its parent. With A
    // above B above C, listed as C, B, A, the first pass adds B to A, the second adds C, and the
    // third ends the loop. The set only grows, so a circle of parents ends too.
    for (bool grew = true; grew;) {
        grew = false;
        for (const QJsonValue &v : s.departments) {
            const QJsonObject d = v.toObject();
            const QString dId = d.value(QStringLiteral("id")).toString();
            if (!found.contains(dId) && found.contains(d.value(QStringLiteral("parent_id")).toString())) {
                found.insert(dId);
                grew = true;
            }
        }
    }
    return found;
}

bool listed(const QJsonObject &e) {
    return e.value(QStringLiteral("role")).toString() == u"employee" && e.value(QStringLiteral("deleted")).toInt() != 1;
}

// Who the person may start a group with, by the group scope: the whole company, or the
// person's department with the ones below it; none for "none".
std::optional<QList<QJsonObject>> audienceOf(DevService &s, const Person &person) {
    const QString scope = workspace::meRecord(s, person).value(QStringLiteral("group_scope")).toString();
    // nullopt means that the person may not start groups at all, which the routes answer with 403.
    // An empty list means that they may, but that there is nobody to choose.
    if (scope != u"company" && scope != u"department") return std::nullopt;
    const QSet<QString> departments = scope == u"department" ? subtree(s, person.departmentId) : QSet<QString>{};
    QList<QJsonObject> out;
    for (const QJsonObject &e : workspace::directory(s)) {
        if (!listed(e) || e.value(QStringLiteral("id")).toString() == person.id) continue;
        // The empty department id must be caught here: subtree("") would take in the departments
        // without a parent and all below them, and people without a department would match as
        // well.
        if (scope == u"department" &&
            (person.departmentId.isEmpty() || !departments.contains(e.value(QStringLiteral("department_id")).toString())))
            continue;
        out.append(e);
    }
    return out;
}

// Who the owner may still invite: the owner's audience and those who declined or left, less
// the members and the people with a pending invitation.
QList<QJsonObject> inviteAudience(DevService &s, const Person &owner, const groups::Facts &group) {
    QList<QJsonObject> out;
    QSet<QString> seen;
    // An owner without a group scope has no audience, so only the people of the second loop
    // remain.
    for (const QJsonObject &e : audienceOf(s, owner).value_or(QList<QJsonObject>{})) {
        const QString state = group.states.value(e.value(QStringLiteral("id")).toString());
        if (state == u"accepted" || state == u"pending") continue;
        seen.insert(e.value(QStringLiteral("id")).toString());
        out.append(e);
    }
    // Adds people who declined or left even when the owner's scope does not cover them. seen keeps
    // out those the first loop took, and the directory lookup drops those who are no longer listed
    // there.
    for (auto it = group.states.begin(); it != group.states.end(); ++it) {
        if ((it.value() != u"declined" && it.value() != u"left") || seen.contains(it.key()) || it.key() == owner.id) continue;
        const std::optional<QJsonObject> e = workspace::employee(s, it.key());
        if (e && listed(*e)) out.append(*e);
    }
    return out;
}

QJsonArray toArray(const QList<QJsonObject> &list) {
    QJsonArray a;
    for (const QJsonObject &o : list) a.append(o);
    return a;
}

// The "people" of a body: a list of texts, each once, all of them in the audience.
std::optional<Answer> refusePeople(const QJsonValue &value, const QList<QJsonObject> &audience, QStringList &people) {
    if (!value.isArray() || value.toArray().isEmpty())
        return Answer::fail(400, QStringLiteral("Choose at least one person"), QStringLiteral("invalid_people"));
    QSet<QString> eligible;
    for (const QJsonObject &e : audience) eligible.insert(e.value(QStringLiteral("id")).toString());
    // The first bad entry decides the answer, so people may be partly filled when a refusal comes
    // back; the callers then return at once. A person named twice is kept once, so a, b, a becomes
    // a, b.
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString()) return Answer::fail(400, QStringLiteral("People are user ids"), QStringLiteral("invalid_people"));
        if (!eligible.contains(v.toString()))
            return Answer::fail(403, QStringLiteral("This person cannot be invited"), QStringLiteral("not_eligible"));
        if (!people.contains(v.toString())) people.append(v.toString());
    }
    return std::nullopt;
}

// The answer first given for this request id; a 409 when it was used for something else.
std::optional<Answer> repeated(State &st, const QString &requestId, const QString &viewer, const QByteArray &payload) {
    auto seen = st.requests.constFind(requestId);
    if (seen == st.requests.constEnd()) return std::nullopt;
    // Both must match: the same body from another person is a reuse of the id, not a repeat.
    if (seen->viewer == viewer && seen->payload == payload) return Answer::ok(seen->answer);
    return Answer::fail(409, QStringLiteral("This request id was used for another request"), QStringLiteral("request_id_reused"));
}

// body is a copy, so the caller's object keeps its request id. QJsonObject writes its keys sorted,
// so a repeat with its keys in another order gives the same text. where names the route, and for
// invitations the group, so one body sent to two groups is not taken for a repeat.
QByteArray payloadOf(QJsonObject body, const QString &where) {
    body.remove(QStringLiteral("request_id"));
    return QJsonDocument(body).toJson(QJsonDocument::Compact) + where.toUtf8();
}

// The POST handlers check the chosen people against the same audience functions that the GET
// routes list from, so what a client is offered and what it may send follow one rule.
void addGroupCreation(DevService &service) {
    DevService *s = &service;

    s->route(QStringLiteral("GET"), QStringLiteral("group-audience"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const std::optional<QList<QJsonObject>> audience = audienceOf(*s, *person);
        if (!audience) return Answer::fail(403, QStringLiteral("You cannot start discussion groups"), QStringLiteral("group_scope"));
        return Answer::ok(toArray(*audience));
    });

    s->route(QStringLiteral("GET"), QStringLiteral("groups/{id}/invite-audience"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const std::optional<groups::Facts> group = groups::facts(*s, r.params.value(QStringLiteral("id")));
        // A group that the person was never put into answers like one that does not exist. Someone
        // who declined or left still has an entry and gets the 403 below.
        if (!group || !group->states.contains(person->id))
            return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
        if (group->ownerId != person->id) return Answer::fail(403, QStringLiteral("Only the owner invites"), QStringLiteral("not_owner"));
        if (!group->open) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
        return Answer::ok(toArray(inviteAudience(*s, *person, *group)));
    });

    s->route(QStringLiteral("POST"), QStringLiteral("groups"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const std::optional<QList<QJsonObject>> audience = audienceOf(*s, *person);
        if (!audience) return Answer::fail(403, QStringLiteral("You cannot start discussion groups"), QStringLiteral("group_scope"));
        State &st = state(*s);
        const QJsonObject body = r.json();
        if (!validRequestId(body.value(QStringLiteral("request_id"))))
            return Answer::fail(400, QStringLiteral("A request id is required"), QStringLiteral("invalid_request_id"));
        const QString requestId = body.value(QStringLiteral("request_id")).toString();
        const QByteArray payload = payloadOf(body, QStringLiteral("groups"));
        // Comes before the remaining checks and before anything is written, so a client that lost
        // the answer can send the request again and gets the same group id instead of a second
        // group.
        if (auto again = repeated(st, requestId, person->id, payload)) return *again;
        const QJsonValue title = body.value(QStringLiteral("title"));
        const QString topic = title.toString().trimmed();
        if (!title.isString() || topic.isEmpty() || characters(topic) > kMaxTitle)
            return Answer::fail(400, QStringLiteral("A topic of 1 to 120 characters is required"), QStringLiteral("invalid_title"));
        const QJsonValue days = body.value(QStringLiteral("days"));
        // toInt() gives 0 for a number that is not whole, so 1.5 fails the comparison with 0. 7
        // passes, and 31 fails the range.
        if (!days.isDouble() || days.toDouble() != double(days.toInt()) || days.toInt() < 1 || days.toInt() > 30)
            return Answer::fail(400, QStringLiteral("A duration of 1 to 30 days is required"), QStringLiteral("invalid_days"));
        QStringList people;
        if (auto refused = refusePeople(body.value(QStringLiteral("people")), *audience, people)) return *refused;

        // All checks are done by now, since nothing below can take back a group. It has to exist
        // before its id can be shown to the owner as accepted and to the others as pending.
        const QString id = groups::create(*s, person->id, topic, days.toInt(), people);
        workspace::showGroup(*s, person->id, id, topic, QStringLiteral("accepted"));
        for (const QString &p : std::as_const(people)) workspace::showGroup(*s, p, id, topic, QStringLiteral("pending"));
        const QJsonObject answer{{QStringLiteral("id"), id}};
        st.requests.insert(requestId, Sent{person->id, payload, answer});
        s->poke();
        return Answer::ok(answer);
    });

    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/invitations"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString groupId = r.params.value(QStringLiteral("id"));
        const std::optional<groups::Facts> group = groups::facts(*s, groupId);
        if (!group || !group->states.contains(person->id))
            return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
        if (group->ownerId != person->id) return Answer::fail(403, QStringLiteral("Only the owner invites"), QStringLiteral("not_owner"));
        State &st = state(*s);
        const QJsonObject body = r.json();
        if (!validRequestId(body.value(QStringLiteral("request_id"))))
            return Answer::fail(400, QStringLiteral("A request id is required"), QStringLiteral("invalid_request_id"));
        const QString requestId = body.value(QStringLiteral("request_id")).toString();
        const QByteArray payload = payloadOf(body, QStringLiteral("invitations/") + groupId);
        // Comes before the closed check and the rate limit, so the repeat of a request that went
        // through gets its answer even if the discussion has closed since, and it uses up none of
        // the owner's five.
        if (auto again = repeated(st, requestId, person->id, payload)) return *again;
        if (!group->open) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
        QStringList people;
        // The audience is worked out anew for each request, so someone invited since the client
        // loaded its list is refused.
        if (auto refused = refusePeople(body.value(QStringLiteral("people")), inviteAudience(*s, *person, *group), people))
            return *refused;
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        QList<qint64> &times = st.invitationTimes[person->id];
        // With requests at 0, 10, 20, 30 and 40 seconds, one at 50 finds five and is refused,
        // while one at 60 finds four, as the first has just dropped out. A refused request is not
        // added and so does not lengthen the wait.
        times.removeIf([t](qint64 at) { return t - at >= 60'000; });
        if (times.size() >= kInvitationsPerMinute)
            return Answer::fail(429, QStringLiteral("Too many invitations"), QStringLiteral("rate_limited"));
        times.append(t);

        QJsonArray invited;
        for (const QString &p : std::as_const(people)) {
            groups::invite(*s, groupId, p);
            invited.append(p);
        }
        for (const QString &p : std::as_const(people))
            workspace::showGroup(*s, p, groupId, group->title, QStringLiteral("pending"));
        const QJsonObject answer{{QStringLiteral("invited"), invited}};
        st.requests.insert(requestId, Sent{person->id, payload, answer});
        s->poke();
        return Answer::ok(answer);
    });
}

// Runs during static initialization and hands over only the function; the routes come into being
// when it is called with a service.
const bool added = addModule(&addGroupCreation);

} // namespace

} // namespace devservice
