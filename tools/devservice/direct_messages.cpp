// One-to-one conversations: GET "messages/{peer}", POST "messages/{peer}/read", POST
// "messages/{peer}" and POST "files/{peer}". Every write pokes the live streams.
#include "devservice/direct_messages.h"

#include "devservice/attachment_files.h"
#include "devservice/contact_sessions.h"
#include "devservice/messaging.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QTimer>

namespace devservice::direct {

namespace {

// The object name is the key by which state() finds the state among the service's children.
const QString kStateName = QStringLiteral("devservice-direct-state");
// Counted in UTF-16 units, as QString does, so an emoji often takes two or more. The limit covers
// both message text and file captions.
constexpr qsizetype kTextLimit = 10'000;
// 25 × 1024 × 1024 bytes, compared with the decoded file and not with its longer base64 text.
constexpr qsizetype kFileLimit = 26'214'400;

// One thread serves both people of a pair, and what differs between them is keyed by person id. A
// person without a `readIndex` entry has read nothing, which readers of the map treat as -1.
// `restrictionEnded` is set by a refused send and stays set.
struct Thread {
    QList<QJsonObject> messages;      // oldest first; "_reactors": emoji -> [person ids]
    QHash<QString, int> readIndex;    // person id -> index of the last message they have read
    QHash<QString, QString> marked;   // person id -> the last "through" they sent
    bool restrictionEnded = false;
};

// Being a child of the service, the state is deleted with it, and two services in one process keep
// separate conversations.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, Thread> threads;
    // The last number handed out by newId().
    qint64 next = 0;
    bool activity = false;
    // Milliseconds between a message to the answering colleague and the answer.
    int activityDelay = 1000;
    // Counts the automatic answers given so far, which picks the next text in turn.
    int answers = 0;
};

State &state(DevService &s) {
    // State has no Q_OBJECT macro, so it can't be searched for by its own type; it is found by
    // name and cast. The result isn't checked, so addDirectMessages() must have run for this
    // service first.
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// The smaller id goes first, so both directions share one thread: "u-sara" with "u-lina" and the
// reverse both give "u-lina|u-sara".
QString keyOf(const QString &a, const QString &b) { return a < b ? a + u'|' + b : b + u'|' + a; }

// Seconds with a fraction, the unit of "created" and "edited" in every message here.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// An unknown id gives an empty name, not an error.
QString nameOf(DevService &s, const QString &id) {
    const std::optional<QJsonObject> e = workspace::employee(s, id);
    return e ? e->value(QStringLiteral("name")).toString() : QString();
}

// Holds just the fields every message has; callers insert captions, attachments, quotes and
// reactions afterwards.
QJsonObject message(const QString &id, const QString &sender, const QString &senderName, const QString &body,
                    double created) {
    return QJsonObject{{QStringLiteral("id"), id},         {QStringLiteral("sender_id"), sender},
                       {QStringLiteral("sender_name"), senderName}, {QStringLiteral("body"), body},
                       {QStringLiteral("created"), created}};
}

// The message id doubles as the key of the file: the upload route stores the bytes under the same
// id.
QJsonObject attachment(const QString &messageId, const QString &name, const QString &mime, qint64 size) {
    return QJsonObject{{QStringLiteral("message_id"), messageId}, {QStringLiteral("name"), name},
                       {QStringLiteral("mime"), mime}, {QStringLiteral("size"), size}};
}

// Sara's conversation with the answering colleague (after the library's messages kept by the
// messaging module): both languages, emoji, a quote, reactions, an edit and a deletion.
QList<QJsonObject> seedLina(double t) {
    const QString sara = QStringLiteral("u-sara"), lina = kAnswering;
    const QString saraName = QStringLiteral("Sara Haddad"), linaName = QStringLiteral("Lina Farouk");
    QList<QJsonObject> out;
    // All times are counted back from `t`, so the conversation looks recent whenever it is
    // created; this message is two days old.
    out.append(message(QStringLiteral("dm-lina-1"), lina, linaName, QStringLiteral("Good morning! Did you see the launch plan?"), t - 86400 * 2));
    QJsonObject thanks = message(QStringLiteral("dm-lina-2"), sara, saraName, QStringLiteral("Thanks 🙏 I'll read it today."), t - 86400 * 2 + 300);
    // Reactions are stored as person ids for each emoji. view() turns them into counts, since
    // "mine" depends on who is looking.
    thanks.insert(QStringLiteral("_reactors"), QJsonObject{{QStringLiteral("👍"), QJsonArray{lina}}});
    out.append(thanks);
    out.append(message(QStringLiteral("dm-lina-3"), lina, linaName, QStringLiteral("صباح الخير، هل الاجتماع ما زال الساعة العاشرة؟"), t - 86400 + 10));
    QJsonObject reply = message(QStringLiteral("dm-lina-4"), sara, saraName, QStringLiteral("نعم، في القاعة الكبيرة ☕"), t - 86400 + 120);
    reply.insert(QStringLiteral("reply"), QJsonObject{{QStringLiteral("sender_name"), linaName}, {QStringLiteral("deleted"), false},
                                                      {QStringLiteral("body"), QStringLiteral("صباح الخير، هل الاجتماع ما زال الساعة العاشرة؟")}});
    reply.insert(QStringLiteral("_reactors"), QJsonObject{{QStringLiteral("❤️"), QJsonArray{lina, sara}}});
    out.append(reply);
    QJsonObject edited = message(QStringLiteral("dm-lina-5"), lina, linaName, QStringLiteral("The room changed to B2, see you there."), t - 3600);
    // Edited 100 seconds after it was written, 3600 and 3500 seconds before `t`.
    edited.insert(QStringLiteral("edited"), t - 3500);
    out.append(edited);
    QJsonObject gone = message(QStringLiteral("dm-lina-6"), sara, saraName, QString(), t - 1800);
    // A deleted message keeps its place in the list with an empty body, so the indexes in
    // `readIndex` stay correct.
    gone.insert(QStringLiteral("deleted"), 1);
    out.append(gone);
    QJsonObject quoteGone = message(QStringLiteral("dm-lina-7"), lina, linaName, QStringLiteral("Never mind, found it."), t - 300);
    // The quote of a deleted message has a null body, the same shape that withReply() builds.
    quoteGone.insert(QStringLiteral("reply"), QJsonObject{{QStringLiteral("sender_name"), saraName}, {QStringLiteral("deleted"), true}, {QStringLiteral("body"), QJsonValue()}});
    out.append(quoteGone);
    return out;
}

// Sara's conversation with Nadia: files of every kind, one of them a voice note.
QList<QJsonObject> seedFiles(double t) {
    const QString nadia = QStringLiteral("u-nadia"), nadiaName = QStringLiteral("Nadia Saleh");
    QList<QJsonObject> out;
    QJsonObject plan = message(QStringLiteral("msg-demo-plan"), nadia, nadiaName, QString(), t - 7200);
    plan.insert(QStringLiteral("caption"), QStringLiteral("Here it is"));
    plan.insert(QStringLiteral("attachment"), attachment(QStringLiteral("msg-demo-plan"), QStringLiteral("Quarterly plan.pdf"), QStringLiteral("application/pdf"), 1180));
    out.append(plan);
    QJsonObject photo = message(QStringLiteral("msg-demo-photo"), nadia, nadiaName, QString(), t - 1200);
    // This caption is present but empty, while the voice note below has none, so a client meets
    // both forms.
    photo.insert(QStringLiteral("caption"), QStringLiteral(""));
    photo.insert(QStringLiteral("attachment"), attachment(QStringLiteral("msg-demo-photo"), QStringLiteral("Team photo.png"), QStringLiteral("image/png"), 24000));
    out.append(photo);
    QJsonObject voice = message(QStringLiteral("msg-demo-voice"), nadia, nadiaName, QString(), t - 600);
    voice.insert(QStringLiteral("attachment"), attachment(QStringLiteral("msg-demo-voice"), QStringLiteral("voice-note.m4a"), QStringLiteral("audio/mp4"), 9000));
    out.append(voice);
    return out;
}

// Builds a long history, oldest first, with messages 600 seconds apart; the last one is 600
// seconds before `t`. Every third message is from "u-sara" and every seventh is in Arabic, so
// numbers 0 and 21 are both.
QList<QJsonObject> seedLarge(double t) {
    QList<QJsonObject> out;
    out.reserve(kLargeCount);
    const QString sara = QStringLiteral("u-sara"), hani = kLarge;
    for (int i = 0; i < kLargeCount; ++i) {
        const bool mine = i % 3 == 0;
        QString body = i % 7 == 0 ? QStringLiteral("رسالة رقم %1 عن تقرير المبيعات").arg(i)
                                  : QStringLiteral("Message %1 about the sales report, with a few more words to wrap.").arg(i);
        QJsonObject m = message(QStringLiteral("dm-hani-%1").arg(i), mine ? sara : hani,
                                mine ? QStringLiteral("Sara Haddad") : QStringLiteral("Hani Mansour"), body,
                                t - double(kLargeCount - i) * 600);
        out.append(m);
    }
    return out;
}

// Creates a thread on first use, so seeded times count from that moment and not from the start of
// the service. Pairs without a seed get an empty thread. The reference points into a hash, and
// adding another pair may move the entries, so don't hold it across a call that could create a
// thread.
Thread &threadOf(DevService &s, const QString &a, const QString &b) {
    State &st = state(s);
    const QString key = keyOf(a, b);
    auto it = st.threads.find(key);
    if (it != st.threads.end()) return *it;
    Thread thread;
    const double t = now();
    const QString sara = QStringLiteral("u-sara");
    if (key == keyOf(sara, kAnswering)) {
        thread.messages = seedLina(t);
        // The colleague has read up to the last message, so the messages "u-sara" sent here show
        // as read. Seeds without such an entry start with nothing read by the colleague.
        thread.readIndex.insert(kAnswering, int(thread.messages.size()) - 1);
    } else if (key == keyOf(sara, QStringLiteral("u-nadia"))) {
        thread.messages = seedFiles(t);
    } else if (key == keyOf(sara, kLarge)) {
        thread.messages = seedLarge(t);
        thread.readIndex.insert(kLarge, kLargeCount - 1);
    } else if (key == keyOf(sara, kOffline)) {
        thread.messages.append(message(QStringLiteral("dm-karim-1"), kOffline, QStringLiteral("Karim Aziz"),
                                       QStringLiteral("I'm off until Sunday."), t - 7200));
    } else if (key == keyOf(sara, kDeparted)) {
        thread.messages.append(message(QStringLiteral("dm-maha-1"), kDeparted, QStringLiteral("Maha Said"),
                                       QStringLiteral("It was a pleasure working with you all."), t - 86400 * 5));
    } else if (key == keyOf(sara, kNoContact)) {
        thread.messages.append(message(QStringLiteral("dm-omar-1"), kNoContact, QStringLiteral("Omar Nasser"),
                                       QStringLiteral("The quarterly figures are in the shared folder."), t - 5400));
    }
    // The reference is taken from the stored entry, because the local thread has been moved from.
    return *st.threads.insert(key, std::move(thread));
}

// Searches only the thread's own messages; those kept by the messaging module are not found here
// and give -1.
int indexOf(const Thread &thread, const QString &id) {
    for (qsizetype i = 0; i < thread.messages.size(); ++i)
        if (thread.messages.at(i).value(QStringLiteral("id")).toString() == id) return int(i);
    return -1;
}

// A message as the viewer sees it.
QJsonObject view(const QJsonObject &stored, const QString &viewer, bool readByPeer) {
    QJsonObject m = stored;
    // Taking the field out of the copy keeps the ids of those who reacted away from the client.
    // For a heart from "u-lina" and "u-sara", the viewer "u-sara" gets count 2 and mine 1.
    const QJsonObject reactors = m.take(QStringLiteral("_reactors")).toObject();
    if (!reactors.isEmpty()) {
        QJsonArray reactions;
        for (auto it = reactors.begin(); it != reactors.end(); ++it) {
            const QJsonArray who = it.value().toArray();
            reactions.append(QJsonObject{{QStringLiteral("emoji"), it.key()},
                                         {QStringLiteral("count"), who.size()},
                                         {QStringLiteral("mine"), who.contains(viewer) ? 1 : 0}});
        }
        m.insert(QStringLiteral("reactions"), reactions);
    }
    // Only the viewer's own messages carry "read", and it tells whether the other person has read
    // them.
    if (m.value(QStringLiteral("sender_id")).toString() == viewer) m.insert(QStringLiteral("read"), readByPeer);
    return m;
}

QJsonObject contactFor(DevService &s, const QString &viewer, const QString &peer, const Thread &thread) {
    QJsonObject rules = contact::record(s, viewer, peer);
    // After a refused send has ended the permission, the stored rules are overridden here, so the
    // next fetch agrees with the refusal.
    if (peer == kRestricted && thread.restrictionEnded) rules.insert(QStringLiteral("can_send"), false);
    return rules;
}

// The number goes up before use, so the first id is "dm-1". Seeded ids have a word in the middle,
// as in "dm-lina-1", and can't collide with it.
QString newId(DevService &s) { return QStringLiteral("dm-%1").arg(++state(s).next); }

// Declared ahead because the two functions lead to each other: append() starts an answer, and the
// answer returns to append() through sendText().
void answerLater(DevService &s, const QString &to, const QString &from);

// Appends a message and tells the receiver's workspace and every live stream.
QJsonObject append(DevService &s, const QString &from, const QString &to, QJsonObject m) {
    Thread &thread = threadOf(s, from, to);
    thread.messages.append(m);
    // Sending counts as reading, so the sender's mark moves to the new message.
    thread.readIndex.insert(from, int(thread.messages.size()) - 1);
    const QString preview = m.value(QStringLiteral("body")).toString(m.value(QStringLiteral("caption")).toString());
    workspace::deliverMessage(s, from, to, preview.isEmpty() ? m.value(QStringLiteral("attachment")).toObject().value(QStringLiteral("name")).toString() : preview);
    // The poke comes after the message is stored and delivered, so a client that fetches on it
    // finds the new state.
    s.poke();
    // An automatic answer is addressed to the other person and not to the answering colleague, so
    // it doesn't set off another one.
    if (state(s).activity && to == kAnswering && from != kAnswering) answerLater(s, from, to);
    return m;
}

void answerLater(DevService &s, const QString &to, const QString &from) {
    DevService *service = &s;
    // The delay is read now, so a later change affects only later messages. The service is the
    // timer's context, so an answer still waiting is dropped when the service is destroyed.
    QTimer::singleShot(state(s).activityDelay, service, [service, to, from] {
        static const QStringList answers{QStringLiteral("Got it, thanks!"), QStringLiteral("تمام، شكرًا 🌟"),
                                         QStringLiteral("On it 👍"), QStringLiteral("سأرد عليك بعد الاجتماع.")};
        // Reading comes before answering, so the sender sees the message marked as read first;
        // each of the two steps pokes the streams.
        readAll(*service, from, to);
        State &st = state(*service);
        // The texts take turns: after the fourth, 4 % 4 is 0 and the first comes round again.
        sendText(*service, from, to, answers.at(st.answers++ % answers.size()));
    });
}

// The checks shared by both sends; an answer when the send is refused.
std::optional<Answer> refused(DevService &s, const Person &me, const QString &peer, Thread &thread,
                              const QJsonObject &body) {
    // The first check that fails decides the answer, so an unknown colleague gives 404 before a
    // bad quote gives 400, and both come before the rules on who may write.
    const std::optional<QJsonObject> employee = workspace::employee(s, peer);
    if (!employee || peer == me.id) return Answer::fail(404, QStringLiteral("Colleague not found"), QStringLiteral("not_found"));
    const QJsonValue reply = body.value(QStringLiteral("reply_id"));
    // Leaving "reply_id" out is fine, but a null, a number or an id not in this thread is refused.
    // withReply() depends on this check.
    if (!reply.isUndefined() && (!reply.isString() || indexOf(thread, reply.toString()) < 0))
        return Answer::fail(400, QStringLiteral("Reply not found"), QStringLiteral("invalid_reply"));
    if (employee->value(QStringLiteral("deleted")).toInt() == 1)
        return Answer::fail(403, QStringLiteral("Colleague has left"), QStringLiteral("peer_departed"));
    if (employee->value(QStringLiteral("status")).toString() == u"offline")
        return Answer::fail(409, QStringLiteral("Colleague is offline"), QStringLiteral("peer_offline"));
    // This colleague refuses every send that gets this far, which gives clients a steady conflict
    // to handle.
    if (peer == kConflict) return Answer::fail(409, QStringLiteral("Conversation changed"), QStringLiteral("conflict"));
    if (peer == kRestricted) {
        // Set before the poke, so a client that fetches on it already sees "can_send" as false.
        // Each send that gets this far is refused, the first one included.
        thread.restrictionEnded = true;
        s.poke();
        return Answer::fail(403, QStringLiteral("Reply permission ended"), QStringLiteral("contact_restricted"));
    }
    if (!contact::maySend(s, me.id, peer))
        return Answer::fail(403, QStringLiteral("Replies are closed"), QStringLiteral("contact_restricted"));
    return std::nullopt;
}

void withReply(QJsonObject &m, const Thread &thread, const QJsonObject &body) {
    const QJsonValue reply = body.value(QStringLiteral("reply_id"));
    if (!reply.isString()) return;
    // Must run after refused() has accepted the body; otherwise indexOf() could give -1, which is
    // no valid position. The quote is a copy, so later changes to the quoted message don't reach
    // it.
    const QJsonObject quoted = thread.messages.at(indexOf(thread, reply.toString()));
    // The presence of the key decides, not its value, so a message that isn't deleted must not
    // carry "deleted" at all.
    const bool deleted = quoted.contains(QStringLiteral("deleted"));
    m.insert(QStringLiteral("reply"),
             QJsonObject{{QStringLiteral("sender_name"), quoted.value(QStringLiteral("sender_name"))},
                         {QStringLiteral("deleted"), deleted},
                         {QStringLiteral("body"), deleted ? QJsonValue() : QJsonValue(quoted.value(QStringLiteral("body")).toString(
                                                                               quoted.value(QStringLiteral("caption")).toString()))}});
}

void addDirectMessages(DevService &service) {
    DevService *s = &service;
    // The service owns the state through the parent pointer. It has to exist before a handler
    // runs, because state() doesn't check for it.
    new State(s);

    s->route(QStringLiteral("GET"), QStringLiteral("messages/{peer}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString peer = r.params.value(QStringLiteral("peer"));
        const std::optional<QJsonObject> employee = workspace::employee(*s, peer);
        if (!employee || peer == me->id) return Answer::fail(404, QStringLiteral("Colleague not found"), QStringLiteral("not_found"));
        const Thread &thread = threadOf(*s, me->id, peer);
        // Message i counts as read when i is not above this index: with 3, messages 0 to 3 are
        // read and 4 is not. The default of -1 leaves all of them unread.
        const int peerRead = thread.readIndex.value(peer, -1);
        // Messages kept by the messaging module come first and are passed on as they are; the
        // thread's own follow, each adapted to the viewer. Fetching them marks nothing as read.
        QJsonArray messages = messaging::directMessages(*s, me->id, peer);
        for (qsizetype i = 0; i < thread.messages.size(); ++i)
            messages.append(view(thread.messages.at(i), me->id, peerRead >= i));
        // "read_through" is the id of the last message in the combined list, or null when there is
        // none. It has the form that the read route takes as "through".
        QJsonObject answer{{QStringLiteral("messages"), messages},
                           {QStringLiteral("read_through"),
                            messages.isEmpty() ? QJsonValue() : messages.last().toObject().value(QStringLiteral("id"))},
                           {QStringLiteral("peer"), *employee}};
        // One colleague is answered without a contact record, so clients meet a conversation where
        // it is absent.
        if (peer != kNoContact) answer.insert(QStringLiteral("contact"), contactFor(*s, me->id, peer, thread));
        return Answer::ok(answer);
    });

    s->route(QStringLiteral("POST"), QStringLiteral("messages/{peer}/read"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString peer = r.params.value(QStringLiteral("peer"));
        if (!workspace::employee(*s, peer)) return Answer::fail(404, QStringLiteral("Colleague not found"), QStringLiteral("not_found"));
        Thread &thread = threadOf(*s, me->id, peer);
        const QJsonValue through = r.json().value(QStringLiteral("through"));
        // The id may belong to the thread or to the messaging module, since a fetched conversation
        // mixes both. It is refused only if neither knows it.
        const int at = through.isString() ? indexOf(thread, through.toString()) : -1;
        const QJsonArray others = messaging::directMessages(*s, me->id, peer);
        const bool kept = through.isString() && std::any_of(others.begin(), others.end(), [&](const QJsonValue &m) {
            return m.toObject().value(QStringLiteral("id")) == through;
        });
        if (at < 0 && !kept) return Answer::fail(400, QStringLiteral("Unknown message"), QStringLiteral("invalid_through"));
        // The mark never moves back: with 5 stored, a "through" at index 2 leaves 5. A message
        // from the messaging module has index -1 here and so changes nothing either.
        thread.readIndex.insert(me->id, std::max(at, thread.readIndex.value(me->id, -1)));
        thread.marked.insert(me->id, through.toString());
        // Both counters drop to zero whichever message was named, even one before the end of the
        // conversation.
        workspace::setConversation(*s, me->id, peer, QStringLiteral("unread_count"), 0);
        workspace::setConversation(*s, me->id, peer, QStringLiteral("incoming_alert_count"), 0);
        s->poke();
        return Answer::ok();
    });

    s->route(QStringLiteral("POST"), QStringLiteral("messages/{peer}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString peer = r.params.value(QStringLiteral("peer"));
        const QJsonObject body = r.json();
        const QJsonValue text = body.value(QStringLiteral("body"));
        // Trimming serves only the test for blank text; the length is checked, and the text
        // stored, with its outer spaces.
        if (!text.isString() || text.toString().trimmed().isEmpty() || text.toString().size() > kTextLimit)
            return Answer::fail(400, QStringLiteral("Message text is required"), QStringLiteral("invalid_body"));
        // The thread is needed before the checks because refused() looks up the quoted message in
        // it.
        Thread &thread = threadOf(*s, me->id, peer);
        if (std::optional<Answer> no = refused(*s, *me, peer, thread, body)) return *no;
        // The id is taken after the checks, so refused sends use up no number.
        QJsonObject m = message(newId(*s), me->id, me->name, text.toString(), now());
        withReply(m, thread, body);
        append(*s, me->id, peer, m);
        return Answer::ok(QJsonObject{{QStringLiteral("id"), m.value(QStringLiteral("id"))}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("files/{peer}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString peer = r.params.value(QStringLiteral("peer"));
        const QJsonObject body = r.json();
        const QJsonValue name = body.value(QStringLiteral("name"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        const QJsonValue caption = body.value(QStringLiteral("caption"));
        // Strict decoding fails on any character outside the base64 alphabet instead of skipping
        // it. Data that isn't a string decodes to nothing and is refused below.
        const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A caption must be sent as a string, though it may be empty, so leaving the field out is
        // an error.
        if (!name.isString() || name.toString().isEmpty() || !data.isString() || !decoded ||
            decoded.decoded.isEmpty() || decoded.decoded.size() > kFileLimit || !caption.isString() ||
            caption.toString().size() > kTextLimit)
            return Answer::fail(400, QStringLiteral("Invalid file"), QStringLiteral("invalid_file"));
        Thread &thread = threadOf(*s, me->id, peer);
        if (std::optional<Answer> no = refused(*s, *me, peer, thread, body)) return *no;
        const QString id = newId(*s);
        // Only the last part of a path is kept, with either kind of separator: "docs/plan.pdf" and
        // "C:\docs\plan.pdf" both become "plan.pdf".
        const QString base = name.toString().section(u'/', -1).section(u'\\', -1);
        // The type comes from the file extension alone; the content is not looked at. An unknown
        // extension gives Qt's default, application/octet-stream.
        const QString mime = QMimeDatabase().mimeTypeForFile(base, QMimeDatabase::MatchExtension).name();
        // The file is stored before append() pokes the streams, so a client that reacts at once
        // can already fetch it.
        attachments::addFile(*s, id, base, mime, decoded.decoded);
        QJsonObject m = message(id, me->id, me->name, QString(), now());
        m.insert(QStringLiteral("caption"), caption.toString());
        m.insert(QStringLiteral("attachment"), attachment(id, base, mime, decoded.decoded.size()));
        withReply(m, thread, body);
        append(*s, me->id, peer, m);
        return Answer::ok(QJsonObject{{QStringLiteral("id"), id}});
    });
}

// Runs during static initialisation and only registers the function; each service calls it later
// from its constructor.
const bool added = addModule(&addDirectMessages);

} // namespace

// Applies to messages sent from now on. Switching it off doesn't cancel an answer that is already
// waiting.
void setDemoActivity(DevService &service, bool on, int delayMs) {
    state(service).activity = on;
    state(service).activityDelay = delayMs;
}

// Returns a copy in stored form, with "_reactors" and without "read". Asking for a pair not used
// before creates its thread, seeded or empty.
QList<QJsonObject> conversation(DevService &service, const QString &a, const QString &b) {
    return threadOf(service, a, b).messages;
}

QJsonObject sendText(DevService &service, const QString &from, const QString &to, const QString &text) {
    // Goes straight to append() without the checks in refused(), so it can send where the route
    // would refuse. If demo activity is on, a text to the answering colleague is answered as
    // usual.
    return append(service, from, to, message(newId(service), from, nameOf(service, from), text, now()));
}

void readAll(DevService &service, const QString &reader, const QString &peer) {
    Thread &thread = threadOf(service, reader, peer);
    // An empty thread gives -1, the value for nothing read. The workspace counters and the
    // "through" mark are left alone, unlike in the read route.
    thread.readIndex.insert(reader, int(thread.messages.size()) - 1);
    service.poke();
}

QString markedThrough(DevService &service, const QString &reader, const QString &peer) {
    // Only the read route writes this mark, so the result is empty until the reader has posted
    // there; readAll() doesn't change it.
    return threadOf(service, reader, peer).marked.value(reader);
}

} // namespace devservice::direct
