// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara opens Lina from her Chats list, types a message and presses Return: it is sent,
// shows one tick, Lina's answer arrives over the live stream, the program marks it read and
// Sara's message turns to two ticks once Lina has read it. English and Arabic.
#include "support/program_session.h"

#include "devservice/direct_messages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// Pixels near white in a region: the ticks are drawn light on the own bubble's dark colour.
int lightPixels(const QImage &image, const QRect &region) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) n += qGray(image.pixel(x, y)) > 199 ? 1 : 0;
    return n;
}

// The light pixels of the first glyph met in a band of rows, walking from column from in
// steps of step (+1 or -1) and ending at a gap of three columns without any. The ticks stand
// after the time, whose width changes with the hour: walking towards the time from a column past
// the ticks finds them wherever the time ends.
int glyphPixels(const QImage &image, int top, int height, int from, int step) {
    auto column = [&](int x) { return lightPixels(image, QRect(x, top, 1, height)); };
    int x = from;
    for (int walked = 0; walked < 80 && column(x) == 0; ++walked) x += step;
    int n = 0;
    for (int gap = 0; gap < 3; x += step) {
        const int here = column(x);
        n += here;
        gap = here ? 0 : gap + 1;
    }
    return n;
}

} // namespace

class DirectEndToEnd : public ProgramTest {
    Q_OBJECT

    // The id of the last message in Sara's conversation with Lina when Lina wrote it.
    QString lastFromLina() {
        const QJsonObject last = devservice::direct::conversation(*service, QStringLiteral("u-sara"), devservice::direct::kAnswering).last();
        return last.value(u"sender_id").toString() == devservice::direct::kAnswering ? last.value(u"id").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("direct-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void messageToLina_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void messageToLina() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        // Lina reads and answers a few seconds after each message, long enough to see one tick.
        devservice::direct::setDemoActivity(*service, true, 5000);
        const QImage list = shoot(QStringLiteral("chats"));
        QVERIFY(!list.isNull());
        const int page = list.width() - kSideDock;
        const QString lina = devservice::direct::kAnswering;

        // Her pinned conversation with Lina is the first row.
        session->click(page / 2, arabic ? 430 : 385);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("messages/") + lina) > 0, 10000);
        session->settle(1500);
        const QImage opened = shoot(QStringLiteral("opened"));
        QVERIFY(!opened.isNull());

        // The composer's field, across the page's foot.
        session->click(page / 2, 769);
        session->settle(400);
        session->type(QStringLiteral("Hello Lina, are you free at four?"));
        session->key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", QStringLiteral("messages/") + lina), 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("messages/") + lina).first().body,
                 QByteArray(R"({"body":"Hello Lina, are you free at four?"})"));
        session->settle(1500);
        const QImage sent = shoot(QStringLiteral("sent"));
        QVERIFY(!sent.isNull());
        // Her message is the newest, at the list's foot, with one tick after its time (the
        // bubble stands on the right in both languages; its text is the same width in both).
        // Walked from inside the bubble past the ticks towards the time: leftwards in English,
        // rightwards in Arabic.
        const int tickFrom = arabic ? 830 : 745, tickStep = arabic ? 1 : -1;
        const int single = glyphPixels(sent, 704, 18, tickFrom, tickStep);
        QVERIFY2(single > 3 && single < 15, qPrintable(QStringLiteral("no single tick: %1 light pixels").arg(single)));

        // The reload after the send marks her own message as the last one read.
        const QString sentId = devservice::direct::conversation(*service, QStringLiteral("u-sara"), lina).last().value(u"id").toString();
        auto markedThrough = [&](const QString &id) {
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("through"), id}}).toJson(QJsonDocument::Compact);
            for (const auto &request : service->receivedFor(QStringLiteral("POST"), QStringLiteral("messages/%1/read").arg(lina)))
                if (request.body == body) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(markedThrough(sentId), 10000);

        // Lina reads it and answers over the live stream; the program, in front, marks the answer read.
        QString answerId;
        QTRY_VERIFY_WITH_TIMEOUT(!(answerId = lastFromLina()).isEmpty() && answerId != sentId, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(markedThrough(answerId), 10000);
        session->settle(1500);
        const QImage answered = shoot(QStringLiteral("answered"));
        QVERIFY(!answered.isNull());
        // Lina's answer stands under it; her message moved up one bubble and shows two ticks.
        const QRect answerArea(125, 670, 200, 50);   // the peer's bubbles stand on the left
        QVERIFY2(colours(sent.copy(answerArea)) <= 3 && colours(answered.copy(answerArea)) > 3, "no answer at the list's foot");
        const int twice = glyphPixels(answered, 704 - 72, 18, tickFrom, tickStep);
        QVERIFY2(twice > single * 3 / 2, qPrintable(QStringLiteral("no double tick: %1 light pixels, one tick had %2").arg(twice).arg(single)));
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(DirectEndToEnd)
#include "tst_direct_e2e.moc"
