// Request ids: their form over many draws, and that no two draws repeat.
#include "zentaro/core/request_ids.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>

using namespace zentaro;

class TestRequestIds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void form_data() {
        QTest::addColumn<int>("kind");   // 0 chat, 1 group, 2 contact session
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("alphabet");
        QTest::newRow("forward: 48 lower-case hex digits") << 0 << 48 << QStringLiteral("^[0-9a-f]{48}$");
        QTest::newRow("group: 32 base64url, no padding") << 1 << 32 << QStringLiteral("^[A-Za-z0-9_-]{32}$");
        QTest::newRow("contact session: the group form") << 2 << 32 << QStringLiteral("^[A-Za-z0-9_-]{32}$");
    }
    void form() {
        QFETCH(int, kind);
        QFETCH(int, length);
        QFETCH(QString, alphabet);
        const std::function<QString()> draw = kind == 0 ? chatRequestId : kind == 1 ? groupRequestId
                                                                                     : contactSessionRequestId;
        const QRegularExpression pattern(alphabet);
        QSet<QString> seen;
        QSet<QChar> characters;
        for (int i = 0; i < 1000; ++i) {
            const QString id = draw();
            QCOMPARE(id.size(), length);
            QVERIFY2(pattern.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            for (QChar c : id) characters.insert(c);
        }
        QCOMPARE(seen.size(), 1000);
        // Every digit value shows up: the bytes are not stuck in a narrow range (48 000 hex
        // digits, or 32 000 base64url characters, miss one of 16 or 64 values only by fault).
        QCOMPARE(characters.size(), kind == 0 ? 16 : 64);
    }

    void bytesDecodeBack() {
        // 24 bytes behind each form, with every byte value possible in each position.
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(QByteArray::fromHex(chatRequestId().toLatin1()).size(), 24);
            const QByteArray decoded = QByteArray::fromBase64(groupRequestId().toLatin1(), QByteArray::Base64UrlEncoding);
            QCOMPARE(decoded.size(), 24);
        }
    }
};

QTEST_GUILESS_MAIN(TestRequestIds)
#include "tst_request_ids.moc"
