// Staff avatars, title lines and the per-session photo cache, against the stand-in service.
#include "support/service_fixture.h"

#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/profile_photo.h"
#include "zentaro/core/staff_identity.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace zentaro;
using testing::await;

Q_DECLARE_METATYPE(QJsonValue)

namespace {

devservice::Answer photoAnswer(const QJsonObject &body) { return devservice::Answer::ok(body); }

// Builds the JSON of a staff member for the data rows. An explicit `QJsonValue()` stays in the
// object as a null, which is not the same as a key left out; the rows of `staffAvatar_data` use
// both forms. A key given twice keeps its last value.
QJsonObject person(std::initializer_list<std::pair<const char *, QJsonValue>> keys) {
    QJsonObject o;
    for (const auto &[k, v] : keys) o.insert(QLatin1StringView(k), v);
    return o;
}

// Folder for the screenshots. An environment variable that is set but empty counts as unset, so
// both cases fall back to the temp folder.
QString outputDir() {
    QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Qt Test runs `init`, one test (or one data row) and `cleanup` in turn, so each starts with a new
// service and a new signed-in session. Most checks work from both ends: what a cache or widget
// gives back, and how many requests reached the service according to its log. Requests are
// asynchronous, so tests either `await` a result or spin the event loop with `qWaitFor` before
// they compare.
class TestProfileAvatar : public QObject {
    Q_OBJECT

private:
    // Declared before `api`, so that even without `cleanup` the client would be destroyed before
    // the service it talks to.
    std::unique_ptr<testing::ServiceFixture> fx;
    std::unique_ptr<Api> api;

    // Counts the GETs for one photo since the last `clearReceived`. A test that needs a fresh
    // count must clear the log first, and an id fetched earlier in the same test is still counted
    // otherwise.
    int fetchesOf(const QString &id) const {
        return int(fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("avatars/") + id).size());
    }
    // Reads the photo straight through `Api`, past any cache, to get reference bytes. It then
    // empties the whole request log; if it did not, its own GET would make `oneFetchPerPhoto`
    // count 2 instead of 1.
    QByteArray servicePhoto(const QString &id) {
        const QJsonValue v = await(api->request(QStringLiteral("GET"), QStringLiteral("avatars/") + id));
        fx->service->clearReceived();
        return QByteArray::fromBase64(v.toObject().value(QStringLiteral("data")).toString().toLatin1());
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::install(Brightness::Light); }

    // Signs in as sara before each test and each data row. The sign-in is itself a request, so the
    // log is emptied last; `idIsOnePathSegment` relies on this when it expects a single entry.
    void init() {
        fx = std::make_unique<testing::ServiceFixture>();
        api = std::make_unique<Api>(fx->base());
        await(api->login(fx->service->company.id, QStringLiteral("sara"), fx->service->password, false, {}));
        fx->service->clearReceived();
    }
    // The client goes first, while the service it is connected to still exists.
    void cleanup() {
        api.reset();
        fx.reset();
    }

    // However many ask at once, a photo is fetched once and all get the same bytes.
    void oneFetchPerPhoto() {
        const QByteArray expected = servicePhoto(QStringLiteral("photo-demo-sara"));
        ProfilePhotoCache cache(api->sessionRequests());
        // `fetch` returns a handle at once, without waiting. The second call comes while the first
        // is still under way and must return the same handle, not start another request.
        auto first = cache.fetch(QStringLiteral("photo-demo-sara"));
        auto second = cache.fetch(QStringLiteral("photo-demo-sara"));
        QCOMPARE(first, second);
        const auto a = await(cache.load(QStringLiteral("photo-demo-sara")));
        const auto b = await(cache.load(QStringLiteral("photo-demo-sara")));
        QVERIFY(a && b);
        QCOMPARE(*a, expected);
        QCOMPARE(*b, expected);
        // Two calls of `fetch` and two of `load` add up to one GET.
        QCOMPARE(fetchesOf(QStringLiteral("photo-demo-sara")), 1);
    }

    // Many avatars of one photo on screen share one fetch and all show the photo.
    void avatarsShareTheScopesCache() {
        // The avatars are made before any scope exists, so they cannot find a cache in their
        // constructor. They have to pick it up once `content` has been handed to the scope.
        auto *content = new QWidget;
        auto *layout = new QHBoxLayout(content);
        QList<ProfileAvatar *> avatars;
        for (int i = 0; i < 5; ++i) {
            avatars.append(new ProfileAvatar(QStringLiteral("photo-demo-lina"), 40, content));
            layout->addWidget(avatars.last());
        }
        ProfilePhotoScope scope(api->sessionRequests(), content);
        scope.show();
        QVERIFY(QTest::qWaitFor([&] {
            for (auto *a : avatars)
                if (a->showing() != ProfileAvatar::Showing::Photo) return false;
            return true;
        }));
        QCOMPARE(fetchesOf(QStringLiteral("photo-demo-lina")), 1);
    }

    // A failed fetch stays failed while kept; 65 distinct ids push the first one out.
    void failuresStayAndTheOldestIsEvicted() {
        ProfilePhotoCache cache(api->sessionRequests());
        // A failure comes back as an empty optional. The second `load` must get the remembered
        // failure, which the count of 1 below proves.
        QVERIFY(!await(cache.load(QStringLiteral("photo-missing"))));
        QVERIFY(!await(cache.load(QStringLiteral("photo-missing"))));
        QCOMPARE(fetchesOf(QStringLiteral("photo-missing")), 1);

        // A second cache, so that the entry for `photo-missing` does not take up one of the 64
        // places counted here.
        ProfilePhotoCache small(api->sessionRequests());
        fx->service->clearReceived();
        // Each load is awaited before the next, which fixes the order of age: n0 is the oldest and
        // n64 the newest. The 65th entry goes over the limit of 64 and pushes out n0 alone.
        for (int i = 0; i < 65; ++i) await(small.load(QStringLiteral("photo-n%1").arg(i)));
        QCOMPARE(small.size(), 64);
        await(small.load(QStringLiteral("photo-n64")));   // the newest: still kept
        QCOMPARE(fetchesOf(QStringLiteral("photo-n64")), 1);
        await(small.load(QStringLiteral("photo-n0")));    // evicted: fetched again
        QCOMPARE(fetchesOf(QStringLiteral("photo-n0")), 2);
    }

    // Asking again makes an entry the newest, so it outlives those asked for less recently.
    void askingAgainKeepsAnEntry() {
        ProfilePhotoCache cache(api->sessionRequests());
        // Fills the cache exactly to its limit with k0 to k63, so nothing has been evicted yet.
        // Asking for k0 again moves it behind k63 and leaves k1 as the oldest.
        for (int i = 0; i < 64; ++i) await(cache.load(QStringLiteral("photo-k%1").arg(i)));
        await(cache.load(QStringLiteral("photo-k0")));
        await(cache.load(QStringLiteral("photo-k64")));   // pushes out k1, not k0
        // The first loads of k0 and k1 are in the log. Without clearing it, the counts below would
        // be 1 and 2 and would not show plainly which one was kept.
        fx->service->clearReceived();
        await(cache.load(QStringLiteral("photo-k0")));
        QCOMPARE(fetchesOf(QStringLiteral("photo-k0")), 0);
        await(cache.load(QStringLiteral("photo-k1")));
        QCOMPARE(fetchesOf(QStringLiteral("photo-k1")), 1);
    }

    // Only a JPEG answer for the very id asked, within 480,000 characters, is a photo.
    void answersThatAreNoPhoto_data() {
        QTest::addColumn<QJsonValue>("answer");
        const QString id = QStringLiteral("photo-x");
        // Valid base64 that starts like a JPEG. The rows that use it are wrong in one other field
        // only, so each row tests one check.
        const QString data = QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0 jpeg-ish").toBase64());
        auto body = [&](const QJsonValue &aid, const QJsonValue &mime, const QJsonValue &d) {
            return QJsonValue(QJsonObject{{"id", aid}, {"mime", mime}, {"data", d}});
        };
        QTest::newRow("another id") << body(QStringLiteral("photo-y"), "image/jpeg", data);
        QTest::newRow("png mime") << body(id, "image/png", data);
        QTest::newRow("no mime") << body(id, QJsonValue(), data);
        // Four more than the limit, because base64 comes in groups of four characters. The text
        // still decodes, so only its length can get it refused.
        QTest::newRow("data over 480,000 characters") << body(id, "image/jpeg", QString(480'004, u'A'));
        QTest::newRow("data that is not base64") << body(id, "image/jpeg", QStringLiteral("%%%not base64%%%"));
        QTest::newRow("data that is a number") << body(id, "image/jpeg", 12);
        // No JSON object at all, so there are no fields to look up.
        QTest::newRow("answer that is a list") << QJsonValue(QJsonArray{1, 2});
    }
    void answersThatAreNoPhoto() {
        QFETCH(QJsonValue, answer);
        devservice::Answer scripted;
        // Set directly, because `photoAnswer` takes only an object and one row answers with a
        // list.
        scripted.json = answer;
        fx->service->script(QStringLiteral("GET"), QStringLiteral("avatars/{id}"), scripted);
        ProfilePhotoCache cache(api->sessionRequests());
        QVERIFY(!await(cache.load(QStringLiteral("photo-x"))));
        // Shows that the request did go out and that it was the answer that was refused.
        QCOMPARE(fetchesOf(QStringLiteral("photo-x")), 1);
    }

    // The accepting side of the limit that the 480,004 row tests from above. The bytes are no real
    // JPEG: the cache checks id, mime type, length and encoding but does not decode the picture.
    // That is left to the avatar, as `undecodablePhotoKeepsThePlaceholder` shows.
    void answerAtTheLimitIsAPhoto() {
        // Base64 turns 3 bytes into 4 characters: 360,000 / 3 * 4 = 480,000, with no padding.
        QByteArray bytes(360'000, 'j');   // 480,000 base64 characters
        QCOMPARE(bytes.toBase64().size(), 480'000);
        fx->service->script(QStringLiteral("GET"), QStringLiteral("avatars/{id}"),
                            photoAnswer({{"id", "photo-x"}, {"mime", "image/jpeg"}, {"data", QString::fromLatin1(bytes.toBase64())}}));
        ProfilePhotoCache cache(api->sessionRequests());
        QCOMPARE(await(cache.load(QStringLiteral("photo-x"))), std::optional<QByteArray>(bytes));
    }

    // Ids are one path segment however they are written.
    void idIsOnePathSegment() {
        ProfilePhotoCache cache(api->sessionRequests());
        // If the slashes went out as they are, `avatars/photo-a/../../me` would resolve to `me`, a
        // different resource. The id has to be escaped so that the service sees it whole as the
        // second segment.
        await(cache.load(QStringLiteral("photo-a/../../me")));
        const auto got = fx->service->received();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().segments, (QStringList{"avatars", "photo-a/../../me"}));
    }

    // Signing out ends the session's cache: a scope that goes clears it, a fetch that lands
    // after that gives nothing, and a request of the old session gives nothing either.
    void resetOnSignOut() {
        // The body is a valid answer for this id. If it got through after `clear`, the load would
        // have a value, so an empty result proves that it was dropped.
        devservice::Answer slow = photoAnswer({{"id", "photo-demo-sara"}, {"mime", "image/jpeg"}, {"data", "AAAA"}});
        // Keeps both fetches under way while the cache is cleared a few lines further down.
        slow.delayMs = 300;
        fx->service->script(QStringLiteral("GET"), QStringLiteral("avatars/{id}"), slow);

        auto *scope = new ProfilePhotoScope(api->sessionRequests(), new QWidget);
        ProfilePhotoCache *cache = scope->cache();
        // Turns null when the cache is deleted, which shows below that the cache does not outlive
        // its scope.
        QPointer<ProfilePhotoCache> alive(cache);
        // The handle is held here and outlives its entry in the cache. Whoever waits on it must
        // still get an end to the wait, with no bytes.
        auto pending = cache->fetch(QStringLiteral("photo-demo-sara"));
        cache->fetch(QStringLiteral("photo-other"));
        QVERIFY(cache->size() == 2);
        cache->clear();
        QCOMPARE(cache->size(), 0);
        QVERIFY(!await(PhotoFetch::result(pending)));
        // `clear` does more than empty the cache: a later load gives nothing either, although the
        // service has an answer for this id.
        QVERIFY(!await(cache->load(QStringLiteral("photo-demo-sara"))));
        delete scope;
        QVERIFY(!alive);

        // A new session's scope starts empty; the old session's requests are refused.
        const SessionRequest old = api->sessionRequests();
        api->clear();
        await(api->login(fx->service->company.id, QStringLiteral("omar"), fx->service->password, false, {}));
        // Drops the new sign-in and the earlier GETs for the same photo, so the 0 below speaks
        // only of the old session's request.
        fx->service->clearReceived();
        // A new cache that was never cleared, but built on the requests of the session that has
        // ended. Its load must fail without reaching the service.
        ProfilePhotoCache stale(old);
        QVERIFY(!await(stale.load(QStringLiteral("photo-demo-sara"))));
        QCOMPARE(fetchesOf(QStringLiteral("photo-demo-sara")), 0);
        ProfilePhotoScope fresh(api->sessionRequests(), new QWidget);
        // The same photo loads in the new session, so the refusal above came from the old session
        // and not from the photo.
        QVERIFY(await(fresh.cache()->load(QStringLiteral("photo-demo-sara"))));
    }

    void scopeDestroyedWhileFetching() {
        auto *avatar = new ProfileAvatar(QStringLiteral("photo-demo-sara"), 40);
        auto *scope = new ProfilePhotoScope(api->sessionRequests(), avatar);
        scope->show();
        // Waits until the avatar's own GET has reached the service, so that the scope is deleted
        // in the middle of a fetch and not before it starts.
        QVERIFY(QTest::qWaitFor([&] { return fetchesOf(QStringLiteral("photo-demo-sara")) == 1; }));
        // Gets the handle of the fetch that the avatar started; no second request goes out.
        // Holding it lets the test watch the fetch after the cache is gone.
        const auto fetch = scope->cache()->fetch(QStringLiteral("photo-demo-sara"));
        QVERIFY(!fetch->finished());
        delete scope;
        // The answer lands after the cache is gone: no harm, and no photo.
        QVERIFY(QTest::qWaitFor([&] { return fetch->finished(); }));
        QVERIFY(!fetch->bytes());
    }

    // A photo uploaded through PATCH me is kept as JPEG and served to the cache.
    void uploadedPhotoIsServedAsJpeg() {
        // Neither square nor JPEG on purpose. The served photo must be a 256 by 256 JPEG, so both
        // shape and format have to change on the way.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x913768));
        QByteArray source;
        QBuffer buffer(&source);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QByteArray png = await(prepareProfilePhoto(source));
        const QJsonValue user = await(api->request(QStringLiteral("PATCH"), QStringLiteral("me"),
                                                   JsonBody{{"avatar", QString::fromLatin1(png.toBase64())}}));
        // The service picks the id of the upload and returns it in the user object.
        const QString id = user.toObject().value(QStringLiteral("avatar_id")).toString();
        QVERIFY(id.startsWith(QStringLiteral("photo-")));
        ProfilePhotoCache cache(api->sessionRequests());
        const auto bytes = await(cache.load(id));
        QVERIFY(bytes);
        // FF D8 are the bytes that open every JPEG stream. The explicit "JPG" below also makes the
        // decoder refuse a PNG.
        QVERIFY(bytes->startsWith("\xff\xd8"));
        QImage served;
        QVERIFY(served.loadFromData(*bytes, "JPG"));
        QCOMPARE(served.size(), QSize(256, 256));

        const QJsonValue chosen = await(api->request(QStringLiteral("PATCH"), QStringLiteral("me"),
                                                     JsonBody{{"avatar_id", "friendly-12"}}));
        QCOMPARE(chosen.toObject().value(QStringLiteral("avatar_id")), QJsonValue("friendly-12"));
        const QJsonValue removed = await(api->request(QStringLiteral("PATCH"), QStringLiteral("me"),
                                                      JsonBody{{"avatar_id", nullptr}}));
        // Sending null removes the choice, and the key is then absent from the user object rather
        // than present with a null.
        QVERIFY(!removed.toObject().contains(QStringLiteral("avatar_id")));
        // Each of these must be refused with 400: an id past the last built-in picture, data that
        // is no picture, and a picture id sent together with a change of language.
        for (const JsonBody &bad : {JsonBody{{"avatar_id", "friendly-13"}}, JsonBody{{"avatar", "bm90IGFuIGltYWdl"}},
                                    JsonBody{{"avatar_id", "friendly-01"}, {"language", "ar"}}}) {
            const auto failure = testing::failureOf<ApiFailure>(api->request(QStringLiteral("PATCH"), QStringLiteral("me"), bad));
            QVERIFY(failure);
            QCOMPARE(failure->status, 400);
        }
    }

    // What ProfileAvatar shows for each kind of id.
    void avatarPicture_data() {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<bool>("inScope");
        QTest::addColumn<int>("showing");
        // The enum is stored as an int so that it fits the `int` column.
        const int placeholder = int(ProfileAvatar::Showing::Placeholder);
        QTest::newRow("built-in picture") << QJsonValue("friendly-07") << true << int(ProfileAvatar::Showing::BuiltIn);
        // Built-in pictures need no scope, while a photo without one has no cache to ask and stays
        // at the placeholder.
        QTest::newRow("built-in without a scope") << QJsonValue("friendly-12") << false << int(ProfileAvatar::Showing::BuiltIn);
        QTest::newRow("friendly-13 is no picture") << QJsonValue("friendly-13") << true << placeholder;
        QTest::newRow("uploaded photo") << QJsonValue("photo-demo-sara") << true << int(ProfileAvatar::Showing::Photo);
        QTest::newRow("photo without a scope") << QJsonValue("photo-demo-sara") << false << placeholder;
        QTest::newRow("photo that fails") << QJsonValue("photo-missing") << true << placeholder;
        QTest::newRow("empty id") << QJsonValue("") << true << placeholder;
        QTest::newRow("other id") << QJsonValue("avatar-3") << true << placeholder;
        QTest::newRow("no id") << QJsonValue() << true << placeholder;
    }
    void avatarPicture() {
        QFETCH(QJsonValue, id);
        QFETCH(bool, inScope);
        QFETCH(int, showing);
        // A null id becomes an absent optional, while the empty string stays a present but empty
        // id. Both must end at the placeholder.
        const std::optional<QString> avatarId = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
        auto *avatar = new ProfileAvatar(avatarId, 40);
        // Owns whichever widget is on top, the scope or the bare avatar, and frees it also when a
        // check returns early.
        std::unique_ptr<QWidget> top;
        if (inScope)
            top = std::make_unique<ProfilePhotoScope>(api->sessionRequests(), avatar);
        else
            top.reset(avatar);
        top->show();
        // A photo id in a scope: wait for the end of its fetch (asking again fetches nothing).
        if (ProfilePhotoCache *cache = ProfilePhotoScope::cacheFor(avatar); cache && avatarId && avatarId->startsWith(u"photo-")) {
            // The placeholder is also what shows before a photo arrives. Without this wait the
            // failing row would pass too early and the photo row could fail.
            const auto fetch = cache->fetch(*avatarId);
            QVERIFY(QTest::qWaitFor([&] { return fetch->finished(); }));
            // Lets the avatar handle the finished fetch before its state is read.
            QCoreApplication::processEvents();
        }
        QCOMPARE(int(avatar->showing()), showing);
    }

    // Bytes that the service calls a JPEG but that are no picture keep the placeholder.
    void undecodablePhotoKeepsThePlaceholder() {
        fx->service->script(QStringLiteral("GET"), QStringLiteral("avatars/{id}"),
                            photoAnswer({{"id", "photo-bad"}, {"mime", "image/jpeg"}, {"data", QString::fromLatin1(QByteArray("not a jpeg").toBase64())}}));
        auto *avatar = new ProfileAvatar(QStringLiteral("photo-bad"), 40);
        ProfilePhotoScope scope(api->sessionRequests(), avatar);
        scope.show();
        const auto fetch = scope.cache()->fetch(QStringLiteral("photo-bad"));
        QVERIFY(QTest::qWaitFor([&] { return fetch->finished(); }));
        QCoreApplication::processEvents();
        QVERIFY(fetch->bytes());   // bytes came, but they are no picture
        QCOMPARE(avatar->showing(), ProfileAvatar::Showing::Placeholder);
        // A picture that cannot be decoded must not make the avatar fetch it again.
        QCOMPARE(fetchesOf(QStringLiteral("photo-bad")), 1);
    }

    // A null or missing `avatar_id` gives the drawn figure, while an empty string still counts as
    // an id and gives a `ProfileAvatar` with its placeholder. Ring 0 means no ring.
    void staffAvatar_data() {
        QTest::addColumn<QJsonObject>("person");
        // The content plus 5 on each side: 46 + 2 * 5 = 56 for the figure and 40 + 2 * 5 = 50 for
        // a picture. The size is the same with or without a ring.
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("figure");
        QTest::addColumn<QRgb>("ring");
        QTest::newRow("no avatar id draws the figure at 46") << person({{"avatar_id", QJsonValue()}}) << 56 << true << QRgb(0);
        QTest::newRow("missing avatar id draws the figure") << QJsonObject() << 56 << true << QRgb(0);
        QTest::newRow("empty avatar id shows the picture at 40") << person({{"avatar_id", ""}}) << 50 << false << QRgb(0);
        QTest::newRow("gold ring") << person({{"avatar_id", "friendly-01"}, {"color", "gold"}}) << 50 << false << QRgb(0xFFFFD166);
        QTest::newRow("teal ring around the figure") << person({{"color", "teal"}}) << 56 << true << QRgb(0xFF65E0CC);
        QTest::newRow("unknown colour has no ring") << person({{"color", "lime"}}) << 56 << true << QRgb(0);
        QTest::newRow("none has no ring") << person({{"color", "none"}}) << 56 << true << QRgb(0);
    }
    void staffAvatar() {
        QFETCH(QJsonObject, person);
        QFETCH(int, side);
        QFETCH(bool, figure);
        QFETCH(QRgb, ring);
        StaffAvatar avatar(person);
        QCOMPARE(avatar.size(), QSize(side, side));
        // `picture()` is null exactly when the figure is drawn instead.
        QCOMPARE(avatar.picture() == nullptr, figure);
        if (!figure) QCOMPARE(avatar.picture()->diameter(), 40.0);
        // Compares alpha as well, so "no ring" has to be a fully transparent colour; opaque black
        // would fail.
        QCOMPARE(avatar.ringColor().rgba(), ring);
        // The ring is drawn 2 wide just inside the edge, the picture 5 in.
        const QImage shot = avatar.grab().toImage();
        // The pixel is at the middle of the top edge, one row down: inside the 2 wide ring and
        // clear of the content, which starts 5 in. Without a ring it must be transparent, so the
        // widget may not paint a background.
        if (ring) QCOMPARE(QColor(shot.pixel(side / 2, 1)).rgb(), QColor(ring).rgb());
        else QCOMPARE(qAlpha(shot.pixel(side / 2, 1)), 0);
    }

    // The text is the title if it is a string, else "Department head" for the scope `department`,
    // else nothing. The colour is looked up apart from the text and falls back to the theme's
    // primary colour.
    void staffLabel_data() {
        QTest::addColumn<QJsonObject>("person");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");   // "primary" or a highlight name
        QTest::newRow("title in its highlight") << person({{"title", "Designer"}, {"color", "rose"}}) << false << "Designer" << "rose";
        QTest::newRow("department head without title") << person({{"broadcast_scope", "department"}}) << false << "Department head" << "primary";
        QTest::newRow("department head in Arabic") << person({{"broadcast_scope", "department"}}) << true << QStringLiteral("مشرف القسم") << "primary";
        QTest::newRow("a title wins over the scope") << person({{"title", "CTO"}, {"broadcast_scope", "department"}}) << false << "CTO" << "primary";
        QTest::newRow("other scope shows nothing") << person({{"broadcast_scope", "company"}}) << false << "" << "primary";
        QTest::newRow("number title shows nothing") << person({{"title", 5}}) << false << "" << "primary";
        QTest::newRow("unknown colour is primary") << person({{"title", "Lead"}, {"color", "lime"}}) << false << "Lead" << "primary";
    }
    void staffLabel() {
        QFETCH(QJsonObject, person);
        QFETCH(bool, arabic);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        StaffLabel label(person, arabic);
        QCOMPARE(label.text(), text);
        // `staffColor` is dereferenced unchecked, so the `colour` column may hold only "primary"
        // or a known highlight name. A row for an unknown colour must therefore expect "primary",
        // as the "lime" row does.
        const QColor expected = colour == u"primary" ? AppTheme::colors(&label).primary : *staffColor(colour);
        QCOMPARE(label.color(), expected);
        // A label with no text must ask for no space, so that it leaves no gap under the name.
        if (text.isEmpty()) QCOMPARE(label.sizeHint(), QSize(0, 0));
    }

    void longTitleIsCutWithAnEllipsis() {
        StaffLabel label(person({{"title", "Head of customer programmes for the northern region"}}), false);
        // At its preferred size the label shows the whole title. At a width of 90 only `shownText`
        // gets shorter, while `text` keeps the full title.
        label.resize(label.sizeHint());
        QCOMPARE(label.shownText(), label.text());
        label.resize(90, label.sizeHint().height());
        QVERIFY(label.shownText().endsWith(QChar(0x2026)));
        QVERIFY(label.shownText().size() < label.text().size());
    }

    // `staffColorName` gives the name in the chosen language. "none" is a known name with its own
    // wording here, although it draws no ring, and an unknown name comes back as written, capital
    // letter included.
    void colorNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        QTest::newRow("none") << "none" << "No highlight" << QStringLiteral("بدون تمييز");
        QTest::newRow("gold") << "gold" << "Gold" << QStringLiteral("ذهبي");
        QTest::newRow("purple") << "purple" << "Purple" << QStringLiteral("بنفسجي");
        QTest::newRow("teal") << "teal" << "Teal" << QStringLiteral("فيروزي");
        QTest::newRow("blue") << "blue" << "Blue" << QStringLiteral("أزرق");
        QTest::newRow("rose") << "rose" << "Rose" << QStringLiteral("وردي");
        QTest::newRow("orange") << "orange" << "Orange" << QStringLiteral("برتقالي");
        QTest::newRow("unknown name comes back unchanged") << "Lime" << "Lime" << "Lime";
    }
    void colorNames() {
        QFETCH(QString, name);
        QFETCH(QString, english);
        QFETCH(QString, arabic);
        QCOMPARE(staffColorName(name, false), english);
        QCOMPARE(staffColorName(name, true), arabic);
    }

    // Every built-in picture exists, draws, and differs from the others.
    void builtInPicturesAreDistinct() {
        QSet<QByteArray> seen;
        for (const QString &id : builtInAvatarIds()) {
            ProfileAvatar avatar(id, 64);
            const QImage shot = avatar.grab().toImage();
            // The centre of the 64 by 64 shot must be opaque, which catches a picture that draws
            // nothing there. The id is the message, since the loop has no row names.
            QVERIFY2(qAlpha(shot.pixel(32, 32)) == 255, qPrintable(id));
            // Copies the pixels. The key stays in `seen` after `shot` is gone, so it must not
            // merely point into the image.
            const QByteArray key(reinterpret_cast<const char *>(shot.constBits()), shot.sizeInBytes());
            QVERIFY2(!seen.contains(key), qPrintable(id));
            seen.insert(key);
        }
        // Each id that passes the loop adds one new key, so this also fixes the number of built-in
        // ids at 12.
        QCOMPARE(seen.size(), 12);
    }

    // Screenshots for a person to look at: every picture at 24, 40, 80 and 180, and people rows,
    // left to right in English and right to left in Arabic.
    void screenshots_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("dark");
        QTest::newRow("english") << false << false;
        QTest::newRow("arabic") << true << false;
        QTest::newRow("arabic dark") << true << true;
    }
    void screenshots() {
        QFETCH(bool, arabic);
        QFETCH(bool, dark);
        // Installed before the widgets are built. The guard restores the light theme on every way
        // out, because a failed `QVERIFY` returns from the middle of the function and the dark
        // theme would stay for the tests that follow.
        AppTheme::install(dark ? Brightness::Dark : Brightness::Light);
        const auto light = qScopeGuard([] { AppTheme::install(Brightness::Light); });
        auto *content = new QWidget;
        content->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *column = new QVBoxLayout(content);
        const QList<double> sizes{24, 40, 80, 180};
        QStringList ids = builtInAvatarIds();
        // The empty string stands for "no id" and becomes an absent optional in the loop. With it
        // and the photo there are 14 entries.
        ids << QStringLiteral("photo-demo-sara") << QString();
        for (double size : sizes) {
            auto *row = new QGridLayout;
            // All 14 fit in one row up to size 80 (14 * 80 = 1120). At 180 they take two rows of
            // 7, since 7 * 180 = 1260 still fits the window width of 1320 and 14 would not.
            const int perRow = size >= 180 ? 7 : 14;
            for (int i = 0; i < ids.size(); ++i) {
                const std::optional<QString> id = ids.at(i).isEmpty() ? std::nullopt : std::optional<QString>(ids.at(i));
                row->addWidget(new ProfileAvatar(id, size), i / perRow, i % perRow);
            }
            column->addLayout(row);
        }
        auto both = [arabic](const char *english, const char *arabicText) {
            return QJsonValue(arabic ? QString::fromUtf8(arabicText) : QString::fromUtf8(english));
        };
        // One row for each main case: photo with a title, built-in picture with the department
        // head line, figure with a title too long for its place, and an empty id with an unknown
        // colour and no title.
        const QList<QJsonObject> people{
            person({{"name", both("Sara Haddad", "سارة حداد")}, {"avatar_id", "photo-demo-sara"}, {"color", "gold"},
                    {"title", both("Engineering lead", "قائدة فريق الهندسة")}}),
            person({{"name", both("Omar Nasser", "عمر ناصر")}, {"avatar_id", "friendly-04"}, {"color", "teal"},
                    {"broadcast_scope", "department"}}),
            person({{"name", both("Lina Farouk", "لينا فاروق")}, {"avatar_id", QJsonValue()}, {"color", "rose"},
                    {"title", both("Account manager, northern region and key partners, with a title too long to fit",
                                   "مديرة حسابات المنطقة الشمالية والشركاء الرئيسيين، بمسمى أطول من أن يتسع")}}),
            person({{"name", both("New colleague", "زميل جديد")}, {"avatar_id", ""}, {"color", "lime"}}),
        };
        for (const QJsonObject &p : people) {
            auto *row = new QHBoxLayout;
            row->addWidget(new StaffAvatar(p));
            auto *text = new QVBoxLayout;
            auto *name = new QLabel(p.value(QStringLiteral("name")).toString());
            // Shows the name literally, even if it contains something that looks like markup.
            name->setTextFormat(Qt::PlainText);
            text->addWidget(name);
            text->addWidget(new StaffLabel(p, arabic));
            text->addStretch();
            // The text column takes all the width that the avatar leaves.
            row->addLayout(text, 1);
            column->addLayout(row);
        }
        ProfilePhotoScope scope(api->sessionRequests(), content);
        column->addStretch();
        scope.resize(1320, 900);
        scope.show();
        QVERIFY(QTest::qWaitFor([&] {
            const auto avatars = content->findChildren<ProfileAvatar *>();
            int photos = 0;
            for (auto *a : avatars) photos += a->showing() == ProfileAvatar::Showing::Photo;
            // One photo at each of the 4 sizes plus the one in Sara's row, 5 in all.
            // `findChildren` searches the whole tree, so it also finds the picture inside a
            // `StaffAvatar`. Without the wait the screenshot could show placeholders.
            return photos == sizes.size() + 1;
        }));
        // Gives `avatars-en.png`, `avatars-ar.png` and `avatars-ar-dark.png`, one name per data
        // row, so no row overwrites another's picture.
        const QString path = outputDir() + QStringLiteral("/avatars-%1%2.png")
                                               .arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                                    dark ? QStringLiteral("-dark") : QString());
        QVERIFY(scope.grab().save(path));
        // The five avatars differ in size but share one fetch, since the cache goes by id and not
        // by size.
        QCOMPARE(fetchesOf(QStringLiteral("photo-demo-sara")), 1);
    }
};

QTEST_MAIN(TestProfileAvatar)
#include "tst_profile_avatar.moc"
