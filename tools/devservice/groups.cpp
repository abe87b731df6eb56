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
// 25 times 1,048,576 bytes, measured on the decoded file. Its base64 text in the request is about
// a third longer.
constexpr qsizetype kMaxFileBytes = 26'214'400;
// In UTF-16 units, as QString::size() counts them, and taken before trimming. Edits have the same
// limit.
constexpr qsizetype kMaxText = 10'000;

// state is pending, accepted, declined or left. An invitation starts as pending and is answered
// with accept or decline; leaving turns accepted into left, and invite() brings a person back to
// pending. The braced initializers in demoMembers() and memberFor() rely on the order of the
// fields.
struct Member {
    QString id, name, username, state;
    int deleted = 0;
};

// A group as its members share it; record() turns it into what one viewer sees. The braced
// initializers give only the title, the owner and the members, so these must stay the first three
// fields in this order.
struct Group {
    QString title, ownerId;
    QList<Member> members;
    // The id and text of the pinned message, copied when it was pinned; an empty object means no
    // pin. In record() a set pinFirst goes before it.
    QJsonObject pinned;   // the messages themselves are kept by the messaging module
    // While this is set, record() takes the text from the current first message on each read, so
    // the pin follows edits. pinMessage() and the deletion of that message turn it off.
    bool pinFirst = false;   // the first message is pinned (its text is the messaging module's)
    bool voiceAvailable = true;
    bool closed = false;
    // Seconds since the epoch, on the clock of now(). The default of 0 counts as long expired.
    double expires = 0;
    // setKey() keeps a key in at most one of overrides and removed.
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

// What the group routes and the functions for tests share, held as a child of the service so that
// it lives as long as the service does. Messages are not here; record() joins the reactions below
// to the messaging module's list on each read.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, Group> groups;
    QHash<QString, Sent> requests;
    // Reactions by message: who gave which emoji, in the order given (one per person).
    QHash<QString, QList<QPair<QString, QString>>> reactions;
    // One counter for messages (gm-) and new groups (g-new-), raised before use. The demo messages
    // in seed() take 101 to 112, so the first id after them ends in 113.
    qint64 next = 100;
    int activityTurn = 0;
};

// Makes the state on first use. The cast is unchecked, so kStateName must stay unique among the
// direct children of the service.
State &state(DevService &s) {
    if (QObject *found = s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly)) return *static_cast<State *>(found);
    return *new State(&s);
}

// The pointer leads into g.members and must not be kept across an append to that list. nullptr
// means that the person was never in the group; someone who declined or left is still found, so
// callers look at the state as well.
Member *memberOf(Group &g, const QString &id) {
    for (Member &m : g.members)
        if (m.id == id) return &m;
    return nullptr;
}

// A sender who is not among the service's people is shown by id.
QString nameOf(DevService &s, const QString &id) {
    for (const Person &p : std::as_const(s.people))
        if (p.id == id) return p.name;
    return id;
}

// reactions stays empty in a message built here. The given ones are kept in State::reactions, and
// record() puts them in for each viewer.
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

// The text of a file message is its caption and its body is empty, which replyTo(), pinning and
// editing rely on. fileId ties the message to its stored file: the demo files have ids of their
// own, while an upload uses the id of its message.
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

// Copies the quoted text when the reply is written, so a later edit of the original does not
// change the quote. A file is quoted by its caption.
QJsonObject replyTo(const QJsonObject &quoted) {
    const bool file = quoted.value(QStringLiteral("attachment")).isObject();
    return QJsonObject{{QStringLiteral("sender_name"), quoted.value(QStringLiteral("sender_name"))},
                       {QStringLiteral("deleted"), false},
                       {QStringLiteral("body"), file ? quoted.value(QStringLiteral("caption")) : quoted.value(QStringLiteral("body"))}};
}

// The demo groups have the same six people and differ only in Sara's state, so signing in as her
// shows an accepted, a pending and a left membership. Maha is accepted with deleted set to 1.
QList<Member> demoMembers(const QString &saraState) {
    return {Member{QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"), QStringLiteral("sara"), saraState},
            Member{QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"), QStringLiteral("omar"), QStringLiteral("accepted")},
            Member{QStringLiteral("u-lina"), QStringLiteral("Lina Farouk"), QStringLiteral("lina"), QStringLiteral("accepted")},
            Member{QStringLiteral("u-nadia"), QStringLiteral("Nadia Saleh"), QStringLiteral("nadia"), QStringLiteral("pending")},
            Member{QStringLiteral("u-hani"), QStringLiteral("Hani Mansour"), QStringLiteral("hani"), QStringLiteral("declined")},
            Member{QStringLiteral("u-maha"), QStringLiteral("Maha Said"), QStringLiteral("maha"), QStringLiteral("accepted"), 1}};
}

// Fills the new state with six groups that put Sara in different situations: owner, member,
// invited, left, a closed group and one about to expire. All times are offsets from one reading of
// the clock, so the demo is equally fresh at each start.
void seed(DevService &s, State &st) {
    const double t = now();
    const double day = 86400;
    // Raises the shared counter itself, so ids given out later cannot repeat the demo's. The
    // messages of a group are built oldest first, so their ids rise with their times.
    auto id = [&st] { return QStringLiteral("gm-%1").arg(++st.next); };

    // Launch planning keeps the messages the library's demo gives it; its first one is pinned.
    Group launch{QStringLiteral("Launch planning"), QStringLiteral("u-sara"), demoMembers(QStringLiteral("accepted"))};
    // The messages are not set here, so their ids and texts are unknown at this point. The flag
    // leaves finding the pinned one to record().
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
    // Stored by message id and not inside the message, so the order of these pairs decides the
    // order in which the emoji are shown.
    st.reactions.insert(minutes.value(QStringLiteral("id")).toString(),
                        {{QStringLiteral("u-sara"), QStringLiteral("👍")}, {QStringLiteral("u-lina"), QStringLiteral("👍")},
                         {QStringLiteral("u-omar"), QStringLiteral("🎉")}});
    messaging::setMessages(s, QStringLiteral("group"), kBoard, {}, QJsonArray{kickoff, ask, yes, plan, voiceNote, minutes});
    board.pinned = QJsonObject{{QStringLiteral("id"), kickoff.value(QStringLiteral("id"))},
                               {QStringLiteral("body"), kickoff.value(QStringLiteral("body"))}};
    board.expires = t + 2 * day;
    st.groups.insert(kBoard, board);

    // Sara is only invited here, so record() gives her no messages until she accepts.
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
    // Closed by hand and past its time as well; either one alone makes isOpen() false.
    q3.closed = true;
    q3.voiceAvailable = false;
    q3.expires = t - 6 * day;
    st.groups.insert(kQ3, q3);

    // Sara has left this group: she can still read it, but refuseWrite() answers her messages with
    // 403.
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
    // No timer closes the group. isOpen() compares the clock on each request, so the first one
    // after kExpiringAfterS seconds finds it closed.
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

// The end is exclusive: at the moment of expires the group is already closed. Nothing is stored
// when the time runs out, so the answer must be asked for anew and not kept.
bool isOpen(const Group &g) { return !g.closed && now() < g.expires; }

// The reactions of a message as the viewer sees them: one entry per emoji, in order of first use.
QJsonArray reactionsFor(const QList<QPair<QString, QString>> &given, const QString &viewer) {
    QStringList order;
    QHash<QString, int> counts;
    QSet<QString> mine;
    // The demo's minutes have a thumbs up from Sara, one from Lina and a party emoji from Omar.
    // For Sara this gives the thumbs up with count 2 and mine 1, then the party emoji with count 1
    // and mine 0.
    for (const auto &[person, emoji] : given) {
        if (!counts.contains(emoji)) order << emoji;
        ++counts[emoji];
        if (person == viewer) mine.insert(emoji);
    }
    QJsonArray out;
    for (const QString &emoji : order)
        out.append(QJsonObject{{QStringLiteral("emoji"), emoji},
                               {QStringLiteral("count"), counts.value(emoji)},
                               {QStringLiteral("mine"), mine.contains(emoji) ? 1 : 0}});
    return out;
}

// Joins the group, the messaging module's list and the kept reactions into one viewer's picture.
// The viewer must be in the group: otherwise own stays empty, which is not pending, and the
// messages would be given out. The route checks this first.
QJsonObject record(DevService &s, const QString &groupId, const Group &g, const QString &viewer,
                   const QString &viewerUsername) {
    const State &st = state(s);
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
    // Only a pending invitation holds the messages back; someone who has left still gets them.
    if (own != u"pending") {
        const QString mention = u'@' + viewerUsername;
        for (const QJsonValue &v : history) {
            QJsonObject m = v.toObject();
            // Body and caption are searched together, so a mention in the words under a file
            // counts too. The space keeps the end of one from running into the start of the other.
            const QString text = m.value(QStringLiteral("body")).toString() + u' ' + m.value(QStringLiteral("caption")).toString();
            // Without a user name the mention would be a bare @ and match a text with any address
            // in it, hence the first test. For the user name sara, "@Sara can you check" counts,
            // as case is ignored.
            m.insert(QStringLiteral("mentioned_you"), !viewerUsername.isEmpty() && text.contains(mention, Qt::CaseInsensitive));
            // m is a copy, so what is worked out for this viewer does not get into the stored
            // message.
            if (auto given = st.reactions.constFind(m.value(QStringLiteral("id")).toString()); given != st.reactions.constEnd())
                m.insert(QStringLiteral("reactions"), reactionsFor(*given, viewer));
            messages.append(m);
        }
    }
    // An invited viewer and an empty history get a null mark. Otherwise it is the id of the last
    // message, and last() needs the list to have one.
    const bool marked = own != u"pending" && !history.isEmpty();
    QJsonObject pinned = g.pinned;
    // Without messages there is nothing to look up, and first() must not be called on an empty
    // list, so g.pinned stands.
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
    // Comes last so that a test can replace a computed key or add a new one. The removals follow
    // and leave a key absent, which is not the same as null.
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
    // The last suffix decides, in upper or lower case: Plan.PDF gives application/pdf, while
    // archive.tar.gz is looked up as gz and falls back to application/octet-stream. The content is
    // not looked at.
    return types.value(QFileInfo(name).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

bool validRequestId(const QJsonValue &v) {
    // Exactly 32 of these characters. \A and \z leave no room for a trailing line break, which $
    // would accept.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[A-Za-z0-9_-]{32}\z)"));
    return v.isString() && pattern.match(v.toString()).hasMatch();
}

// The checks every write into a group shares; an answer when the request is refused.
std::optional<Answer> refuseWrite(DevService &s, const Request &r, const Person *&person, Group *&group) {
    // Callers may use person and group only when nullopt comes back, as a refusal can leave group
    // unset. The checks go from the session (401) to the group (404), the membership (403) and the
    // open discussion (409), and the first that fails gives the answer.
    person = s.signedIn(r);
    if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
    State &st = state(s);
    auto it = st.groups.find(r.params.value(QStringLiteral("id")));
    const Member *me = it == st.groups.end() ? nullptr : memberOf(*it, person->id);
    // An unknown group and one the person was never in give the same answer, so an outsider does
    // not learn from it that the group exists.
    if (!me) return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
    // Points into st.groups, so it holds only as long as no group is added or removed.
    group = &*it;
    if (me->state != u"accepted") return Answer::fail(403, QStringLiteral("Not a member"), QStringLiteral("not_member"));
    if (!isOpen(*group)) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
    return std::nullopt;
}

// A message into the group from a request: the shared reply and request-id handling.
Answer write(DevService &s, Request &r, bool file) {
    // The order is: shared checks, request id, repeat, reply, content, and only then the writes. A
    // refusal on the way stores neither message nor request id, so the client can correct the body
    // and send it again under the same id.
    const Person *person = nullptr;
    Group *group = nullptr;
    // Comes before the look at the request id, so a repeat sent after the discussion has closed
    // gets 409 and not the kept answer.
    if (auto refused = refuseWrite(s, r, person, group)) return *refused;
    State &st = state(s);
    const QJsonObject body = r.json();
    if (!validRequestId(body.value(QStringLiteral("request_id"))))
        return Answer::fail(400, QStringLiteral("A request id is required"), QStringLiteral("invalid_request_id"));
    const QString requestId = body.value(QStringLiteral("request_id")).toString();
    QJsonObject payload = body;
    payload.remove(QStringLiteral("request_id"));
    // The request id is left out, so only the content is compared. The word for the route and the
    // group id are added because the same body sent to another group is a new message and must not
    // pass as a repeat.
    const QByteArray payloadText = QJsonDocument(payload).toJson(QJsonDocument::Compact) + (file ? "files" : "messages") +
                                   r.params.value(QStringLiteral("id")).toUtf8();
    if (auto seen = st.requests.constFind(requestId); seen != st.requests.constEnd()) {
        // Gives back the message as it was first answered and adds no second one, so a client can
        // send again when the answer got lost.
        if (seen->viewer == person->id && seen->payload == payloadText) return Answer::ok(seen->answer);
        return Answer::fail(409, QStringLiteral("This request id was used for another message"), QStringLiteral("request_id_reused"));
    }
    std::optional<QJsonObject> quoted;
    // Only a message of this group can be quoted. A reply_id that is found nowhere in it refuses
    // the whole message instead of sending it without the quote.
    if (body.contains(QStringLiteral("reply_id"))) {
        const QString replyId = body.value(QStringLiteral("reply_id")).toString();
        for (const QJsonValue &v : messaging::groupMessages(s, r.params.value(QStringLiteral("id")), person->id))
            if (v.toObject().value(QStringLiteral("id")).toString() == replyId) quoted = v.toObject();
        if (!quoted) return Answer::fail(400, QStringLiteral("Unknown reply"), QStringLiteral("invalid_reply"));
    }
    // Taken before the content is checked. A refusal then leaves a gap in the numbers, which need
    // to be unique but not unbroken.
    const QString id = QStringLiteral("gm-%1").arg(++st.next);
    QJsonObject m = message(id, person->id, person->name, now(), QString());
    QString preview;
    if (file) {
        const QJsonValue name = body.value(QStringLiteral("name"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        const QJsonValue caption = body.value(QStringLiteral("caption"));
        // The caption may be empty but not missing. A name such as "docs/" has no file part and is
        // refused.
        if (!name.isString() || QFileInfo(name.toString()).fileName().isEmpty() || !data.isString() || !caption.isString())
            return Answer::fail(400, QStringLiteral("name, data and caption are required"), QStringLiteral("invalid_file"));
        // Without the abort option, characters outside the base64 alphabet would be skipped and a
        // damaged file stored. toLatin1() turns characters it cannot hold into a question mark,
        // which is refused in the same way.
        const auto result = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray *decoded = result ? &result.decoded : nullptr;
        if (!decoded || decoded->isEmpty() || decoded->size() > kMaxFileBytes)
            return Answer::fail(400, QStringLiteral("The file is empty, too large or not base64"), QStringLiteral("file_size"));
        // Drops folders from the name, so docs/plan.pdf is kept as plan.pdf.
        const QString baseName = QFileInfo(name.toString()).fileName();
        m = withFile(m, id, baseName, mimeOf(baseName), decoded->size(), caption.toString().trimmed());
        // Stored under the id that withFile() put into the attachment, which ties the message to
        // its bytes.
        attachments::addFile(s, id, baseName, mimeOf(baseName), *decoded);
        // A file without a caption is announced by its name, so the preview is not blank.
        preview = caption.toString().trimmed().isEmpty() ? baseName : caption.toString().trimmed();
    } else {
        const QJsonValue text = body.value(QStringLiteral("body"));
        // The text is trimmed only for the test of blankness. It is stored as typed, with its
        // outer spaces, whereas an edit stores it trimmed.
        if (!text.isString() || text.toString().trimmed().isEmpty() || text.toString().size() > kMaxText)
            return Answer::fail(400, QStringLiteral("A message text is required"), QStringLiteral("invalid_message"));
        m.insert(QStringLiteral("body"), text.toString());
        preview = text.toString();
    }
    if (quoted) m.insert(QStringLiteral("reply"), replyTo(*quoted));
    messaging::appendGroupMessage(s, r.params.value(QStringLiteral("id")), m);
    // Kept after the message has been appended, so an id counts as used only when its message
    // exists. m is the whole answer, with its quote and attachment.
    st.requests.insert(requestId, Sent{person->id, payloadText, m});
    workspace::deliverToGroup(s, r.params.value(QStringLiteral("id")), person->id, preview);
    return Answer::ok(m);
}

// The group message with this id, its group and its place in the group's messages.
struct Found {
    QString groupId;
    // A copy of the list: a change to it takes effect only when it is handed back with
    // setMessages().
    QJsonArray messages;
    int index = -1;
};

// A message id does not tell its group, so the groups are searched one after another until one has
// it. Membership is not checked here; messageAction() does that with the group id found.
std::optional<Found> findMessage(DevService &s, const QString &messageId, const QString &viewer) {
    State &st = state(s);
    for (auto it = st.groups.begin(); it != st.groups.end(); ++it) {
        const QJsonArray messages = messaging::groupMessages(s, it.key(), viewer);
        for (int i = 0; i < messages.size(); ++i)
            if (messages.at(i).toObject().value(QStringLiteral("id")).toString() == messageId) return Found{it.key(), messages, i};
    }
    return std::nullopt;
}

bool isDeleted(const QJsonObject &m) {
    // A missing value, null and false mean that the message is not deleted. Anything else counts
    // as deleted, a number too, even 0.
    const QJsonValue d = m.value(QStringLiteral("deleted"));
    return !d.isUndefined() && !d.isNull() && d != QJsonValue(false);
}

// POST "groups/<id>/pin" {"message_id": id or null}: the owner pins a message or removes the pin.
Answer pinMessage(DevService &s, Request &r) {
    const Person *person = nullptr;
    Group *group = nullptr;
    if (auto refused = refuseWrite(s, r, person, group)) return *refused;
    if (group->ownerId != person->id) return Answer::fail(403, QStringLiteral("Only the owner pins messages"), QStringLiteral("not_owner"));
    const QJsonObject body = r.json();
    const QJsonValue id = body.value(QStringLiteral("message_id"));
    // Removing the pin takes an explicit null. A body without the key is refused, so leaving it
    // out by mistake does not count as a removal.
    if (!body.contains(QStringLiteral("message_id")) || !(id.isNull() || id.isString()))
        return Answer::fail(400, QStringLiteral("message_id must be a message id or null"), QStringLiteral("invalid_message"));
    group->pinFirst = false;
    group->pinned = {};
    if (id.isString()) {
        std::optional<QJsonObject> pinned;
        // Looks only in this group's list and passes over deleted messages, which have no text
        // left to show.
        for (const QJsonValue &v : messaging::groupMessages(s, r.params.value(QStringLiteral("id")), person->id))
            if (v.toObject().value(QStringLiteral("id")) == id && !isDeleted(v.toObject())) pinned = v.toObject();
        if (!pinned) return Answer::fail(400, QStringLiteral("No such message"), QStringLiteral("invalid_message"));
        // A file has an empty body, so its caption is what the pin shows.
        const bool file = pinned->value(QStringLiteral("attachment")).isObject();
        group->pinned = QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("body"), pinned->value(file ? QStringLiteral("caption") : QStringLiteral("body"))}};
    }
    s.poke();
    return Answer::ok(QJsonObject{{QStringLiteral("pinned_message"), group->pinned.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(group->pinned)}});
}

// POST "groups/<id>/action" {"action"}: accept or decline the invitation, close (the owner) or
// leave (anyone else) an open group.
Answer membershipAction(DevService &s, Request &r) {
    // refuseWrite() does not fit here: it lets only accepted members through, while accept and
    // decline come from a pending one.
    const Person *person = s.signedIn(r);
    if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
    State &st = state(s);
    const QString groupId = r.params.value(QStringLiteral("id"));
    auto it = st.groups.find(groupId);
    Member *me = it == st.groups.end() ? nullptr : memberOf(*it, person->id);
    if (!me) return Answer::fail(404, QStringLiteral("No such group"), QStringLiteral("not_found"));
    const QString action = r.json().value(QStringLiteral("action")).toString();
    // A missing action reads as an empty text and is refused here. The last branch further down
    // can therefore take whatever is neither accept nor decline as leave.
    if (action != u"accept" && action != u"decline" && action != u"close" && action != u"leave")
        return Answer::fail(400, QStringLiteral("Unknown action"), QStringLiteral("invalid_action"));
    // Applies to accept and decline as well, so an invitation can no longer be answered once the
    // discussion has closed or run out.
    if (!isOpen(*it)) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
    const bool owner = it->ownerId == person->id;
    if ((action == u"accept" || action == u"decline") && me->state != u"pending")
        return Answer::fail(400, QStringLiteral("There is no invitation to answer"), QStringLiteral("invalid_state"));
    if ((action == u"close" || action == u"leave") && me->state != u"accepted")
        return Answer::fail(403, QStringLiteral("Not a member"), QStringLiteral("not_member"));
    if (action == u"close" && !owner)
        return Answer::fail(403, QStringLiteral("Only the owner closes the discussion"), QStringLiteral("not_owner"));
    // Closing, pinning and inviting are the owner's alone, so a group whose owner had left could
    // do none of them.
    if (action == u"leave" && owner)
        return Answer::fail(403, QStringLiteral("The owner closes the discussion instead"), QStringLiteral("owner_cannot_leave"));
    if (action == u"close") {
        it->closed = true;
        // Each member's conversation is marked, also for those who are pending or have left. The
        // members' states and expires stay as they were.
        for (const Member &m : std::as_const(it->members)) workspace::setConversation(s, m.id, groupId, QStringLiteral("open"), false);
    } else {
        me->state = action == u"accept" ? QStringLiteral("accepted") : action == u"decline" ? QStringLiteral("declined") : QStringLiteral("left");
        // The group and the person's conversation both carry the state, so they are changed
        // together.
        workspace::setConversation(s, person->id, groupId, QStringLiteral("state"), me->state);
    }
    s.poke();
    // After a close the state is still accepted and only open turns false.
    return Answer::ok(QJsonObject{{QStringLiteral("state"), me->state}, {QStringLiteral("open"), isOpen(*it)}});
}

// PATCH "message-actions/group/<message id>": {"action": "react", "emoji": text or null},
// {"action": "edit", "body"} or {"action": "delete"}; editing and deleting are the sender's.
Answer messageAction(DevService &s, Request &r) {
    const Person *person = s.signedIn(r);
    if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
    State &st = state(s);
    const QString messageId = r.params.value(QStringLiteral("id"));
    std::optional<Found> found = findMessage(s, messageId, person->id);
    // The id came out of st.groups, so operator[] finds the group here and does not add an empty
    // one.
    const Member *me = found ? memberOf(st.groups[found->groupId], person->id) : nullptr;
    // A message in a group the person was never in answers like one that does not exist.
    if (!found || !me) return Answer::fail(404, QStringLiteral("Message not found"), QStringLiteral("message_not_found"));
    Group &group = st.groups[found->groupId];
    if (me->state != u"accepted") return Answer::fail(403, QStringLiteral("Not a member"), QStringLiteral("not_member"));
    if (!isOpen(group)) return Answer::fail(409, QStringLiteral("This discussion is closed"), QStringLiteral("group_closed"));
    QJsonObject m = found->messages.at(found->index).toObject();
    // A deleted message stays in the list and is still found, so it has to be refused here, for
    // reactions too.
    if (isDeleted(m)) return Answer::fail(409, QStringLiteral("The message was deleted"), QStringLiteral("message_deleted"));
    const QJsonObject body = r.json();
    const QString action = body.value(QStringLiteral("action")).toString();
    const bool file = m.value(QStringLiteral("attachment")).isObject();
    if (action == u"react") {
        const QJsonValue emoji = body.value(QStringLiteral("emoji"));
        // Null takes the reaction back, and a missing key is an error. The limit is in UTF-16
        // units, of which a plain thumbs up takes two, so longer joined emoji fit in.
        if (!body.contains(QStringLiteral("emoji")) || !(emoji.isNull() || (emoji.isString() && !emoji.toString().isEmpty() && emoji.toString().size() <= 32)))
            return Answer::fail(400, QStringLiteral("emoji must be a text or null"), QStringLiteral("invalid_emoji"));
        auto &given = st.reactions[messageId];
        // A person has one reaction at a time, and a new one goes to the end. If Sara changes her
        // thumbs up on the demo's minutes to the party emoji, Lina's thumbs up stays with count 1
        // and the party emoji goes from 1 to 2.
        given.removeIf([&](const QPair<QString, QString> &p) { return p.first == person->id; });
        if (emoji.isString()) given.append({person->id, emoji.toString()});
    } else if (action == u"edit" || action == u"delete") {
        if (m.value(QStringLiteral("sender_id")).toString() != person->id)
            return Answer::fail(403, QStringLiteral("Only the sender changes a message"), QStringLiteral("not_sender"));
        if (action == u"edit") {
            const QJsonValue text = body.value(QStringLiteral("body"));
            // A caption may be emptied, as the file is still there. A text message may not, as
            // nothing would be left of it.
            if (!text.isString() || (!file && text.toString().trimmed().isEmpty()) || text.toString().size() > kMaxText)
                return Answer::fail(400, QStringLiteral("A message text is required"), QStringLiteral("invalid_message"));
            m.insert(file ? QStringLiteral("caption") : QStringLiteral("body"), text.toString().trimmed());
            m.insert(QStringLiteral("edited"), now());
        } else {
            // The message keeps its place in the list, so the positions of the others do not
            // change. Its texts and the file entry go.
            m.insert(QStringLiteral("deleted"), true);
            m.insert(QStringLiteral("body"), QString());
            m.insert(QStringLiteral("caption"), QJsonValue(QJsonValue::Null));
            m.remove(QStringLiteral("attachment"));
            // Reactions and pins are kept outside the message and would outlast it, so they are
            // cleared along with it.
            st.reactions.remove(messageId);
            if (group.pinned.value(QStringLiteral("id")).toString() == messageId) group.pinned = {};
            // pinFirst goes by position and not by id. If it stayed set, the emptied first message
            // would still be shown as pinned.
            if (group.pinFirst && found->index == 0) group.pinFirst = false;
        }
        // m and the list are copies, so both steps are needed: m goes back into the list, and the
        // list to the messaging module. A reaction skips them, as it is not stored in the message.
        found->messages.replace(found->index, m);
        messaging::setMessages(s, QStringLiteral("group"), found->groupId, {}, found->messages);
    } else {
        return Answer::fail(400, QStringLiteral("Unknown action"), QStringLiteral("invalid_action"));
    }
    s.poke();
    return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
}

// The demo groups are filled in before the routes are added, so the first request already finds
// them. It is meant to run once for a service: a second run would put the demo groups back to
// their start.
void addGroups(DevService &service) {
    DevService *s = &service;
    State &st = state(service);
    seed(service, st);

    s->route(QStringLiteral("GET"), QStringLiteral("groups/{id}"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        State &st = state(*s);
        auto it = st.groups.find(r.params.value(QStringLiteral("id")));
        // Anyone in the member list may read, also someone who is pending or has left; record()
        // decides what they get to see.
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
        // The count goes to 0 whichever message through names, and for this person only. isOpen()
        // is not asked, so a closed discussion can be marked read as well.
        workspace::setConversation(*s, person->id, id, QStringLiteral("unread_count"), 0);
        return Answer::ok(QJsonObject{{QStringLiteral("read_through"), through}});
    });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/messages"), [s](Request &r) { return write(*s, r, false); });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/pin"), [s](Request &r) { return pinMessage(*s, r); });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/action"), [s](Request &r) { return membershipAction(*s, r); });
    s->route(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/{id}"), [s](Request &r) { return messageAction(*s, r); });
    s->route(QStringLiteral("POST"), QStringLiteral("groups/{id}/files"), [s](Request &r) { return write(*s, r, true); });
}

// Hands addGroups over during static initialization; state, demo groups and routes come into being
// when it is called with a service.
const bool added = addModule(&addGroups);

} // namespace

// Adds a message without the checks of write(): the sender need not be a member, the group may be
// closed, and the text is neither trimmed nor limited. An unknown group gives an empty object and
// uses up no number.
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
    // operator[] would add an empty group for an unknown id, so groupId must name an existing one.
    Group &g = state(s).groups[groupId];
    // Undefined takes the key out of the record, while null is a value and is sent as null. Each
    // branch clears the other container; an old removal would otherwise win over a new value, as
    // record() applies removals last.
    if (value.isUndefined()) {
        g.overrides.remove(key);
        g.removed.insert(key);
    } else {
        g.removed.remove(key);
        g.overrides.insert(key, value);
    }
}

void setMemberState(DevService &s, const QString &groupId, const QString &personId, const QString &memberState) {
    // Changes the group alone: unlike membershipAction() it neither updates the person's
    // conversation nor pokes the streams. Someone who is not in the group stays out of it.
    if (Member *m = memberOf(state(s).groups[groupId], personId)) m->state = memberState;
}

// false takes back a close but does not extend the time, so a group past its expires stays closed.
void setClosed(DevService &s, const QString &groupId, bool closed) { state(s).groups[groupId].closed = closed; }

// A copy for code outside this module: later changes do not reach it, and open holds for the
// moment of the call, so take a new one for each request.
std::optional<Facts> facts(DevService &s, const QString &groupId) {
    State &st = state(s);
    auto it = st.groups.constFind(groupId);
    if (it == st.groups.constEnd()) return std::nullopt;
    Facts f{it->title, it->ownerId, isOpen(*it), {}};
    for (const Member &m : it->members) f.states.insert(m.id, m.state);
    return f;
}

namespace {

// Someone found neither among the service's people nor in the directory still becomes a member,
// with the id as the name and deleted 0. For u-omar the tail gives the user name omar; an id
// without the u- prefix is used whole.
Member memberFor(DevService &s, const QString &id, const QString &memberState) {
    for (const Person &p : std::as_const(s.people))
        if (p.id == id) return Member{id, p.name, p.username, memberState};
    // People of the directory who never sign in: the user name is the id's tail.
    const QJsonObject e = workspace::employee(s, id).value_or(QJsonObject{});
    return Member{id, e.value(QStringLiteral("name")).toString(id), id.startsWith(u"u-") ? id.mid(2) : id, memberState,
                  e.value(QStringLiteral("deleted")).toInt()};
}

} // namespace

// Relies on checked arguments: the POST "groups" handler validates title, days and people
// beforehand. It also shows the group in each person's workspace afterwards, which is not done
// here.
QString create(DevService &s, const QString &ownerId, const QString &title, int days, const QStringList &people) {
    State &st = state(s);
    const QString id = QStringLiteral("g-new-%1").arg(++st.next);
    Group g{title, ownerId, {memberFor(s, ownerId, QStringLiteral("accepted"))}};
    for (const QString &person : people)
        if (person != ownerId) g.members.append(memberFor(s, person, QStringLiteral("pending")));
    // Seven days give 7 times 86,400, or 604,800 seconds from now.
    g.expires = now() + days * 86400.0;
    st.groups.insert(id, g);
    messaging::setMessages(s, QStringLiteral("group"), id, {}, QJsonArray{});
    voice::setOwner(s, id, ownerId);
    return id;
}

void invite(DevService &s, const QString &groupId, const QString &personId) {
    Group &g = state(s).groups[groupId];
    // Someone who declined or left keeps the one entry, which goes back to pending. An accepted
    // member would be set back too, so callers leave those out, as inviteAudience() does.
    if (Member *m = memberOf(g, personId)) m->state = QStringLiteral("pending");
    else g.members.append(memberFor(s, personId, QStringLiteral("pending")));
}

void startDemoActivity(DevService &s, int intervalMs) {
    // The service owns the timer and is also the context of the connection, so the reference in
    // the lambda is not used after the service is gone. A further call adds a second timer beside
    // the first.
    auto *timer = new QTimer(&s);
    QObject::connect(timer, &QTimer::timeout, &s, [&s] {
        static const char *const lines[] = {
            "Quick update: the slides are ready.",
            "@sara could you join the voice room for five minutes?",
            "We moved the review to three o'clock.",
            "تم تحديث الملف في المجلد المشترك.",
        };
        State &st = state(s);
        // The 4 must match the number of lines. The turn is raised after use, so the slides come
        // first and the fifth message starts over. fromUtf8() keeps the Arabic line intact, and
        // the line with @sara makes record() set mentioned_you for her.
        post(s, kBoard, QStringLiteral("u-omar"), QString::fromUtf8(lines[st.activityTurn++ % 4]));
    });
    timer->start(intervalMs);
}

} // namespace devservice::groups
