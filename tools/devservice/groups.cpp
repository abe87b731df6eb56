// Discussion groups: the group record per member, its read mark, text messages and files with
// their request ids, the demo groups and the demo's activity.
#include "devservice/groups.h"

#include "devservice/attachment_files.h"
#include "devservice/messaging.h"
#include "devservice/voice.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace devservice::groups {

namespace {

const QString kStateName = QStringLiteral("devservice-groups-state");
constexpr qsizetype kMaxFileBytes = 26'214'400;
constexpr qsizetype kMaxText = 10'000;

struct Member {
    QString id, name, username, state;
    int deleted = 0;
};

struct Group {
    QString title, ownerId;
    QList<Member> members;
    QJsonObject pinned;   // the messages themselves are kept by the messaging module
    bool pinFirst = false;   // the first message is pinned (its text is the messaging module's)
    bool voiceAvailable = true;
    bool closed = false;
    double expires = 0;
    QJsonObject overrides;   // keys set by tests over the computed record
    QSet<QString> removed;   // keys taken out of it
};

// What a request id was first used for: by whom, the payload's JSON text, and its answer.
struct Sent {
    QString viewer;
    QByteArray payload;
    QJsonObject answer;
};

double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, Group> groups;
    QHash<QString, Sent> requests;
    qint64 next = 100;
    int activityTurn = 0;
};

State &state(DevService &s) {
    if (QObject *found = s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly)) return *static_cast<State *>(found);
    return *new State(&s);
}

Member *memberOf(Group &g, const QString &id) {
    for (Member &m : g.members)
        if (m.id == id) return &m;
    return nullptr;
}

QString nameOf(DevService &s, const QString &id) {
    for (const Person &p : std::as_const(s.people))
        if (p.id == id) return p.name;
    return id;
}

QJsonObject message(const QString &id, const QString &senderId, const QString &senderName, double created,
                    const QString &body) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("sender_id"), senderId},
                       {QStringLiteral("sender_name"), senderName},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("created"), created},
                       {QStringLiteral("reactions"), QJsonArray{}},
                       {QStringLiteral("saved"), false}};
}

QJsonObject withFile(QJsonObject m, const QString &fileId, const QString &name, const QString &mime, qint64 size,
                     const QString &caption) {
    m.insert(QStringLiteral("body"), QString());
    m.insert(QStringLiteral("caption"), caption);
    m.insert(QStringLiteral("attachment"), QJsonObject{{QStringLiteral("message_id"), fileId},
                                                       {QStringLiteral("name"), name},
                                                       {QStringLiteral("mime"), mime},
                                                       {QStringLiteral("size"), size}});
    return m;
}

QJsonObject replyTo(const QJsonObject &quoted) {
    const bool file = quoted.value(QStringLiteral("attachment")).isObject();
    return QJsonObject{{QStringLiteral("sender_name"), quoted.value(QStringLiteral("sender_name"))},
                       {QStringLiteral("deleted"), false},
                       {QStringLiteral("body"), file ? quoted.value(QStringLiteral("caption")) : quoted.value(QStringLiteral("body"))}};
}

QList<Member> demoMembers(const QString &saraState) {
    return {Member{QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"), QStringLiteral("sara"), saraState},
            Member{QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), QStringLiteral("omar"), QStringLiteral("accepted")},
            Member{QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"), QStringLiteral("lina"), QStringLiteral("accepted")},
            Member{QStringLiteral("u-nadia"), QStringLiteral("Nadia Saleh"), QStringLiteral("nadia"), QStringLiteral("pending")},
            Member{QStringLiteral("u-hani"), QStringLiteral("Hani Mansour"), QStringLiteral("hani"), QStringLiteral("declined")},
            Member{QStringLiteral("u-maha"), QStringLiteral("Maha Said"), QStringLiteral("maha"), QStringLiteral("accepted"), 1}};
}

void seed(DevService &s, State &st) {
    const double t = now();
    const double day = 86400;
    auto id = [&st] { return QStringLiteral("gm-%1").arg(++st.next); };

    // Launch planning keeps the messages the library's demo gives it; its first one is pinned.
    Group launch{QStringLiteral("Launch planning"), QStringLiteral("u-sara"), demoMembers(QStringLiteral("accepted"))};
    launch.pinFirst = true;
    launch.expires = t + 5 * day;
    st.groups.insert(kLaunch, launch);

    // The board: a mention of Sara, a reply, a PDF, a voice note and reactions.
    Group board{QStringLiteral("Leadership board"), QStringLiteral("u-lina"), demoMembers(QStringLiteral("accepted"))};
    QJsonObject kickoff = message(id(), QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"), t - 2 * day,
                                  QStringLiteral("The voice room is open for the weekly review."));
    QJsonObject ask = message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - day - 3600,
                              QStringLiteral("The figures are ready. @sara can you check the summary?"));
    QJsonObject yes = message(id(), QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"), t - day,
                              QStringLiteral("Yes, I will go through it today."));
    yes.insert(QStringLiteral("reply"), replyTo(ask));
    QJsonObject plan = withFile(message(id(), QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"), t - 5400, {}),
                                QStringLiteral("msg-demo-plan"), QStringLiteral("Quarterly plan.pdf"),
                                QStringLiteral("application/pdf"), 1200, QStringLiteral("The plan for the quarter"));
    QJsonObject voiceNote = withFile(message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - 3600, {}),
                                     QStringLiteral("msg-demo-voice"), QStringLiteral("voice-note.m4a"),
                                     QStringLiteral("audio/mp4"), 9000, QString());
    QJsonObject minutes = withFile(message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - 1200, {}),
                                   QStringLiteral("msg-demo-notes"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"),
                                   90, QStringLiteral("Minutes are attached."));
    minutes.insert(QStringLiteral("reactions"),
                   QJsonArray{QJsonObject{{QStringLiteral("emoji"), QStringLiteral("👍")}, {QStringLiteral("count"), 2}, {QStringLiteral("mine"), 1}},
                              QJsonObject{{QStringLiteral("emoji"), QStringLiteral("🎉")}, {QStringLiteral("count"), 1}, {QStringLiteral("mine"), 0}}});
    messaging::setMessages(s, QStringLiteral("group"), kBoard, {}, QJsonArray{kickoff, ask, yes, plan, voiceNote, minutes});
    board.pinned = QJsonObject{{QStringLiteral("id"), kickoff.value(QStringLiteral("id"))},
                               {QStringLiteral("body"), kickoff.value(QStringLiteral("body"))}};
    board.expires = t + 2 * day;
    st.groups.insert(kBoard, board);

    Group offsite{QStringLiteral("Team offsite"), QStringLiteral("u-lina"), demoMembers(QStringLiteral("pending"))};
    messaging::setMessages(s, QStringLiteral("group"), kOffsite, {}, QJsonArray{message(id(), QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"), t - 4000,
                                QStringLiteral("Welcome! Pick the dates that suit you."))});
    offsite.expires = t + 10 * day;
    st.groups.insert(kOffsite, offsite);

    Group q3{QStringLiteral("Q3 review"), QStringLiteral("u-sara"), demoMembers(QStringLiteral("accepted"))};
    messaging::setMessages(s, QStringLiteral("group"), kQ3, {}, QJsonArray{message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - 8 * day,
                           QStringLiteral("The numbers are in the shared sheet.")),
                   message(id(), QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"), t - 7 * day,
                           QStringLiteral("Closing this discussion, thank you."))});
    q3.closed = true;
    q3.voiceAvailable = false;
    q3.expires = t - 6 * day;
    st.groups.insert(kQ3, q3);

    Group retro{QStringLiteral("Sprint retro"), QStringLiteral("u-omar"), demoMembers(QStringLiteral("left"))};
    messaging::setMessages(s, QStringLiteral("group"), kRetro, {}, QJsonArray{message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - 3 * day,
                              QStringLiteral("What went well this sprint?")),
                      message(id(), QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"), t - 2 * day - 600,
                              QStringLiteral("Thanks for the notes."))});
    retro.expires = t + 4 * day;
    st.groups.insert(kRetro, retro);

    Group poll{QStringLiteral("Lunch poll"), QStringLiteral("u-omar"), demoMembers(QStringLiteral("accepted"))};
    messaging::setMessages(s, QStringLiteral("group"), kPoll, {}, QJsonArray{message(id(), QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), t - 300,
                             QStringLiteral("Vote before noon: pizza or salads?"))});
    poll.expires = t + kExpiringAfterS;
    st.groups.insert(kPoll, poll);

    voice::setOwner(s, kLaunch, QStringLiteral("u-sara"));
    voice::setOwner(s, kBoard, QStringLiteral("u-lina"));
    voice::addMember(s, kBoard, QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"));
    voice::setOwner(s, kOffsite, QStringLiteral("u-lina"));
    voice::setOwner(s, kRetro, QStringLiteral("u-omar"));
    voice::setOwner(s, kPoll, QStringLiteral("u-omar"));
    voice::setFailing(s, kPoll, true);
}

bool isOpen(const Group &g) { return !g.closed && now() < g.expires; }

QJsonObject record(DevService &s, const QString &groupId, const Group &g, const QString &viewer,
                   const QString &viewerUsername) {
    const QJsonArray history = messaging::groupMessages(s, groupId, viewer);
    QString own;
    QJsonArray members;
    for (const Member &m : g.members) {
        if (m.id == viewer) own = m.state;
        members.append(QJsonObject{{QStringLiteral("id"), m.id},
                                   {QStringLiteral("name"), m.name},
                                   {QStringLiteral("username"), m.username},
                                   {QStringLiteral("state"), m.state},
                                   {QStringLiteral("deleted"), m.deleted}});
    }
    QJsonArray messages;
    if (own != u"pending") {
        const QString mention = u'@' + viewerUsername;
        for (const QJsonValue &v : history) {
            QJsonObject m = v.toObject();
            const QString text = m.value(QStringLiteral("body")).toString() + u' ' + m.value(QStringLiteral("caption")).toString();
            m.insert(QStringLiteral("mentioned_you"), !viewerUsername.isEmpty() && text.contains(mention, Qt::CaseInsensitive));
            messages.append(m);
        }
    }
    const bool marked = own != u"pending" && !history.isEmpty();
    QJsonObject pinned = g.pinned;
    if (g.pinFirst && !history.isEmpty()) {
        const QJsonObject first = history.first().toObject();
        pinned = QJsonObject{{QStringLiteral("id"), first.value(QStringLiteral("id"))},
                             {QStringLiteral("body"), first.value(QStringLiteral("body"))}};
    }
    QJsonObject r{{QStringLiteral("title"), g.title},
                  {QStringLiteral("open"), isOpen(g)},
                  {QStringLiteral("expires"), g.expires},
                  {QStringLiteral("server_time"), now()},
                  {QStringLiteral("read_through"),
                   marked ? history.last().toObject().value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("state"), own},
                  {QStringLiteral("owner_id"), g.ownerId},
                  {QStringLiteral("members"), members},
                  {QStringLiteral("pinned_message"), pinned.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(pinned)},
                  {QStringLiteral("messages"), messages},
                  {QStringLiteral("voice_available"), g.voiceAvailable}};
    for (auto it = g.overrides.begin(); it != g.overrides.end(); ++it) r.insert(it.key(), it.value());
    for (const QString &key : g.removed) r.remove(key);
    return r;
}

QString mimeOf(const QString &name) {
    static const QHash<QString, QString> types{
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
    };
    return types.value(QFileInfo(name).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

bool validRequestId(const QJsonValue &v) {
    static const QRegularExpression pattern(QStringLiteral(R"(\A[A-Za-z0-9_-]{32}\z)"));
    return v.isString() && pattern.match(v.toString()).hasMatch();
}

// The checks every write into a group shares; an answer when the request is refused.
std::optional<Answer> refuseWrite(DevService &s, const Request &r, const Person *&person, Group *&group) {
    person = s.signedIn(r);
    if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
    State &st = state(s);
    auto it = st.groups.find(r.params.value(QStringLiteral("id")));
    const Member *me = it == st.groups.end() ? nullptr : memberOf(*it, person->id);
    if (!me) return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
    group = &*it;
    if (me->state != u"accepted") return Answer::fail(403, QStringLiteral("Not a member"), QStringLiteral("not_member"));
    if (!isOpen(*group)) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
    return std::nullopt;
}

// A message into the group from a request: the shared reply and request-id handling.
Answer write(DevService &s, Request &r, bool file) {
    const Person *person = nullptr;
    Group *group = nullptr;
    if (auto refused = refuseWrite(s, r, person, group)) return *refused;
    State &st = state(s);
    const QJsonObject body = r.json();
    if (!validRequestId(body.value(QStringLiteral("request_id"))))
        return Answer::fail(400, QStringLiteral("A request id is required"), QStringLiteral("invalid_request_id"));
    const QString requestId = body.value(QStringLiteral("request_id")).toString();
    QJsonObject payload = body;
    payload.remove(QStringLiteral("request_id"));
    const QByteArray payloadText = QJsonDocument(payload).toJson(QJsonDocument::Compact) + (file ? "files" : "messages") +
                                   r.params.value(QStringLiteral("id")).toUtf8();
    if (auto seen = st.requests.constFind(requestId); seen != st.requests.constEnd()) {
        if (seen->viewer == person->id && seen->payload == payloadText) return Answer::ok(seen->answer);
        return Answer::fail(409, QStringLiteral("This request id was used for another message"), QStringLiteral("request_id_reused"));
    }
    std::optional<QJsonObject> quoted;
    if (body.contains(QStringLiteral("reply_id"))) {
        const QString replyId = body.value(QStringLiteral("reply_id")).toString();
        for (const QJsonValue &v : messaging::groupMessages(s, r.params.value(QStringLiteral("id")), person->id))
            if (v.toObject().value(QStringLiteral("id")).toString() == replyId) quoted = v.toObject();
        if (!quoted) return Answer::fail(400, QStringLiteral("Unknown reply"), QStringLiteral("invalid_reply"));
    }
    const QString id = QStringLiteral("gm-%1").arg(++st.next);
    QJsonObject m = message(id, person->id, person->name, now(), QString());
    QString preview;
    if (file) {
        const QJsonValue name = body.value(QStringLiteral("name"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        const QJsonValue caption = body.value(QStringLiteral("caption"));
        if (!name.isString() || QFileInfo(name.toString()).fileName().isEmpty() || !data.isString() || !caption.isString())
            return Answer::fail(400, QStringLiteral("name, data and caption are required"), QStringLiteral("invalid_file"));
        const auto result = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray *decoded = result ? &result.decoded : nullptr;
        if (!decoded || decoded->isEmpty() || decoded->size() > kMaxFileBytes)
            return Answer::fail(400, QStringLiteral("The file is empty, too large or not base64"), QStringLiteral("file_size"));
        const QString baseName = QFileInfo(name.toString()).fileName();
        m = withFile(m, id, baseName, mimeOf(baseName), decoded->size(), caption.toString().trimmed());
        attachments::addFile(s, id, baseName, mimeOf(baseName), *decoded);
        preview = caption.toString().trimmed().isEmpty() ? baseName : caption.toString().trimmed();
    } else {
        const QJsonValue text = body.value(QStringLiteral("body"));
        if (!text.isString() || text.toString().trimmed().isEmpty() || text.toString().size() > kMaxText)
            return Answer::fail(400, QStringLiteral("A message text is required"), QStringLiteral("invalid_message"));
        m.insert(QStringLiteral("body"), text.toString());
        preview = text.toString();
    }
    if (quoted) m.insert(QStringLiteral("reply"), replyTo(*quoted));
    messaging::appendGroupMessage(s, r.params.value(QStringLiteral("id")), m);
    st.requests.insert(requestId, Sent{person->id, payloadText, m});
    workspace::deliverToGroup(s, r.params.value(QStringLiteral("id")), person->id, preview);
    return Answer::ok(m);
}

void addGroups(DevService &service) {
    DevService *s = &service;
    State &st = state(service);
    seed(service, st);

    s->route(QStringLiteral("GET"), QStringLiteral("groups/{id}"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        State &st = state(*s);
        auto it = st.groups.find(r.params.value(QStringLiteral("id")));
        if (it == st.groups.end() || !memberOf(*it, person->id))
            return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
        return Answer::ok(record(*s, it.key(), *it, person->id, person->username));
    });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/read"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        State &st = state(*s);
        const QString id = r.params.value(QStringLiteral("id"));
        auto it = st.groups.find(id);
        if (it == st.groups.end() || !memberOf(*it, person->id))
            return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
        const QJsonObject body = r.json();
        const QJsonValue through = body.value(QStringLiteral("through"));
        if (!body.contains(QStringLiteral("through")) || !(through.isNull() || through.isString()))
            return Answer::fail(400, QStringLiteral("through must be a message id or null"), QStringLiteral("invalid_read"));
        workspace::setConversation(*s, person->id, id, QStringLiteral("unread_count"), 0);
        return Answer::ok(QJsonObject{{QStringLiteral("read_through"), through}});
    });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/messages"), [s](Request &r) { return write(*s, r, false); });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/files"), [s](Request &r) { return write(*s, r, true); });
}

const bool added = addModule(&addGroups);

} // namespace

QJsonObject post(DevService &s, const QString &groupId, const QString &senderId, const QString &text) {
    State &st = state(s);
    auto it = st.groups.find(groupId);
    if (it == st.groups.end()) return {};
    const QJsonObject m = message(QStringLiteral("gm-%1").arg(++st.next), senderId, nameOf(s, senderId), now(), text);
    messaging::appendGroupMessage(s, groupId, m);
    workspace::deliverToGroup(s, groupId, senderId, text);
    return m;
}

void setKey(DevService &s, const QString &groupId, const QString &key, const QJsonValue &value) {
    Group &g = state(s).groups[groupId];
    if (value.isUndefined()) {
        g.overrides.remove(key);
        g.removed.insert(key);
    } else {
        g.removed.remove(key);
        g.overrides.insert(key, value);
    }
}

void setMemberState(DevService &s, const QString &groupId, const QString &personId, const QString &memberState) {
    if (Member *m = memberOf(state(s).groups[groupId], personId)) m->state = memberState;
}

void setClosed(DevService &s, const QString &groupId, bool closed) { state(s).groups[groupId].closed = closed; }

std::optional<Facts> facts(DevService &s, const QString &groupId) {
    State &st = state(s);
    auto it = st.groups.constFind(groupId);
    if (it == st.groups.constEnd()) return std::nullopt;
    Facts f{it->title, it->ownerId, isOpen(*it), {}};
    for (const Member &m : it->members) f.states.insert(m.id, m.state);
    return f;
}

namespace {

Member memberFor(DevService &s, const QString &id, const QString &memberState) {
    for (const Person &p : std::as_const(s.people))
        if (p.id == id) return Member{id, p.name, p.username, memberState};
    // People of the directory who never sign in: the user name is the id's tail.
    const QJsonObject e = workspace::employee(s, id).value_or(QJsonObject{});
    return Member{id, e.value(QStringLiteral("name")).toString(id), id.startsWith(u"u-") ? id.mid(2) : id, memberState,
                  e.value(QStringLiteral("deleted")).toInt()};
}

} // namespace

QString create(DevService &s, const QString &ownerId, const QString &title, int days, const QStringList &people) {
    State &st = state(s);
    const QString id = QStringLiteral("g-new-%1").arg(++st.next);
    Group g{title, ownerId, {memberFor(s, ownerId, QStringLiteral("accepted"))}};
    for (const QString &person : people)
        if (person != ownerId) g.members.append(memberFor(s, person, QStringLiteral("pending")));
    g.expires = now() + days * 86400.0;
    st.groups.insert(id, g);
    messaging::setMessages(s, QStringLiteral("group"), id, {}, QJsonArray{});
    voice::setOwner(s, id, ownerId);
    return id;
}

void invite(DevService &s, const QString &groupId, const QString &personId) {
    Group &g = state(s).groups[groupId];
    if (Member *m = memberOf(g, personId)) m->state = QStringLiteral("pending");
    else g.members.append(memberFor(s, personId, QStringLiteral("pending")));
}

void startDemoActivity(DevService &s, int intervalMs) {
    auto *timer = new QTimer(&s);
    QObject::connect(timer, &QTimer::timeout, &s, [&s] {
        static const char *const lines[] = {
            "Quick update: the slides are ready.",
            "@sara could you join the voice room for five minutes?",
            "We moved the review to three o'clock.",
            "تم تحديث الملف في المجلد المشترك.",
        };
        State &st = state(s);
        post(s, kBoard, QStringLiteral("u-omar"), QString::fromUtf8(lines[st.activityTurn++ % 4]));
    });
    timer->start(intervalMs);
}

} // namespace devservice::groups
