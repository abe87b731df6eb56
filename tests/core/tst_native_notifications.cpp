// Toasts over the desktop notification service: a stand-in service that this test registers on
// the private session bus (its own connection), and the real client talking to it.
#include "zentaro/core/native_notifications.h"

#include "platform/notifications/freedesktop_toasts.h"
#include "support/service_fixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

using namespace zentaro;

namespace {

// One accepted Notify call as it arrived over the bus, with the id that was answered. The icon and
// the timeout are not kept.
struct Notified {
    QString app;
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0;
};

// The desktop's notification service as far as the client uses it.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notified> notified;
    QList<uint> closed;
    // Both switches work for a single call: Notify clears them as it uses them, so the call after
    // that behaves normally.
    bool holdNext = false;
    bool refuseNext = false;
    std::optional<QDBusMessage> held;
    // Raised before use, so the first toast gets 101. No toast gets 0, which in a request means
    // that nothing is replaced.
    uint nextId = 100;

    // Plays the user's click. The signal travels over the bus, so its effect is seen only after
    // the event loop has run.
    void click(uint id, const QString &action = QStringLiteral("default")) { Q_EMIT ActionInvoked(id, action); }

public Q_SLOTS:
    // The slots and signals of this class are exported under their C++ names, so renaming one
    // changes the bus interface that the client calls.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")}; }

    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout) {
        // A refused call is not recorded, so the list counts accepted toasts only. The returned 0
        // is not sent, as the error reply has already answered the call.
        if (refuseNext) {
            refuseNext = false;
            sendErrorReply(QDBusError::Failed, QStringLiteral("no"));
            return 0;
        }
        // A replacement keeps the id of the toast it replaces, so a toast that was updated can
        // still be clicked or closed under its first id.
        const uint id = replaces ? replaces : ++nextId;
        notified.append({app, replaces, summary, body, actions, hints, id});
        if (holdNext) {
            holdNext = false;
            // Tells Qt to send no answer when the slot returns. The reply has to be built here,
            // while the call is being handled, and waits until a test sends it. The toast is
            // already recorded by then.
            setDelayedReply(true);
            held = message().createReply(QVariant::fromValue(id));
        }
        return id;
    }

    void CloseNotification(uint id) {
        closed.append(id);
        Q_EMIT NotificationClosed(id, 3);
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

class TestNativeNotifications : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeNotifications> fake;
    // Optional because a QDBusConnection cannot be made without naming its bus connection.
    std::optional<QDBusConnection> serviceBus;
    std::unique_ptr<platform::FreedesktopToasts> client;

    // Uses a named connection of its own, apart from the shared one that the client is given. The
    // object is registered before the service name, so whoever finds the name can call it at once.
    // The result is false if a step fails, for example because the name is already taken.
    bool startService() {
        fake = std::make_unique<FakeNotifications>();
        serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        return serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), fake.get(),
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               serviceBus->registerService(kServiceName);
    }

    bool waitNotified(qsizetype n) {
        return QTest::qWaitFor([&] { return fake->notified.size() >= n; });
    }

private Q_SLOTS:
    // Runs before each test and again before each data row, so every case starts with an empty
    // record and ids from 101. It needs a session bus.
    void init() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(startService());
        client = std::make_unique<platform::FreedesktopToasts>(QDBusConnection::sessionBus());
    }

    // Takes things down in reverse order, the client before the service it talks to. It may run
    // twice: the check for the connection skips the bus part when nothing is registered.
    void cleanup() {
        client.reset();
        if (serviceBus) {
            serviceBus->unregisterService(kServiceName);
            serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            // The connection closes only when its last copy is gone, so the member is reset right
            // after this.
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
            serviceBus.reset();
        }
        fake.reset();
    }

    void toastForEachEvent_data() {
        QTest::addColumn<QString>("event");   // "" for none
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("launch");   // "" for none
        QTest::addColumn<int>("id");
        QTest::newRow("message") << "" << false << "You have a new message in Korvane" << "" << 1;
        QTest::newRow("message in arabic") << "" << true << "لديك رسالة جديدة في Korvane" << "" << 1;
        QTest::newRow("announcement") << "announcement" << false << "You have a new announcement in Korvane"
                                      << "announcement" << 2;
        QTest::newRow("announcement in arabic") << "announcement" << true << "لديك تعميم جديد في Korvane"
                                                << "announcement" << 2;
        QTest::newRow("reminder") << "reminder" << false << "Time to follow up on a message in Korvane" << "reminder"
                                  << 3;
        QTest::newRow("reminder in arabic") << "reminder" << true << "حان وقت متابعة رسالة في Korvane" << "reminder"
                                            << 3;
        // An unknown event falls back to the message text and id 1, and a click on it leaves no
        // payload.
        QTest::newRow("another event is a message without launch argument")
            << "party" << false << "You have a new message in Korvane" << "" << 1;
    }

    void toastForEachEvent() {
        QFETCH(QString, event);
        QFETCH(bool, arabic);
        QFETCH(QString, body);
        QFETCH(QString, launch);
        QFETCH(int, id);

        int opened = 0;
        NativeNotifications toasts(*client, [&] { ++opened; });
        testing::await(toasts.enable());
        QVERIFY(toasts.ready());
        const std::optional<QString> e = event.isEmpty() ? std::nullopt : std::optional(event);
        // The id tells the kinds of toast apart: 1 for messages, 2 for announcements, 3 for
        // reminders.
        QCOMPARE(NativeNotifications::textFor(e).id, id);
        testing::await(toasts.showEvent(arabic, e));
        QCOMPARE(fake->notified.size(), 1);
        const Notified n = fake->notified.first();
        QCOMPARE(n.app, QStringLiteral("Korvane"));
        QCOMPARE(n.summary, QStringLiteral("Korvane"));
        QCOMPARE(n.body, body);
        // A click on the body comes back as the action "default", so the toast has to offer it to
        // be clickable.
        QVERIFY(n.actions.contains(QStringLiteral("default")));

        // The chime shipped beside the library, a real WAVE file.
        const QString chime = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("data/assets/sounds/korvane_chime.wav"));
        // The path starts at the folder of the running program, so the data folder has to lie
        // beside the test's own binary.
        QCOMPARE(n.hints.value(QStringLiteral("sound-file")).toString(), chime);
        QFile file(chime);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A WAVE file opens with "RIFF", four bytes of size and "WAVE", so twelve bytes are enough
        // for both checks.
        const QByteArray head = file.read(12);
        QVERIFY(head.startsWith("RIFF") && head.endsWith("WAVE"));

        fake->click(n.id);
        QVERIFY(QTest::qWaitFor([&] { return opened == 1; }));
        // payload() only looks, takePayload() hands the value out and clears it. The same argument
        // is therefore seen twice here and is gone afterwards.
        QCOMPARE(toasts.payload(), launch.isEmpty() ? std::nullopt : std::optional(launch));
        QCOMPARE(toasts.takePayload(), launch.isEmpty() ? std::nullopt : std::optional(launch));
        QVERIFY(!toasts.payload());
        testing::await(toasts.close());
    }

    // A newer toast of the same kind takes the older one's place; other kinds stand apart.
    void sameKindReplaces() {
        NativeNotifications toasts(*client, [] {});
        testing::await(toasts.enable());
        // The first announcement gets 101 and the message 102. The second announcement then has to
        // name 101 as the toast it replaces, although the message came in between.
        testing::await(toasts.showEvent(false, QStringLiteral("announcement")));
        testing::await(toasts.showEvent(false, std::nullopt));
        testing::await(toasts.showEvent(false, QStringLiteral("announcement")));
        QCOMPARE(fake->notified.size(), 3);
        QCOMPARE(fake->notified[0].replaces, 0u);
        QCOMPARE(fake->notified[1].replaces, 0u);
        QCOMPARE(fake->notified[2].replaces, fake->notified[0].id);
    }

    // After a sign-out and a new sign-in, a click reaches the new workspace, never the closed one.
    void clickReachesTheCurrentOwner() {
        int firstOpened = 0;
        int secondOpened = 0;
        auto first = std::make_unique<NativeNotifications>(*client, [&] { ++firstOpened; });
        testing::await(first->enable());
        testing::await(first->showEvent(false, std::nullopt));
        const uint old = fake->notified.last().id;
        testing::await(first->close());
        // Closing a holder withdraws the toast it had shown.
        QCOMPARE(fake->closed, QList<uint>{old});

        NativeNotifications second(*client, [&] { ++secondOpened; });
        testing::await(second.enable());
        // Enabling made the second holder the owner, which is the one that clicks are passed to.
        QCOMPARE(NativeNotifications::owner(), &second);
        testing::await(second.showEvent(false, QStringLiteral("reminder")));
        fake->click(fake->notified.last().id);
        QVERIFY(QTest::qWaitFor([&] { return secondOpened == 1; }));
        QCOMPARE(second.payload(), std::optional<QString>(QStringLiteral("reminder")));

        // A click on the withdrawn toast, and another action than the body, change nothing.
        fake->click(old);
        fake->click(fake->notified.last().id, QStringLiteral("dismiss"));
        // That nothing happens cannot be waited for, so this gives both signals time to arrive
        // before the counters are checked.
        QTest::qWait(50);
        QCOMPARE(firstOpened, 0);
        QCOMPARE(secondOpened, 1);
        testing::await(second.close());
    }

    void olderHolderClosedLaterKeepsTheNewerToasts() {
        NativeNotifications older(*client, [] {});
        NativeNotifications newer(*client, [] {});
        testing::await(older.enable());
        // The later enable takes the ownership away from the older holder, though both use the
        // same client.
        testing::await(newer.enable());
        testing::await(newer.showEvent(false, std::nullopt));
        testing::await(older.showEvent(false, std::nullopt));
        // One toast from two calls: the older holder no longer owns the toasts, so its call ends
        // without showing one.
        QCOMPARE(fake->notified.size(), 1);
        testing::await(older.close());
        QTest::qWait(20);
        // The older holder's close must not withdraw the toast of the newer one. Only the owner's
        // close below does that, and it leaves no owner behind.
        QVERIFY(fake->closed.isEmpty());
        testing::await(newer.close());
        QCOMPARE(fake->closed.size(), 1);
        QCOMPARE(NativeNotifications::owner(), nullptr);
    }

    void notReadyOrClosedShowsNothing() {
        NativeNotifications idle(*client, [] {});
        testing::await(idle.showEvent(false, std::nullopt));
        NativeNotifications closed(*client, [] {});
        // Closed before it was ever enabled. Closing is final: the enable afterwards completes
        // without an error but does not make it ready.
        testing::await(closed.close());
        testing::await(closed.enable());
        QVERIFY(!closed.ready());
        testing::await(closed.showEvent(false, std::nullopt));
        QTest::qWait(20);
        QVERIFY(fake->notified.isEmpty());
    }

    // Every call is asynchronous: while the service holds its answer the event loop runs on.
    void callsNeverBlockTheEventLoop() {
        NativeNotifications toasts(*client, [] {});
        testing::await(toasts.enable());
        fake->holdNext = true;
        bool done = false;
        // The coroutine reads its captures through this lambda object, so the lambda is kept in a
        // variable that lives as long as the call.
        auto show = [&]() -> QCoro::Task<void> {
            co_await toasts.showEvent(false, std::nullopt);
            done = true;
        };
        auto running = show();
        QVERIFY(waitNotified(1));
        QVERIFY(fake->held.has_value());
        bool ticked = false;
        // A timer of zero fires only when the event loop turns, so it would stay silent if the
        // pending call were blocking the thread.
        QTimer::singleShot(0, [&] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked; }));
        // The service has the toast, but its answer is still held, so the call must not have
        // completed yet.
        QVERIFY(!done);
        serviceBus->send(*fake->held);
        QVERIFY(QTest::qWaitFor([&] { return done; }));
    }

    void refusedToastPassesOn() {
        NativeNotifications toasts(*client, [] {});
        testing::await(toasts.enable());
        fake->refuseNext = true;
        // The service's error reply reaches the caller as a ToastError. It was not recorded, so
        // the count of 1 below belongs to the second call alone.
        QVERIFY(testing::failureOf<platform::ToastError>(toasts.showEvent(false, std::nullopt)).has_value());
        // The next one is shown again.
        testing::await(toasts.showEvent(false, std::nullopt));
        QCOMPARE(fake->notified.size(), 1);
    }

    // Without a notification service the holder stays not ready, and a later enable tries again.
    void missingServiceFailsEnable() {
        // Removes the service that init() has already started. The new client below then finds
        // nobody under the service name.
        cleanup();
        client = std::make_unique<platform::FreedesktopToasts>(QDBusConnection::sessionBus());
        NativeNotifications toasts(*client, [] {});
        QVERIFY(testing::failureOf<platform::ToastError>(toasts.enable()).has_value());
        QVERIFY(!toasts.ready());
        // The client must not remember the failed attempt as done, or the enable after the
        // service's return would have no effect.
        QVERIFY(!client->initialized());

        QVERIFY(startService());
        // The same holder and client as in the failed attempt, so a retry needs no new objects.
        testing::await(toasts.enable());
        QVERIFY(toasts.ready());
        testing::await(toasts.showEvent(false, std::nullopt));
        QCOMPARE(fake->notified.size(), 1);
    }
};

// The tests need an application object, both for the folder of the program and for the event loop
// that delivers bus messages.
QTEST_MAIN(TestNativeNotifications)
#include "tst_native_notifications.moc"
