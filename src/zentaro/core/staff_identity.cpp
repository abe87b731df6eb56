#include "zentaro/core/staff_identity.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand_colors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/texts.h"

#include <QPainter>
#include <QAbstractScrollArea>
#include <QPainterPath>
#include <QStyle>

#include <cmath>

namespace zentaro {

namespace {

struct Highlight {
    const char *name;
    QRgb color;   // 0: none
    const char *english;
    const char *arabic;
};

constexpr Highlight kHighlights[] = {
    {"none", 0, "No highlight", "بدون تمييز"},
    {"gold", 0xFFFFD166, "Gold", "ذهبي"},
    {"purple", 0xFFC5A0FF, "Purple", "بنفسجي"},
    {"teal", 0xFF65E0CC, "Teal", "فيروزي"},
    {"blue", 0xFF8BBAFF, "Blue", "أزرق"},
    {"rose", 0xFFFFA0C1, "Rose", "وردي"},
    {"orange", 0xFFFFB078, "Orange", "برتقالي"},
};

const Highlight *highlight(const QString &name) {
    for (const Highlight &h : kHighlights)
        if (name == QLatin1StringView(h.name)) return &h;
    return nullptr;
}

constexpr double kRingWidth = 2;
constexpr double kRingGap = 3;
constexpr double kPhotoSide = 40;
constexpr double kFigureDisc = 46;
constexpr double kFigureBox = 28;
constexpr int kLabelTopGap = 4;

bool hasAvatarId(const QJsonObject &person) { return json::optionalText(person, "avatar_id").has_value(); }

// The drawn figure, in fixed coordinates of a 28 x 28 box.
void paintPersonOutline(QPainter &p, const QPointF &origin, const QColor &color) {
    p.save();
    p.translate(origin);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(14, 8), 3.5, 3.5);
    QPainterPath shoulders;
    shoulders.moveTo(5.5, 24);
    shoulders.lineTo(5.5, 21);
    shoulders.quadTo(5.5, 16, 11, 16);
    shoulders.lineTo(17, 16);
    shoulders.quadTo(22.5, 16, 22.5, 21);
    shoulders.lineTo(22.5, 24);
    p.drawPath(shoulders);
    p.restore();
}

} // namespace

QStringList staffColorNames() {
    QStringList names;
    for (const Highlight &h : kHighlights) names.append(QString::fromLatin1(h.name));
    return names;
}

std::optional<QColor> staffColor(const QString &name) {
    const Highlight *h = highlight(name);
    if (!h || h->color == 0) return std::nullopt;
    return QColor::fromRgba(h->color);
}

QString staffColorName(const QString &name, bool arabic) {
    const Highlight *h = highlight(name);
    if (!h) return name;
    return t(arabic, QString::fromUtf8(h->english), QString::fromUtf8(h->arabic));
}

// StaffAvatar

StaffAvatar::StaffAvatar(QJsonObject person, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("staff-avatar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setPerson(std::move(person));
}

void StaffAvatar::setPerson(QJsonObject person) {
    _person = std::move(person);
    if (hasAvatarId(_person)) {
        const auto id = json::optionalText(_person, "avatar_id");
        if (!_picture) _picture = new ProfileAvatar(id, kPhotoSide, this);
        _picture->setAvatarId(id);
        const double offset = kRingWidth + kRingGap;
        _picture->move(int(offset), int(offset));
        _picture->show();
    } else if (_picture) {
        delete _picture;
        _picture = nullptr;
    }
    setFixedSize(sizeHint());
    update();
}

double StaffAvatar::pictureDiameter() const { return _picture ? kPhotoSide : kFigureDisc; }

QColor StaffAvatar::ringColor() const {
    return staffColor(json::text(_person, "color")).value_or(QColor(Qt::transparent));
}

QSize StaffAvatar::sizeHint() const {
    const int side = int(std::ceil(pictureDiameter() + 2 * (kRingWidth + kRingGap)));
    return QSize(side, side);
}

void StaffAvatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = pictureDiameter();
    const double outer = d + 2 * (kRingWidth + kRingGap);
    const QColor ring = ringColor();
    if (ring.alpha() > 0) {
        p.setPen(QPen(ring, kRingWidth));
        p.setBrush(Qt::NoBrush);
        const double inset = kRingWidth / 2;
        p.drawEllipse(QRectF(inset, inset, outer - kRingWidth, outer - kRingWidth));
    }
    if (_picture) return;
    const BrandColors &brand = BrandColors::of(this);
    const double at = kRingWidth + kRingGap;
    p.setPen(Qt::NoPen);
    p.setBrush(brand.avatarBackground);
    p.drawEllipse(QRectF(at, at, d, d));
    const double box = at + (d - kFigureBox) / 2;
    paintPersonOutline(p, QPointF(box, box), brand.avatarForeground);
}

// The title line

QString staffLabelText(const QJsonObject &person, bool arabic) {
    const QString title = json::text(person, "title");
    if (title.isEmpty() && json::text(person, "broadcast_scope") == u"department")
        return t(arabic, QStringLiteral("Department head"), QStringLiteral("مشرف القسم"));
    return title;
}

QColor staffLabelColor(const QJsonObject &person, const QWidget *context) {
    if (auto c = staffColor(json::text(person, "color"))) return *c;
    return AppTheme::colors(context).primary;
}

// StaffAvatarStamps

StaffAvatarStamps::StaffAvatarStamps(QWidget *list) : _list(list), _avatar(new StaffAvatar({}, list)) { _avatar->hide(); }

QSize StaffAvatarStamps::size(const QJsonObject &person) {
    _avatar->setPerson({{QStringLiteral("avatar_id"), person.value(QLatin1StringView("avatar_id"))}});
    return _avatar->sizeHint();
}

QPixmap StaffAvatarStamps::stamp(const QJsonObject &person) {
    const QString id = json::text(person, "avatar_id");
    const QString key = (hasAvatarId(person) ? id : QStringLiteral("-")) + u'|' + json::text(person, "color");
    if (auto found = _stamps.constFind(key); found != _stamps.constEnd()) return *found;
    _avatar->setPerson(person);
    if (ProfileAvatar *picture = _avatar->picture(); picture && !isBuiltInAvatar(id)) {
        picture->attachNow();
        // A photo still on its way: this look is drawn again once it is in.
        if (ProfilePhotoCache *cache = ProfilePhotoScope::cacheFor(_list)) {
            auto fetch = cache->fetch(id);
            if (!fetch->finished())
                QObject::connect(fetch.get(), &PhotoFetch::done, _list, [this, key] {
                    _stamps.remove(key);
                    if (auto *view = qobject_cast<QAbstractScrollArea *>(_list.data())) view->viewport()->update();
                    else if (_list) _list->update();
                });
        }
    }
    const qreal ratio = _list ? _list->devicePixelRatioF() : 1.0;
    QPixmap pixmap(_avatar->sizeHint() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    _avatar->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    _stamps.insert(key, pixmap);
    return pixmap;
}

// StaffLabel

StaffLabel::StaffLabel(QJsonObject person, bool arabic, QWidget *parent) : QWidget(parent), _person(std::move(person)) {
    setObjectName(QStringLiteral("staff-label"));
    _text = staffLabelText(_person, arabic);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(_text);
}

QColor StaffLabel::color() const { return staffLabelColor(_person, this); }

QFont StaffLabel::titleFont() const {
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize StaffLabel::sizeHint() const {
    if (_text.isEmpty()) return QSize(0, 0);
    const QFontMetricsF m(titleFont());
    return QSize(int(std::ceil(m.horizontalAdvance(_text))) + 1, kLabelTopGap + int(std::ceil(m.height())));
}

QSize StaffLabel::minimumSizeHint() const {
    if (_text.isEmpty()) return QSize(0, 0);
    return QSize(0, sizeHint().height());
}

QString StaffLabel::shownText() const {
    return QFontMetrics(titleFont()).elidedText(_text, Qt::ElideRight, width());
}

void StaffLabel::paintEvent(QPaintEvent *) {
    if (_text.isEmpty()) return;
    QPainter p(this);
    p.setFont(titleFont());
    p.setPen(color());
    const QRect area = rect().adjusted(0, kLabelTopGap, 0, 0);
    // Plain text: drawText never interprets markup.
    p.drawText(area, int(Qt::AlignVCenter) | int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft)),
               shownText());
}

} // namespace zentaro
