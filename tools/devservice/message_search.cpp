// Message search over the seeded messages.
#include "devservice/message_search.h"

#include <QDateTime>

#include <algorithm>

namespace devservice::search {

namespace {

const QString kStateName = QStringLiteral("devservice-search-state");

// Holds the searchable messages of one service. Being a QObject child of that service, it is
// deleted with it, and its object name is what state() finds it by.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, QList<QJsonObject>> messages;   // person id -> hits, newest first
};

// Looks the state up by name and casts without a check, so addSearch must have run on this service
// first and no other direct child may bear the same name.
State &state(DevService &s) {
    return *static_cast<State *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// Builds one record in the form the search answers with. The texts are read as UTF-8 and copied,
// so a temporary buffer is enough for the call; created is in seconds since the epoch.
QJsonObject hit(const char *targetId, const char *chat, const char *kind, const char *sender, double created,
                const char *body) {
    return {{QStringLiteral("target_id"), QString::fromUtf8(targetId)},
            {QStringLiteral("chat_name"), QString::fromUtf8(chat)},
            {QStringLiteral("kind"), QString::fromUtf8(kind)},
            {QStringLiteral("sender_name"), QString::fromUtf8(sender)},
            {QStringLiteral("created"), created},
            {QStringLiteral("body"), QString::fromUtf8(body)}};
}

// A null time reads as 0 here and so sorts last. The sort is stable: messages with equal times
// keep the order in which they were added.
void sortNewestFirst(QList<QJsonObject> &list) {
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("created")).toDouble() > b.value(QStringLiteral("created")).toDouble();
    });
}

// Sara's messages: direct chats with Omar and Lina and the launch group, over the last weeks,
// enough hits for "report" to take two pages, one Arabic text, one without a time.
void seed(State &st) {
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const double day = 86400;
    QList<QJsonObject> &sara = st.messages[QStringLiteral("u-sara")];
    sara = {
        hit("u-omar", "Omar Nasser", "direct", "Omar Nasser", now - 3600, "The quarterly report is ready for review."),
        hit("u-omar", "Omar Nasser", "direct", "Sara Haddad", now - 3500, "Thanks, I will read the report tonight."),
        hit("u-lina", "Lina Farouk", "direct", "Lina Farouk", now - 2 * day, "Quarterly plan.pdf"),
        hit("g-launch", "Launch planning", "group", "Omar Nasser", now - 3 * day,
            "Launch checklist: <b>beta</b> build, release notes, store listing."),
        hit("g-launch", "Launch planning", "group", "Lina Farouk", now - 4 * day,
            "سأرسل التقرير النهائي غدًا صباحًا."),
        hit("u-lina", "Lina Farouk", "direct", "Lina Farouk", 0, "A message whose time the service lost."),
    };
    // hit() takes only a number, so the missing time is set afterwards. This must come before the
    // loop below, while that message is still the last one.
    sara.last()[QStringLiteral("created")] = QJsonValue::Null;
    // Adds reports 1 to 24, dated 5 to 28 days back. With the two messages above that mention a
    // report, a search for "report" finds 26.
    for (int i = 0; i < 24; ++i)
        sara.append(hit(i % 2 ? "g-launch" : "u-omar", i % 2 ? "Launch planning" : "Omar Nasser",
                        i % 2 ? "group" : "direct", i % 3 ? "Omar Nasser" : "Lina Farouk", now - (5 + i) * day,
                        qPrintable(QStringLiteral("Daily report %1: everything on track.").arg(i + 1))));
    sortNewestFirst(sara);
    // Inserting another key can rehash the table and invalidate the `sara` reference, so her list
    // has to be finished before this line.
    st.messages[QStringLiteral("u-omar")] = {
        hit("u-sara", "Sara Haddad", "direct", "Sara Haddad", now - 3500, "Thanks, I will read the report tonight."),
    };
}

// Every filter given must hold. An empty query or sender and a bound that is not a number filter
// nothing; text matches anywhere, whatever its case.
bool matches(const QJsonObject &h, const QString &query, const QString &sender, const QJsonValue &from,
             const QJsonValue &to) {
    if (!query.isEmpty() && !h.value(QStringLiteral("body")).toString().contains(query, Qt::CaseInsensitive))
        return false;
    if (!sender.isEmpty() && !h.value(QStringLiteral("sender_name")).toString().contains(sender, Qt::CaseInsensitive))
        return false;
    const QJsonValue created = h.value(QStringLiteral("created"));
    // A message without a time can't be placed in a range, so either bound excludes it. Without
    // this check its time would count as 0 and pass a search that has only an upper bound.
    if ((from.isDouble() || to.isDouble()) && !created.isDouble()) return false;
    // Both bounds are inclusive: a message created exactly at `from` or `to` is found.
    if (from.isDouble() && created.toDouble() < from.toDouble()) return false;
    if (to.isDouble() && created.toDouble() > to.toDouble()) return false;
    return true;
}

// Seeds the state and registers the search route. The handler captures the state pointer and reads
// the lists anew on each request, so messages added later are found too.
void addSearch(DevService &service) {
    DevService *s = &service;
    auto *st = new State(s);
    seed(*st);
    s->route(QStringLiteral("POST"), QStringLiteral("message-search"), [s, st](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        const QJsonObject body = r.json();
        const QJsonValue query = body.value(QStringLiteral("query"));
        const QJsonValue sender = body.value(QStringLiteral("sender"));
        const QJsonValue offset = body.value(QStringLiteral("offset"));
        const QJsonValue from = body.value(QStringLiteral("from"));
        const QJsonValue to = body.value(QStringLiteral("to"));
        // query, sender and offset must be present, though the two texts may be empty. from and to
        // may be left out, but if the key is there it needs a number; an explicit null is refused.
        if (!query.isString() || !sender.isString() || !offset.isDouble() || offset.toDouble() < 0 ||
            (body.contains(QStringLiteral("from")) && !from.isDouble()) ||
            (body.contains(QStringLiteral("to")) && !to.isDouble()))
            return Answer::fail(400, QStringLiteral("Invalid search"), QStringLiteral("invalid_search"));
        const QString q = query.toString().trimmed();
        const QString who = sender.toString().trimmed();
        // Checked after trimming, so a query of spaces alone counts as no filter. A single time
        // bound is enough to search.
        if (q.isEmpty() && who.isEmpty() && !from.isDouble() && !to.isDouble())
            return Answer::fail(400, QStringLiteral("Enter a search term"), QStringLiteral("empty_filter"));
        QJsonArray found;
        for (const QJsonObject &h : st->messages.value(person->id))
            if (matches(h, q, who, from, to)) found.append(h);
        // The cap keeps a huge offset within what the integer conversion can hold; a fraction is
        // cut off.
        const qsizetype start = qsizetype(std::min(offset.toDouble(), 1e9));
        QJsonArray items;
        // The offset counts matches, not stored messages. Past the end the page is empty and
        // has_more false: with 26 matches, offset 26 gives no items, and 26 + 0 < 26 fails.
        for (qsizetype i = start; i < found.size() && items.size() < kPageSize; ++i) items.append(found.at(i));
        return Answer::ok(QJsonObject{{QStringLiteral("items"), items},
                                      {QStringLiteral("has_more"), start + items.size() < found.size()}});
    });
}

// Initialised at program start, which registers the module without a call from main.
const bool added = addModule(&addSearch);

} // namespace

// Adds a record with the same keys as hit() builds, creating the person's list if there is none.
// Sorting again keeps the newest-first order that the handler relies on, since it doesn't sort.
void addMessage(DevService &service, const QString &personId, const QJsonObject &h) {
    QList<QJsonObject> &list = state(service).messages[personId];
    list.append(h);
    sortNewestFirst(list);
}

// Replaces whatever the person had with n messages, one minute apart.
void seedMany(DevService &service, const QString &personId, int n) {
    QList<QJsonObject> &list = state(service).messages[personId];
    list.clear();
    list.reserve(n);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // Times fall as i grows, so the list is already newest first and needs no sort: i = 0 is now,
    // i = 60 an hour ago.
    for (int i = 0; i < n; ++i)
        list.append(hit(i % 2 ? "g-launch" : "u-omar", i % 2 ? "Launch planning" : "Omar Nasser",
                        i % 2 ? "group" : "direct", "Omar Nasser", now - i * 60.0,
                        qPrintable(QStringLiteral("Status update %1 with a line of text long enough to wrap "
                                                  "once in a narrow window.")
                                       .arg(i + 1))));
}

} // namespace devservice::search
