// The chat records as the client reads them, the answer of a conversation's messages, and the
// download of a message's file against the stand-in service.

#include "zentaro/features/message_records.h"

#include "support/service_fixture.h"
#include "zentaro/core/errors.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace zentaro;
using testing::await;

namespace {

// Text that fails to parse, or whose root is not an object, comes back as an empty object. A typo
// in a record literal therefore reads like the `{}` rows instead of stopping the test.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

const char *kAttachment = R"({"message_id":"m1","name":"a.pdf","mime":"application/pdf","size":10.9})";

} // namespace

// The record tests build their objects from JSON literals and need no service; the two download
// tests start a ServiceFixture of their own. Rows that go through parse() hold exactly the JSON
// types written in the literal, which matters because many checks turn on 1 against true or null
// against a missing key.
class TestMessageRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a record, the name of one flag and its expected value. The flags do not share
    // one idea of truth: the same JSON value can set one and leave another unset, so a common
    // helper for them would break rows here.
    void flags_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("expected");
        // False, null and a missing key leave a message undeleted; the other values tried, even 0,
        // mark it deleted.
        QTest::newRow("deleted 0 is deleted") << R"({"deleted":0})" << "deleted" << true;
        QTest::newRow("deleted true") << R"({"deleted":true})" << "deleted" << true;
        QTest::newRow("deleted 1") << R"({"deleted":1})" << "deleted" << true;
        QTest::newRow("deleted text") << R"({"deleted":"yes"})" << "deleted" << true;
        QTest::newRow("deleted false") << R"({"deleted":false})" << "deleted" << false;
        QTest::newRow("deleted null") << R"({"deleted":null})" << "deleted" << false;
        QTest::newRow("deleted missing") << R"({})" << "deleted" << false;
        // What counts is that the value is not null, so even false marks the message as edited.
        QTest::newRow("edited any value") << R"({"edited":false})" << "edited" << true;
        QTest::newRow("edited a time") << R"({"edited":1700000000})" << "edited" << true;
        QTest::newRow("edited null") << R"({"edited":null})" << "edited" << false;
        // This flag wants the boolean true; the number 1 does not pass for it.
        QTest::newRow("read true") << R"({"read":true})" << "read" << true;
        QTest::newRow("read 1 is not read") << R"({"read":1})" << "read" << false;
        // The reverse of read: the number 1 sets the flag and the boolean true does not.
        QTest::newRow("forwarded 1") << R"({"forwarded":1})" << "forwarded" << true;
        QTest::newRow("forwarded true is not forwarded") << R"({"forwarded":true})" << "forwarded" << false;
        QTest::newRow("mentioned true") << R"({"mentioned_you":true})" << "mentioned" << true;
        QTest::newRow("mentioned 1") << R"({"mentioned_you":1})" << "mentioned" << false;
        QTest::newRow("saved true") << R"({"saved":true})" << "saved" << true;
        QTest::newRow("saved 1") << R"({"saved":1})" << "saved" << false;
        QTest::newRow("announcement id") << R"({"announcement_id":"a1"})" << "announcement" << true;
        QTest::newRow("announcement null") << R"({"announcement_id":null})" << "announcement" << false;
        QTest::newRow("acknowledged any") << R"({"acknowledged":0})" << "acknowledged" << true;
        QTest::newRow("acknowledged null") << R"({"acknowledged":null})" << "acknowledged" << false;
        // The kind of media decides: an audio type makes a voice note, a video type or a null one
        // does not.
        QTest::newRow("voice note audio/mp4") << R"({"attachment":{"mime":"audio/mp4"}})" << "voice" << true;
        QTest::newRow("voice note mime null") << R"({"attachment":{"mime":null}})" << "voice" << false;
        QTest::newRow("voice note video") << R"({"attachment":{"mime":"video/mp4"}})" << "voice" << false;
        QTest::newRow("own message") << R"({"sender_id":"u1"})" << "own" << true;
        QTest::newRow("someone else's") << R"({"sender_id":"u2"})" << "own" << false;
        // The id is compared as text with "u1", so a number is no match.
        QTest::newRow("sender id a number") << R"({"sender_id":1})" << "own" << false;
    }
    // Computes the whole set of flags for the record and then compares just the one the row names,
    // so one function serves the full table.
    void flags() {
        QFETCH(QString, record);
        QFETCH(QString, flag);
        QFETCH(bool, expected);
        const MessageRecord m(parse(record.toUtf8()));
        const QHash<QString, bool> values{
            {"deleted", m.deleted()}, {"edited", m.edited()}, {"read", m.read()},
            {"forwarded", m.forwarded()}, {"mentioned", m.mentionsYou()}, {"saved", m.saved()},
            {"announcement", m.isAnnouncementPost()}, {"acknowledged", m.acknowledged()},
            {"voice", m.isVoiceNote()}, {"own", m.isOwn(QStringLiteral("u1"))},
        };
        // A new flag name needs an entry in the hash above: value() answers false for an unknown
        // key, and a row expecting false would then pass without reading the record.
        QCOMPARE(values.value(flag), expected);
    }

    // One record is read three ways. With an attachment, the shown and the editable text come from
    // the caption, otherwise from the body; the copied text is the caption when there is one and
    // the body when it is null or missing.
    void texts_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("edited");
        QTest::newRow("text message") << R"({"body":"hi","caption":null})" << "hi" << "hi" << "hi";
        QTest::newRow("file with caption") << R"({"body":"x","caption":"look","attachment":{}})" << "look" << "look"
                                           << "look";
        // An empty caption is still a caption: copying gives "" and does not fall back to the body
        // "x", unlike the null caption in the next row.
        QTest::newRow("file with empty caption")
            << R"({"body":"x","caption":"","attachment":{}})" << "" << "" << "";
        QTest::newRow("file with null caption") << R"({"body":"x","caption":null,"attachment":{}})" << "" << "x" << "";
        QTest::newRow("file without caption") << R"({"body":"x","attachment":{}})" << "" << "x" << "";
        QTest::newRow("null attachment is a text message")
            << R"({"body":"hi","attachment":null})" << "hi" << "hi" << "hi";
        // Copying looks at the caption without asking for an attachment, so "c" is copied while
        // "hi" is shown.
        QTest::newRow("caption on a text message is copied")
            << R"({"body":"hi","caption":"c"})" << "hi" << "c" << "hi";
        QTest::newRow("body missing") << R"({})" << "" << "" << "";
    }
    void texts() {
        QFETCH(QString, record);
        QFETCH(QString, shown);
        QFETCH(QString, copied);
        QFETCH(QString, edited);
        const MessageRecord m(parse(record.toUtf8()));
        QCOMPARE(m.text(), shown);
        QCOMPARE(m.textToCopy(), copied);
        QCOMPARE(m.textToEdit(), edited);
    }

    // The record holds seconds as a double and answers whole milliseconds, with halves rounded
    // away from zero: 0.0015 s is 1.5 ms and gives 2, -0.0015 s gives -2.
    void createdTime_data() {
        QTest::addColumn<double>("created");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("0.0015 rounds up to 2 ms") << 0.0015 << qint64(2);
        QTest::newRow("0.0014 is 1 ms") << 0.0014 << qint64(1);
        QTest::newRow("negative half rounds away from zero") << -0.0015 << qint64(-2);
        QTest::newRow("whole seconds") << 1700000000.0 << qint64(1700000000000);
        // 1e300 seconds cannot be held in a qint64, and converting such a double directly is
        // undefined in C++. The result is therefore held at 9.2e18, a little below the type's
        // limit of about 9.22e18.
        QTest::newRow("huge saturates") << 1e300 << qint64(9200000000000000000);
        QTest::newRow("huge negative saturates") << -1e300 << qint64(-9200000000000000000);
    }
    void createdTime() {
        QFETCH(double, created);
        QFETCH(qint64, ms);
        // The double goes straight into the object, so no JSON text stands between the row's value
        // and the rounding under test.
        const MessageRecord m(QJsonObject{{"created", created}});
        QCOMPARE(m.createdMilliseconds(), ms);
    }

    void localDayFollowsTheTimeZone() {
        // The zone is a setting of the whole process, so the old value is kept and put back at the
        // end for the tests that run later.
        const QByteArray before = qgetenv("TZ");
        // 2026-03-01 23:30 UTC: still the first in London, already the second in Riyadh.
        const MessageRecord m(QJsonObject{{"created", 1772407800.0}});
        qputenv("TZ", "Europe/London");
        // Changing the variable alone is not enough: tzset() makes the C library read TZ again, so
        // it has to follow each change and come before the next local time is asked for.
        tzset();
        QCOMPARE(m.localDay(), QDate(2026, 3, 1));
        qputenv("TZ", "Asia/Riyadh");
        tzset();
        QCOMPARE(m.localDay(), QDate(2026, 3, 2));
        // Riyadh is three hours ahead of UTC, so 23:30 becomes 02:30 on the next day.
        QCOMPARE(m.localTime().time(), QTime(2, 30));
        // An empty value and an unset one look the same in `before`; both end with the variable
        // unset.
        if (before.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", before);
        tzset();
    }

    void attachmentAndReactions() {
        const MessageRecord m(parse(R"({"attachment":{"message_id":"m1","name":"a.pdf","mime":null,"size":10.9},
            "reactions":[{"emoji":"👍","count":3,"mine":1},{"emoji":7,"count":"2","mine":true},{"emoji":"x"}, 5],
            "reply":{"sender_name":null,"deleted":true,"body":"gone"}})"));
        const AttachmentRecord a = *m.attachment();
        QCOMPARE(a.messageId(), QStringLiteral("m1"));
        QCOMPARE(a.mime(), QString());
        // The fraction is cut off, not rounded: 10.9 gives 10.
        QCOMPARE(a.size(), qint64(10));
        const QList<ReactionRecord> r = m.reactions();
        // The list has four entries, but the bare 5 is not an object and is left out; the three
        // objects stay in their order.
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[0].emoji(), QStringLiteral("👍"));
        QCOMPARE(r[0].countText(), QStringLiteral("3"));
        // Here the number 1 means yes and the boolean true does not, as the second reaction shows
        // a few lines below.
        QVERIFY(r[0].mine());
        // Numbers in the emoji field are turned into text, and a count sent as text is taken as it
        // stands.
        QCOMPARE(r[1].emoji(), QStringLiteral("7"));
        QCOMPARE(r[1].countText(), QStringLiteral("2"));
        QVERIFY(!r[1].mine());
        // A missing count is shown as the word "null", not as 0 or an empty text.
        QCOMPARE(r[2].countText(), QStringLiteral("null"));
        const ReplyRecord reply = *m.reply();
        // A null sender falls back to a fixed word, and the argument picks its language: false for
        // English, true for Arabic.
        QCOMPARE(reply.senderName(false), QStringLiteral("Reply"));
        QCOMPARE(reply.senderName(true), QStringLiteral("رد"));
        // The reply is deleted, so the notice takes the place of the body "gone" even though the
        // record still carries it.
        QCOMPARE(reply.shownBody(false), QStringLiteral("Message unavailable"));
        QCOMPARE(reply.shownBody(true), QStringLiteral("الرسالة غير متاحة"));
        // For a reply the 1 does not count as deleted, although it does for a message. The result
        // is the null body read as empty text, not the notice.
        QCOMPARE(ReplyRecord(parse(R"({"deleted":1,"body":null})")).shownBody(false), QString());
        QVERIFY(MessageRecord(parse(R"({"reactions":null})")).reactions().isEmpty());
        QVERIFY(MessageRecord(parse(R"({"reactions":[]})")).reactions().isEmpty());
        // An attachment that is not an object is treated as no attachment.
        QVERIFY(!MessageRecord(parse(R"({"attachment":"file"})")).attachment());
    }

    // Sending is allowed unless the record says false, so a null still allows it. The
    // manage_replies flag works the other way round, and a 1 there is not enough to grant it.
    void contact() {
        const ContactRecord c(parse(R"({"can_send":null,"reply_expires":1.5,"own_reply_expires":null,
            "manage_replies":1,"blocked_by_me":true,"supervisor":{"id":"s"}})"));
        QVERIFY(c.canSend());
        QCOMPARE(c.replyExpires(), std::optional<double>(1.5));
        // A null expiry is kept apart from a number: it reads as no value rather than as time 0.
        QVERIFY(!c.ownReplyExpires());
        QVERIFY(!c.manageReplies());
        QVERIFY(c.blockedByMe());
        QCOMPARE(c.supervisor()->value("id").toString(), QStringLiteral("s"));
        QVERIFY(!ContactRecord(parse(R"({"can_send":false})")).canSend());
    }

    // Rows say whether an answer is accepted and whether a contact comes out of it. The contact
    // column is compared for accepted answers alone, so its value in a rejected row has no effect.
    void answerShapes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("hasContact");
        // The least a message needs to be accepted: an id that is text and a created that is a
        // number. The rejected message rows below each break one of these.
        const QString m = R"({"id":"m1","created":1})";
        QTest::newRow("whole answer") << R"({"messages":[)" + m + R"(],"peer":{"id":"p"},"read_through":"m1",
            "contact":{"reply_expires":5,"own_reply_expires":null,"server_time":4}})" << true << true;
        // A contact that is not an object is dropped and the answer stays good. Once it is an
        // object its fields are checked, so "soon" as an expiry further down rejects the whole
        // answer.
        QTest::newRow("contact true is no contact") << R"({"messages":[],"peer":{},"contact":true})" << true << false;
        QTest::newRow("contact a string is no contact") << R"({"messages":[],"peer":{},"contact":"x"})" << true << false;
        QTest::newRow("messages not a list") << R"({"messages":{},"peer":{}})" << false << false;
        QTest::newRow("messages missing") << R"({"peer":{}})" << false << false;
        QTest::newRow("peer not an object") << R"({"messages":[],"peer":[]})" << false << false;
        QTest::newRow("peer missing") << R"({"messages":[]})" << false << false;
        QTest::newRow("window key text") << R"({"messages":[],"peer":{},"contact":{"reply_expires":"soon"}})" << false
                                         << false;
        QTest::newRow("server time a bool") << R"({"messages":[],"peer":{},"contact":{"server_time":true}})" << false
                                            << false;
        QTest::newRow("message without id") << R"({"messages":[{"created":1}],"peer":{}})" << false << false;
        QTest::newRow("message with a numeric id") << R"({"messages":[{"id":7,"created":1}],"peer":{}})" << false
                                                   << false;
        QTest::newRow("message without created") << R"({"messages":[{"id":"m"}],"peer":{}})" << false << false;
        QTest::newRow("created as text") << R"({"messages":[{"id":"m","created":"1"}],"peer":{}})" << false << false;
        QTest::newRow("message not an object") << R"({"messages":[5],"peer":{}})" << false << false;
        QTest::newRow("answer a list") << R"([])" << false << false;
    }
    void answerShapes() {
        QFETCH(QString, answer);
        QFETCH(bool, good);
        QFETCH(bool, hasContact);
        const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
        // object() on a document holding a list gives an empty object, so without this choice the
        // "answer a list" row would test a missing message list instead of a list at the root.
        const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        try {
            const MessagesAnswer read = readMessagesAnswer(value);
            // Reached only when nothing was thrown, so a bad answer that is accepted fails here.
            QVERIFY(good);
            QCOMPARE(read.contact.has_value(), hasContact);
            // One row alone expects a contact, the whole answer, so its known values can be
            // checked here.
            if (hasContact) {
                QCOMPARE(read.messages.size(), 1);
                QCOMPARE(read.readThrough.toString(), QStringLiteral("m1"));
                QCOMPARE(read.peer.value("id").toString(), QStringLiteral("p"));
            }
        } catch (const TypeError &e) {
            QVERIFY2(!good, qPrintable(e.text));
            QCOMPARE(e.text, QStringLiteral("wrong_shape"));
        }
    }

    // The limit applies to the text's length and to the decoded size, and the rows sit on both
    // sides of each.
    void downloads_data() {
        QTest::addColumn<QByteArray>("answer");   // the answer's JSON text
        QTest::addColumn<QString>("fault");       // empty: succeeds
        QTest::addColumn<qint64>("bytes");
        // Base64 of n bytes is 4 * ceil(n / 3) characters.
        const QByteArray atLimit = QByteArray(kDownloadMaxBytes, 'a').toBase64();
        // 26,214,400 bytes make 8,738,134 groups of three, the last one partly filled, and so
        // 34,952,536 characters.
        QCOMPARE(qint64(atLimit.size()), kDownloadMaxBase64);
        QTest::newRow("26,214,400 bytes") << (R"({"data":")" + atLimit + R"("})") << "" << kDownloadMaxBytes;
        // The padded last group is replaced by "YWFh", which decodes to three full bytes. The text
        // is as long as the one at the limit but holds more bytes, so a check of the length alone
        // would let it through.
        QTest::newRow("34,952,536 characters decoding to one byte more")
            << (R"({"data":")" + QByteArray(kDownloadMaxBytes + 1, 'a').toBase64().left(kDownloadMaxBase64 - 4) +
                "YWFh" + R"("})")
            << "file_size" << qint64(0);
        // The extra "=" also makes the text malformed, yet the expected fault is the size: the
        // length is judged before the decoding.
        QTest::newRow("one character more") << (R"({"data":")" + atLimit + "=" + R"("})") << "file_size" << qint64(0);
        QTest::newRow("26,214,401 bytes") << (R"({"data":")" + QByteArray(kDownloadMaxBytes + 1, 'a').toBase64() + R"("})")
                                          << "file_size" << qint64(0);
        QTest::newRow("empty file") << QByteArray(R"({"data":""})") << "" << qint64(0);
        QTest::newRow("small file") << QByteArray(R"({"data":"aGVsbG8="})") << "" << qint64(5);
        // Decoding is strict. Qt's fromBase64 skips unknown characters by default, which would
        // turn this row and the two after it into damaged files instead of errors.
        QTest::newRow("broken base64") << QByteArray(R"({"data":"aGVs*G8="})") << "base64" << qint64(0);
        QTest::newRow("base64 with a space") << QByteArray(R"({"data":"aGVs bG8="})") << "base64" << qint64(0);
        QTest::newRow("non-ASCII text") << QByteArray(R"({"data":"aGVsbé8="})") << "base64" << qint64(0);
        QTest::newRow("data not text") << QByteArray(R"({"data":5})") << "wrong_shape" << qint64(0);
        QTest::newRow("no data") << QByteArray(R"({"name":"a"})") << "wrong_shape" << qint64(0);
        QTest::newRow("answer a list") << QByteArray(R"([])") << "wrong_shape" << qint64(0);
    }
    // The row's bytes are sent as the raw body, so malformed and oversized answers reach the
    // client unchanged. The fault text is compared under either error type, and a row that should
    // succeed fails there because its fault is empty.
    void downloads() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, fault);
        QFETCH(qint64, bytes);
        testing::ServiceFixture fx;
        devservice::Answer scripted;
        scripted.raw = answer;
        scripted.headers = {{"Content-Type", "application/json"}};
        fx.service->script(QStringLiteral("GET"), QStringLiteral("files/{id}"), scripted);
        Api api(fx.base());
        try {
            const QByteArray data = await(downloadAttachment(api, QStringLiteral("files/m1")));
            QVERIFY2(fault.isEmpty(), "should have failed");
            QCOMPARE(qint64(data.size()), bytes);
            // Only the small file has five bytes; for the others the size is enough.
            if (bytes == 5) QCOMPARE(data, QByteArray("hello"));
        } catch (const FormatError &e) {
            QCOMPARE(e.text, fault);
        } catch (const TypeError &e) {
            QCOMPARE(e.text, fault);
        }
    }

    // An HTTP failure reaches the caller as ApiFailure with its status, not recast as one of the
    // fault texts that the downloads rows expect.
    void downloadFailuresOfTheRequestPassOn() {
        testing::ServiceFixture fx;
        fx.service->script(QStringLiteral("GET"), QStringLiteral("files/{id}"),
                           devservice::Answer::fail(404, QStringLiteral("Not found"), QStringLiteral("missing")));
        Api api(fx.base());
        const auto failure = testing::failureOf<ApiFailure>(downloadAttachment(api, QStringLiteral("files/m1")));
        // QVERIFY leaves the test when there is no failure, which keeps the next line from reading
        // an empty result.
        QVERIFY(failure);
        QCOMPARE(failure->status, 404);
    }
};

// The Q_OBJECT class lives in a .cpp, so the moc output has to be included after it for the test
// slots to be found.
QTEST_MAIN(TestMessageRecords)
#include "tst_message_records.moc"
