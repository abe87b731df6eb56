// Contact rules per ordered pair of people (the viewer and the person they talk to), and POST
// "contact-sessions/{peer}" {"minutes", "request_id"}. A session write pokes the live streams.
#include "devservice/contact_sessions.h"

#include "devservice/safety.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace devservice::contact {

namespace {

// Computes whether one person may write to another and until when, and lets a managing viewer open
// or end the other's reply window. Rules are kept per ordered pair; the route and the setters
// write them, and record reads both directions of a pair to build its answer. Since each call
// compares stored end times with the clock, windows run out without a timer. maySend reads the
// finished record, so overridden keys decide sends as well. addContactSessions has to attach the
// State before the other functions are used.
const QString kStateName = QStringLiteral("devservice-contact-state");

// One direction of a pair. Times are epoch seconds, and an empty optional means that no such
// window was set, which by itself closes nothing.
struct Rules {
    bool closed = false;                 // the viewer may not write
    std::optional<double> window;        // the viewer's own reply window ends then
    bool keptAfterEnd = false;
    bool manages = false;                // the viewer opens and ends the peer's reply windows
    bool permanent = false;              // the peer has permanent access from the administrator
    std::optional<double> granted;       // the window the viewer opened for the peer
    bool userBlocked = false;
    QJsonObject over;
};

// Keeps the milliseconds as a fraction, so windows don't end on whole seconds only.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The order matters: "u-sara>u-karim" and "u-karim>u-sara" are separate entries.
QString keyOf(const QString &viewer, const QString &peer) { return viewer + u'>' + peer; }

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) {
        setObjectName(kStateName);
        const double start = now();
        const QString sara = QStringLiteral("u-sara");
        rules[keyOf(sara, kClosed)].closed = true;
        rules[keyOf(sara, kWindow)].window = start + kWindowSeconds;
        rules[keyOf(sara, kManaged)].manages = true;
        // This reference is used up before the next rules[...] call, because inserting into a
        // QHash can move its entries.
        Rules &granted = rules[keyOf(sara, kGranted)];
        granted.manages = true;
        granted.granted = start + kGrantedSeconds;
        Rules &permanent = rules[keyOf(sara, kPermanent)];
        permanent.manages = true;
        permanent.permanent = true;
        rules[keyOf(sara, kBlocked)].userBlocked = true;
    }
    QHash<QString, Rules> rules;
    // The key is the request id alone, so all viewers share one space of ids. The payload names
    // the pair, so another viewer's use of an id is noticed as a mismatch.
    QHash<QString, QString> sessions;   // request id -> the payload it came with
};

State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

std::optional<double> running(const std::optional<double> &until, double at) {
    // The end itself no longer counts: at exactly *until the window is over.
    return until && at < *until ? until : std::nullopt;
}

QJsonValue orNull(const std::optional<double> &value) { return value ? QJsonValue(*value) : QJsonValue(); }

void addContactSessions(DevService &service) {
    DevService *s = &service;
    new State(s);

    s->route(QStringLiteral("POST"), QStringLiteral("contact-sessions/{peer}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString peer = r.params.value(QStringLiteral("peer"));
        if (peer == me->id || !workspace::employee(*s, peer))
            return Answer::fail(404, QStringLiteral("Colleague not found"), QStringLiteral("not_found"));
        State &st = state(*s);
        // find, not [], so that asking about an unknown pair adds no entry. The iterator is still
        // used for the grant below, so nothing may insert into rules in between.
        auto rules = st.rules.find(keyOf(me->id, peer));
        if (rules == st.rules.end() || !rules->manages)
            return Answer::fail(403, QStringLiteral("You do not manage replies for this person"),
                                QStringLiteral("contact_manage_forbidden"));
        const QJsonObject body = r.json();
        const QJsonValue minutes = body.value(QStringLiteral("minutes"));
        if (!minutes.isDouble() || !QList<double>{0, 60, 1440}.contains(minutes.toDouble()))
            return Answer::fail(400, QStringLiteral("Minutes must be 0, 60 or 1440"), QStringLiteral("invalid_minutes"));
        static const QRegularExpression idForm(QStringLiteral("^[A-Za-z0-9_-]{32}$"));
        const QJsonValue id = body.value(QStringLiteral("request_id"));
        if (!id.isString() || !idForm.match(id.toString()).hasMatch())
            return Answer::fail(400, QStringLiteral("A request id is required"), QStringLiteral("invalid_request_id"));
        // A repeated id is the same request again: it changes nothing a second time.
        const QString payload = keyOf(me->id, peer) + u'|' + QString::number(minutes.toDouble());
        // The payload reads like "u-sara>u-karim|60". The same id with 60 again is answered
        // without moving the end of the window; with 1440 it gets 409.
        const auto seen = st.sessions.constFind(id.toString());
        if (seen != st.sessions.cend()) {
            if (*seen != payload)
                return Answer::fail(409, QStringLiteral("Request id already used"), QStringLiteral("request_id_reused"));
            return Answer::ok();
        }
        // Stored after all checks, so a refused request doesn't use up its id.
        st.sessions.insert(id.toString(), payload);
        const int m = int(minutes.toDouble());
        // Counted from now and put in place of any earlier grant, not added to it: 60 gives now +
        // 3600 seconds. 0 clears the window.
        rules->granted = m == 0 ? std::nullopt : std::optional<double>(now() + m * 60.0);
        s->poke();
        return Answer::ok();
    });
}

const bool added = addModule(&addContactSessions);

} // namespace

QJsonObject record(DevService &service, const QString &viewer, const QString &peer) {
    State &st = state(service);
    const double at = now();
    // value() gives default rules for an unknown pair, under which sending is allowed, and stores
    // nothing.
    const Rules mine = st.rules.value(keyOf(viewer, peer));
    const Rules theirs = st.rules.value(keyOf(peer, viewer));
    bool canSend = !mine.closed;
    std::optional<double> replyExpires;
    if (mine.window) {
        // After the end, sending closes and "reply_expires" stays null, unless keptAfterEnd holds
        // the old time in the record.
        if (at < *mine.window || mine.keptAfterEnd)
            replyExpires = mine.window;
        else
            canSend = false;
    }
    // The other side of a managed pair writes only inside the window it was granted.
    if (theirs.manages && !theirs.permanent) {
        // A running grant supplies the end time but does not set canSend back to true, so a pair
        // closed by its own rules stays closed.
        if (const std::optional<double> open = running(theirs.granted, at))
            replyExpires = open;
        else
            canSend = false;
    }
    QJsonObject c{{QStringLiteral("server_time"), at},
                  {QStringLiteral("can_send"), canSend},
                  {QStringLiteral("reply_expires"), orNull(replyExpires)}};
    if (mine.manages) {
        c.insert(QStringLiteral("manage_replies"), true);
        c.insert(QStringLiteral("peer_permanent_access"), mine.permanent);
        c.insert(QStringLiteral("own_reply_expires"), orNull(running(mine.granted, at)));
    }
    // A block in either direction sets "user_blocked", while "blocked_by_me" tells only the
    // viewer's own. Neither changes can_send here.
    const bool blocksPeer = safety::blocked(service, viewer).contains(peer);
    c.insert(QStringLiteral("user_blocked"), mine.userBlocked || blocksPeer || safety::blocked(service, peer).contains(viewer));
    c.insert(QStringLiteral("blocked_by_me"), blocksPeer);
    // The supervisor is offered only where writing is closed, and not to the supervisor's own
    // account.
    if (!canSend && viewer != kSupervisor)
        if (const std::optional<QJsonObject> supervisor = workspace::employee(service, kSupervisor))
            c.insert(QStringLiteral("supervisor"), *supervisor);
    // Laid on last, so these keys win over computed ones. The supervisor above was still chosen by
    // the computed canSend.
    for (auto it = mine.over.begin(); it != mine.over.end(); ++it) c.insert(it.key(), it.value());
    return c;
}

bool maySend(DevService &service, const QString &viewer, const QString &peer) {
    // Compares with false instead of using toBool(), so that a "can_send" overridden with null
    // still allows sending.
    return record(service, viewer, peer).value(QStringLiteral("can_send")) != QJsonValue(false);
}

void setReplyWindow(DevService &service, const QString &viewer, const QString &peer, double expires, bool keptAfterEnd) {
    // Creates the entry if the pair has none and leaves its other rules as they are.
    Rules &rules = state(service).rules[keyOf(viewer, peer)];
    rules.window = expires;
    rules.keptAfterEnd = keptAfterEnd;
}

void overrideKeys(DevService &service, const QString &viewer, const QString &peer, const QJsonObject &keys) {
    QJsonObject &over = state(service).rules[keyOf(viewer, peer)].over;
    // Adds to the keys of earlier calls; a key given again takes the new value.
    for (auto it = keys.begin(); it != keys.end(); ++it) over.insert(it.key(), it.value());
}

double grantedUntil(DevService &service, const QString &viewer, const QString &peer) {
    return running(state(service).rules.value(keyOf(viewer, peer)).granted, now()).value_or(0);
}

} // namespace devservice::contact
