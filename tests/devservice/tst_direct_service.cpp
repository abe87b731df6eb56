// The stand-in service's one-to-one conversations, reached through the real client over
// loopback: the answer's shape and read ticks, what a send refuses, a sent file served back,
// the read mark, and the demo colleague who reads and answers.
#include "support/service_fixture.h"

#include "devservice/direct_messages.h"
#include "zentaro/core/api.h"
#include "zentaro/features/message_records.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;
namespace direct = devservice::direct;

// Needed for the JsonBody columns of sends_data and messageActions_data, whose values Qt Test
// keeps by their meta-type.
Q_DECLARE_METATYPE(zentaro::JsonBody)

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// A service with one person signed in, Sara unless a test names another. As api is built from
// fx.base(), fx has to stay the first member.
struct Signed {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    explicit Signed(const QString &user = QStringLiteral("sara")) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // Each call asks the service again, so a test sees the effect of a write by calling it once
    // more; nothing is cached between calls.
    MessagesAnswer messages(const QString &peer) {
        return readMessagesAnswer(await(api.request(kGet, QStringLiteral("messages/") + peer)));
    }
};

} // namespace

class DirectService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seededConversation();
    void sends_data();
    void sends();
    void fileServedBack();
    void readMarkAndTicks();
    void demoActivityAnswers();
    void largeConversation();
    void messageActions_data();
    void messageActions();
    void reactionsToggle();
    void savedAndAcknowledged();
};

void DirectService::seededConversation() {
    Signed s;
    const MessagesAnswer a = s.messages(QStringLiteral("u-lina"));
    // A lower bound, so the seed can grow without breaking the test.
    QVERIFY(a.messages.size() >= 9);
    // The answer's read position is the newest message, here compared by id as raw JSON values.
    QCOMPARE(a.readThrough, a.messages.last().value(QStringLiteral("id")));
    QCOMPARE(a.peer.value(QStringLiteral("name")).toString(), QStringLiteral("Lina Farouk"));
    QVERIFY(a.contact);
    // Each flag is gathered with |= over the whole conversation, so it does not matter which
    // message shows which feature or in what order they come.
    bool arabic = false, file = false, quote = false, reactions = false, edited = false, deleted = false;
    for (const QJsonObject &m : a.messages) {
        const MessageRecord r(m);
        // U+0627 is the Arabic letter alef; finding it shows that the seed holds right-to-left
        // text.
        arabic |= r.body().contains(QChar(0x0627));
        file |= r.attachment().has_value();
        quote |= r.reply().has_value();
        reactions |= !r.reactions().isEmpty();
        edited |= r.edited();
        deleted |= r.deleted();
        // The key with the underscore belongs to the service's own data and must not reach a
        // client in any message.
        QVERIFY(!m.contains(QStringLiteral("_reactors")));
    }
    QVERIFY(arabic && file && quote && reactions && edited && deleted);
    // The contact record is optional: Lina's conversation carries one and Omar's does not.
    QVERIFY(!s.messages(QStringLiteral("u-omar")).contact);
    QCOMPARE(failureOf<ApiFailure>(s.api.request(kGet, QStringLiteral("messages/u-nobody")))->status, 404);
    Api anonymous(s.fx.base());
    QCOMPARE(failureOf<ApiFailure>(anonymous.request(kGet, QStringLiteral("messages/u-lina")))->status, 401);
}

void DirectService::sends_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");
    // An empty reason marks the rows that succeed; the reason is compared only for a refusal.
    QTest::addColumn<QString>("reason");

    QTest::newRow("text") << "messages/u-lina" << JsonBody{{"body", "Hi"}} << 200 << "";
    QTest::newRow("reply") << "messages/u-lina" << JsonBody{{"body", "Hi"}, {"reply_id", "dm-lina-3"}} << 200 << "";
    // Differs from the row above only in the id: a reply has to point at a message the service can
    // find.
    QTest::newRow("unknown reply") << "messages/u-lina" << JsonBody{{"body", "Hi"}, {"reply_id", "nope"}} << 400 << "invalid_reply";
    // Spaces alone count as an empty text.
    QTest::newRow("blank") << "messages/u-lina" << JsonBody{{"body", "  "}} << 400 << "invalid_body";
    QTest::newRow("too long") << "messages/u-lina" << JsonBody{{"body", QString(10'001, u'x')}} << 400 << "invalid_body";
    // From here each colleague stands for one kind of refusal. The body is the same valid one
    // every time, so the answer depends on the recipient alone.
    QTest::newRow("offline") << "messages/u-karim" << JsonBody{{"body", "Hi"}} << 409 << "peer_offline";
    QTest::newRow("departed") << "messages/u-maha" << JsonBody{{"body", "Hi"}} << 403 << "peer_departed";
    QTest::newRow("conflict") << "messages/u-dina" << JsonBody{{"body", "Hi"}} << 409 << "conflict";
    QTest::newRow("restricted") << "messages/u-salma" << JsonBody{{"body", "Hi"}} << 403 << "contact_restricted";
    // The data is base64 for a single byte, the letter "a", which is enough for a file; the empty
    // data in the next row is not.
    QTest::newRow("file") << "files/u-lina" << JsonBody{{"name", "a.txt"}, {"data", "YQ=="}, {"caption", ""}} << 200 << "";
    QTest::newRow("empty file") << "files/u-lina" << JsonBody{{"name", "a.txt"}, {"data", ""}, {"caption", ""}} << 400 << "invalid_file";
    QTest::newRow("not base64") << "files/u-lina" << JsonBody{{"name", "a.txt"}, {"data", "!!"}, {"caption", ""}} << 400 << "invalid_file";
    // The caption may be empty, as the "file" row shows, but its key has to be there.
    QTest::newRow("no caption") << "files/u-lina" << JsonBody{{"name", "a.txt"}, {"data", "YQ=="}} << 400 << "invalid_file";
}

void DirectService::sends() {
    QFETCH(QString, path);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Signed s;
    // Drops the first segment, so "files/u-lina" and "messages/u-lina" both give "u-lina" and one
    // test serves both kinds of send.
    const QString peer = path.section(u'/', 1);
    // Counted before the send: a success must add exactly one message and a refusal none.
    const qsizetype before = s.messages(peer).messages.size();
    QObject context;
    int events = 0;
    auto live = s.api.watch().listen(&context, LiveStream::Handlers{[&events] { ++events; }, {}, {}});
    // Sending before the stream is open could lose the event that the success branch waits for.
    QVERIFY(QTest::qWaitFor([&] { return s.fx.service->openStreams() > 0; }, 5000));
    if (status == 200) {
        await(s.api.request(kPost, path, body));
        // Every write pokes the live streams.
        QVERIFY(QTest::qWaitFor([&] { return events > 0; }, 5000));
        const MessagesAnswer a = s.messages(peer);
        QCOMPARE(a.messages.size(), before + 1);
        QCOMPARE(a.messages.last().value(QStringLiteral("sender_id")).toString(), QStringLiteral("u-sara"));
        // The request carried only the id dm-lina-3, so the quoted text must have been filled in
        // by the service.
        if (body.contains("reply_id"))
            QCOMPARE(MessageRecord(a.messages.last()).reply()->body(), QStringLiteral("صباح الخير، هل الاجتماع ما زال الساعة العاشرة؟"));
    } else {
        const std::optional<ApiFailure> f = failureOf<ApiFailure>(s.api.request(kPost, path, body));
        QVERIFY(f);
        QCOMPARE(f->status, status);
        QCOMPARE(f->body.value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(s.messages(peer).messages.size(), before);
    }
    // The record tells the client in advance what the send would answer: can_send is false for the
    // colleague who refuses.
    if (reason == u"contact_restricted")
        QCOMPARE(s.messages(peer).contact->value(QStringLiteral("can_send")), QJsonValue(false));
}

// PATCH "message-actions/direct/<id>": who may do what, and what the next answer shows.
void DirectService::messageActions_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("edit own text") << "dm-lina-2" << JsonBody{{"action", "edit"}, {"body", "Read it"}} << 200 << "";
    QTest::newRow("edit own file sets the caption")
        << "m-lib-notes" << JsonBody{{"action", "edit"}, {"body", "Notes"}} << 200 << "";
    QTest::newRow("edit another's") << "dm-lina-1" << JsonBody{{"action", "edit"}, {"body", "x"}} << 403 << "not_author";
    QTest::newRow("edit blank") << "dm-lina-2" << JsonBody{{"action", "edit"}, {"body", " "}} << 400 << "invalid_body";
    QTest::newRow("delete own") << "dm-lina-2" << JsonBody{{"action", "delete"}} << 200 << "";
    QTest::newRow("delete another's") << "m-lib-plan" << JsonBody{{"action", "delete"}} << 403 << "not_author";
    // This message is already deleted in the seed, which is why it answers 409 without an earlier
    // step.
    QTest::newRow("deleted already") << "dm-lina-6" << JsonBody{{"action", "delete"}} << 409 << "message_deleted";
    QTest::newRow("unknown action") << "dm-lina-2" << JsonBody{{"action", "pin"}} << 400 << "invalid_action";
    QTest::newRow("bad emoji") << "dm-lina-2" << JsonBody{{"action", "react"}, {"emoji", 5}} << 400 << "invalid_emoji";
    // A null emoji is a valid value, used elsewhere to take a reaction back, so this 404 is about
    // the message alone.
    QTest::newRow("not in the caller's conversations")
        << "dm-hani-1" << JsonBody{{"action", "react"}, {"emoji", nullptr}} << 404 << "message_not_found";
}

void DirectService::messageActions() {
    QFETCH(QString, id);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    // Lina acts: dm-hani-1 is in Sara's conversation with Hani.
    Signed s(id == u"dm-hani-1" ? QStringLiteral("lina") : QStringLiteral("sara"));
    const QString path = QStringLiteral("message-actions/direct/") + id;
    if (status != 200) {
        const std::optional<ApiFailure> f = failureOf<ApiFailure>(s.api.request(QStringLiteral("PATCH"), path, body));
        QVERIFY(f);
        QCOMPARE(f->status, status);
        QCOMPARE(f->body.value(QStringLiteral("reason")).toString(), reason);
        return;
    }
    await(s.api.request(QStringLiteral("PATCH"), path, body));
    QJsonObject after;
    // The message is looked up again by its id, also after a delete: it is expected to stay in the
    // conversation as a deleted entry. The loop may run over a member of the returned answer,
    // since binding to the member keeps the whole temporary alive.
    for (const QJsonObject &m : s.messages(QStringLiteral("u-lina")).messages)
        if (m.value(QStringLiteral("id")).toString() == id) after = m;
    const MessageRecord r(after);
    // Tells the edits from the delete among the rows that succeed: only an edit sends a body.
    if (body.contains("body")) {
        QCOMPARE(r.textToEdit(), id == u"dm-lina-2" ? QStringLiteral("Read it") : QStringLiteral("Notes"));
        // Editing a file's message changes its caption and must leave the attachment in place; a
        // text message has none before or after.
        QCOMPARE(r.attachment().has_value(), id == u"m-lib-notes");
        QVERIFY(r.edited());
    } else {
        QVERIFY(r.deleted());
        QCOMPARE(r.body(), QString());
        QVERIFY(!r.attachment());
    }
}

// One reaction per person: another emoji replaces it, the same one or null takes it back.
void DirectService::reactionsToggle() {
    Signed s;
    // Asks the service afresh at every call. An empty list also comes back when the message is not
    // found, so the checks for size 1 are what prove it is there.
    const auto reactions = [&s] {
        for (const QJsonObject &m : s.messages(QStringLiteral("u-lina")).messages)
            if (m.value(QStringLiteral("id")).toString() == u"m-lib-agenda") return MessageRecord(m).reactions();
        return QList<ReactionRecord>();
    };
    // Takes a JsonValue and not a string, so that null can be sent as well.
    const auto react = [&s](JsonValue emoji) {
        JsonBody body{{"action", "react"}, {"emoji", emoji}};
        await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("message-actions/direct/m-lib-agenda"), body));
    };
    react(QStringLiteral("👍"));
    QCOMPARE(reactions().size(), 1);
    QVERIFY(reactions().first().mine());
    react(QStringLiteral("❤️"));
    QCOMPARE(reactions().size(), 1);
    QCOMPARE(reactions().first().emoji(), QStringLiteral("❤️"));
    // The same emoji a second time takes the reaction back, so the count goes from 1 to 0.
    react(QStringLiteral("❤️"));
    QCOMPARE(reactions().size(), 0);
    // Sets a reaction again so that null has one to take back. The count in between is 1, as the
    // first step of the test showed.
    react(QStringLiteral("👍"));
    react(nullptr);
    QCOMPARE(reactions().size(), 0);
}

// Every direct message carries the caller's saved flag, saving reaches the saved list, and a
// received announcement post is acknowledged once its announcement was read.
void DirectService::savedAndAcknowledged() {
    Signed s;
    // Gives an empty object for an unknown id. Its saved value is then undefined, which equals
    // neither true nor false, so the comparisons below fail if the message is missing.
    const auto find = [&s](const QString &peer, const QString &id) {
        for (const QJsonObject &m : s.messages(peer).messages)
            if (m.value(QStringLiteral("id")).toString() == id) return m;
        return QJsonObject();
    };
    QCOMPARE(find(QStringLiteral("u-lina"), QStringLiteral("dm-lina-1")).value(QStringLiteral("saved")), QJsonValue(false));
    JsonBody save{{"saved", true}};
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("saved-messages/direct/dm-lina-1"), save));
    QCOMPARE(find(QStringLiteral("u-lina"), QStringLiteral("dm-lina-1")).value(QStringLiteral("saved")), QJsonValue(true));
    const QJsonArray saved = await(s.api.request(kGet, QStringLiteral("saved-messages"))).toArray();
    // The message just saved is expected at the head of the list, and with the name of its
    // conversation, which the message itself was not asked for.
    QCOMPARE(saved.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("dm-lina-1"));
    QCOMPARE(saved.first().toObject().value(QStringLiteral("chat_name")).toString(), QStringLiteral("Lina Farouk"));

    // The seed has one announcement post of each kind, acknowledged and not yet acknowledged.
    QVERIFY(MessageRecord(find(QStringLiteral("u-lina"), QStringLiteral("dm-lina-policy"))).acknowledged());
    QVERIFY(!MessageRecord(find(QStringLiteral("u-omar"), QStringLiteral("dm-omar-welcome"))).acknowledged());
    // Nothing is sent about the message itself: reading the announcement alone must turn its post
    // acknowledged.
    await(s.api.request(kPost, QStringLiteral("announcements/an-welcome/read")));
    QVERIFY(MessageRecord(find(QStringLiteral("u-omar"), QStringLiteral("dm-omar-welcome"))).acknowledged());
    QCOMPARE(MessageRecord(find(QStringLiteral("u-omar"), QStringLiteral("dm-omar-acks"))).announcementId(), QStringLiteral("an-acks"));
}

void DirectService::fileServedBack() {
    Signed s;
    // The length is given because the leading zero byte would otherwise end the string at once.
    // The twelve bytes are the eleven written out and the literal's closing zero.
    const QByteArray bytes("\x00\x01 binary \xff", 12);
    JsonBody body{{"name", "dir/report.bin"}, {"data", QString::fromLatin1(bytes.toBase64())}, {"caption", "see"}};
    await(s.api.request(kPost, QStringLiteral("files/u-lina"), body));
    const QJsonObject last = s.messages(QStringLiteral("u-lina")).messages.last();
    const AttachmentRecord file = *MessageRecord(last).attachment();
    // The directory part of the name that was sent is dropped: "dir/report.bin" becomes
    // "report.bin".
    QCOMPARE(file.name(), QStringLiteral("report.bin"));
    // The size counts the decoded bytes, 12, and not the 16 characters of their base64 form.
    QCOMPARE(file.size(), qint64(bytes.size()));
    QCOMPARE(MessageRecord(last).caption(), std::optional<QString>(QStringLiteral("see")));
    // A file is fetched by the id of the message that carries it, and its content must come back
    // byte for byte, zeros included.
    const QJsonObject served = await(s.api.request(kGet, QStringLiteral("files/") + file.messageId())).toObject();
    QCOMPARE(QByteArray::fromBase64(served.value(QStringLiteral("data")).toString().toLatin1()), bytes);
}

void DirectService::readMarkAndTicks() {
    Signed s;
    await(s.api.request(kPost, QStringLiteral("messages/u-lina"), JsonBody{{"body", "ping"}}));
    QCOMPARE(s.messages(QStringLiteral("u-lina")).messages.last().value(QStringLiteral("read")), QJsonValue(false));
    // Plays Lina's part directly in the service: she reads what Sara sent, and the tick on Sara's
    // message turns.
    direct::readAll(*s.fx.service, QStringLiteral("u-lina"), QStringLiteral("u-sara"));
    QCOMPARE(s.messages(QStringLiteral("u-lina")).messages.last().value(QStringLiteral("read")), QJsonValue(true));
    const QJsonValue through = s.messages(QStringLiteral("u-lina")).readThrough;
    await(s.api.request(kPost, QStringLiteral("messages/u-lina/read"), JsonBody{{"through", JsonValue::fromJson(through)}}));
    // The mark is kept per reader and peer. Here Sara is the reader, the reverse of the readAll
    // call above.
    QCOMPARE(direct::markedThrough(*s.fx.service, QStringLiteral("u-sara"), QStringLiteral("u-lina")), through.toString());
    // The mark has to name a message that exists in the conversation; "x" does not.
    QCOMPARE(failureOf<ApiFailure>(s.api.request(kPost, QStringLiteral("messages/u-lina/read"), JsonBody{{"through", "x"}}))->status, 400);
}

void DirectService::demoActivityAnswers() {
    Signed s;
    direct::setDemoActivity(*s.fx.service, true, 100);
    await(s.api.request(kPost, QStringLiteral("messages/u-lina"), JsonBody{{"body", "Are you free?"}}));
    // Fetches the conversation again and again, for up to five seconds, until the newest message
    // comes from Lina.
    QVERIFY(QTest::qWaitFor([&] { return s.messages(QStringLiteral("u-lina")).messages.last().value(QStringLiteral("sender_id")) == QJsonValue(QStringLiteral("u-lina")); }, 5000));
    const QList<QJsonObject> messages = s.messages(QStringLiteral("u-lina")).messages;
    // The answer is last, so the question stands just before it. Lina must have read it before
    // answering.
    QCOMPARE(messages.at(messages.size() - 2).value(QStringLiteral("read")), QJsonValue(true));
    // Off, nobody answers.
    direct::setDemoActivity(*s.fx.service, false);
    await(s.api.request(kPost, QStringLiteral("messages/u-lina"), JsonBody{{"body", "Still there?"}}));
    // Leaves time for an answer that must not come; without the wait the check below would pass
    // too early to prove it.
    QTest::qWait(300);
    QCOMPARE(s.messages(QStringLiteral("u-lina")).messages.last().value(QStringLiteral("body")).toString(), QStringLiteral("Still there?"));
}

void DirectService::largeConversation() {
    Signed s;
    // The whole conversation comes in a single answer, with no further request for older messages.
    QCOMPARE(s.messages(direct::kLarge).messages.size(), direct::kLargeCount);
}

QTEST_MAIN(DirectService)
#include "tst_direct_service.moc"
