// The follow-up inbox: each person's message reminders (GET "reminders", PATCH
// "reminders/<kind>/<id>", DELETE "reminders/<id>") and the group mentions of them (GET
// "mentions", PATCH "mentions/<id>"). The workspace's follow-up counts follow both.
#include "devservice/followups.h"

#include "devservice/messaging.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QJsonArray>

namespace devservice::followups {

namespace {

// The constructor of State sets this name and state() searches by it, so both must use the same
// constant.
const QString kStateName = QStringLiteral("devservice-followups-state");

// Within one person's list, kind and messageId together name the message, and both ways of setting
// a reminder keep at most one for each such pair. The due time is in seconds since the epoch, on
// the same scale as nowSeconds().
struct Reminder {
    QString id;
    QString kind;
    QString messageId;
    double due = 0;
};

// A child of its service, so each service has its own reminders and they are deleted with it. The
// class declares no meta object of its own, so it is the object name that picks it out among the
// service's children.
struct State : QObject {
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, QList<Reminder>> reminders;   // person -> reminders, in the order set
    QHash<QString, QSet<QString>> seen;          // person -> mention (message) ids opened
    bool seeded = false;
    // The number last given out. It is not lowered when a reminder is removed, so an id such as
    // "r-3" is not handed out again.
    int next = 0;
};

// Dereferences the result unchecked: addFollowups must have run for this service first.
State &state(DevService &service) { return *service.findChild<State *>(kStateName, Qt::FindDirectChildrenOnly); }

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Sara's demo: a due reminder, one not yet due, a group message that mentions her twice over
// (one seen, one new).
void seed(DevService &s, State &st) {
    // Runs once per service. Reminders that are later deleted or cleared therefore stay gone
    // instead of being seeded again.
    if (st.seeded) return;
    st.seeded = true;
    const double now = nowSeconds();
    st.reminders.insert(QStringLiteral("u-sara"),
                        {Reminder{QStringLiteral("r-1"), QStringLiteral("group"), QStringLiteral("m-launch-plan"), now - 3600},
                         Reminder{QStringLiteral("r-2"), QStringLiteral("direct"), QStringLiteral("m-lib-plan"), now + 86'400}});
    // "r-1" and "r-2" are taken above, so the next new reminder becomes "r-3".
    st.next = 2;
    // An hour ago: the newest mentions of the demo, whenever the service starts.
    const qint64 t = qint64(now) - 3600;
    auto msg = [](const char *id, const char *sender, const char *name, qint64 created, const char *body) {
        return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("sender_id"), QString::fromUtf8(sender)},
                           {QStringLiteral("sender_name"), QString::fromUtf8(name)}, {QStringLiteral("created"), double(created)},
                           {QStringLiteral("body"), QString::fromUtf8(body)}};
    };
    messaging::setMessages(s, QStringLiteral("group"), QStringLiteral("g-q3"), {},
                           QJsonArray{msg("m-q3-numbers", "u-omar", "Omar Nasser", t, "@sara can you check the Q3 numbers before Thursday?"),
                                      msg("m-q3-thanks", "u-lina", "Lina Farouk", t + 600, "Thanks @sara, the slides look good.")});
    // Only the first of the two messages is marked, which leaves the later one as the new mention.
    st.seen[QStringLiteral("u-sara")].insert(QStringLiteral("m-q3-numbers"));
}

// Builds the inbox entries from the messages as they are now, adding the reminder's own fields to
// each.
QList<QJsonObject> remindersOf(DevService &s, State &st, const QString &person) {
    QList<QJsonObject> out;
    const double now = nowSeconds();
    for (const Reminder &r : std::as_const(st.reminders[person])) {
        std::optional<QJsonObject> entry = messaging::messageEntry(s, person, r.kind, r.messageId);
        // A reminder whose message gives no entry is left out of the answer, and so out of the
        // count, but it stays stored and shows again if the message can be found later.
        if (!entry) continue;
        entry->insert(QStringLiteral("reminder_id"), r.id);
        entry->insert(QStringLiteral("due"), r.due);
        // Worked out at each call, so a reminder turns due without any change to the state. A due
        // time equal to now already counts as due.
        entry->insert(QStringLiteral("is_due"), r.due <= now);
        out.append(*entry);
    }
    return out;
}

QList<QJsonObject> mentionsOf(DevService &s, State &st, const Person &person) {
    QList<QJsonObject> out = messaging::mentionsOf(s, person.id, person.username);
    // The seen mark is kept per person and message id, so one person opening a mention leaves it
    // new for the others.
    for (QJsonObject &m : out) m.insert(QStringLiteral("seen"), st.seen.value(person.id).contains(m.value(QStringLiteral("id")).toString()));
    return out;
}

// Counts from the same lists that the GET routes answer, so the numbers agree with what the inbox
// shows. Reminders due at now - 3600 and now + 86,400 give a count of 1, and of two mentions with
// one seen, 1 is new. Call it after each change to the state and before poke(), so that whoever is
// woken finds the new numbers.
void count(DevService &s, State &st, const Person &person) {
    int due = 0;
    for (const QJsonObject &r : remindersOf(s, st, person.id)) due += r.value(QStringLiteral("is_due")).toBool() ? 1 : 0;
    int fresh = 0;
    for (const QJsonObject &m : mentionsOf(s, st, person)) fresh += m.value(QStringLiteral("seen")).toBool() ? 0 : 1;
    workspace::setFollowupCount(s, person.id, QStringLiteral("reminders"), due);
    workspace::setFollowupCount(s, person.id, QStringLiteral("mentions"), fresh);
}

QJsonArray toArray(const QList<QJsonObject> &list) {
    QJsonArray a;
    for (const QJsonObject &o : list) a.append(o);
    return a;
}

void addFollowups(DevService &service) {
    DevService *s = &service;
    auto *st = new State(s);
    // Seeding waits for the first request instead of running while modules are being added,
    // because it writes into the messaging data. It comes before the session check, so even a
    // request answered with 401 seeds the demo.
    auto signedIn = [s, st](Request &r) -> const Person * {
        seed(*s, *st);
        return s->signedIn(r);
    };

    s->route(QStringLiteral("GET"), QStringLiteral("reminders"), [s, st, signedIn](Request &r) {
        const Person *p = signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(toArray(remindersOf(*s, *st, p->id)));
    });
    s->route(QStringLiteral("PATCH"), QStringLiteral("reminders/{kind}/{id}"), [s, st, signedIn](Request &r) {
        const Person *p = signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString kind = r.params.value(QStringLiteral("kind"));
        const QString id = r.params.value(QStringLiteral("id"));
        const QJsonValue due = r.json().value(QStringLiteral("due"));
        // The due time must be a JSON number; a missing one or a text such as "5" is refused. A
        // time in the past is accepted and is due at once.
        if ((kind != u"direct" && kind != u"group") || !due.isDouble())
            return Answer::fail(400, QStringLiteral("Invalid request"), QStringLiteral("invalid_request"));
        // This is the lookup remindersOf uses too, so a reminder is stored only for a message that
        // can be listed at this moment.
        if (!messaging::messageEntry(*s, p->id, kind, id))
            return Answer::fail(404, QStringLiteral("Message not found"), QStringLiteral("message_not_found"));
        QList<Reminder> &list = st->reminders[p->id];
        // A second request for the same message moves the existing reminder, which keeps its id
        // and its place in the list.
        auto it = std::find_if(list.begin(), list.end(), [&](const Reminder &x) { return x.kind == kind && x.messageId == id; });
        if (it == list.end())
            list.append(Reminder{QStringLiteral("r-%1").arg(++st->next), kind, id, due.toDouble()});
        else
            it->due = due.toDouble();
        count(*s, *st, *p);
        s->poke();
        return Answer::ok();
    });
    s->route(QStringLiteral("DELETE"), QStringLiteral("reminders/{id}"), [s, st, signedIn](Request &r) {
        const Person *p = signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        QList<Reminder> &list = st->reminders[p->id];
        // Searches only the caller's own list, so the id of someone else's reminder is answered
        // with 404. removeIf returns how many it removed, and zero leaves before the count and the
        // poke.
        const auto removed = list.removeIf([&](const Reminder &x) { return x.id == id; });
        if (!removed) return Answer::fail(404, QStringLiteral("Reminder not found"), QStringLiteral("not_found"));
        count(*s, *st, *p);
        s->poke();
        return Answer::ok();
    });
    s->route(QStringLiteral("GET"), QStringLiteral("mentions"), [s, st, signedIn](Request &r) {
        const Person *p = signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(toArray(mentionsOf(*s, *st, *p)));
    });
    s->route(QStringLiteral("PATCH"), QStringLiteral("mentions/{id}"), [s, st, signedIn](Request &r) {
        const Person *p = signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        const QList<QJsonObject> mine = mentionsOf(*s, *st, *p);
        // Only ids among the person's current mentions may be marked, which keeps unknown ids out
        // of the seen set. Marking the same mention twice changes nothing, as it is a set.
        if (std::none_of(mine.begin(), mine.end(), [&](const QJsonObject &m) { return m.value(QStringLiteral("id")).toString() == id; }))
            return Answer::fail(404, QStringLiteral("Mention not found"), QStringLiteral("not_found"));
        st->seen[p->id].insert(id);
        count(*s, *st, *p);
        s->poke();
        return Answer::ok();
    });
}

const bool added = addModule(&addFollowups);

} // namespace

// Unlike the PATCH route, this replaces the old reminder, so a moved one gets a new id and goes to
// the end. It does not check that the message exists, and it calls neither count nor poke.
void setReminder(DevService &service, const QString &personId, const QString &kind, const QString &messageId, double due) {
    State &st = state(service);
    // Seeding has to come first: it inserts Sara's whole list, and doing so later would overwrite
    // a reminder set here.
    seed(service, st);
    QList<Reminder> &list = st.reminders[personId];
    list.removeIf([&](const Reminder &x) { return x.kind == kind && x.messageId == messageId; });
    list.append(Reminder{QStringLiteral("r-%1").arg(++st.next), kind, messageId, due});
}

void clearFor(DevService &service, const QString &personId) {
    State &st = state(service);
    // Seeds first, so that a later request cannot bring the demo reminders back after they were
    // cleared.
    seed(service, st);
    st.reminders.remove(personId);
    // The messages themselves stay, so with no seen marks left all the person's mentions are new
    // again.
    st.seen.remove(personId);
}

} // namespace devservice::followups
