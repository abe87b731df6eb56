// Voice rooms: the room record, join (with the media server's address and token), heartbeat,
// leave and the room's actions.
#include "devservice/voice.h"

#include "devservice/livekit_token.h"

#include <QElapsedTimer>
#include <QUuid>

namespace devservice::voice {

namespace {

// Keeps voice rooms in memory, one per group, and answers the routes that join, keep alive, leave
// and steer them. One State object hangs under the service as a child; routes and test controls
// reach it through state() and fetch their room through State::room(), which first drops members
// whose heartbeats stopped. A join starts or enters a session, heartbeats renew a member's time,
// and the last leave or an end resets the room through endSession(). What a client learns about a
// room comes from record(), built for the person who asks.
const QString kStateName = QStringLiteral("devservice-voice-state");

// The two flags reach the JSON as 0 or 1, not as booleans. seenMs is a reading of State::clock, so
// it can only be compared with that clock.
struct Member {
    QString userId;
    QString name;
    QString identity;
    int micAllowed = 1;
    int handRaised = 0;
    qint64 seenMs = 0;
};

// The defaults describe a room nobody has touched: usable, with no session running. endSession()
// resets only active, members and presenterId; the owner, the capacity and the switches outlast a
// session.
struct Room {
    bool available = true;
    bool active = false;
    bool closed = false;
    bool blocked = false;
    bool failing = false;
    QString ownerId = kDefaultOwner;
    QString presenterId;
    int capacity = kDefaultCapacity;
    QList<Member> members;
};

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) {
        setObjectName(kStateName);
        clock.start();
    }
    QHash<QString, Room> rooms;
    QElapsedTimer clock;

    // Makes the room with its defaults on first use. The reference points into the hash: fetching
    // another group's room may insert and move entries, so don't hold it across such a call.
    Room &room(const QString &groupId) {
        Room &r = rooms[groupId];
        // Members whose heartbeats stopped are gone; an empty room's session ends.
        const qint64 now = clock.elapsed();
        // A member is kept at exactly 40,000 ms of silence and dropped from 40,001 ms on.
        r.members.removeIf([&](const Member &m) { return now - m.seenMs > kLostMemberMs; });
        // Runs after the removal, so a presenter who was just dropped doesn't keep the place and
        // block others with voice_presenter_busy.
        if (r.presenterId.size() && !memberOf(r, r.presenterId)) r.presenterId.clear();
        return r;
    }
    // The pointer leads into the members list and is void once that list grows, shrinks or is
    // cleared.
    static Member *memberOf(Room &r, const QString &userId) {
        for (Member &m : r.members)
            if (m.userId == userId) return &m;
        return nullptr;
    }
    int activeSessions() const {
        int count = 0;
        for (const Room &r : rooms) count += r.active ? 1 : 0;
        return count;
    }
};

// Made on first use: another module may seed rooms before this one adds its routes.
State &state(DevService &service) {
    // The state is known by its object name alone; the static_cast holds only while no other
    // direct child uses that name. The service, as parent, deletes it.
    if (QObject *found = service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly))
        return *static_cast<State *>(found);
    return *new State(&service);
}

// can_start depends on the viewer and looks at available and closed but not at active, so the
// owner still gets true while the session runs. Without a presenter the key is sent as null, not
// as an empty string.
QJsonObject record(const Room &room, const Person &person) {
    QJsonArray members;
    for (const Member &m : room.members)
        members.append(QJsonObject{{QStringLiteral("user_id"), m.userId},
                                   {QStringLiteral("name"), m.name},
                                   {QStringLiteral("identity"), m.identity},
                                   {QStringLiteral("mic_allowed"), m.micAllowed},
                                   {QStringLiteral("hand_raised"), m.handRaised}});
    return QJsonObject{{QStringLiteral("available"), room.available},
                       {QStringLiteral("active"), room.active},
                       {QStringLiteral("can_start"), room.available && !room.closed && person.id == room.ownerId},
                       {QStringLiteral("owner_id"), room.ownerId},
                       {QStringLiteral("presenter_id"),
                        room.presenterId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(room.presenterId)},
                       {QStringLiteral("members"), members},
                       {QStringLiteral("capacity"), room.capacity}};
}

Answer expired() { return Answer::fail(401, QStringLiteral("Session expired")); }

void endSession(Room &room) {
    room.active = false;
    room.members.clear();
    room.presenterId.clear();
}

void addVoice(DevService &service) {
    DevService *s = &service;
    state(service);
    const QString base = QStringLiteral("groups/{id}/voice");

    s->route(QStringLiteral("GET"), base, [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        Room &room = state(*s).room(r.params.value(QStringLiteral("id")));
        // Comes before the closed check, so a room set to both answers 500 here.
        if (room.failing) return Answer::fail(500, QStringLiteral("Voice status failed"));
        if (room.closed) return Answer::fail(403, QStringLiteral("This group is closed"), QStringLiteral("group_closed"));
        return Answer::ok(record(room, *person));
    });

    s->route(QStringLiteral("POST"), base + QStringLiteral("/join"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        State &st = state(*s);
        const QString groupId = r.params.value(QStringLiteral("id"));
        Room &room = st.room(groupId);
        if (room.closed) return Answer::fail(403, QStringLiteral("This group is closed"), QStringLiteral("group_closed"));
        if (!room.available)
            return Answer::fail(503, QStringLiteral("Voice rooms are unavailable"), QStringLiteral("voice_unavailable"));
        if (room.blocked) return Answer::fail(403, QStringLiteral("Blocked contact"), QStringLiteral("voice_blocked"));
        // room() has already dropped silent members, so someone whose client vanished can join
        // again after 40 seconds without leaving first.
        if (State::memberOf(room, person->id))
            return Answer::fail(409, QStringLiteral("Already joined"), QStringLiteral("voice_already_joined"));
        if (!room.active) {
            if (person->id != room.ownerId)
                return Answer::fail(409, QStringLiteral("Not started"), QStringLiteral("voice_not_started"));
            // This room is not active yet, so the count covers the other rooms: with two sessions
            // running, a third is refused.
            if (st.activeSessions() >= kCompanySessionLimit)
                return Answer::fail(409, QStringLiteral("Session limit"), QStringLiteral("voice_limit"));
            room.active = true;
        }
        if (room.members.size() >= room.capacity)
            return Answer::fail(409, QStringLiteral("The room is full"), QStringLiteral("voice_full"));
        // The user id also serves as the identity, here, in the token and in the answer, so the
        // three have to change together.
        room.members.append(Member{person->id, person->name, person->id, 1, 0, st.clock.elapsed()});

        // Without a configured server the client still gets a complete answer: the loopback
        // address and a token of "dev-" plus 32 hex digits, new for each join.
        const LiveKitServer server = testLiveKitServer();
        const QString url = server.configured() ? server.url : kLoopbackMediaUrl;
        // The sources are named, so the client finds "SCREEN_SHARE" among its permissions (an
        // empty list would allow everything but name nothing).
        const QString token =
            server.configured()
                ? liveKitToken(server, QStringLiteral("group-") + groupId, person->id, person->name, 3600,
                               {QStringLiteral("microphone"), QStringLiteral("screen_share")})
                : QStringLiteral("dev-") + QUuid::createUuid().toString(QUuid::Id128);
        return Answer::ok(QJsonObject{{QStringLiteral("identity"), person->id},
                                      {QStringLiteral("room"), record(room, *person)},
                                      {QStringLiteral("url"), url},
                                      {QStringLiteral("token"), token}});
    });

    s->route(QStringLiteral("POST"), base + QStringLiteral("/heartbeat"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        State &st = state(*s);
        // Silent members go before the renewal, so a late heartbeat can't bring one back: last
        // seen at 10,000 and calling at 50,001, the member is gone, and the answer is still a
        // success with a record that lacks them.
        Room &room = st.room(r.params.value(QStringLiteral("id")));
        // The record tells the client whether it is still in: an ended session or a missing member.
        if (Member *me = State::memberOf(room, person->id)) me->seenMs = st.clock.elapsed();
        return Answer::ok(record(room, *person));
    });

    s->route(QStringLiteral("POST"), base + QStringLiteral("/leave"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        Room &room = state(*s).room(r.params.value(QStringLiteral("id")));
        // Leaving twice, or without having joined, removes nobody and still answers ok. The
        // owner's leaving does not end the session while others remain.
        room.members.removeIf([&](const Member &m) { return m.userId == person->id; });
        if (room.presenterId == person->id) room.presenterId.clear();
        if (room.members.isEmpty()) endSession(room);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    s->route(QStringLiteral("POST"), base + QStringLiteral("/action"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        Room &room = state(*s).room(r.params.value(QStringLiteral("id")));
        if (!room.active) return Answer::fail(409, QStringLiteral("The session has ended"), QStringLiteral("voice_ended"));
        Member *me = State::memberOf(room, person->id);
        if (!me) return Answer::fail(409, QStringLiteral("Not in the room"), QStringLiteral("voice_left"));
        const QJsonObject body = r.json();
        const QString action = body.value(QStringLiteral("action")).toString();
        const bool isOwner = person->id == room.ownerId;
        // The argument's type is part of the condition, so a "hand" whose raised is missing or not
        // a boolean falls to the last branch and answers 400 invalid_action.
        if (action == u"hand" && body.value(QStringLiteral("raised")).isBool()) {
            me->handRaised = body.value(QStringLiteral("raised")).toBool() ? 1 : 0;
        } else if (action == u"present" && body.value(QStringLiteral("enabled")).isBool()) {
            if (body.value(QStringLiteral("enabled")).toBool()) {
                // Asking again as the current presenter succeeds; switching off while someone else
                // presents changes nothing.
                if (!room.presenterId.isEmpty() && room.presenterId != person->id)
                    return Answer::fail(409, QStringLiteral("Another member presents"), QStringLiteral("voice_presenter_busy"));
                room.presenterId = person->id;
            } else if (room.presenterId == person->id) {
                room.presenterId.clear();
            }
        } else if ((action == u"mute" || action == u"allow_microphone") && body.value(QStringLiteral("user_id")).isString()) {
            if (!isOwner) return Answer::fail(403, QStringLiteral("Only the owner moderates"), QStringLiteral("voice_forbidden"));
            Member *target = State::memberOf(room, body.value(QStringLiteral("user_id")).toString());
            if (!target) return Answer::fail(404, QStringLiteral("No such member"), QStringLiteral("voice_member_missing"));
            target->micAllowed = action == u"mute" ? 0 : 1;
            target->handRaised = 0;
        } else if (action == u"end") {
            if (!isOwner) return Answer::fail(403, QStringLiteral("Only the owner ends the session"), QStringLiteral("voice_forbidden"));
            // Clears the list that me points into, so me must not be used after this.
            endSession(room);
        } else {
            return Answer::fail(400, QStringLiteral("Unknown action"), QStringLiteral("invalid_action"));
        }
        return Answer::ok(record(room, *person));
    });
}

const bool added = addModule(&addVoice);

} // namespace

void setAvailable(DevService &service, const QString &groupId, bool available) {
    state(service).room(groupId).available = available;
}
void setOwner(DevService &service, const QString &groupId, const QString &userId) {
    state(service).room(groupId).ownerId = userId;
}
void setCapacity(DevService &service, const QString &groupId, int capacity) {
    state(service).room(groupId).capacity = capacity;
}
void setClosed(DevService &service, const QString &groupId, bool closed) { state(service).room(groupId).closed = closed; }
void setFailing(DevService &service, const QString &groupId, bool failing) {
    state(service).room(groupId).failing = failing;
}
void setBlocked(DevService &service, const QString &groupId, bool blocked) {
    state(service).room(groupId).blocked = blocked;
}

// Skips the checks of a join: neither capacity nor the session limit applies. The member is
// stamped 24 hours (86,400,000 ms) ahead, so missing heartbeats don't remove them during a test; a
// heartbeat sent as this person sets the stamp back to now.
void addMember(DevService &service, const QString &groupId, const QString &userId, const QString &name) {
    State &st = state(service);
    Room &room = st.room(groupId);
    room.active = true;
    if (!State::memberOf(room, userId))
        room.members.append(Member{userId, name, userId, 1, 0, st.clock.elapsed() + 24ll * 3600 * 1000});
}

void mute(DevService &service, const QString &groupId, const QString &userId) {
    if (Member *m = State::memberOf(state(service).room(groupId), userId)) {
        m->micAllowed = 0;
        m->handRaised = 0;
    }
}

// Add the person as a member first: the next room() call, from a route or a control, clears a
// presenter who is not in the list.
void setPresenter(DevService &service, const QString &groupId, const QString &userId) {
    state(service).room(groupId).presenterId = userId;
}

void end(DevService &service, const QString &groupId) { endSession(state(service).room(groupId)); }

void failHeartbeats(DevService &service, const QString &groupId, int status, int times, const QString &reason) {
    QJsonObject body{{QStringLiteral("error"), QStringLiteral("Heartbeat failed")}};
    if (!reason.isEmpty()) body.insert(QStringLiteral("reason"), reason);
    service.script(QStringLiteral("POST"), QStringLiteral("groups/") + groupId + QStringLiteral("/voice/heartbeat"),
                   Answer{status, body}, times);
}

void holdHeartbeats(DevService &service, const QString &groupId, int delayMs, int times) {
    // Starts from a success, so a held heartbeat is late rather than failed; its body is not the
    // room record that the route gives.
    Answer held = Answer::ok();
    held.delayMs = delayMs;
    service.script(QStringLiteral("POST"), QStringLiteral("groups/") + groupId + QStringLiteral("/voice/heartbeat"),
                   held, times);
}

// Gives the ids in order of joining, after room() has dropped silent members.
QStringList memberIds(DevService &service, const QString &groupId) {
    QStringList ids;
    for (const Member &m : state(service).room(groupId).members) ids << m.userId;
    return ids;
}

bool active(DevService &service, const QString &groupId) { return state(service).room(groupId).active; }

} // namespace devservice::voice
