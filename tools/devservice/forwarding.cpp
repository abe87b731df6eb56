// Forwarding a message to colleagues and discussion groups.
#include "devservice/forwarding.h"

#include "devservice/workspace.h"

#include <QDateTime>
#include <QJsonDocument>

namespace devservice::forwarding {

namespace {

const QString kStateName = QStringLiteral("devservice-forwarding-state");

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    QHash<QString, QJsonObject> messages;   // "kind:id" -> message
    QSet<QString> refused;                  // "kind:id" of targets
    QList<Delivery> deliveries;
    // Written only when a forward has succeeded.
    QHash<QString, QByteArray> done;        // person id + request id -> the forward's payload
    // Numbers the copies of all forwards in this service, so their ids stay distinct across
    // requests.
    int copies = 0;
};

State &state(DevService &service) {
    // Searches for a plain QObject by name, as State declares no meta object of its own, and then
    // casts; the cast holds as long as no other direct child of the service uses this name. There
    // is no null check, so addForwarding must have run for the service.
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// The kind is part of the key, so a direct and a group conversation may use the same id:
// "direct:x" and "group:x" are two entries.
QString keyOf(const QString &kind, const QString &id) { return kind + u':' + id; }

// Compares whole JSON values, so an absent field, a number or null simply fails to match, with no
// type check needed.
bool chatKind(const QJsonValue &value) {
    return value == QJsonValue(QStringLiteral("direct")) || value == QJsonValue(QStringLiteral("group"));
}

bool filledText(const QJsonValue &value) { return value.isString() && !value.toString().isEmpty(); }

Answer invalid() { return Answer::fail(400, QStringLiteral("Invalid forward"), QStringLiteral("invalid_forward")); }

void addForwarding(DevService &service) {
    DevService *s = &service;
    auto *st = new State(s);
    const QJsonObject direct{{QStringLiteral("id"), kDemoDirectMessage},
                             {QStringLiteral("sender_id"), QStringLiteral("u-omar")},
                             {QStringLiteral("sender_name"), QStringLiteral("Omar Nasser")},
                             {QStringLiteral("body"), QStringLiteral("The quarterly figures are in the shared folder.")},
                             {QStringLiteral("created"), 1'798'000'000}};
    const QJsonObject group{{QStringLiteral("id"), kDemoGroupMessage},
                            {QStringLiteral("sender_id"), QStringLiteral("u-lina")},
                            {QStringLiteral("sender_name"), QStringLiteral("Lina Farouk")},
                            {QStringLiteral("body"), QStringLiteral("Launch review moves to Thursday at 10:00.")},
                            {QStringLiteral("created"), 1'798'000'600}};
    st->messages.insert(keyOf(QStringLiteral("direct"), kDemoDirectMessage), direct);
    st->messages.insert(keyOf(QStringLiteral("group"), kDemoGroupMessage), group);
    // Gives the demo one person for whom a forward ends in the 403 answer.
    st->refused.insert(keyOf(QStringLiteral("direct"), kRefusingPersonId));

    s->route(QStringLiteral("POST"), QStringLiteral("message-forward"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
        State &st = state(*s);
        const QJsonObject body = r.json();
        const QJsonValue kind = body.value(QStringLiteral("kind"));
        const QJsonValue messageId = body.value(QStringLiteral("message_id"));
        const QJsonValue requestId = body.value(QStringLiteral("request_id"));
        const QJsonValue targets = body.value(QStringLiteral("targets"));
        if (!chatKind(kind) || !filledText(messageId) || !filledText(requestId) || !targets.isArray())
            return invalid();
        const QJsonArray list = targets.toArray();
        // The limit applies to the entries as sent: a target listed twice counts twice, and also
        // gets two copies.
        if (list.isEmpty() || list.size() > kTargetLimit) return invalid();
        // The shape of the whole list is checked before any target is looked up, so a malformed
        // last entry gives 400 even if an earlier target is unknown.
        for (const QJsonValue &entry : list) {
            const QJsonObject target = entry.toObject();
            if (!entry.isObject() || !chatKind(target.value(QStringLiteral("kind"))) ||
                !filledText(target.value(QStringLiteral("id"))))
                return invalid();
        }

        // A repeated request id is the same forward again: it is answered, not copied twice.
        const QString doneKey = person->id + u'\n' + requestId.toString();
        // QJsonObject keeps its keys sorted, so the same fields sent in another order give the
        // same bytes. Arrays keep their order: the same targets listed differently count as
        // another payload and get the 409 below.
        const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Comes before the message and target checks, so a repeat is answered with success even if
        // a target has begun to refuse since the first time.
        if (const auto it = st.done.constFind(doneKey); it != st.done.constEnd()) {
            if (*it != payload)
                return Answer::fail(409, QStringLiteral("Request id reused"), QStringLiteral("request_id_reused"));
            return Answer::ok(QJsonObject{{QStringLiteral("forwarded"), list.size()}});
        }

        // The iterator is used again for each copy below. It stays valid because this handler
        // inserts nothing into messages.
        const auto message = st.messages.constFind(keyOf(kind.toString(), messageId.toString()));
        if (message == st.messages.constEnd())
            return Answer::fail(404, QStringLiteral("Message not found"), QStringLiteral("message_not_found"));
        // All targets are checked before the first delivery, so a forward reaches all of them or
        // none: with three targets and the second refused, the first gets nothing either.
        for (const QJsonValue &entry : list) {
            const QJsonObject target = entry.toObject();
            const QString targetKind = target.value(QStringLiteral("kind")).toString();
            const QString targetId = target.value(QStringLiteral("id")).toString();
            if (targetKind == u"direct") {
                // The role must be exactly "employee", so an administrator's id is answered as
                // unknown. Group ids are not looked up here and only pass the refusal check.
                const bool known = std::any_of(s->people.cbegin(), s->people.cend(), [&](const Person &p) {
                    return p.id == targetId && p.role == u"employee";
                });
                if (!known) return Answer::fail(404, QStringLiteral("Recipient not found"), QStringLiteral("unknown_target"));
            }
            if (st.refused.contains(keyOf(targetKind, targetId)))
                return Answer::fail(403, QStringLiteral("Contact is not allowed"), QStringLiteral("contact_restricted"));
        }

        // Read once, so all copies of one forward carry the same time.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const QJsonValue &entry : list) {
            const QJsonObject target = entry.toObject();
            // Starts from the whole stored message, so fields not named here, such as a caption,
            // travel along. The id, sender and time become those of the forward, while the reply
            // and the reactions are dropped because they belong to the original conversation.
            QJsonObject copy = *message;
            copy.insert(QStringLiteral("id"), QStringLiteral("m-fwd-%1").arg(++st.copies));
            copy.insert(QStringLiteral("sender_id"), person->id);
            copy.insert(QStringLiteral("sender_name"), person->name);
            copy.insert(QStringLiteral("created"), now);
            copy.insert(QStringLiteral("forwarded"), 1);
            copy.remove(QStringLiteral("reply"));
            copy.remove(QStringLiteral("reactions"));
            const QString targetKind = target.value(QStringLiteral("kind")).toString();
            const QString targetId = target.value(QStringLiteral("id")).toString();
            // Kept apart from the workspace lists, one record per target, so that deliveries() can
            // report who was sent what.
            st.deliveries.append(Delivery{targetKind, targetId, person->id, copy});
            // The copy shows in the target's conversation of the workspace lists.
            const QString preview = copy.value(QStringLiteral("body")).toString(copy.value(QStringLiteral("caption")).toString());
            // The preview is the body, or the caption when the body is not a text. An empty body
            // is still a text, so it does not fall back to the caption.
            if (targetKind == u"direct")
                workspace::deliverMessage(*s, person->id, targetId, preview);
            else
                workspace::deliverToGroup(*s, targetId, person->id, preview);
        }
        // Stored last, after every check has passed: a forward refused with 403 or 404 leaves no
        // record, so the same request id can be tried again, even with other targets.
        st.done.insert(doneKey, payload);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("forwarded"), list.size()}});
    });
}

const bool added = addModule(&addForwarding);

} // namespace

// A message already stored under the same kind and id is replaced. Copies delivered earlier keep
// their old content.
void addMessage(DevService &service, const QString &kind, const QString &messageId, const QJsonObject &message) {
    state(service).messages.insert(keyOf(kind, messageId), message);
}

// Works for groups as well as people, and applies from the next new forward on. Repeating a call
// with the same value changes nothing.
void setRefused(DevService &service, const QString &kind, const QString &id, bool refused) {
    State &st = state(service);
    if (refused)
        st.refused.insert(keyOf(kind, id));
    else
        st.refused.remove(keyOf(kind, id));
}

// Returns the list by value, oldest delivery first, so a caller's copy does not grow with later
// forwards and has to be fetched again.
QList<Delivery> deliveries(DevService &service) { return state(service).deliveries; }

} // namespace devservice::forwarding
