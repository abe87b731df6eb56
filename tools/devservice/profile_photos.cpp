// Profile photos: the photos of the demo people, and a new photo or built-in avatar through
// PATCH me. Uploaded photos are kept as JPEG, the one kind that clients show.
#include "devservice/devservice.h"
#include "devservice/workspace.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <memory>

namespace devservice {

namespace {

// Serves avatars from a store in memory that starts with two drawn demo portraits and grows with
// each upload. A person's "avatar_id" names either a photo in that store or a built-in avatar,
// which has no bytes here. PATCH me decodes an uploaded picture, encodes it again through jpeg()
// and points the person at its new id; GET avatars/{id} then returns the bytes as base64. The same
// PATCH also sets a built-in avatar or the language, one setting per request.
QByteArray jpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the alpha channel is dropped before saving. The bytes go
    // through the buffer into the array returned below.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 85);
    return bytes;
}

// A demo photo: a soft background, a head and shoulders in the given colours.
QByteArray demoPhoto(QColor background, QColor skin, QColor shirt, QColor hair) {
    QImage image(320, 320, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shirt);
    // Each shape covers part of the one before, so the order matters. The shirt ellipse spans 220
    // to 420 in a picture 320 high, which leaves just its top as shoulders; the face, from 76
    // down, covers the hair, from 52, except for a cap and thin sides.
    p.drawEllipse(QRectF(40, 220, 240, 200));
    p.setBrush(hair);
    p.drawEllipse(QRectF(92, 52, 136, 120));
    p.setBrush(skin);
    p.drawEllipse(QRectF(102, 76, 116, 136));
    return jpeg(image);
}

QString newPhotoId() {
    // Pads the 64 random bits to 16 hex digits, so every id has the same length: 0xabc becomes
    // "photo-0000000000000abc".
    return QStringLiteral("photo-") +
           QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

// signedIn hands out a const person, so the entry is looked up again by id for writing. The PATCH
// route relies on the signed-in person being in people.
Person *mutablePerson(DevService &s, const Person *signedIn) {
    for (Person &p : s.people)
        if (p.id == signedIn->id) return &p;
    return nullptr;
}

void addProfilePhotos(DevService &service) {
    DevService *s = &service;
    // Both routes hold a copy of this pointer, which keeps the store alive after this function
    // returns and lets GET see what PATCH adds.
    auto photos = std::make_shared<QHash<QString, QByteArray>>();

    photos->insert(QStringLiteral("photo-demo-sara"),
                   demoPhoto(QColor(0xE9E0D7), QColor(0xE8B48C), QColor(0x2F8F83), QColor(0x3B2A24)));
    photos->insert(QStringLiteral("photo-demo-lina"),
                   demoPhoto(QColor(0xF5E7EF), QColor(0xC68B62), QColor(0x913768), QColor(0x1F1A1C)));
    for (Person &p : s->people) {
        if (p.id == u"u-sara") p.extra.insert(QStringLiteral("avatar_id"), QStringLiteral("photo-demo-sara"));
        // A built-in avatar is not in the store, so GET avatars/friendly-04 answers 404.
        if (p.id == u"u-omar") p.extra.insert(QStringLiteral("avatar_id"), QStringLiteral("friendly-04"));
        if (p.id == u"u-lina") p.extra.insert(QStringLiteral("avatar_id"), QStringLiteral("photo-demo-lina"));
    }

    s->route(QStringLiteral("GET"), QStringLiteral("avatars/{id}"), [s, photos](Request &r) {
        if (!s->signedIn(r)) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        const auto it = photos->constFind(id);
        if (it == photos->constEnd()) return Answer::fail(404, QStringLiteral("Not found"));
        return Answer::ok(QJsonObject{{QStringLiteral("id"), id},
                                      {QStringLiteral("mime"), QStringLiteral("image/jpeg")},
                                      {QStringLiteral("data"), QString::fromLatin1(it->toBase64())}});
    });

    s->route(QStringLiteral("PATCH"), QStringLiteral("me"), [s, photos](Request &r) {
        const Person *signedIn = s->signedIn(r);
        if (!signedIn) return Answer::fail(401, QStringLiteral("Session expired"));
        Person *person = mutablePerson(*s, signedIn);
        const QJsonObject body = r.json();
        // Exactly one key is required, which makes begin() below valid and means a request cannot
        // be half applied. An empty object is refused as well.
        if (body.size() != 1) return Answer::fail(400, QStringLiteral("Change one thing at a time"));
        const QString key = body.begin().key();
        const QJsonValue value = body.begin().value();

        if (key == u"avatar") {
            // With this option malformed base64 gives a failed result instead of skipping the bad
            // characters.
            const auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
            QImage image;
            // The order is needed: bytes may be dereferenced only once it is known to hold a
            // value, and the image has a size only after loading. The 2'000'000 limit is on
            // decoded bytes, and a side of 2048 passes while 2049 does not.
            if (!value.isString() || !bytes || (*bytes).isEmpty() || (*bytes).size() > 2'000'000 ||
                !image.loadFromData(*bytes) || image.width() > 2048 || image.height() > 2048)
                return Answer::fail(400, QStringLiteral("Invalid photo"), QStringLiteral("invalid_photo"));
            // An upload gets a fresh id, so an id always stands for the same picture. The previous
            // photo stays in the store under its old id.
            const QString id = newPhotoId();
            photos->insert(id, jpeg(image));
            person->extra.insert(QStringLiteral("avatar_id"), id);
        } else if (key == u"avatar_id") {
            const QString id = value.toString();
            // 11 is the 9 characters of "friendly-" plus two. "friendly-04" passes with 4;
            // "friendly-4" is too short, "friendly-13" is out of range, and "friendly-xx" reads as
            // 0.
            const bool builtIn = id.startsWith(u"friendly-") && id.size() == 11 && id.mid(9).toInt() >= 1 &&
                                 id.mid(9).toInt() <= 12;
            // An explicit null clears the avatar, unlike a wrong type or an unknown id, which is
            // refused.
            if (value.isNull())
                person->extra.remove(QStringLiteral("avatar_id"));
            else if (value.isString() && builtIn)
                person->extra.insert(QStringLiteral("avatar_id"), id);
            else
                return Answer::fail(400, QStringLiteral("Unknown avatar"), QStringLiteral("invalid_avatar"));
        } else if (key == u"language") {
            // Comparing JSON values checks the type too, so null or a number is refused along with
            // other languages.
            if (value != QJsonValue(QStringLiteral("ar")) && value != QJsonValue(QStringLiteral("en")))
                return Answer::fail(400, QStringLiteral("Unknown language"));
            person->language = value.toString();
        } else {
            return Answer::fail(400, QStringLiteral("Unknown setting"));
        }
        return Answer::ok(workspace::meRecord(*s, *person));
    });
}

const bool added = addModule(&addProfilePhotos);

} // namespace

} // namespace devservice
