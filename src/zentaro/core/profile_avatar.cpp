/*
 * Shows a round avatar for an id: a bundled SVG, a fetched photo or a drawn person icon. When an
 * avatar is shown or gets a new parent, it looks up the widget tree for the nearest scope, takes a
 * shared fetch from that scope's cache, and repaints when the bytes arrive. The cache enters a
 * fetch before its request starts, so avatars with the same id wait on one request. A fetch ends
 * exactly one way, through finish(), with bytes or with none; none leaves the icon in place.
 * Closing the cache is final.
 */
#include "zentaro/core/profile_avatar.h"

#include "zentaro/core/brand_colors.h"
#include "zentaro/core/json_access.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

const QString kPhotoPrefix = QStringLiteral("photo-");

bool isPhotoId(const std::optional<QString> &id) { return id && id->startsWith(kPhotoPrefix); }

// The photo decoded straight at the size it covers the circle with, never larger than it is.
QImage decodeCovering(const QByteArray &bytes, int side) {
    // QBuffer wants a non-const array; the copy shares its data with bytes, so nothing is
    // duplicated for reading.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    // The shorter side decides, so the circle is covered both ways: 1024 x 512 for side 128 gives
    // scale 0.25 and a decode at 256 x 128. Rounding up keeps the shorter side from falling below
    // the circle.
    const double scale = std::min(1.0, double(side) / std::min(size.width(), size.height()));
    if (scale < 1.0)
        reader.setScaledSize(QSize(std::max(1, int(std::ceil(size.width() * scale))),
                                   std::max(1, int(std::ceil(size.height() * scale)))));
    return reader.read();
}

// The person icon of the placeholder, in a box of the given side.
void paintPersonIcon(QPainter &p, const QRectF &box, const QColor &color) {
    const double s = box.width() / 24.0;
    p.save();
    p.translate(box.topLeft());
    p.scale(s, s);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 8), 3.6, 3.6);
    QPainterPath body;
    body.moveTo(5, 19.5);
    body.cubicTo(5, 15.8, 8.2, 14, 12, 14);
    body.cubicTo(15.8, 14, 19, 15.8, 19, 19.5);
    body.lineTo(19, 20);
    body.lineTo(5, 20);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

} // namespace

QStringList builtInAvatarIds() {
    QStringList ids;
    // Padded to two digits: 1 gives "friendly-01", 12 gives "friendly-12".
    for (int i = 1; i <= 12; ++i) ids.append(QStringLiteral("friendly-%1").arg(i, 2, 10, QLatin1Char('0')));
    return ids;
}

bool isBuiltInAvatar(const QString &id) { return builtInAvatarIds().contains(id); }

QString builtInAvatarPath(const QString &id) { return QStringLiteral(":/assets/avatars/") + id + QStringLiteral(".svg"); }

// PhotoFetch

void PhotoFetch::finish(std::optional<QByteArray> bytes) {
    // Only the first result counts. The bytes are stored before done() goes out, so whoever it
    // wakes reads the final state.
    if (_finished) return;
    _finished = true;
    _bytes = std::move(bytes);
    Q_EMIT done();
}

// Holding the fetch by shared pointer keeps it alive while waiting, even if the cache drops its
// entry. A finished fetch must skip the wait, since done() will not come again.
QCoro::Task<std::optional<QByteArray>> PhotoFetch::result(std::shared_ptr<PhotoFetch> fetch) {
    if (!fetch->finished()) co_await qCoro(fetch.get(), &PhotoFetch::done);
    co_return fetch->bytes();
}

// ProfilePhotoCache

ProfilePhotoCache::ProfilePhotoCache(SessionRequest request, QObject *parent)
    : QObject(parent), _request(std::move(request)) {}

ProfilePhotoCache::~ProfilePhotoCache() { clear(); }

std::shared_ptr<PhotoFetch> ProfilePhotoCache::fetch(const QString &id) {
    // A closed cache answers with a fetch that has already ended without bytes, so callers never
    // get a null pointer.
    if (_closed) {
        auto nothing = std::make_shared<PhotoFetch>();
        nothing->finish(std::nullopt);
        return nothing;
    }
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries.at(i).first == id) {
            // A hit moves to the end, which keeps the list in order of use: with A, B, C, asking
            // for A leaves B, C, A.
            auto entry = _entries.takeAt(i);
            _entries.append(entry);
            return entry.second;
        }
    }
    auto started = std::make_shared<PhotoFetch>();
    _entries.append({id, started});
    // The 65th entry pushes out the first. Avatars and a running request hold their own pointers
    // to a dropped fetch, so it still ends normally; asking for that id again starts a new
    // request.
    if (_entries.size() > kMaxEntries) _entries.removeFirst();
    run(QPointer<ProfilePhotoCache>(this), _request, id, started);
    return started;
}

QCoro::Task<std::optional<QByteArray>> ProfilePhotoCache::load(const QString &id) {
    return PhotoFetch::result(fetch(id));
}

// Requests under way are not cancelled. When one returns, run() sees the closed flag or the
// vanished cache and ends its fetch without bytes.
void ProfilePhotoCache::clear() {
    _closed = true;
    _entries.clear();
}

// Static, with everything passed by value, because the cache may be destroyed while the request is
// awaited; self then turns null.
QCoro::Task<void> ProfilePhotoCache::run(QPointer<ProfilePhotoCache> self, SessionRequest request, QString id,
                                         std::shared_ptr<PhotoFetch> fetch) {
    std::optional<QByteArray> photo;
    try {
        const QJsonValue answer =
            co_await request(QStringLiteral("GET"), QStringLiteral("avatars/") + pathSegment(id), std::nullopt);
        const QJsonObject o = answer.toObject();
        const QJsonValue data = o.value(QLatin1StringView("data"));
        // self is tested first, as the rest may follow only while the cache lives. The size is
        // checked before decoding: 480,000 base64 characters are at most 360,000 bytes.
        if (self && !self->_closed && answer.isObject() && json::text(o, "id") == id &&
            json::text(o, "mime") == u"image/jpeg" && data.isString() &&
            data.toString().size() <= kMaxAnswerCharacters) {
            auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && !(*decoded).isEmpty()) photo = std::move(*decoded);
        }
    } catch (...) {
        // No failure of a photo leaves the cache: the avatar keeps its placeholder.
    }
    // Outside the try, so a refused or failed request also ends the fetch; otherwise its waiters
    // would never resume.
    fetch->finish(std::move(photo));
}

// ProfilePhotoScope

ProfilePhotoScope::ProfilePhotoScope(SessionRequest request, QWidget *child, QWidget *parent)
    : QWidget(parent), _cache(new ProfilePhotoCache(std::move(request), this)), _child(child) {
    setObjectName(QStringLiteral("profile-photo-scope"));
    if (child) {
        child->setParent(this);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
    }
}

// The cache is a child object and goes only in the base destructor, so it is closed here, before
// the child widgets are destroyed.
ProfilePhotoScope::~ProfilePhotoScope() { _cache->clear(); }

// The walk starts at widget itself, and with nested scopes the innermost one wins.
ProfilePhotoCache *ProfilePhotoScope::cacheFor(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *scope = qobject_cast<const ProfilePhotoScope *>(w)) return scope->cache();
    return nullptr;
}

// ProfileAvatar

ProfileAvatar::ProfileAvatar(std::optional<QString> avatarId, double size, QWidget *parent)
    : QWidget(parent), _avatarId(std::move(avatarId)), _size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ProfileAvatar::sizeHint() const {
    // A fractional diameter rounds up so the circle fits: 31.5 gives a widget of 32 x 32.
    const int side = int(std::ceil(_size));
    return QSize(side, side);
}

void ProfileAvatar::setAvatarId(std::optional<QString> avatarId) {
    if (avatarId == _avatarId) return;
    // A new id starts afresh.
    _avatarId = std::move(avatarId);
    // The old fetch may live on in the cache or in other avatars, so its signal has to be cut, not
    // just the pointer dropped.
    if (_fetch) disconnect(_fetch.get(), nullptr, this, nullptr);
    _fetch.reset();
    _photo = QImage();
    // paintEvent compares only the size of this image, so a stale one would still be drawn for the
    // new id.
    _drawn = QImage();
    _attached = false;
    if (isVisible()) attach();
    update();
}

ProfileAvatar::Showing ProfileAvatar::showing() const {
    if (_avatarId && isBuiltInAvatar(*_avatarId)) return Showing::BuiltIn;
    if (!_photo.isNull()) return Showing::Photo;
    return Showing::Placeholder;
}

void ProfileAvatar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
}

void ProfileAvatar::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Catches an avatar that was shown before it had a scope above it.
    if (event->type() == QEvent::ParentChange && isVisible()) attach();
}

void ProfileAvatar::attach() {
    if (_attached || !isPhotoId(_avatarId)) return;
    ProfilePhotoCache *cache = ProfilePhotoScope::cacheFor(this);
    // _attached stays false here, so the next show or parent change tries again.
    if (!cache) return;
    _attached = true;
    _fetch = cache->fetch(*_avatarId);
    if (_fetch->finished())
        takePhoto();
    else
        connect(_fetch.get(), &PhotoFetch::done, this, &ProfileAvatar::takePhoto);
}

void ProfileAvatar::takePhoto() {
    if (!_fetch || !_fetch->bytes()) return;
    // Decoded for device pixels: a diameter of 40 at ratio 1.5 asks for 60. Bytes that cannot be
    // decoded leave a null image, and so the placeholder.
    const int side = int(std::ceil(_size * devicePixelRatioF()));
    _photo = decodeCovering(*_fetch->bytes(), side);
    update();
}

void ProfileAvatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, _size, _size);
    QPainterPath circle;
    circle.addEllipse(box);
    p.setClipPath(circle);

    if (_avatarId && isBuiltInAvatar(*_avatarId)) {
        // Drawn once per size: lists repaint their avatars often.
        const qreal ratio = devicePixelRatioF();
        const int side = int(std::ceil(_size * ratio));
        // A move to a screen with another pixel ratio changes side and forces a new drawing.
        if (_drawn.isNull() || _drawn.width() != side) {
            QSvgRenderer renderer(builtInAvatarPath(*_avatarId));
            _drawn = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            _drawn.fill(Qt::transparent);
            QPainter drawing(&_drawn);
            drawing.setRenderHint(QPainter::Antialiasing);
            renderer.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
            renderer.render(&drawing, QRectF(0, 0, side, side));
        }
        p.drawImage(box, _drawn);
        return;
    }
    if (!_photo.isNull()) {
        // Covering the circle: the centred square of the photo.
        const double side = std::min(_photo.width(), _photo.height());
        // A photo of 400 x 300 gives side 300 and a source starting at x = 50, y = 0.
        const QRectF source((_photo.width() - side) / 2, (_photo.height() - side) / 2, side, side);
        p.drawImage(box, _photo, source);
        return;
    }
    const BrandColors &brand = BrandColors::of(this);
    p.fillRect(box, brand.avatarBackground);
    // The icon takes half the diameter, centred: for 40 it is a box of 20 at (10, 10).
    const double icon = _size / 2;
    paintPersonIcon(p, QRectF((_size - icon) / 2, (_size - icon) / 2, icon, icon), brand.avatarForeground);
}

} // namespace zentaro
