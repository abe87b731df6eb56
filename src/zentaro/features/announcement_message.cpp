/*
 * Builds an announcement card in two forms that are meant to match: a live widget made of labels
 * and file cards, and a picture drawn with one painter and no child widgets. Both take their
 * wording, sender lines and marks from the same helpers, so a change there shows in both. The
 * painted form works in steps: styleFor collects fonts, colours and direction, heightFor adds up
 * the height for a given width, and paint walks down the same blocks in the same order. A gap or
 * block changed in one of heightFor and paint has to change in the other, or the content no longer
 * fits its box.
 */
#include "zentaro/features/announcement_message.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/attachment_preview.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Pixel sizes shared by the widgets and the painted card. The 8 pixel gaps between blocks and the
// 2 pixel gaps between sender lines are instead written out as literals in both.
constexpr int kDot = 10;
constexpr int kMarkSide = 16;
constexpr int kGap = 12;
constexpr int kLineGap = 4;

QString announcementLabel(bool arabic) { return t(arabic, QStringLiteral("Announcement"), QStringLiteral("تعميم")); }
QString unreadLabel(bool arabic) { return t(arabic, QStringLiteral("Unread"), QStringLiteral("غير مقروء")); }
QString referenceLabel(bool arabic) {
    return t(arabic, QStringLiteral("Announcement reference"), QStringLiteral("مرجع التعميم"));
}

// Makes a wrapping label for text that comes from data. The side is read from the parent at
// creation, with left to right when there is no parent, so a later change of direction does not
// move the text.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and text that looks like HTML would be rendered as
    // markup instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // The screen's side, whatever the direction of the text itself.
    const bool rtl = parent && parent->layoutDirection() == Qt::RightToLeft;
    // Without AlignAbsolute Qt swaps left and right in a right-to-left widget, which would undo
    // the choice made here.
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The small round mark of an unread announcement, with its accessible label.
class UnreadDot : public QWidget {
public:
    // The dot shows no text, so the label is given both to screen readers and to the tooltip.
    UnreadDot(QColor color, QString label, QWidget *parent) : QWidget(parent), _color(color) {
        setObjectName(QStringLiteral("announcement-unread"));
        setAccessibleName(label);
        setToolTip(label);
        setFixedSize(kDot, kDot);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};

// The megaphone line: mark, label, stamp and the pin mark.
class StampLine : public QWidget {
public:
    // The text is moved into the member first, so the accessible name has to be read from the
    // member and not from the parameter.
    StampLine(QString text, bool pinned, QFont font, QColor color, QWidget *parent)
        : QWidget(parent), _text(std::move(text)), _pinned(pinned), _color(color) {
        setObjectName(QStringLiteral("announcement-stamp-line"));
        setFont(font);
        setAccessibleName(_text);
        // The line is as tall as the larger of icon and font: a 14 pixel font still gives 16, a 20
        // pixel font gives 20. The painted card uses the same maximum.
        setFixedHeight(std::max(kMarkSide, QFontMetrics(font).height()));
    }
    QSize sizeHint() const override { return {200, height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int y = (height() - kMarkSide) / 2;
        const int w = width();
        auto mirrored = [&](int x, int width) { return rtl ? w - x - width : x; };
        paintAnnouncementMark(p, AnnouncementMark::Megaphone, QRectF(mirrored(0, kMarkSide), y, kMarkSide, kMarkSide),
                              _color);
        const int textX = kMarkSide + 6;
        const int textW = QFontMetrics(font()).horizontalAdvance(_text);
        p.setPen(_color);
        // The rect is exactly as wide as the text, so the side it is aligned to makes no visible
        // difference; the mirrored position alone places it.
        p.drawText(QRect(mirrored(textX, textW), 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
        if (_pinned)
            paintAnnouncementMark(p, AnnouncementMark::Pin,
                                  QRectF(mirrored(textX + textW + 6, kMarkSide), y, kMarkSide, kMarkSide), _color);
    }

private:
    QString _text;
    bool _pinned;
    QColor _color;
};

// Gives the text for both the widget's stamp line and the painted one. When there is no time
// stamp, the label stands alone, without the two spaces and the isolating marks.
QString stampLineText(const AnnouncementRecord &r, bool arabic) {
    const QString when = stamp(r.created());
    // Isolated left to right, so that date and time keep their order inside Arabic text.
    return when.isEmpty() ? announcementLabel(arabic)
                          : announcementLabel(arabic) + QStringLiteral("  \u2066") + when + QStringLiteral("\u2069");
}

// Returns no, one or two lines, the title before the department path. A missing, non-string or
// empty value is skipped, so it leaves no blank row and adds nothing to the height.
QStringList senderLines(const AnnouncementRecord &r) {
    QStringList lines;
    const QJsonObject sender = r.sender();
    const QString title = sender.value(QLatin1StringView("title")).toString();
    const QString path = sender.value(QLatin1StringView("department_path")).toString();
    if (!title.isEmpty()) lines << title;
    if (!path.isEmpty()) lines << path;
    return lines;
}

// Measures the text wrapped to the given width. The rect is over a million pixels high so that
// height never limits the result, and the width is held to at least 1 because a narrow card can
// make the caller's subtraction reach zero or less.
int wrappedHeight(const QFont &font, int width, const QString &text) {
    if (text.isEmpty()) return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace

// Draws a mark scaled into the box and leaves the painter as it was found. Shapes are given on a
// 24 by 24 grid.
void paintAnnouncementMark(QPainter &p, AnnouncementMark mark, const QRectF &box, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Moving comes before scaling, so the box corner stays in the caller's units. For a 16 pixel
    // box at (100, 20), grid point (12, 12) lands at (108, 28), and a pen 2 units wide comes out
    // about 1.3 pixels.
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
    case AnnouncementMark::Megaphone: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath horn;
        horn.moveTo(3, 10);
        horn.lineTo(3, 14);
        horn.lineTo(7, 14);
        horn.lineTo(16, 19);
        horn.lineTo(16, 5);
        horn.lineTo(7, 10);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(7, 14), QPointF(8.5, 20));
        p.drawLine(QPointF(19, 9.5), QPointF(21, 8.5));
        p.drawLine(QPointF(19, 14.5), QPointF(21, 15.5));
        break;
    }
    case AnnouncementMark::Pin:
        // paintGlyph is given the box in the caller's coordinates, so the grid transform has to be
        // undone first. The return then skips the restore at the end, which would otherwise pop a
        // state that the caller saved.
        p.restore();
        paintGlyph(p, Glyph::Pin, box, color);
        return;
    case AnnouncementMark::PinOutline:
        // drawPushPin receives only the painter, so the pen, the empty brush and the grid scale
        // have to be set up before the call.
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        drawPushPin(p);
        break;
    case AnnouncementMark::DoubleCheck:
        p.setPen(pen);
        p.drawPolyline(QPolygonF{QPointF(1.5, 12.5), QPointF(6, 17), QPointF(15, 7)});
        // The second tick has a short left arm that starts to the right of the first tick's long
        // stroke, so the two read as overlapping and do not cross.
        p.drawPolyline(QPolygonF{QPointF(10.5, 16), QPointF(11.5, 17), QPointF(21, 7)});
        break;
    case AnnouncementMark::Clock:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)});
        break;
    case AnnouncementMark::Flag:
        p.setPen(pen);
        p.drawLine(QPointF(5, 3), QPointF(5, 21));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF{QPointF(5, 4), QPointF(19, 4), QPointF(15.5, 8.5), QPointF(19, 13), QPointF(5, 13)});
        break;
    }
    p.restore();
}

// Falls back to a fixed phrase when the record has no sender name, so the name row is not left
// empty in either form of the card.
QString announcementSenderName(const AnnouncementRecord &r, bool arabic) {
    const QString name = r.senderName();
    return name.isEmpty() ? t(arabic, QStringLiteral("Sender unavailable"), QStringLiteral("بيانات المرسل غير متوفرة"))
                          : name;
}

// Returns an empty string when the record shows no receipts. The widget, heightFor and paint all
// treat empty as no line at all and leave out its gap too.
QString announcementSentLine(const QJsonObject &announcement, bool arabic) {
    if (!AnnouncementRecord(announcement).showsReceipts()) return {};
    return t(arabic, QStringLiteral("Sent"), QStringLiteral("مرسل")) + QStringLiteral(" · ") +
           announcementReceiptSummary(announcement, arabic);
}

// Builds all rows once from the announcement, so showing changed data needs a new widget. With
// full set, the body can be selected, files open through onOpenFile and the reference is shown;
// otherwise a file card shares the tap of the whole card.
AnnouncementMessage::AnnouncementMessage(QJsonObject announcement, bool arabic, bool full, std::function<void()> onTap,
                                         std::function<void(QString)> onOpenFile, QWidget *parent)
    : QWidget(parent), _announcement(std::move(announcement)), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("announcement-card"));
    // Reads the member, because the constructor's parameter has already been moved from.
    const AnnouncementRecord r(_announcement);
    const ColorScheme &c = AppTheme::colors(this);
    if (_onTap) setCursor(Qt::PointingHandCursor);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(AnnouncementCardLayout::kPadding, AnnouncementCardLayout::kPadding,
                               AnnouncementCardLayout::kPadding, AnnouncementCardLayout::kPadding);
    // This spacing is the 8 that heightFor and paint add before each block.
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(kGap);
    auto *avatar = new StaffAvatar(r.sender(), this);
    avatar->setObjectName(QStringLiteral("announcement-avatar"));
    header->addWidget(avatar, 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QFont bold = AppTheme::font(this, TextRole::TitleSmall);
    bold.setBold(true);
    QLabel *name = plainLabel(announcementSenderName(r, arabic), bold, c.onSurface, this);
    name->setObjectName(QStringLiteral("announcement-sender"));
    who->addWidget(name);
    for (const QString &line : senderLines(r)) {
        QLabel *l = plainLabel(line, AppTheme::font(this, TextRole::BodySmall), c.onSurfaceVariant, this);
        l->setObjectName(QStringLiteral("announcement-sender-line"));
        who->addWidget(l);
    }
    header->addLayout(who, 1);
    if (r.unread()) header->addWidget(new UnreadDot(c.primary, unreadLabel(arabic), this), 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(new StampLine(stampLineText(r, arabic), r.pinned(), AppTheme::font(this, TextRole::LabelMedium),
                                    c.onSurfaceVariant, this));
    column->addWidget(AppTheme::divider(this));

    QFont titleFont = AppTheme::font(this, TextRole::TitleLarge);
    titleFont.setBold(true);
    QLabel *title = plainLabel(r.title(), titleFont, c.onSurface, this);
    title->setObjectName(QStringLiteral("announcement-title"));
    column->addWidget(title);

    QLabel *body = plainLabel(r.body(), AppTheme::font(this, TextRole::BodyLarge), c.onSurface, this);
    body->setObjectName(QStringLiteral("announcement-body"));
    if (full) body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A hidden label takes neither height nor spacing in the layout, which matches the painted
    // card leaving out an empty body.
    body->setVisible(!r.body().isEmpty());
    column->addWidget(body);

    for (const AnnouncementFile &file : r.attachments()) {
        std::function<void()> tap;
        // Three cases: a full card with a handler opens the file by its id, a card that is not
        // full repeats the card's own tap, and a full card without a handler leaves the function
        // empty. The id is copied into the lambda because the loop variable is gone by the time of
        // the click.
        if (full && onOpenFile)
            tap = [onOpenFile, id = file.id] { onOpenFile(id); };
        else if (!full)
            tap = _onTap;
        auto *card = new AttachmentCard(file.name, file.mime, file.size, c.onSurface, std::move(tap), this);
        card->setObjectName(QStringLiteral("announcement-file"));
        // The file cards share one object name, so this property is what tells them apart.
        card->setProperty("fileId", file.id);
        column->addWidget(card);
    }

    const QString sentLine = announcementSentLine(_announcement, arabic);
    if (!sentLine.isEmpty()) {
        QLabel *sent = plainLabel(sentLine, AppTheme::font(this, TextRole::BodySmall), c.onSurfaceVariant, this);
        sent->setObjectName(QStringLiteral("announcement-sent"));
        column->addWidget(sent);
    }

    // The painted card has no such row, so heightFor does not give the height of a full widget.
    if (full && r.hasId()) {
        column->addWidget(plainLabel(referenceLabel(arabic), AppTheme::font(this, TextRole::LabelSmall),
                                     c.onSurfaceVariant, this));
        QLabel *id = plainLabel(r.id(), AppTheme::font(this, TextRole::BodySmall), c.onSurfaceVariant, this);
        id->setObjectName(QStringLiteral("announcement-reference"));
        id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(id);
    }
}

void AnnouncementMessage::mouseReleaseEvent(QMouseEvent *event) {
    // Acts on release and only inside the card, so dragging off before letting go cancels the tap.
    // Other buttons, and cards without a tap handler, take the default handling.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AnnouncementMessage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = AppTheme::colors(this);
    p.setPen(QPen(c.outlineVariant, 1));
    p.setBrush(c.surfaceContainerLow);
    // The half pixel inset centres the 1 pixel border on pixel middles: at width 300 the outline
    // runs from 0.5 to 299.5, so the stroke stays sharp and is not cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Collects what heightFor and paint need, so neither has to ask the theme. It describes the
// context at the time of the call and has to be taken again after a change of theme, font or
// direction.
AnnouncementCardLayout::Style AnnouncementCardLayout::styleFor(const QWidget *context) {
    const ColorScheme &c = AppTheme::colors(context);
    Style s;
    s.name = AppTheme::font(context, TextRole::TitleSmall);
    s.name.setBold(true);
    s.line = AppTheme::font(context, TextRole::LabelMedium);
    s.small = AppTheme::font(context, TextRole::BodySmall);
    s.title = AppTheme::font(context, TextRole::TitleLarge);
    s.title.setBold(true);
    s.body = AppTheme::font(context, TextRole::BodyLarge);
    s.card = c.surfaceContainerLow;
    s.border = c.outlineVariant;
    s.text = c.onSurface;
    s.muted = c.onSurfaceVariant;
    s.primary = c.primary;
    s.unread = c.primary;
    s.direction = context ? context->layoutDirection() : Qt::LeftToRight;
    return s;
}

// Adds up the same blocks that paint draws, margins included. It has to be given the width of the
// box that paint will get, since another width wraps the text differently.
int AnnouncementCardLayout::heightFor(const AnnouncementRecord &r, bool arabic, const Style &s, int width) {
    const int inner = width - 2 * kMargin - 2 * kPadding;
    // Room for the dot is kept even when the announcement is read, so marking it read does not
    // rewrap the sender lines or change the height.
    const int whoWidth = inner - kAvatar - kGap - kDot - kGap;
    int who = QFontMetrics(s.name).lineSpacing();
    // With a name line of 20 and two sender lines of 16, the column is 20 + 18 + 18 = 56 high; the
    // header then takes the larger of that and the avatar.
    for (const QString &line : senderLines(r)) who += 2 + wrappedHeight(s.small, whoWidth, line);
    int h = kPadding + std::max(kAvatar, who);
    h += 8 + std::max(kMarkSide, QFontMetrics(s.line).height());
    // The gap above the divider and its single pixel.
    h += 8 + 1;
    // An empty title measures 0, so the maximum keeps one line free for it, unlike the body, which
    // disappears when empty.
    h += 8 + std::max(QFontMetrics(s.title).lineSpacing(), wrappedHeight(s.title, inner, r.title()));
    if (!r.body().isEmpty()) h += 8 + wrappedHeight(s.body, inner, r.body());
    for (const AnnouncementFile &f : r.attachments()) h += 8 + AttachmentCard::heightFor(s.small, inner, f.name);
    const QString sent = announcementSentLine(r.map, arabic);
    if (!sent.isEmpty()) h += 8 + wrappedHeight(s.small, inner, sent);
    return h + kPadding + 2 * kMargin;
}

// Draws the card into the box, moving y down block by block. Nothing is clipped here, so the box
// needs the height from heightFor for the same record, style and width.
void AnnouncementCardLayout::paint(QPainter &p, const QRect &box, const AnnouncementRecord &r, bool arabic,
                                   const Style &s, const std::function<void(QPainter &, const QRect &)> &avatar) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Each text runs in its own direction (as the details' labels do); alignments are absolute.
    p.setLayoutDirection(Qt::LayoutDirectionAuto);
    const bool rtl = s.direction == Qt::RightToLeft;
    const QRect card = box.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    p.setPen(QPen(s.border, 1));
    p.setBrush(s.card);
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRect inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // Rects are laid out left to right inside inner, then mirrored for right to left.
    auto place = [&](int x, int y, int w, int h) {
        return QRect(rtl ? inner.left() + inner.width() - x - w : inner.left() + x, y, w, h);
    };
    const int textFlags = Qt::TextWordWrap | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    int y = inner.top();

    // The avatar is left to the caller and may be absent, though its space stays reserved. The
    // call is not wrapped in save and restore, so the callback must leave the transform, clip and
    // layout direction as it found them; font and pen are set again right after.
    if (avatar) avatar(p, place(0, y, kAvatar, kAvatar));
    const int whoX = kAvatar + kGap;
    const int whoWidth = inner.width() - whoX - kDot - kGap;
    int wy = y;
    p.setFont(s.name);
    p.setPen(s.text);
    const int nameH = QFontMetrics(s.name).lineSpacing();
    // The name is cut with an ellipsis to a single line because heightFor counts exactly one line
    // for it, while the widget's label wraps.
    p.drawText(place(whoX, wy, whoWidth, nameH), Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               QFontMetrics(s.name).elidedText(announcementSenderName(r, arabic), Qt::ElideRight, whoWidth));
    wy += nameH;
    p.setFont(s.small);
    p.setPen(s.muted);
    for (const QString &line : senderLines(r)) {
        const int lh = wrappedHeight(s.small, whoWidth, line);
        p.drawText(place(whoX, wy + 2, whoWidth, lh), textFlags, line);
        wy += 2 + lh;
    }
    if (r.unread()) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.unread);
        p.drawEllipse(place(inner.width() - kDot, y + 4, kDot, kDot));
    }
    // The next block starts below the taller of avatar and text column, as the maximum in
    // heightFor assumes.
    y = std::max(y + kAvatar, wy) + 8;

    const int lineH = std::max(kMarkSide, QFontMetrics(s.line).height());
    paintAnnouncementMark(p, AnnouncementMark::Megaphone, place(0, y + (lineH - kMarkSide) / 2, kMarkSide, kMarkSide),
                          s.muted);
    const QString stampText = stampLineText(r, arabic);
    const int stampW = QFontMetrics(s.line).horizontalAdvance(stampText);
    p.setFont(s.line);
    p.setPen(s.muted);
    // The stamp text is neither wrapped nor shortened, and the pin follows its measured width: 16
    // for the icon, 6, the text, then 6 more.
    p.drawText(place(kMarkSide + 6, y, stampW, lineH), Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft, stampText);
    if (r.pinned())
        paintAnnouncementMark(p, AnnouncementMark::Pin,
                              place(kMarkSide + 12 + stampW, y + (lineH - kMarkSide) / 2, kMarkSide, kMarkSide), s.muted);
    y += lineH + 8;
    p.setPen(QPen(s.border, 1));
    p.drawLine(inner.left(), y, inner.right(), y);
    y += 1 + 8;

    p.setFont(s.title);
    p.setPen(s.text);
    const int titleH = std::max(QFontMetrics(s.title).lineSpacing(), wrappedHeight(s.title, inner.width(), r.title()));
    // From here on the text rects span the whole inner width, so they need no mirroring; the
    // alignment in textFlags picks the side.
    p.drawText(QRect(inner.left(), y, inner.width(), titleH), textFlags, r.title());
    y += titleH;
    const QString body = r.body();
    if (!body.isEmpty()) {
        const int bodyH = wrappedHeight(s.body, inner.width(), body);
        p.setFont(s.body);
        // Uses the pen still set for the title, so a colour change between the two would also
        // change the body.
        p.drawText(QRect(inner.left(), y + 8, inner.width(), bodyH), textFlags, body);
        y += 8 + bodyH;
    }
    for (const AnnouncementFile &f : r.attachments()) {
        const int h = AttachmentCard::heightFor(s.small, inner.width(), f.name);
        const QRect fileBox(inner.left(), y + 8, inner.width(), h);
        // Pen and brush are set again on each pass, because the file card drawn at the end of the
        // previous one may have changed them.
        p.setPen(QPen(s.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(fileBox).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.setLayoutDirection(s.direction);   // the file card reads as it does on the details page
        AttachmentCard::paint(p, fileBox, s.small, f.name, f.mime, f.size, s.text, s.direction);
        p.setLayoutDirection(Qt::LayoutDirectionAuto);
        y += 8 + h;
    }
    const QString sent = announcementSentLine(r.map, arabic);
    if (!sent.isEmpty()) {
        p.setFont(s.small);
        p.setPen(s.muted);
        // As the last block, it does not move y on. A block added after it would have to add this
        // gap and height first, and heightFor would need the same addition.
        p.drawText(QRect(inner.left(), y + 8, inner.width(), wrappedHeight(s.small, inner.width(), sent)), textFlags,
                   sent);
    }
    p.restore();
}

} // namespace zentaro
