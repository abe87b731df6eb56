// The voice session against the stand-in service, with a simulated media connection: texts of
// every failure, the heartbeat's temporary-failure rule and lease, join and leave, actions, the
// room's changes from outside, and a page that closes while the session runs.

#include "zentaro/core/voice_room.h"

#include "zentaro/core/json_access.h"

#include "devservice/voice.h"
#include "support/service_fixture.h"
#include "support/simulated_voice_media.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace zentaro;
using namespace std::chrono_literals;
using testing::await;

namespace {

// Plays a member's time in a voice room and checks the outcome in three places: the controller's
// flags and message, the requests the service recorded, and the list of calls the media object
// received. Most tests build a Session, call enter(), change something on the service, and then
// call refresh() by hand. Before joining, refresh() reads the room with a GET; once joined, it
// sends the heartbeat. Controllers are released through dispose(), which finishes later on the
// event loop, so tests wait for the guarded pointer to become null.
const QString kGroup = QStringLiteral("g-voice");
const QString kGeneral = QStringLiteral("Could not complete the action. Check your connection and device permissions.");

// The 10 s refresh interval is longer than any wait in these tests, so heartbeats go out when a
// test asks for them. The 150 ms limit on a heartbeat and the 600 ms lease are short, to keep the
// time-out tests quick.
const VoiceRoomTimings kTimings{10'000ms, 150ms, 600ms};

// One signed-in member with a service, an API object, simulated media and a controller. By default
// it is sara, who may start the session; omar is used where a member who may not is needed.
struct Session {
    explicit Session(VoiceRoomTimings timings = kTimings, const QString &user = QStringLiteral("sara"),
                     const QString &userId = QStringLiteral("u-sara")) {
        api = std::make_unique<Api>(fx.base());
        // Signing in comes first, because the controller works through this API object's session
        // requests.
        await(api->login(fx.service->company.id, user, fx.service->password, false, {}));
        media = std::make_shared<testing::SimulatedVoiceMedia>();
        // No one here deletes the controller: it goes away by itself after dispose(), and the
        // QPointer then turns null.
        controller = new VoiceRoomController(false, kGroup, media, api->sessionRequests(), userId, timings);
        // Drops the sign-in from the record, so a test sees only the requests it causes.
        fx.service->clearReceived();
    }
    ~Session() {
        if (controller) {
            // Runs before the members are destroyed, so a last leave request still has its API
            // object and service. The wait is skipped if the test has already seen the controller
            // go.
            controller->dispose();
            QTest::qWaitFor([&] { return controller.isNull(); }, 5000);
        }
    }
    devservice::DevService &service() { return *fx.service; }
    // Counts recorded requests, so a test can prove that something was sent exactly once or not at
    // all.
    int posts(const QString &suffix) const {
        return int(fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/") + suffix).size());
    }
    int gets() const { return int(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("groups/g-voice/voice")).size()); }
    QList<QJsonObject> actions() const {
        QList<QJsonObject> bodies;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/action")))
            bodies << r.json();
        return bodies;
    }
    void enter() {
        // join() sends nothing unless the room is known to be available, so the room has to be
        // read first.
        await(controller->refresh());
        await(controller->join());
        // On failure this returns only from enter(); the calling test is marked as failed but runs
        // on.
        QVERIFY(controller->joined());
    }
    // Turns "no message" into an empty text for easy comparison. Tests that need to know there is
    // none ask the controller directly.
    QString message() const { return controller->message().value_or(QString()); }

    // Declared first and so destroyed last: the API object never outlives the service it talks to.
    testing::ServiceFixture fx;
    std::unique_ptr<Api> api;
    std::shared_ptr<testing::SimulatedVoiceMedia> media;
    QPointer<VoiceRoomController> controller;
};

std::exception_ptr apiFailure(int status, const QString &reason = {}) {
    // The raw error text is "x", so a message that passed it on to the member would fail the
    // comparison.
    QJsonObject body{{QStringLiteral("error"), QStringLiteral("x")}};
    if (!reason.isEmpty()) body.insert(QStringLiteral("reason"), reason);
    return std::make_exception_ptr(ApiFailure(status, QStringLiteral("x"), body));
}

QJsonObject presentBody(bool enabled) {
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("present")}, {QStringLiteral("enabled"), enabled}};
}

} // namespace

class VoiceRoomTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void describe_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        const struct {
            const char *reason;
            const char *english;
            const char *arabic;
        } reasons[] = {
            {"voice_full", "The room is full. Try again later.", "الغرفة ممتلئة. حاول بعد خروج أحد المشاركين."},
            {"voice_already_joined", "You already joined. Leave on your other device, or wait 40 seconds after a lost connection.",
             "أنت منضم بالفعل. اخرج من جهازك الآخر، أو انتظر ٤٠ ثانية بعد انقطاع الاتصال."},
            {"voice_presenter_busy", "Another member is sharing. Wait for them to stop.", "يوجد شخص يشارك شاشته. انتظر حتى يوقف المشاركة."},
            {"voice_blocked", "A blocked contact is in this room.", "لا يمكنك دخول الغرفة أثناء وجود حساب بينكما حظر."},
            {"voice_limit", "Two sessions are already active in your company.", "توجد جلستان نشطتان في الشركة حاليًا."},
            {"voice_not_started", "The group owner starts the session.", "صاحب القروب يبدأ الجلسة أولًا."},
            {"voice_unavailable", "Voice rooms are temporarily unavailable.", "الغرف الصوتية غير متاحة حاليًا."},
            {"group_closed", "This group is closed.", "هذا القروب مغلق."},
            {"voice_ended", "The session has ended.", "انتهت الجلسة الصوتية."},
            {"voice_left", "The session has ended.", "انتهت الجلسة الصوتية."},
        };
        // Each of the ten reasons gives two rows, one with 409 and one with 401, for the same
        // expected text.
        for (const auto &row : reasons) {
            QTest::addRow("%s", row.reason) << apiFailure(409, QString::fromUtf8(row.reason)) << QString::fromUtf8(row.english)
                                            << QString::fromUtf8(row.arabic);
            // A reason wins over the status.
            QTest::addRow("%s with 401", row.reason) << apiFailure(401, QString::fromUtf8(row.reason))
                                                     << QString::fromUtf8(row.english) << QString::fromUtf8(row.arabic);
        }
        const QString signIn = QStringLiteral("Your session ended. Sign in again.");
        const QString signInAr = QStringLiteral("انتهت جلستك. سجّل الدخول مجددًا.");
        const QString generalAr = QStringLiteral("تعذر إكمال العملية. راجع الاتصال وأذونات الجهاز.");
        // Without a reason the status decides, and 401 has a text of its own.
        QTest::newRow("401 alone") << apiFailure(401) << signIn << signInAr;
        QTest::newRow("session changed")
            << std::make_exception_ptr(ApiFailure(401, QStringLiteral("Session changed"))) << signIn << signInAr;
        // An unknown reason falls back to the general text instead of being shown.
        QTest::newRow("unknown reason") << apiFailure(409, QStringLiteral("something_else")) << kGeneral << generalAr;
        QTest::newRow("500") << apiFailure(500) << kGeneral << generalAr;
        QTest::newRow("network") << std::make_exception_ptr(NetworkError(QStringLiteral("Connection refused")))
                                 << kGeneral << generalAr;
        QTest::newRow("time-out") << std::make_exception_ptr(TimeoutError(QStringLiteral("late"))) << kGeneral << generalAr;
        // Media failures carry texts of their own. The member must see the general one for all
        // six, in the chosen language.
        for (const QString &text : {voicetexts::secureRequired, voicetexts::activeOrClosing, voicetexts::disconnected,
                                    voicetexts::capturePending, voicetexts::captureCancelled, voicetexts::permissionMissing})
            QTest::addRow("%s", qPrintable(text)) << std::make_exception_ptr(VoiceMediaFailure(text)) << kGeneral << generalAr;
    }
    void describe() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, english);
        QFETCH(QString, arabic);
        auto media = std::make_shared<testing::SimulatedVoiceMedia>();
        // Answers everything with an empty value: describe() only maps a failure to a text, so no
        // service is needed.
        SessionRequest none = [](const QString &, const QString &, std::optional<JsonBody>) -> QCoro::Task<QJsonValue> { co_return {}; };
        // The two controllers differ only in the language flag and get the same failure object.
        auto *inEnglish = new VoiceRoomController(false, kGroup, media, none, QStringLiteral("u-sara"));
        auto *inArabic = new VoiceRoomController(true, kGroup, media, none, QStringLiteral("u-sara"));
        QCOMPARE(inEnglish->describe(failure), english);
        QCOMPARE(inArabic->describe(failure), arabic);
        inEnglish->dispose();
        inArabic->dispose();
    }

    void joinEntersWithTheMicrophoneOff() {
        Session s;
        await(s.controller->refresh());
        QVERIFY(!s.controller->loading());
        QVERIFY(json::isTrue(s.controller->room(), "can_start"));
        await(s.controller->join());
        QVERIFY(s.controller->joined());
        QVERIFY(!s.controller->busy());
        QVERIFY(s.controller->owner());
        QVERIFY(s.controller->me());
        const auto join = s.service().receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/join"));
        // The join goes out once, and the body below is compared byte for byte, so an added field
        // would fail too.
        QCOMPARE(join.size(), 1);
        QCOMPARE(join.first().body, QByteArray(R"({"platform":"windows"})"));
        // The whole list is compared: connecting is the only media call, so nothing touched the
        // microphone.
        QCOMPARE(s.media->calls, QStringList{QStringLiteral("connect ") + devservice::voice::kLoopbackMediaUrl});
        QVERIFY(!s.media->microphoneOn());
        QVERIFY(!s.controller->message());
        // The service's own member list confirms the join independently of the controller's flags.
        QCOMPARE(devservice::voice::memberIds(s.service(), kGroup), QStringList{QStringLiteral("u-sara")});
    }

    void theGroupIdIsOnePathSegment() {
        testing::ServiceFixture fx;
        auto media = std::make_shared<testing::SimulatedVoiceMedia>();
        SessionRequest none = [](const QString &, const QString &, std::optional<JsonBody>) -> QCoro::Task<QJsonValue> { co_return {}; };
        // Unescaped, the slash would add a path segment and the question mark would start a query.
        auto *controller = new VoiceRoomController(false, QStringLiteral("a/b?c"), media, none, QStringLiteral("u"));
        QCOMPARE(controller->path(), QStringLiteral("groups/a%2Fb%3Fc/voice"));
        controller->dispose();
    }

    void aFailedJoinClosesTheMediaAndLeaves() {
        Session s;
        await(s.controller->refresh());
        // The service accepts the join and only the media connection fails, so the member is
        // already counted and has to be taken out again.
        s.media->connectMode = testing::SimulatedVoiceMedia::Connect::Fail;
        await(s.controller->join());
        QVERIFY(!s.controller->joined());
        QVERIFY(!s.controller->busy());
        QCOMPARE(s.message(), kGeneral);
        // The media token must not reach the screen by way of an error text.
        QVERIFY(!s.message().contains(s.media->lastToken));
        // The media is closed even though it never connected, so no half-open attempt stays
        // behind.
        QCOMPARE(s.media->calls.last(), QStringLiteral("disconnect"));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
        QVERIFY(devservice::voice::memberIds(s.service(), kGroup).isEmpty());
    }

    void aJoinRefusedShowsTheReason() {
        // Omar is not the owner and no session is running, so the service itself refuses the join.
        Session s(kTimings, QStringLiteral("omar"), QStringLiteral("u-omar"));
        await(s.controller->refresh());
        await(s.controller->join());
        QCOMPARE(s.message(), QStringLiteral("The group owner starts the session."));
        QCOMPARE(s.posts(QStringLiteral("leave")), 0); // the service never counted us in
        QVERIFY(s.media->calls.contains(QStringLiteral("disconnect")));
    }

    void aFirstGetThatFailsIsTriedAgain() {
        VoiceRoomTimings quick = kTimings;
        // Shortened from 10 s so that the automatic retry happens within the test.
        quick.refresh = 100ms;
        Session s(quick);
        // Only the first GET gets this answer; the retry is answered normally, which is what makes
        // the room available below.
        s.service().script(QStringLiteral("GET"), QStringLiteral("groups/{id}/voice"),
                           devservice::Answer::fail(503, QStringLiteral("down"), QStringLiteral("voice_unavailable")));
        // start() is used here rather than refresh(), because the second GET has to come without
        // the test asking for it.
        await(s.controller->start());
        QVERIFY(!s.controller->loading());
        QCOMPARE(s.message(), QStringLiteral("Voice rooms are temporarily unavailable."));
        QVERIFY(QTest::qWaitFor([&] { return s.gets() >= 2; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return json::isTrue(s.controller->room(), "available"); }, 2000));
    }

    void joinNeedsAnAvailableRoom() {
        Session s;
        devservice::voice::setAvailable(s.service(), kGroup, false);
        await(s.controller->refresh());
        await(s.controller->join());
        // The controller decides this from the room it has read: no request goes out and the media
        // is left alone.
        QCOMPARE(s.posts(QStringLiteral("join")), 0);
        QVERIFY(s.media->calls.isEmpty());
    }

    void aGetAnsweredAfterTheJoinStartedIsDropped() {
        Session s;
        await(s.controller->refresh());
        // This answer says the room is inactive and carries a "stale" marker. If it were applied
        // after the join, it would overwrite the newer room, and the marker would show it.
        devservice::Answer stale = devservice::Answer::ok(QJsonObject{
            {QStringLiteral("available"), true}, {QStringLiteral("active"), false}, {QStringLiteral("stale"), true}});
        // Holds the answer back so that the join can overtake it.
        stale.delayMs = 300;
        s.service().script(QStringLiteral("GET"), QStringLiteral("groups/{id}/voice"), stale);
        auto reading = s.controller->refresh();
        QVERIFY(QTest::qWaitFor([&] { return s.gets() == 1; }, 2000));
        await(s.controller->join());
        // The old read must still finish normally; it is its content that is dropped, not the
        // task.
        await(std::move(reading));
        QVERIFY(s.controller->joined());
        QVERIFY(!s.controller->room().contains(QStringLiteral("stale")));
        QVERIFY(s.controller->me());
    }

    // A failure is temporary if the connection dropped or the status is 502, 503 or 504 without a
    // reason; the member then stays in and sees a reconnect text. Any other row leaves at once.
    // The 503 pair shows that a reason alone turns a temporary failure into a final one.
    void heartbeatFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("text");
        const QString interrupted = QStringLiteral("Connection interrupted. Trying to reconnect…");
        QTest::newRow("502 without a reason") << 502 << QString() << false << interrupted;
        QTest::newRow("503 without a reason") << 503 << QString() << false << interrupted;
        QTest::newRow("504 without a reason") << 504 << QString() << false << interrupted;
        QTest::newRow("connection dropped") << 0 << QString() << false << interrupted;
        QTest::newRow("503 with a reason") << 503 << QStringLiteral("voice_unavailable") << true
                                           << QStringLiteral("Voice rooms are temporarily unavailable.");
        QTest::newRow("500") << 500 << QString() << true << kGeneral;
        QTest::newRow("403") << 403 << QString() << true << kGeneral;
        QTest::newRow("401") << 401 << QString() << true << QStringLiteral("Your session ended. Sign in again.");
    }
    void heartbeatFailures() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, leaves);
        QFETCH(QString, text);
        Session s;
        s.enter();
        // Status 0 stands for a connection that closes without any HTTP answer.
        if (status == 0) {
            devservice::Answer dropped;
            dropped.drop = true;
            s.service().script(QStringLiteral("POST"), QStringLiteral("groups/{id}/voice/heartbeat"), dropped);
        } else {
            // One failure only, so that the next heartbeat succeeds for the recovery check at the
            // end.
            devservice::voice::failHeartbeats(s.service(), kGroup, status, 1, reason);
        }
        await(s.controller->refresh());
        QCOMPARE(s.message(), text);
        QCOMPARE(s.controller->joined(), !leaves);
        // A 401 ends the token too, so the "/leave" cannot go out with it.
        QCOMPARE(s.posts(QStringLiteral("leave")), leaves && status != 401 ? 1 : 0);
        // The media must follow the decision: closed when leaving, still connected while
        // reconnecting.
        QVERIFY(!s.media->connected() == leaves);
        // The recovery below makes sense only for rows that stay in the room.
        if (leaves) return;
        QVERIFY(s.controller->reconnecting());
        // The next good heartbeat clears it.
        await(s.controller->refresh());
        QVERIFY(!s.controller->message());
        QVERIFY(!s.controller->reconnecting());
        QVERIFY(s.controller->joined());
    }

    void theLeaseEndsASessionThatCannotBeConfirmed() {
        Session s;
        QElapsedTimer clock;
        // Started before entering, because the lease counts from the start of the join and not
        // from the failed heartbeat.
        clock.start();
        s.enter();
        // A hundred failures are more than the test can use up, so no heartbeat can renew the
        // lease.
        devservice::voice::failHeartbeats(s.service(), kGroup, 503, 100);
        await(s.controller->refresh());
        // A single temporary failure is not enough to end the session.
        QVERIFY(s.controller->joined());
        QVERIFY(QTest::qWaitFor([&] { return !s.controller->joined(); }, 3000));
        // 600 ms after the start of the join, the last request that confirmed us.
        QVERIFY2(clock.elapsed() >= 590, qPrintable(QString::number(clock.elapsed())));
        // joined() turns false before the leave is over, so the request is counted only after this
        // second wait.
        QVERIFY(QTest::qWaitFor([&] { return !s.controller->leaving(); }, 2000));
        QCOMPARE(s.message(), QStringLiteral("Connection could not be restored. Rejoin when ready."));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
    }

    void aHeartbeatWithoutAnswerIsGivenUp() {
        Session s;
        s.enter();
        // The answer is held for 3 s while the controller gives up after 150 ms. Finishing within
        // 1 s proves that it did not wait, and the result is the same as for a dropped connection.
        devservice::voice::holdHeartbeats(s.service(), kGroup, 3000, 1);
        QElapsedTimer clock;
        clock.start();
        await(s.controller->refresh());
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(s.controller->reconnecting());
        QCOMPARE(s.message(), QStringLiteral("Connection interrupted. Trying to reconnect…"));
    }

    void theSessionEndsFromOutside_data() {
        QTest::addColumn<bool>("ended");
        QTest::newRow("inactive") << true;
        QTest::newRow("no longer a member") << false;
    }
    void theSessionEndsFromOutside() {
        QFETCH(bool, ended);
        Session s;
        s.enter();
        if (ended) {
            devservice::voice::end(s.service(), kGroup);
        } else {
            // With Omar present the room is not empty once sara has left, so this row tests lost
            // membership rather than an ended session.
            devservice::voice::addMember(s.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
            // A second sign-in of the same user acts as another device and leaves behind the
            // controller's back.
            auto api = std::make_unique<Api>(s.fx.base());
            await(api->login(s.service().company.id, QStringLiteral("sara"), s.service().password, false, {}));
            await(api->request(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/leave")));
        }
        // The controller learns of either change only through its next heartbeat, and shows the
        // same text for both.
        await(s.controller->refresh());
        QVERIFY(!s.controller->joined());
        QCOMPARE(s.message(), QStringLiteral("The session has ended."));
        QVERIFY(!s.media->connected());
    }

    void leaveTwiceIsOneLeave() {
        Session s;
        s.enter();
        SharedOperation first = s.controller->leave(QStringLiteral("bye"));
        // A leave in progress is shared: the second call gets the same operation, sends nothing,
        // and does not replace the first call's text.
        SharedOperation second = s.controller->leave();
        QVERIFY(first.sameAs(second));
        // Wraps the shared operation in a task that await() can take. The operation is a
        // parameter, so the coroutine frame holds its own copy.
        await([](SharedOperation op) -> QCoro::Task<void> { co_await op; }(second));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
        QCOMPARE(s.message(), QStringLiteral("bye"));
        QVERIFY(!s.controller->joined());
    }

    void theHostMutesAndThenTheMicrophoneStaysOff() {
        Session s;
        s.enter();
        await(s.controller->microphone());
        QVERIFY(s.media->microphoneOn());
        // Changes only the service's state; the microphone is switched off when the following
        // heartbeat brings the news.
        devservice::voice::mute(s.service(), kGroup, QStringLiteral("u-sara"));
        await(s.controller->refresh());
        QVERIFY(!s.media->microphoneOn());
        const QStringList before = s.media->calls;
        await(s.controller->microphone());
        QCOMPARE(s.message(), QStringLiteral("The host muted your microphone. Raise your hand to ask to speak."));
        // An unchanged list shows that the refusal comes before the media is asked.
        QCOMPARE(s.media->calls, before);
        // A raised hand asks to speak.
        await(s.controller->hand());
        QCOMPARE(s.actions().last(),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("hand")}, {QStringLiteral("raised"), true}}));
        // The raised hand comes back as the number 1, not as a boolean.
        QVERIFY(json::isNumber(*s.controller->me(), "hand_raised", 1));
    }

    void anotherPresenterStopsOurSharing() {
        Session s;
        s.enter();
        await(s.controller->share(QStringLiteral("screen:0")));
        QVERIFY(s.media->sharing());
        // Sharing has two halves: the service is told who presents, and the media captures the
        // screen.
        QCOMPARE(s.actions(), QList<QJsonObject>{presentBody(true)});
        QCOMPARE(json::text(s.controller->room(), "presenter_id"), QStringLiteral("u-sara"));
        devservice::voice::addMember(s.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
        // The service now names Omar as presenter, so the heartbeat must make our side stop
        // capturing.
        devservice::voice::setPresenter(s.service(), kGroup, QStringLiteral("u-omar"));
        await(s.controller->refresh());
        QVERIFY(!s.media->sharing());
        QCOMPARE(s.media->calls.last(), QStringLiteral("share off"));
    }

    void sharingStoppedFromOutsideIsReportedOnce() {
        Session s;
        s.enter();
        await(s.controller->share(QStringLiteral("screen:0")));
        // Imitates a capture that ends without the controller's doing, so the controller has to
        // tell the service itself.
        s.media->stopSharingFromOutside();
        // Waits for the busy flag as well, so the second stop arrives when the first is fully
        // handled.
        QVERIFY(QTest::qWaitFor([&] { return s.actions().size() == 2 && !s.controller->busy(); }, 2000));
        QCOMPARE(s.actions().last(), presentBody(false));
        s.media->stopSharingFromOutside();
        // Leaves time for a wrong extra request to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(s.actions().size(), 2);
    }

    void aFailedShareIsUndone() {
        Session s;
        s.enter();
        // The service has already accepted us as presenter when the capture is refused, so a
        // second action has to give the place back; otherwise others would find it taken.
        s.media->grantsScreenShare = false;
        await(s.controller->share(QStringLiteral("screen:0")));
        QCOMPARE(s.actions(), (QList<QJsonObject>{presentBody(true), presentBody(false)}));
        QVERIFY(!s.media->sharing());
        QCOMPARE(s.message(), kGeneral);
        QVERIFY(!s.controller->busy());
        QVERIFY(json::optionalText(s.controller->room(), "presenter_id") == std::nullopt);
    }

    void heapTextsSurviveModerateAndShare() {
        // Texts the caller still holds: a step that released them once too often would free them.
        Session s;
        s.enter();
        devservice::voice::addMember(s.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
        // Joined at run time so that the text is on the heap and reference-counted. A
        // QStringLiteral is static data and would hide a wrong release.
        const QString omar = QString::fromLatin1("u-") + QString::fromLatin1("omar");
        const std::optional<QString> source = QString::fromLatin1("screen:") + QString::number(0);
        for (int i = 0; i < 3; ++i) {
            // The flag runs false, true, false, so both moderation actions are used, and sharing
            // is turned on and off in each round.
            await(s.controller->moderate(omar, i % 2 == 1));
            await(s.controller->share(source));
            await(s.controller->share(std::nullopt));
        }
        QCOMPARE(omar, QStringLiteral("u-omar"));
        QCOMPARE(*source, QStringLiteral("screen:0"));
        QCOMPARE(json::text(s.actions().first(), "user_id"), omar);
        // One start per round: no round was skipped or refused.
        QCOMPARE(s.media->calls.filter(QStringLiteral("share screen:0")).size(), 3);
    }

    void theOwnerModeratesAndEnds() {
        Session s;
        s.enter();
        devservice::voice::addMember(s.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
        // False mutes the member and true gives the microphone back; the controller turns the flag
        // into two different action names.
        await(s.controller->moderate(QStringLiteral("u-omar"), false));
        QCOMPARE(s.actions().last(),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("mute")}, {QStringLiteral("user_id"), QStringLiteral("u-omar")}}));
        await(s.controller->moderate(QStringLiteral("u-omar"), true));
        QCOMPARE(json::text(s.actions().last(), "action"), QStringLiteral("allow_microphone"));
        await(s.controller->end());
        // Ending is an action to the service followed by the controller's own leave, which also
        // closes the media.
        QCOMPARE(s.actions().last(), (QJsonObject{{QStringLiteral("action"), QStringLiteral("end")}}));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
        QCOMPARE(s.message(), QStringLiteral("You ended the session."));
        QVERIFY(!devservice::voice::active(s.service(), kGroup));
        QVERIFY(!s.media->connected());
    }

    void aLostMediaConnectionLeaves() {
        Session s;
        s.enter();
        s.media->dropConnection();
        // Both flags are needed: the member is out at once, but the leave request may still be on
        // its way.
        QVERIFY(QTest::qWaitFor([&] { return !s.controller->joined() && !s.controller->leaving(); }, 2000));
        QCOMPARE(s.message(), QStringLiteral("Connection ended. Rejoin when ready."));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
    }

    // The page can close at two points of a join: before the service has answered, and after it
    // has, while the media is still connecting.
    void thePageClosesDuringTheJoin_data() {
        QTest::addColumn<bool>("mediaConnecting");
        QTest::newRow("join unanswered") << false;
        QTest::newRow("media connecting") << true;
    }
    void thePageClosesDuringTheJoin() {
        QFETCH(bool, mediaConnecting);
        Session s;
        await(s.controller->refresh());
        if (mediaConnecting) {
            // The connection attempt does not finish by itself, so the join stays suspended until
            // dispose() ends it.
            s.media->connectMode = testing::SimulatedVoiceMedia::Connect::Hang;
        } else {
            // A complete, successful answer that arrives 200 ms late, after the page has closed.
            // The controller must not go on to the media with it.
            devservice::Answer slow = devservice::Answer::ok(QJsonObject{
                {QStringLiteral("identity"), QStringLiteral("u-sara")},
                {QStringLiteral("room"), s.controller->room()},
                {QStringLiteral("url"), devservice::voice::kLoopbackMediaUrl},
                {QStringLiteral("token"), QStringLiteral("t")}});
            slow.delayMs = 200;
            s.service().script(QStringLiteral("POST"), QStringLiteral("groups/{id}/voice/join"), slow);
        }
        auto joining = s.controller->join();
        // Makes sure the join has reached the media before the page closes; otherwise this row
        // would repeat the other one.
        if (mediaConnecting) QVERIFY(QTest::qWaitFor([&] { return !s.media->calls.isEmpty(); }, 2000));
        s.controller->dispose();
        // The join task must still finish after dispose(), or whoever awaits it would hang.
        await(std::move(joining));
        QVERIFY(QTest::qWaitFor([&] { return s.controller.isNull(); }, 3000));
        // The service may already count the member, so a leave goes out in both rows, and exactly
        // once even though the join and the disposal both end here.
        QVERIFY(QTest::qWaitFor([&] { return s.posts(QStringLiteral("leave")) == 1; }, 3000));
        QTest::qWait(50);
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
        QVERIFY(!s.media->connected());
        QVERIFY(devservice::voice::memberIds(s.service(), kGroup).isEmpty());
        // Unanswered, the join never reached the media.
        if (!mediaConnecting) QVERIFY(!s.media->calls.filter(QRegularExpression(QStringLiteral("^connect"))).size());
    }

    void thePageClosesInTheRoom() {
        Session s;
        s.enter();
        await(s.controller->microphone());
        int notifications = 0;
        // Connected after entering, so only signals from dispose() onwards are counted. None may
        // come, since the page that would handle them is gone.
        QObject::connect(s.controller, &VoiceRoomController::changed, [&] { ++notifications; });
        s.controller->dispose();
        QVERIFY(s.controller); // alive until its leave is over
        QVERIFY(QTest::qWaitFor([&] { return s.controller.isNull(); }, 3000));
        QCOMPARE(s.posts(QStringLiteral("leave")), 1);
        QCOMPARE(notifications, 0);
        QVERIFY(!s.media->connected());
        QVERIFY(s.media->calls.contains(QStringLiteral("disconnect")));
    }
};

// The controller and the simulated media need an event loop but no window, so the test runs
// without a display.
QTEST_GUILESS_MAIN(VoiceRoomTest)
#include "tst_voice_room.moc"
