// Conversations' messages, the saved flags and the saved-messages list.
#include "devservice/messaging.h"

#include <QRegularExpression>
#include <algorithm>

#include <QDateTime>

#include <optional>

namespace devservice::messaging {

namespace {

// Keeps conversations as JSON arrays in one State object per service, and answers the
// saved-messages routes and the functions that other modules call from it. Messages sit under a
// chat key, "direct:" plus both people or "group:" plus the group, while saved flags are kept
// apart, per person, as "kind/id" strings. Reading joins the two: find turns a kind and id into a
// message and its chat key, member checks the person against that key, and savedEntry shapes the
// result for that viewer. Direct messages held by another module take part only through the lookup
// given to setDirectLookup, which find asks last.
const QString kStateName = QStringLiteral("devservice-messaging-state");

class State : public QObject {
public:
    // The parent owns the object, so the state lives exactly as long as its service. The name set
    // here is what state() searches for; without it each call would make a new, empty State.
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    // The array order is relied on: appendGroupMessage adds at the end, and nothing sorts a chat
    // when it is read.
    QHash<QString, QJsonArray> chats;        // chat key -> messages, oldest first
    // A key is in a list at most once, because both writers remove it before they prepend it. The
    // ids are not checked when the list is read as flags, so a key may outlive its message.
    QHash<QString, QStringList> saved;       // person -> "kind/id", newest saved first
    QHash<QString, QString> groupTitles;
    // Empty until setDirectLookup is called, so find tests it before calling it.
    std::function<std::optional<DirectMessage>(const QString &id)> directLookup;
};

// Made on first use: the groups module seeds its messages here, maybe before this module runs.
State &state(DevService &service) {
    // State has no Q_OBJECT macro, so it is looked up as a plain QObject by name and then cast.
    // The cast holds only while no other direct child of the service carries this name.
    if (QObject *found = service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly))
        return *static_cast<State *>(found);
    return *new State(&service);
}

QString directKey(const QString &a, const QString &b) {
    // The smaller id goes first, so both directions share one chat: "u-sara" with "u-lina" and
    // "u-lina" with "u-sara" both give "direct:u-lina|u-sara". The parts are split at the bar
    // again later, so a person id must not contain one.
    return QStringLiteral("direct:") + (a < b ? a + u'|' + b : b + u'|' + a);
}

QString groupKey(const QString &group) { return QStringLiteral("group:") + group; }

QString nameOf(const DevService &s, const QString &personId) {
    for (const Person &p : s.people)
        if (p.id == personId) return p.name;
    // An id without a person is shown as itself, so a chat name is still filled in.
    return personId;
}

// A null senderName or body becomes a JSON null with its key still present, which differs from a
// missing key: savedEntry copies the null on. The time is stored as a double because JSON numbers
// are doubles; values of this size stay exact.
QJsonObject message(const char *id, const char *sender, const char *senderName, qint64 created, const char *body) {
    QJsonObject m{{QStringLiteral("id"), QString::fromUtf8(id)},
                  {QStringLiteral("sender_id"), QString::fromUtf8(sender)},
                  {QStringLiteral("created"), double(created)}};
    m.insert(QStringLiteral("sender_name"), senderName ? QJsonValue(QString::fromUtf8(senderName)) : QJsonValue());
    m.insert(QStringLiteral("body"), body ? QJsonValue(QString::fromUtf8(body)) : QJsonValue());
    return m;
}

// Takes the message by value, changes the copy and returns it, so calls can be nested around
// message(). The null body given there ends up as an empty string, while a missing caption stays
// an explicit null.
QJsonObject withFile(QJsonObject m, const char *fileId, const char *name, const char *mime, qint64 size,
                     const char *caption) {
    QJsonObject attachment{{QStringLiteral("message_id"), QString::fromUtf8(fileId)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("size"), double(size)}};
    // Left out rather than set to null when unknown, as for "big.bin". savedEntry then reads an
    // undefined value, and inserting that into a QJsonObject leaves the key out there too.
    if (mime) attachment.insert(QStringLiteral("mime"), QString::fromUtf8(mime));
    m.insert(QStringLiteral("attachment"), attachment);
    m.insert(QStringLiteral("caption"), caption ? QJsonValue(QString::fromUtf8(caption)) : QJsonValue());
    m.insert(QStringLiteral("body"), QString());
    return m;
}

QJsonArray demoDirect() {
    // Each message is 60 later than the one before, from t to t + 840, which keeps the list oldest
    // first as chats requires. A message added in between needs a time that fits its place.
    const qint64 t = 1'798'100'000;
    QJsonArray list;
    list.append(message("m-lib-agenda", "u-lina", "Lina Farouk", t, "Agenda for Thursday (https://wiki.korvane.example/launch/agenda)."));
    list.append(withFile(message("m-lib-photo", "u-lina", "Lina Farouk", t + 60, nullptr), "msg-demo-photo",
                         "Team photo.png", "image/png", 48'213, "From the offsite, more at https://photos.korvane.example/offsite"));
    list.append(withFile(message("m-lib-video", "u-sara", "Sara Haddad", t + 120, nullptr), "msg-demo-walkthrough",
                         "Walkthrough.mp4", "video/mp4", 1'536, nullptr));
    list.append(withFile(message("m-lib-plan", "u-lina", "Lina Farouk", t + 180, nullptr), "msg-demo-plan",
                         "Quarterly plan.pdf", "application/pdf", 40'960, "Plan for review"));
    list.append(withFile(message("m-lib-notes", "u-sara", "Sara Haddad", t + 240, nullptr), "msg-demo-notes",
                         "notes.txt", "text/plain", 90, nullptr));
    list.append(withFile(message("m-lib-voice", "u-lina", "Lina Farouk", t + 300, nullptr), "msg-demo-voice",
                         "voice-note.m4a", "audio/mp4", 9'800, nullptr));
    list.append(withFile(message("m-lib-empty", "u-sara", "Sara Haddad", t + 360, nullptr), "msg-demo-empty",
                         "empty.txt", "text/plain", 0, nullptr));
    list.append(withFile(message("m-lib-oversized", "u-lina", "Lina Farouk", t + 420, nullptr), "msg-demo-oversized",
                         "big.bin", nullptr, 26'214'401, nullptr));
    list.append(withFile(message("m-lib-broken", "u-lina", "Lina Farouk", t + 480, nullptr), "msg-demo-broken",
                         "broken.txt", "text/plain", 12, nullptr));
    QJsonObject gone = message("m-lib-deleted", "u-lina", "Lina Farouk", t + 540, "Old draft: https://gone.korvane.example/draft");
    // The message stays in its chat and find still returns it; the GET route for saved messages is
    // where this flag leads to skipping it.
    gone.insert(QStringLiteral("deleted"), true);
    list.append(gone);
    list.append(message("m-lib-arabic", "u-lina", "Lina Farouk", t + 600,
                        "التفاصيل هنا https://docs.korvane.example/guide، شكراً"));
    list.append(message("m-lib-twice", "u-sara", "Sara Haddad", t + 660,
                        "Status: https://status.korvane.example/ and again https://status.korvane.example/"));
    list.append(message("m-lib-paren", "u-lina", "Lina Farouk", t + 720,
                        "The idea is at https://en.wikipedia.org/wiki/Tree_(graph_theory) if you want it."));
    list.append(message("m-lib-capitals", "u-lina", "Lina Farouk", t + 780, "Is it up? HTTPS://STATUS.KORVANE.EXAMPLE/up?"));
    list.append(message("m-lib-plain", "u-sara", "Sara Haddad", t + 840, "No links here, only text."));
    return list;
}

QJsonArray demoGroup() {
    const qint64 t = 1'798'200'000;
    QJsonArray list;
    list.append(message("m-launch-build", "u-lina", "Lina Farouk", t, "The beta build is out: https://builds.korvane.example/beta/42"));
    list.append(withFile(message("m-launch-plan", "u-omar", "Omar Nasser", t + 60, nullptr), "msg-demo-plan",
                         "Quarterly plan.pdf", "application/pdf", 40'960, "Launch plan, final"));
    // The null sender name gives readers a message whose "sender_name" is null. It is also in the
    // seeded saved list, so that the case shows up there.
    list.append(message("m-launch-note", "u-system", nullptr, t + 120, "Reminder: freeze on Friday."));
    return list;
}

// The message of kind with id, and the chat that holds it.
std::optional<QJsonObject> find(const State &st, const QString &kind, const QString &id, QString *chatKey) {
    // QHash has no fixed order, so an id has to be unique among the chats of one kind; with
    // duplicates, which one is found is left to chance.
    for (auto it = st.chats.constBegin(); it != st.chats.constEnd(); ++it) {
        // The colon makes the kind match as a whole word of the key: "group" fits
        // "group:g-launch", but "gro" fits nothing.
        if (!it.key().startsWith(kind + u':')) continue;
        for (const QJsonValue &v : it.value()) {
            if (v.toObject().value(QStringLiteral("id")).toString() != id) continue;
            // chatKey is optional, and it is written only when a message is found; on nullopt the
            // caller's string is unchanged.
            if (chatKey) *chatKey = it.key();
            return v.toObject();
        }
    }
    // Asked only after the chats kept here had no match, so a local message wins over one from the
    // lookup with the same id. The key is rebuilt from the two people, so member and savedEntry
    // can treat both sources alike.
    if (kind == u"direct" && st.directLookup) {
        if (std::optional<DirectMessage> found = st.directLookup(id)) {
            if (chatKey) *chatKey = directKey(found->a, found->b);
            return found->message;
        }
    }
    return std::nullopt;
}

// Whether the person takes part in the chat.
bool member(const QString &chatKey, const QString &personId) {
    if (chatKey.startsWith(u"group:")) return true;
    // Drops the 7 characters of "direct:" and compares whole ids. In "direct:u-lina|u-sara" the
    // person "u-lina" is found, but "u-li" is not, as it would be in a plain substring search.
    return chatKey.mid(7).split(u'|').contains(personId);
}

// Works on copies, since the flag depends on the viewer and must not enter the shared messages. A
// "saved" value already in a message is overwritten, and an empty array gives an empty array.
QJsonArray withSavedFlags(const State &st, const QString &kind, const QJsonArray &messages, const QString &viewer) {
    const QStringList saved = st.saved.value(viewer);
    QJsonArray out;
    for (const QJsonValue &v : messages) {
        QJsonObject m = v.toObject();
        m.insert(QStringLiteral("saved"), saved.contains(kind + u'/' + m.value(QStringLiteral("id")).toString()));
        out.append(m);
    }
    return out;
}

QJsonObject savedEntry(const DevService &s, const State &st, const QString &kind, const QString &chatKey,
                       const QJsonObject &m, const QString &viewer) {
    QJsonObject entry{{QStringLiteral("id"), m.value(QStringLiteral("id"))}, {QStringLiteral("kind"), kind}};
    if (kind == u"group") {
        // 6 is the length of "group:", so "group:g-launch" leaves "g-launch". A group without a
        // title is named by its id.
        const QString group = chatKey.mid(6);
        entry.insert(QStringLiteral("target_id"), group);
        entry.insert(QStringLiteral("chat_name"), st.groupTitles.value(group, group));
    } else {
        const QStringList pair = chatKey.mid(7).split(u'|');
        // Picks the person who is not the viewer. For "direct:u-lina|u-sara", u-sara gets u-lina
        // and u-lina gets u-sara; in a chat with oneself both halves are the same, so the result
        // is still right.
        const QString other = pair.value(0) == viewer ? pair.value(1) : pair.value(0);
        entry.insert(QStringLiteral("target_id"), other);
        entry.insert(QStringLiteral("chat_name"), nameOf(s, other));
    }
    for (const char *name : {"sender_name", "caption", "body"}) {
        const QString key = QString::fromLatin1(name);
        // Copies a key that is present even when its value is null, and leaves out one that is
        // absent, so the entry keeps that difference from the message.
        if (m.contains(key)) entry.insert(key, m.value(key));
    }
    // A message without a file gives an empty object here, and the entry then has no "attachment"
    // at all. Of the file only name and mime are passed on, not its id or size.
    const QJsonObject attachment = m.value(QStringLiteral("attachment")).toObject();
    if (!attachment.isEmpty())
        entry.insert(QStringLiteral("attachment"), QJsonObject{{QStringLiteral("name"), attachment.value(QStringLiteral("name"))},
                                                               {QStringLiteral("mime"), attachment.value(QStringLiteral("mime"))}});
    return entry;
}

void addMessaging(DevService &service) {
    DevService *s = &service;
    // The routes below capture this pointer. It stays valid because State is a child of the same
    // service that they are registered on.
    State *st = &state(service);
    // insert replaces the whole chat, so whatever was stored under the two demo keys before this
    // runs is lost. Chats under other keys, seeded earlier by another module, are kept.
    st->chats.insert(directKey(kLibraryPeerA, kLibraryPeerB), demoDirect());
    st->chats.insert(groupKey(kLibraryGroup), demoGroup());
    st->groupTitles = {{QStringLiteral("g-launch"), QStringLiteral("Launch planning")},
                       {QStringLiteral("g-offsite"), QStringLiteral("Team offsite")},
                       {QStringLiteral("g-q3"), QStringLiteral("Q3 review")},
                       {QStringLiteral("g-board"), QStringLiteral("Leadership board")},
                       {QStringLiteral("g-retro"), QStringLiteral("Sprint retro")},
                       {QStringLiteral("g-poll"), QStringLiteral("Lunch poll")}};
    // Sara's saved list, newest first: a group message, a direct file with a caption, a text,
    // and a message without a sender.
    st->saved.insert(QStringLiteral("u-sara"), {QStringLiteral("group/m-launch-build"), QStringLiteral("direct/m-lib-plan"),
                                                QStringLiteral("direct/m-lib-twice"), QStringLiteral("group/m-launch-note")});

    // GET "messages/{peer}" belongs to the one-to-one conversations (direct_messages.cpp), which
    // puts the messages kept here first (directMessages).

    // GET "groups/<group>" is the groups module's, over the messages kept here.

    s->route(QStringLiteral("GET"), QStringLiteral("saved-messages"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        QJsonArray list;
        for (const QString &key : st->saved.value(person->id)) {
            // Splits at the first slash only: "group/m-launch-build" gives "group" and
            // "m-launch-build", and an id that holds a slash itself would come through whole.
            const QString kind = key.section(u'/', 0, 0);
            QString chatKey;
            const std::optional<QJsonObject> m = find(*st, kind, key.section(u'/', 1), &chatKey);
            // An entry whose message is gone, or whose chat the person is not in, is passed over
            // but stays in the saved list. It shows again if the message comes back.
            if (!m || !member(chatKey, person->id)) continue;
            const QJsonValue deleted = m->value(QStringLiteral("deleted"));
            // Anything but a missing key, null or false counts as deleted, so both true and, say,
            // a deletion time hide the message.
            if (!deleted.isUndefined() && !deleted.isNull() && deleted != QJsonValue(false)) continue;
            list.append(savedEntry(*s, *st, kind, chatKey, *m, person->id));
        }
        return Answer::ok(list);
    });

    s->route(QStringLiteral("PATCH"), QStringLiteral("saved-messages/{kind}/{id}"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString kind = r.params.value(QStringLiteral("kind"));
        const QString id = r.params.value(QStringLiteral("id"));
        const QJsonValue saved = r.json().value(QStringLiteral("saved"));
        // A missing "saved" is undefined and therefore not a bool, so it is refused too. The kind
        // is checked before it becomes part of a stored key.
        if ((kind != u"direct" && kind != u"group") || !saved.isBool())
            return Answer::fail(400, QStringLiteral("Invalid request"), QStringLiteral("invalid_request"));
        QString chatKey;
        // A message that does not exist and one in somebody else's direct chat get the same
        // answer, so the reply does not tell them apart.
        if (!find(*st, kind, id, &chatKey) || !member(chatKey, person->id))
            return Answer::fail(404, QStringLiteral("Message not found"), QStringLiteral("message_not_found"));
        // operator[] creates the list for a person who has saved nothing yet. It must be a
        // reference, or the changes below would be lost.
        QStringList &list = st->saved[person->id];
        const QString key = kind + u'/' + id;
        // Removing first makes a repeated request harmless and moves a message saved again to the
        // front: for u-sara, saving "direct/m-lib-twice" takes it from third place to first.
        // Clearing a flag that is not set changes nothing.
        list.removeAll(key);
        if (saved.toBool()) list.prepend(key);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("saved"), saved.toBool()}});
    });
}

// Initialising this constant registers addMessaging when the program's statics are set up; the
// value itself is not read here.
const bool added = addModule(&addMessaging);

} // namespace

// Any kind other than "group" is stored as a direct chat. Saved flags are kept by message id, so
// they apply again to new messages that reuse an id.
void setMessages(DevService &service, const QString &kind, const QString &a, const QString &b,
                 const QJsonArray &messages) {
    state(service).chats.insert(kind == u"group" ? groupKey(a) : directKey(a, b), messages);
}

// value() gives an empty array for an unknown group and does not create it, so reading leaves the
// state as it was.
QJsonArray groupMessages(DevService &service, const QString &groupId, const QString &viewerId) {
    State &st = state(service);
    return withSavedFlags(st, QStringLiteral("group"), st.chats.value(groupKey(groupId)), viewerId);
}

// Creates the chat when the group has none. The message is stored as given, at the end, so the
// caller must pass one that is newer than those already there.
void appendGroupMessage(DevService &service, const QString &groupId, const QJsonObject &message) {
    state(service).chats[groupKey(groupId)].append(message);
}

// viewer and peer matter in different ways: the chat key is the same in either order, but the
// saved flags are those of the viewer.
QJsonArray directMessages(DevService &service, const QString &viewer, const QString &peer) {
    const State &st = state(service);
    return withSavedFlags(st, QStringLiteral("direct"), st.chats.value(directKey(viewer, peer)), viewer);
}

// Keeps the list in the same way as the PATCH route, but checks neither kind, message nor
// membership, and does not call poke.
void setSaved(DevService &service, const QString &personId, const QString &kind, const QString &messageId,
              bool saved) {
    QStringList &list = state(service).saved[personId];
    const QString key = kind + u'/' + messageId;
    list.removeAll(key);
    if (saved) list.prepend(key);
}

bool isSaved(DevService &service, const QString &personId, const QString &kind, const QString &messageId) {
    return state(service).saved.value(personId).contains(kind + u'/' + messageId);
}

// Replaces an earlier lookup; an empty function turns it off. It is used by find alone, so
// directMessage, directMessages and mentionsOf see just the chats kept here.
void setDirectLookup(DevService &service, std::function<std::optional<DirectMessage>(const QString &id)> lookup) {
    state(service).directLookup = std::move(lookup);
}

std::optional<DirectMessage> directMessage(DevService &service, const QString &personId, const QString &messageId) {
    const State &st = state(service);
    for (auto it = st.chats.constBegin(); it != st.chats.constEnd(); ++it) {
        // Membership is tested before the messages are searched, so an id from a conversation of
        // two other people gives none.
        if (!it.key().startsWith(u"direct:") || !member(it.key(), personId)) continue;
        for (const QJsonValue &v : it.value()) {
            if (v.toObject().value(QStringLiteral("id")).toString() != messageId) continue;
            const QStringList pair = it.key().mid(7).split(u'|');
            // a and b come out in key order, not as viewer and peer: for "m-lib-plan", a is
            // "u-lina" and b is "u-sara", whoever asks.
            return DirectMessage{v.toObject(), pair.value(0), pair.value(1)};
        }
    }
    return std::nullopt;
}

// Does not check who is asking; a caller that acts for a person can get that check from
// directMessage first. An unknown id changes nothing.
void replaceDirectMessage(DevService &service, const QString &messageId, const QJsonObject &message) {
    State &st = state(service);
    for (auto it = st.chats.begin(); it != st.chats.end(); ++it) {
        if (!it.key().startsWith(u"direct:")) continue;
        QJsonArray &list = it.value();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).toObject().value(QStringLiteral("id")).toString() != messageId) continue;
            // Works on the stored array through the reference, and the message keeps its place in
            // the order. The new object should carry the same id, since saved lists and later
            // searches refer to it by that.
            list.replace(i, message);
            return;
        }
    }
}

// Uses the same find, member and savedEntry steps as the saved list, so both show a message alike,
// including one that comes from the direct lookup.
std::optional<QJsonObject> messageEntry(DevService &service, const QString &viewerId, const QString &kind,
                                        const QString &messageId) {
    const State &st = state(service);
    QString chatKey;
    const std::optional<QJsonObject> m = find(st, kind, messageId, &chatKey);
    if (!m || !member(chatKey, viewerId)) return std::nullopt;
    return savedEntry(service, st, kind, chatKey, *m, viewerId);
}

QList<QJsonObject> mentionsOf(DevService &service, const QString &viewerId, const QString &username) {
    const State &st = state(service);
    // The name must stand alone. For "lina", "Hi @Lina!" matches, while "mail@lina", "@@lina" and
    // "@linah" do not. escape() keeps characters such as a dot in a username from acting as
    // pattern syntax.
    const QRegularExpression named(QStringLiteral("(^|[^\\w@])@") + QRegularExpression::escape(username) +
                                       QStringLiteral("(?![\\w])"),
                                   QRegularExpression::CaseInsensitiveOption);
    QList<std::pair<double, QJsonObject>> found;
    for (auto it = st.chats.constBegin(); it != st.chats.constEnd(); ++it) {
        if (!it.key().startsWith(u"group:")) continue;
        for (const QJsonValue &v : it.value()) {
            const QJsonObject m = v.toObject();
            if (m.value(QStringLiteral("sender_id")).toString() == viewerId) continue;
            // The space keeps the end of the body from touching the caption: a body ending in a
            // letter would otherwise hide an "@" that opens the caption. A null or missing text
            // reads as empty.
            const QString text = m.value(QStringLiteral("body")).toString() + u' ' + m.value(QStringLiteral("caption")).toString();
            if (!named.match(text).hasMatch()) continue;
            // The time is kept beside the entry because savedEntry does not copy "created", and
            // the sort needs it.
            found.append({m.value(QStringLiteral("created")).toDouble(),
                          savedEntry(service, st, QStringLiteral("group"), it.key(), m, viewerId)});
        }
    }
    // Puts the newest first across all groups. Being stable, it leaves messages of the same time
    // in the order they were found, which within one group is the order of its chat.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QJsonObject> out;
    for (const auto &f : found) out.append(f.second);
    return out;
}

} // namespace devservice::messaging
