// Safety reports ("safety/people", "safety/reports"), blocks ("safety/blocks") and the
// administrator's review ("safety/review").
#include "devservice/safety.h"

#include <QDateTime>
#include <QJsonDocument>

namespace devservice::safety {

namespace {

// Registers the safety routes on a service and keeps what they work on in one State object
// attached to that service. A filed report is checked, given a destination and appended to
// State::reports; the reporter's list, the administrator's review and the test function reports()
// all read that same list through Report::record(). The destination decides who sees a report: the
// review routes handle "company" ones only. Blocks are kept per person in the same State.
// addSafety must have run on a service before state(), blocked() or reports() is used with it,
// because it creates the State.
const QString kStateName = QStringLiteral("devservice-safety-state");

// The values accepted as a report's "kind". Only "person" is looked up among the service's people;
// the other three take the target id as the client sent it.
const QStringList kKinds{QStringLiteral("person"), QStringLiteral("direct"), QStringLiteral("group"),
                         QStringLiteral("announcement")};
const QStringList kReasons{QStringLiteral("harassment"), QStringLiteral("inappropriate"), QStringLiteral("privacy"),
                           QStringLiteral("spam"), QStringLiteral("other")};
// Counted in Unicode code points, not in QString's UTF-16 units; a description of exactly this
// length is still accepted.
constexpr qsizetype kDescriptionLimit = 2000;

// One filed report. The reporter's and subject's names are copied in at filing, so the record can
// be built later without looking either person up again.
struct Report {
    QString id;
    QString reporterId;
    QString reporterName;
    QString kind;
    // A person id when kind is "person", otherwise the id of the message or announcement.
    QString targetId;
    QString subjectName;
    QString reason;
    QString description;
    QString snapshot;   // a JSON object as text, in the order it was written
    QString destination;   // "company" or "owner"
    QString status = QStringLiteral("open");
    QString resolution;

    // The form sent to clients, shared by the reporter's own list, the review and the test
    // function. It leaves out reporterId, targetId and destination, so a reader cannot tell from
    // it that a report went to the owner. The snapshot goes out as a JSON string, not as a nested
    // object, which keeps its key order.
    QJsonObject record() const {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("kind"), kind},
                           {QStringLiteral("subject_name"), subjectName},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("reporter_name"), reporterName},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("snapshot"), snapshot},
                           {QStringLiteral("resolution"), resolution}};
    }
};

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    // Reports are only appended, which gives the oldest-first order that reports() promises.
    QList<Report> reports;
    QHash<QString, QStringList> blocks;    // person id -> blocked person ids, in order
    QHash<QString, QJsonObject> answers;   // reporter id + request id -> the first answer
    int nextId = 1;
};

// Finds the State by its object name among the service's direct children. State has no Q_OBJECT
// macro, so the lookup asks for a plain QObject and casts; no other direct child may use this
// name. The result is dereferenced unchecked, so addSafety must have run first.
State &state(DevService &service) {
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

Answer expired() { return Answer::fail(401, QStringLiteral("Session expired")); }

// Returns a pointer into s.people, or nullptr for an unknown id. Adding people can move the list's
// storage, so use the pointer within the request and keep the id for anything longer.
const Person *personById(const DevService &s, const QString &id) {
    for (const Person &p : s.people)
        if (p.id == id) return &p;
    return nullptr;
}

// Reports about these go to the service's owner, never to the company's administrator.
bool reportsGoToOwner(const Person &p) {
    // Either condition is enough: the role "admin", or a "broadcast_scope" of "company" on a
    // person with another role. Without the field, the comparison is with an empty string and
    // fails.
    return p.role == u"admin" || p.extra.value(QStringLiteral("broadcast_scope")).toString() == u"company";
}

// One JSON value as compact text, scalars included.
QString jsonText(const QJsonValue &value) {
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the outer brackets are cut off again: true becomes [true], 6 bytes, and mid(1, 4)
    // gives back true.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// Written by hand: QJsonObject would sort the keys.
QString snapshotText(const QList<QPair<QString, QJsonValue>> &members) {
    // Keys go through jsonText as well, so they are quoted and escaped like values. The pairs
    // ("created", 5) and ("message_id", "m") give {"created":5,"message_id":"m"}, in the order of
    // the list; an empty list gives {}.
    QStringList parts;
    for (const auto &[key, value] : members) parts.append(jsonText(key) + u':' + jsonText(value));
    return u'{' + parts.join(u',') + u'}';
}

// Starts the service with one open and one resolved report, both for the company, so the review
// shows each status before anything is filed. Times are set relative to now, one hour and three
// days back, so they stay recent whenever the service starts.
void seed(State &st) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Report open;
    open.id = QStringLiteral("r-1");
    open.reporterId = QStringLiteral("u-sara");
    open.reporterName = QStringLiteral("Sara Haddad");
    open.kind = QStringLiteral("person");
    open.targetId = QStringLiteral("u-lina");
    open.subjectName = QStringLiteral("Lina Farouk");
    open.reason = QStringLiteral("harassment");
    open.description = QStringLiteral("Repeated late-night messages after I asked to stop.");
    open.snapshot = snapshotText({{QStringLiteral("created"), double(now - 3600)}});
    open.destination = QStringLiteral("company");
    st.reports.append(open);

    Report resolved;
    resolved.id = QStringLiteral("r-2");
    resolved.reporterId = QStringLiteral("u-sara");
    resolved.reporterName = QStringLiteral("Sara Haddad");
    resolved.kind = QStringLiteral("direct");
    resolved.targetId = QStringLiteral("m-omar-1");
    resolved.subjectName = QStringLiteral("Omar Nasser");
    resolved.reason = QStringLiteral("privacy");
    resolved.description = QStringLiteral("Shared a customer's contract outside the team.");
    resolved.snapshot = snapshotText({{QStringLiteral("created"), double(now - 86400 * 3)},
                                      {QStringLiteral("text"), QStringLiteral("Here is the signed contract for Al Noor.")},
                                      {QStringLiteral("attachments"),
                                       QJsonArray{QStringLiteral("contract-al-noor.pdf"), QStringLiteral("prices.xlsx")}}});
    resolved.destination = QStringLiteral("company");
    resolved.status = QStringLiteral("resolved");
    resolved.resolution = QStringLiteral("Spoke with the employee; the file was removed.");
    st.reports.append(resolved);
    // r-1 and r-2 are taken above, so the first report filed gets r-3. Raise this when seeding
    // more reports, or ids will repeat and the review's PATCH will reach only the first match.
    st.nextId = 3;

    st.blocks.insert(QStringLiteral("u-sara"), {QStringLiteral("u-omar")});
}

// The shared 400 answer for a malformed report; only the text tells the cases apart, the code
// stays "invalid_report".
Answer badReport(const QString &what) { return Answer::fail(400, what, QStringLiteral("invalid_report")); }

void addSafety(DevService &service) {
    DevService *s = &service;
    // The service owns the State as its QObject parent and deletes it with itself. The handlers
    // below capture only the service and look the State up on each request.
    auto *st = new State(s);
    seed(*st);

    s->route(QStringLiteral("GET"), QStringLiteral("safety/people"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        QJsonArray list;
        for (const Person &p : s->people) {
            // The list offers people to report or block, and both routes refuse the caller's own
            // id.
            if (p.id == me->id) continue;
            list.append(QJsonObject{{QStringLiteral("id"), p.id},
                                    {QStringLiteral("name"), p.name},
                                    {QStringLiteral("role"), p.role}});
        }
        return Answer::ok(list);
    });

    s->route(QStringLiteral("POST"), QStringLiteral("safety/reports"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        State &st = state(*s);
        const QJsonObject body = r.json();
        const QJsonValue requestId = body.value(QStringLiteral("request_id"));
        const QJsonValue kind = body.value(QStringLiteral("kind"));
        const QJsonValue target = body.value(QStringLiteral("target_id"));
        const QJsonValue reason = body.value(QStringLiteral("reason"));
        const QJsonValue description = body.value(QStringLiteral("description"));
        // The type is checked before the content, since toString() turns a number or a missing
        // field into an empty string and would hide the difference.
        if (!requestId.isString() || requestId.toString().isEmpty()) return badReport(QStringLiteral("request_id is required"));
        if (!kind.isString() || !kKinds.contains(kind.toString())) return badReport(QStringLiteral("kind is required"));
        if (!target.isString() || target.toString().isEmpty()) return badReport(QStringLiteral("target_id is required"));
        if (!reason.isString() || !kReasons.contains(reason.toString())) return badReport(QStringLiteral("reason is required"));
        // Trimming serves only this test for blank text; the description is stored with its outer
        // spaces.
        if (!description.isString() || description.toString().trimmed().isEmpty())
            return badReport(QStringLiteral("description is required"));
        // toUcs4 makes a character outside the basic plane count once: 2000 emoji of one code
        // point each take 4000 UTF-16 units and still pass, while 2001 are refused.
        if (description.toString().toUcs4().size() > kDescriptionLimit)
            return badReport(QStringLiteral("description is too long"));

        // Request ids are chosen by clients, so the reporter's id is part of the key and two
        // people may use the same one.
        const QString key = me->id + u'\n' + requestId.toString();
        // A repeated request gets the first answer back and files no second report, even if its
        // valid fields now differ. Only successful answers are stored, so a refused report can be
        // corrected and sent again under the same request id.
        if (st.answers.contains(key)) return Answer::ok(st.answers.value(key));

        Report report;
        report.reporterId = me->id;
        report.reporterName = me->name;
        report.kind = kind.toString();
        report.targetId = target.toString();
        report.reason = reason.toString();
        report.description = description.toString();
        // The default for all kinds; only a report about a person can change it to "owner" below.
        report.destination = QStringLiteral("company");
        QList<QPair<QString, QJsonValue>> snapshot{{QStringLiteral("created"), double(QDateTime::currentSecsSinceEpoch())}};
        if (report.kind == u"person") {
            const Person *subject = personById(*s, report.targetId);
            if (!subject) return Answer::fail(404, QStringLiteral("Unknown person"), QStringLiteral("unknown_person"));
            if (subject->id == me->id) return badReport(QStringLiteral("You cannot report yourself"));
            report.subjectName = subject->name;
            if (reportsGoToOwner(*subject)) report.destination = QStringLiteral("owner");
        } else {
            // No messages or announcements live here yet: the report names what it is about.
            report.subjectName = report.kind == u"announcement" ? QStringLiteral("Announcement")
                                                                : QStringLiteral("Message");
            snapshot.append({QStringLiteral("message_id"), report.targetId});
        }
        report.snapshot = snapshotText(snapshot);
        // The number is taken only after the last check that can refuse the report, so refusals
        // leave no gaps in the ids.
        report.id = QStringLiteral("r-%1").arg(st.nextId++);
        st.reports.append(report);

        QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("id"), report.id}};
        // The client is told the destination only when it is the owner; a missing field means the
        // company.
        if (report.destination == u"owner") answer.insert(QStringLiteral("destination"), QStringLiteral("owner"));
        st.answers.insert(key, answer);
        return Answer::ok(answer);
    });

    s->route(QStringLiteral("GET"), QStringLiteral("safety/reports"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        QJsonArray list;
        // Matches on the reporter alone, so reporters also see what they sent to the owner, which
        // the review leaves out.
        for (const Report &report : state(*s).reports)
            if (report.reporterId == me->id) list.append(report.record());
        return Answer::ok(list);
    });

    s->route(QStringLiteral("PUT"), QStringLiteral("safety/blocks/{id}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        const QString id = r.params.value(QStringLiteral("id"));
        const Person *other = personById(*s, id);
        if (!other) return Answer::fail(404, QStringLiteral("Unknown person"), QStringLiteral("unknown_person"));
        if (other->id == me->id) return Answer::fail(400, QStringLiteral("You cannot block yourself"), QStringLiteral("self"));
        const QJsonValue blocked = r.json().value(QStringLiteral("blocked"));
        if (!blocked.isBool()) return Answer::fail(400, QStringLiteral("blocked is required"), QStringLiteral("invalid_block"));
        // operator[] creates the caller's list on first use. It comes after all the checks, so a
        // refused request adds no entry.
        QStringList &list = state(*s).blocks[me->id];
        // Removing first keeps each id in the list at most once and makes repeats harmless.
        // Blocking a again in [a, b] gives [b, a], so the latest block is last; unblocking someone
        // who is not listed changes nothing.
        list.removeAll(id);
        if (blocked.toBool()) list.append(id);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    s->route(QStringLiteral("GET"), QStringLiteral("safety/blocks"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        QJsonArray list;
        for (const QString &id : state(*s).blocks.value(me->id))
            if (const Person *p = personById(*s, id))
                list.append(QJsonObject{{QStringLiteral("id"), p->id}, {QStringLiteral("name"), p->name}});
        return Answer::ok(list);
    });

    s->route(QStringLiteral("GET"), QStringLiteral("safety/review"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        QJsonArray list;
        for (const Report &report : state(*s).reports)
            if (report.destination == u"company") list.append(report.record());
        return Answer::ok(list);
    });

    s->route(QStringLiteral("PATCH"), QStringLiteral("safety/review/{id}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        const QString id = r.params.value(QStringLiteral("id"));
        // Iterates by non-const reference so that the changes below reach the stored report and
        // not a copy.
        for (Report &report : state(*s).reports) {
            // A report meant for the owner is skipped like a wrong id, so the administrator gets
            // the same 404 for both and does not learn that it exists.
            if (report.id != id || report.destination != u"company") continue;
            const QJsonObject body = r.json();
            const QJsonValue resolution = body.value(QStringLiteral("resolution"));
            // Resolving is the only change offered. The comparison includes the JSON type, so a
            // missing or non-string status is refused too. A report that is already resolved
            // passes and has its resolution replaced.
            if (body.value(QStringLiteral("status")) != QJsonValue(QStringLiteral("resolved")))
                return Answer::fail(400, QStringLiteral("status must be resolved"), QStringLiteral("invalid_review"));
            if (!resolution.isString() || resolution.toString().trimmed().isEmpty())
                return Answer::fail(400, QStringLiteral("resolution is required"), QStringLiteral("invalid_review"));
            report.status = QStringLiteral("resolved");
            report.resolution = resolution.toString();
            return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
        }
        return Answer::fail(404, QStringLiteral("Unknown report"), QStringLiteral("unknown_report"));
    });
}

const bool added = addModule(&addSafety);

} // namespace

// Returns a copy, empty for someone who has blocked nobody, and adds no entry to the hash.
QStringList blocked(DevService &service, const QString &personId) { return state(service).blocks.value(personId); }

// Unlike the review, this includes the reports sent to the owner.
QJsonArray reports(DevService &service) {
    QJsonArray list;
    for (const Report &report : state(service).reports) list.append(report.record());
    return list;
}

} // namespace devservice::safety
