// Writing announcements: the audience and the send.
#include "devservice/broadcast.h"

#include "devservice/announcements.h"
#include "devservice/workspace.h"

#include <QDateTime>
#include <QRegularExpression>

namespace devservice::broadcast {

namespace {

// Works out whom a signed-in person may announce to and files the announcements they send. Both
// routes go through audienceOf, so a post is checked against the same answer that the GET gives,
// keys set by setAudienceKey included. A post passes its checks from request id to attachments,
// then has its recipients resolved, and only then is written through the announcements module. The
// overrides, earlier answers and counter share one State object, which addBroadcast has to attach
// to the service before the other functions look it up.
const QString kStateName = QStringLiteral("devservice-broadcast-state");
// 25 * 1024 * 1024 bytes, held against the decoded sizes added up, not the longer base64 text. An
// override can lower the limit but not raise it, because post takes the smaller of the two.
constexpr qint64 kBytesLimit = 26'214'400;

// A child of its service, so each service has its own and deletes it. Without the Q_OBJECT macro
// it can't be searched for by type; state() finds a plain QObject by name and casts it.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    // An undefined value is kept here as the mark for "remove this key". A QJsonObject could not
    // hold it, since inserting undefined there erases the key.
    QHash<QString, QHash<QString, QJsonValue>> over;   // person id -> audience keys
    // Holds accepted posts only, so a refused request may be sent again under the same id. The
    // person id in the key keeps two senders with equal request ids apart.
    QHash<QString, QJsonObject> answered;             // person id + "|" + request id -> answer
    // Only goes up: it is both the figure filedCount gives and the source of the next announcement
    // id.
    int filed = 0;
};

// Needs addBroadcast to have run for this service, as the child found is dereferenced at once.
State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// A missing key and a value that isn't a string both give an empty string, so callers test for
// emptiness.
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)).toString(); }

// The department and every department under it.
QSet<QString> treeUnder(const DevService &s, const QString &top) {
    // Indexes the flat list by parent once, so that the walk below need not scan all departments
    // at each step. Top departments land under the empty key.
    QHash<QString, QStringList> children;
    for (const QJsonValue &v : s.departments) {
        const QJsonObject d = v.toObject();
        children[text(d, "parent_id")].append(text(d, "id"));
    }
    QSet<QString> out;
    QStringList pending{top};
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        // Skipping ids already collected ends the walk even if parent links form a loop. Skipping
        // the empty id gives a person without a department an empty set instead of the whole
        // company. From "d-sales" the walk collects "d-sales", then "d-sales-north".
        if (id.isEmpty() || out.contains(id)) continue;
        out.insert(id);
        pending += children.value(id);
    }
    return out;
}

QJsonObject audienceOf(DevService &s, const Person &p) {
    const QHash<QString, QJsonValue> over = state(s).over.value(p.id);
    // A scope set over the person's own decides whom the lists hold.
    const QString scope = over.value(QStringLiteral("scope")).isString() ? over.value(QStringLiteral("scope")).toString()
                                                                          : text(workspace::meRecord(s, p), "broadcast_scope");
    QSet<QString> departments;
    if (scope == u"department") {
        departments = treeUnder(s, p.departmentId);
    } else if (scope != u"none") {
        // Takes every other scope, an empty one too; post turns the empty scope away itself.
        for (const QJsonValue &v : s.departments) departments.insert(text(v.toObject(), "id"));
    }
    QJsonArray people;
    if (scope != u"none") {
        for (const QJsonObject &e : workspace::directory(s)) {
            // Leaves out the person themselves, so nobody announces to their own account. An entry
            // without a "deleted" key reads as 0 and stays.
            if (text(e, "id") == p.id || e.value(QStringLiteral("deleted")).toInt() != 0) continue;
            if (scope == u"department" && !departments.contains(text(e, "department_id"))) continue;
            people.append(e);
        }
    }
    // Walks the department list again because a QSet has no fixed order; the ids come out in the
    // order of the list.
    QJsonArray ids;
    for (const QJsonValue &v : s.departments)
        if (departments.contains(text(v.toObject(), "id"))) ids.append(text(v.toObject(), "id"));
    QJsonObject audience{{QStringLiteral("scope"), scope},
                         {QStringLiteral("contact_protected"), p.id == u"u-lina"},
                         {QStringLiteral("attachment_limit"), 5},
                         {QStringLiteral("attachment_bytes_limit"), kBytesLimit},
                         {QStringLiteral("people"), people},
                         {QStringLiteral("department_ids"), ids}};
    // Runs last so that an override wins over the computed value. An overridden "people" or
    // "department_ids" replaces the whole list, and post then works with the replacement.
    for (auto it = over.begin(); it != over.end(); ++it) {
        if (it.value().isUndefined()) audience.remove(it.key());
        else audience.insert(it.key(), it.value());
    }
    return audience;
}

Answer bad(const QString &error, const QString &reason) { return Answer::fail(400, error, reason); }

QString mimeOf(const QString &name) {
    // Takes what follows the last dot, in lower case: "plan.v2.PDF" gives "pdf". A name without a
    // dot is taken whole. The content is not looked at.
    const QString ext = name.section(u'.', -1).toLower();
    if (ext == u"pdf") return QStringLiteral("application/pdf");
    if (ext == u"png") return QStringLiteral("image/png");
    if (ext == u"jpg" || ext == u"jpeg") return QStringLiteral("image/jpeg");
    if (ext == u"txt") return QStringLiteral("text/plain");
    if (ext == u"csv") return QStringLiteral("text/csv");
    return QStringLiteral("application/octet-stream");
}

// Nothing is changed until every check has passed, so a refused post leaves no trace. Keep new
// checks above the line that raises the counter.
Answer post(DevService &s, const Person &p, const QJsonObject &body) {
    State &st = state(s);
    const QJsonObject audience = audienceOf(s, p);
    const QString scope = text(audience, "scope");
    if (scope.isEmpty() || scope == u"none")
        return Answer::fail(403, QStringLiteral("You cannot send announcements"), QStringLiteral("broadcast_forbidden"));

    const QJsonValue requestId = body.value(QStringLiteral("request_id"));
    static const QRegularExpression idForm(QStringLiteral("^[A-Za-z0-9_-]{32}$"));
    if (!requestId.isString() || !idForm.match(requestId.toString()).hasMatch())
        return bad(QStringLiteral("Invalid request id"), QStringLiteral("invalid_request_id"));
    const QString once = p.id + u'|' + requestId.toString();
    // Stands before the checks of the other fields: a repeated id gets the first answer even if
    // the rest of the body now differs. The scope check still comes first, so a sender who has
    // lost the right gets 403.
    if (st.answered.contains(once)) return Answer::ok(st.answered.value(once));

    const QString mode = text(body, "mode");
    if (mode != u"all" && mode != u"departments" && mode != u"people")
        return bad(QStringLiteral("Invalid mode"), QStringLiteral("invalid_mode"));
    // The array is required in each mode, even "all", where its contents decide nothing. Duplicate
    // ids collapse in the set.
    const QJsonValue targetsValue = body.value(QStringLiteral("targets"));
    if (!targetsValue.isArray()) return bad(QStringLiteral("Invalid targets"), QStringLiteral("invalid_targets"));
    QSet<QString> targets;
    for (const QJsonValue &v : targetsValue.toArray()) {
        if (!v.isString()) return bad(QStringLiteral("Invalid targets"), QStringLiteral("invalid_targets"));
        targets.insert(v.toString());
    }
    // Trimmed before measuring, so spaces around a text don't count towards its limit and a text
    // of spaces alone is empty. The sizes are UTF-16 units; an emoji outside the basic plane
    // counts as two.
    const QString title = text(body, "title").trimmed();
    const QString message = text(body, "body").trimmed();
    if (title.isEmpty() || message.isEmpty() || title.size() > 120 || message.size() > 10'000)
        return bad(QStringLiteral("Enter a title and a message"), QStringLiteral("invalid_fields"));
    const bool protectedContacts = audience.value(QStringLiteral("contact_protected")).toBool();
    const QJsonValue reply = body.value(QStringLiteral("reply_minutes"));
    if (protectedContacts) {
        // toInt(-1) also gives -1 for a fraction such as 60.5, so that fails like a missing value.
        // 0 is a valid choice and differs from leaving the key out.
        const int minutes = reply.isDouble() ? reply.toInt(-1) : -1;
        if (minutes != 0 && minutes != 60 && minutes != 1440)
            return bad(QStringLiteral("Invalid reply window"), QStringLiteral("invalid_reply_minutes"));
    }

    // Files: standard base64 with its padding, within the audience's limits.
    struct File {
        QString name;
        QByteArray data;
    };
    QList<File> files;
    const QJsonValue attachments = body.value(QStringLiteral("attachments"));
    // No key means no files, while an empty array is an error.
    if (!attachments.isUndefined()) {
        if (!attachments.isArray() || attachments.toArray().isEmpty())
            return bad(QStringLiteral("Invalid attachments"), QStringLiteral("invalid_attachments"));
        qint64 total = 0;
        for (const QJsonValue &v : attachments.toArray()) {
            const QJsonObject file = v.toObject();
            const QByteArray text64 = text(file, "data").toLatin1();
            const auto decoded = QByteArray::fromBase64Encoding(text64, QByteArray::AbortOnBase64DecodingErrors);
            // The decoder accepts text without padding, hence the length test: "QQ==" passes, "QQ"
            // does not. An entry that isn't an object reads as an empty one and fails on its name.
            if (text(file, "name").isEmpty() || !decoded || decoded.decoded.isEmpty() || text64.size() % 4 != 0)
                return bad(QStringLiteral("Invalid attachment"), QStringLiteral("invalid_attachments"));
            total += decoded.decoded.size();
            files.append({text(file, "name"), decoded.decoded});
        }
        // With "attachment_limit" removed by an override, toInt() gives 0 and even one file is too
        // many.
        if (files.size() > audience.value(QStringLiteral("attachment_limit")).toInt())
            return bad(QStringLiteral("Too many attachments"), QStringLiteral("too_many_attachments"));
        // A missing or non-numeric limit falls back to kBytesLimit. An override of 1000 takes
        // effect; one of 30,000,000 leaves 26,214,400 in force.
        const QJsonValue bytesLimit = audience.value(QStringLiteral("attachment_bytes_limit"));
        if (total > std::min<qint64>(bytesLimit.isDouble() ? qint64(bytesLimit.toDouble()) : kBytesLimit, kBytesLimit))
            return Answer::fail(413, QStringLiteral("Attachments are too large"), QStringLiteral("attachments_too_large"));
    }

    // Whom it reaches.
    QSet<QString> allowed;
    for (const QJsonValue &v : audience.value(QStringLiteral("department_ids")).toArray()) allowed.insert(v.toString());
    QSet<QString> departments;
    if (mode == u"departments") {
        for (const QString &id : std::as_const(targets)) {
            if (!allowed.contains(id)) return bad(QStringLiteral("Unknown department"), QStringLiteral("invalid_targets"));
            // A department brings its whole subtree, cut down to what the sender may reach:
            // "d-sales" adds "d-sales-north" only if that is allowed too.
            for (const QString &under : treeUnder(s, id))
                if (allowed.contains(under)) departments.insert(under);
        }
    }
    QStringList recipientIds;
    QJsonArray recipients;
    QSet<QString> reachable;
    for (const QJsonValue &v : audience.value(QStringLiteral("people")).toArray()) {
        const QJsonObject person = v.toObject();
        const QString id = text(person, "id");
        // Collected for everyone in the audience, chosen or not, so that the check after the loop
        // can tell an unknown person from a reachable one. One unknown id refuses the whole post.
        reachable.insert(id);
        const bool in = mode == u"all" || (mode == u"people" && targets.contains(id)) ||
                        (mode == u"departments" && departments.contains(text(person, "department_id")));
        if (!in) continue;
        recipientIds.append(id);
        recipients.append(QJsonObject{{QStringLiteral("name"), text(person, "name")}, {QStringLiteral("person_id"), id}});
    }
    if (mode == u"people")
        for (const QString &id : std::as_const(targets))
            if (!reachable.contains(id)) return bad(QStringLiteral("Unknown person"), QStringLiteral("invalid_targets"));
    // Reached with an empty target list, a department without reachable people, or an empty
    // audience.
    if (recipientIds.isEmpty()) return bad(QStringLiteral("No recipients"), QStringLiteral("no_recipients"));

    // The first change of state. The first accepted post becomes "an-sent-1", and its first file
    // "f-an-sent-1-0".
    const QString id = QStringLiteral("an-sent-%1").arg(++st.filed);
    const QJsonObject me = workspace::employee(s, p.id).value_or(QJsonObject{});
    QJsonObject sender{{QStringLiteral("name"), p.name}};
    // Copies only the keys that hold strings, so a null or missing avatar leaves the key out of
    // the sender.
    for (const char *key : {"title", "department_path", "avatar_id", "color"})
        if (me.value(QLatin1StringView(key)).isString()) sender.insert(QString::fromLatin1(key), me.value(QLatin1StringView(key)));
    QJsonArray filedFiles;
    for (int i = 0; i < files.size(); ++i) {
        const QString fileId = QStringLiteral("f-%1-%2").arg(id).arg(i);
        filedFiles.append(QJsonObject{{QStringLiteral("id"), fileId},
                                      {QStringLiteral("name"), files.at(i).name},
                                      {QStringLiteral("mime"), mimeOf(files.at(i).name)},
                                      {QStringLiteral("size"), files.at(i).data.size()}});
    }
    QJsonObject record{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("body"), message},
                       {QStringLiteral("created"), double(QDateTime::currentSecsSinceEpoch())},
                       {QStringLiteral("sender"), sender},
                       {QStringLiteral("total"), recipientIds.size()},
                       {QStringLiteral("confirmed"), 0},
                       {QStringLiteral("recipients"), recipients}};
    if (!filedFiles.isEmpty()) record.insert(QStringLiteral("attachments"), filedFiles);
    // The files go in before the record: add pokes the stream, and the announcement should not be
    // made known ahead of its files.
    for (int i = 0; i < files.size(); ++i)
        announcements::addFile(s, id, filedFiles.at(i).toObject().value(QStringLiteral("id")).toString(), files.at(i).name,
                               mimeOf(files.at(i).name), QString::fromLatin1(files.at(i).data.toBase64()));
    announcements::add(s, record, p.id, recipientIds);   // pokes the stream

    const QJsonObject answer{{QStringLiteral("id"), id}, {QStringLiteral("recipient_count"), recipientIds.size()}};
    // Remembered only once the announcement is filed; from here on a repeat of this id stops at
    // the lookup above.
    st.answered.insert(once, answer);
    return Answer::ok(answer);
}

void addBroadcast(DevService &service) {
    DevService *s = &service;
    // The service owns this object as its parent; the pointer isn't kept because state() finds it
    // by name.
    new State(s);
    s->route(QStringLiteral("GET"), QStringLiteral("broadcast-audience"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(audienceOf(*s, *person));
    });
    s->route(QStringLiteral("POST"), QStringLiteral("announcements"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        return post(*s, *person, r.json());
    });
}

// Initialising this constant registers the module during static initialisation, before main runs.
const bool added = addModule(&addBroadcast);

} // namespace

void setAudienceKey(DevService &service, const QString &personId, const QString &key, const QJsonValue &value) {
    // Replaces an earlier value for the same key. The change shows in the next GET or post; no
    // stream is poked.
    state(service).over[personId].insert(key, value);
}

int filedCount(DevService &service) { return state(service).filed; }

} // namespace devservice::broadcast
