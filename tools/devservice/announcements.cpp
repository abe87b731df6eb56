// Announcements, their read marks, pins and files.
#include "devservice/announcements.h"

#include <QJsonDocument>

namespace devservice::announcements {

namespace {

// Announcements are served from memory to the people who sent or receive them. Each is stored
// once, in the form its sender sees, while read and pin marks are kept apart in sets keyed by
// announcement and person; viewOf joins the two into what one reader may see. The routes check the
// session first and then the reader's relation to the announcement, and changes to marks made
// through them are followed by a poke. The functions at the end reach the same State through the
// service, to add entries and files, to fill the list or to look up a read mark.
const QString kStateName = QStringLiteral("devservice-announcements-state");

// The two id fields decide who may see the entry. They stay beside the record, so viewOf does not
// send them.
struct Entry {
    // Rows under "recipients" may hold a "person_id" that links them to read marks; viewOf takes
    // it out before answering.
    QJsonObject record;   // the sender's details form
    QString senderId;
    QStringList recipientIds;
};

struct File {
    QString name, mime;
    // Kept as any JSON value and answered unchanged, so data that is not a base64 string can be
    // served as well.
    QJsonValue data;
};

class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    // Nothing sorts this list, so whoever inserts is responsible for the order.
    QList<Entry> entries;                 // newest first: the list's order
    QSet<QString> read;                   // announcement id + "|" + person id
    // Keyed like read, so a pin belongs to one person and does not show for others.
    QSet<QString> pinned;
    QHash<QString, File> files;           // announcement id + "|" + file id
};

// Finds the State by its object name. The result is dereferenced directly, so addAnnouncements
// must have run on this service first.
State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// The separator keeps pairs apart that would otherwise join to the same text: "a" with "bc" gives
// "a|bc", "ab" with "c" gives "ab|c". This holds as long as the ids contain no "|" themselves.
QString mark(const QString &a, const QString &b) { return a + u'|' + b; }

QJsonObject sender(const char *name, const char *title, const char *path, const char *avatar, const char *color) {
    QJsonObject o{{QStringLiteral("name"), QString::fromUtf8(name)},
                  {QStringLiteral("title"), QString::fromUtf8(title)},
                  {QStringLiteral("department_path"), QString::fromUtf8(path)}};
    // A null avatar or colour leaves the key out altogether, rather than sending a JSON null.
    if (avatar) o.insert(QStringLiteral("avatar_id"), QString::fromUtf8(avatar));
    if (color) o.insert(QStringLiteral("color"), QString::fromUtf8(color));
    return o;
}

// Returns the first match, so an entry prepended with an id already in use hides the older one.
// The pointer leads into the list and must not be kept across a change to it.
Entry *find(State &st, const QString &id) {
    for (Entry &e : st.entries)
        if (e.record.value(QStringLiteral("id")).toString() == id) return &e;
    return nullptr;
}

// The rule for the list, the details, the files and the pins. Marking as read is stricter and asks
// for a recipient.
bool visibleTo(const Entry &e, const QString &personId) {
    return e.senderId == personId || e.recipientIds.contains(personId);
}

// The record as personId sees it; the list form leaves out the recipients.
QJsonObject viewOf(State &st, const Entry &e, const QString &personId, bool details) {
    // Works on a copy, so the marks of one reader never get into the stored record.
    QJsonObject o = e.record;
    const QString id = o.value(QStringLiteral("id")).toString();
    const bool mine = e.senderId == personId;
    o.insert(QStringLiteral("sent"), mine);
    // Senders never see their own announcement as unread, even if they are among its recipients.
    o.insert(QStringLiteral("unread"), !mine && !st.read.contains(mark(id, personId)));
    o.insert(QStringLiteral("pinned"), st.pinned.contains(mark(id, personId)));
    if (mine) {
        // Counts the recipients with a read mark. The number is added to the stored one below, so
        // the stored count must cover only people who are not tracked by marks.
        int viewed = 0;
        QJsonArray recipients;
        for (const QString &r : e.recipientIds)
            if (st.read.contains(mark(id, r))) ++viewed;
        // The presence of the "viewed" key selects the kind of receipt: with it, rows get "read";
        // without it, they get an "acknowledged" time and the total goes to "confirmed".
        const bool views = o.contains(QStringLiteral("viewed"));
        // Stored recipients carry names; their read state follows the marks.
        for (const QJsonValue &v : e.record.value(QStringLiteral("recipients")).toArray()) {
            QJsonObject r = v.toObject();
            // take() removes the id from the row, so it is not sent. A row without an id keeps
            // whatever state it was stored with.
            const QString rid = r.take(QStringLiteral("person_id")).toString();
            if (!rid.isEmpty() && st.read.contains(mark(id, rid))) {
                // Marks store no time, so an acknowledgement made through them carries this fixed
                // one.
                if (views) r.insert(QStringLiteral("read"), true);
                else r.insert(QStringLiteral("acknowledged"), QStringLiteral("2026-12-01T09:00:00Z"));
            }
            recipients.append(r);
        }
        // For kViews the stored count is 2. Once Omar has read it, his mark makes viewed 1, so the
        // sender sees 3 and his row turns to read.
        if (views) o.insert(QStringLiteral("viewed"), o.value(QStringLiteral("viewed")).toInt() + viewed);
        else o.insert(QStringLiteral("confirmed"), o.value(QStringLiteral("confirmed")).toInt() + viewed);
        if (details) o.insert(QStringLiteral("recipients"), recipients);
        else o.remove(QStringLiteral("recipients"));
    } else {
        // Recipients learn neither how many people received or read the announcement nor who they
        // are.
        for (const char *key : {"total", "viewed", "confirmed", "recipients"}) o.remove(QString::fromUtf8(key));
    }
    if (!details) o.remove(QStringLiteral("recipients"));
    return o;
}

// Entries are appended from the latest "created" to the earliest, which gives the order the list
// needs. Together they cover the variants a client has to handle.
void addDemo(State &st) {
    // The second attachment claims 26,214,401 bytes, one more than 25 MiB, and matches the length
    // of the file stored for it below.
    const QJsonArray agenda{QJsonObject{{"id", kWelcomeFile}, {"name", "agenda.txt"}, {"mime", "text/plain"}, {"size", 96}},
                            QJsonObject{{"id", "f-too-big"}, {"name", "site-plan.pdf"}, {"mime", "application/pdf"}, {"size", 26214401}}};
    // This text is under "message_body", while the other entries use "body", so a reader of the
    // record has to accept both keys.
    st.entries.append({QJsonObject{{"id", kWelcome},
                                   {"title", "Welcome to the new office"},
                                   {"message_body", "We move to the new building on Monday.\nBadges are at the front desk; "
                                                    "the agenda for the first week is attached."},
                                   {"created", 1798300800.0},
                                   {"sender", sender("Omar Nasser", "Facilities lead", "Operations / Facilities", "friendly-04", "teal")},
                                   {"attachments", agenda}},
                       QStringLiteral("u-omar"),
                       {QStringLiteral("u-sara"), QStringLiteral("u-lina")}});
    // The time has a fraction, unlike the others, so it cannot be read as a whole number of
    // seconds.
    st.entries.append({QJsonObject{{"id", kPolicy},
                                   {"title", "Updated travel policy"},
                                   {"body", "Book flights at least 14 days ahead. The full policy is on the intranet."},
                                   {"created", 1797955200.5},
                                   {"sender", sender("Lina Farouk", "Head of sales", "Sales", nullptr, "gold")}},
                       QStringLiteral("u-lina"),
                       {QStringLiteral("u-sara"), QStringLiteral("u-omar")}});
    // Body and sender are JSON nulls with their keys present, which differs from keys that are
    // missing.
    st.entries.append({QJsonObject{{"id", kNoSender},
                                   {"title", "Network maintenance on Saturday"},
                                   {"body", QJsonValue()},
                                   {"created", 1797600000},
                                   {"sender", QJsonValue()}},
                       QStringLiteral("u-gone"),
                       {QStringLiteral("u-sara")}});
    // Only Omar's row has a person id, so only his can change. The two rows stored as read account
    // for the "viewed" count of 2, and the five rows for the total.
    const QJsonArray viewRecipients{QJsonObject{{"name", "Omar Nasser"}, {"read", false}, {"person_id", "u-omar"}},
                                    QJsonObject{{"name", "Lina Farouk"}, {"read", true}},
                                    QJsonObject{{"name", "Nadia Saleh"}, {"read", false}},
                                    QJsonObject{{"name", "Karim Aziz"}, {"read", true}},
                                    QJsonObject{{"name", "Hani Mansour"}, {"read", false}}};
    st.entries.append({QJsonObject{{"id", kViews},
                                   {"title", "Quarterly town hall"},
                                   {"body", "Join us in the atrium on Thursday at 15:00."},
                                   {"created", 1797500000},
                                   {"sender", sender("Sara Haddad", "Engineering manager", "Engineering", nullptr, "purple")},
                                   {"total", 5},
                                   {"viewed", 2},
                                   {"recipients", viewRecipients}},
                       QStringLiteral("u-sara"),
                       {QStringLiteral("u-omar")}});
    // Without a "viewed" key in the record, these rows take the acknowledgement path of viewOf.
    // Two carry a time, which matches "confirmed"; one of those also says it was not read.
    const QJsonArray ackRecipients{QJsonObject{{"name", "Omar Nasser"}, {"person_id", "u-omar"}},
                                   QJsonObject{{"name", "Lina Farouk"}, {"acknowledged", "2026-12-01T08:00:00Z"}},
                                   QJsonObject{{"name", "Nadia Saleh"}, {"read", false}, {"acknowledged", "2026-12-01T08:30:00Z"}}};
    st.entries.append({QJsonObject{{"id", kAcks},
                                   {"title", "Security training is due"},
                                   {"body", "Please complete the security course by the end of the month."},
                                   {"created", 1797400000},
                                   {"sender", sender("Sara Haddad", "Engineering manager", "Engineering", nullptr, "purple")},
                                   {"total", 3},
                                   {"confirmed", 2},
                                   {"recipients", ackRecipients}},
                       QStringLiteral("u-sara"),
                       {QStringLiteral("u-omar")}});
    st.read.insert(mark(kPolicy, QStringLiteral("u-sara")));
    st.pinned.insert(mark(kPolicy, QStringLiteral("u-sara")));
    // The key joins the same two ids that the file route takes from its path, so a file is found
    // only under its own announcement.
    st.files.insert(mark(kWelcome, kWelcomeFile),
                    {QStringLiteral("agenda.txt"), QStringLiteral("text/plain"),
                     QString::fromLatin1(QByteArray("Monday: badges and desks\nTuesday: building tour\n"
                                                    "Wednesday: team lunch\n").toBase64())});
    // Holds real content of the announced size, about 35 million characters once in base64, and is
    // built for each service that is set up.
    st.files.insert(mark(kWelcome, QStringLiteral("f-too-big")),
                    {QStringLiteral("site-plan.pdf"), QStringLiteral("application/pdf"),
                     QString::fromLatin1(QByteArray(26'214'401, 'x').toBase64())});
}

// Used both for an unknown id and for an announcement the person may not see, so the answer does
// not tell the two apart.
Answer notFound() { return Answer::fail(404, QStringLiteral("Announcement not found"), QStringLiteral("not_found")); }

void addAnnouncements(DevService &service) {
    DevService *s = &service;
    // The handlers keep this pointer. The service is the parent and owner, so it stays valid as
    // long as the service does.
    auto *st = new State(s);
    addDemo(*st);

    s->route(QStringLiteral("GET"), QStringLiteral("announcements"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        QJsonArray rows;
        for (const Entry &e : st->entries)
            if (visibleTo(e, person->id)) rows.append(viewOf(*st, e, person->id, false));
        return Answer::ok(rows);
    });
    s->route(QStringLiteral("GET"), QStringLiteral("announcements/{id}"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const Entry *e = find(*st, r.params.value(QStringLiteral("id")));
        if (!e || !visibleTo(*e, person->id)) return notFound();
        return Answer::ok(viewOf(*st, *e, person->id, true));
    });
    s->route(QStringLiteral("POST"), QStringLiteral("announcements/{id}/read"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        const Entry *e = find(*st, id);
        // Being able to see it is not enough: a sender who is not also a recipient gets 404 here,
        // although the details route answers them.
        if (!e || !e->recipientIds.contains(person->id)) return notFound();
        // Only the first reading changes anything and pokes. Repeating the request is answered
        // with ok and causes no further poke.
        if (!st->read.contains(mark(id, person->id))) {
            st->read.insert(mark(id, person->id));
            s->poke();
        }
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("PATCH"), QStringLiteral("pins/announcement/{id}"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        const Entry *e = find(*st, id);
        if (!e || !visibleTo(*e, person->id)) return notFound();
        const QJsonValue pinned = r.json().value(QStringLiteral("pinned"));
        // A missing key is not a bool either, so it is refused rather than taken as unpinning.
        if (!pinned.isBool()) return Answer::fail(400, QStringLiteral("Invalid pin"), QStringLiteral("invalid_pin"));
        if (pinned.toBool()) st->pinned.insert(mark(id, person->id));
        else st->pinned.remove(mark(id, person->id));
        // Sent even when the pin already had the requested value, unlike the read route.
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("pinned"), pinned}});
    });
    s->route(QStringLiteral("GET"), QStringLiteral("announcements/{id}/files/{file}"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        const Entry *e = find(*st, id);
        const auto file = st->files.constFind(mark(id, r.params.value(QStringLiteral("file"))));
        // The lookup above may already have failed, but the iterator is used only after this line.
        // The null check has to come first, because visibleTo takes a reference.
        if (!e || !visibleTo(*e, person->id) || file == st->files.constEnd()) return notFound();
        return Answer::ok(QJsonObject{{QStringLiteral("data"), file->data},
                                      {QStringLiteral("name"), file->name},
                                      {QStringLiteral("mime"), file->mime}});
    });
}

// Initializing this constant registers the module; its value is not used here.
const bool added = addModule(&addAnnouncements);

} // namespace

void add(DevService &service, const QJsonObject &announcement, const QString &senderId,
         const QStringList &recipientIds) {
    // Goes to the front whatever its "created" says, so callers should add announcements in the
    // order of their times.
    state(service).entries.prepend({announcement, senderId, recipientIds});
    service.poke();
}

void addFile(DevService &service, const QString &announcementId, const QString &fileId, const QString &name,
             const QString &mime, const QJsonValue &data) {
    // The same pair of ids replaces the earlier file. The announcement's "attachments" are not
    // touched and no poke is sent, so the record has to list the file itself.
    state(service).files.insert(mark(announcementId, fileId), {name, mime, data});
}

// Clearing the marks matters when this is called twice: the ids an-0, an-1 and so on are used
// again, and old marks would make new entries look read or pinned. An n of zero leaves an empty
// list.
void seedMany(DevService &service, const QString &personId, int n) {
    State &st = state(service);
    st.entries.clear();
    st.read.clear();
    st.pinned.clear();
    for (int i = 0; i < n; ++i)
        st.entries.append({QJsonObject{{"id", QStringLiteral("an-%1").arg(i)},
                                       {"title", QStringLiteral("Announcement %1").arg(i)},
                                       {"body", QStringLiteral("Body of announcement %1, long enough to wrap over "
                                                               "more than one line in the list.").arg(i)},
                                       {"created", 1797000000 + i * 60},
                                       {"sender", sender("Omar Nasser", "Facilities lead", "Operations", nullptr, nullptr)}},
                           QStringLiteral("u-omar"),
                           {personId}});
}

// Looks only for the mark, so an unknown announcement or person gives false, as does a row merely
// stored as read.
bool isRead(DevService &service, const QString &announcementId, const QString &personId) {
    return state(service).read.contains(mark(announcementId, personId));
}

} // namespace devservice::announcements
