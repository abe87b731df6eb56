/*
 * Measures, paints and hit-tests one chat message, and keeps the voice note widgets that lie over
 * painted rows. The constructor asks measure() for a layout, which comes from a shared cache or
 * from build(); paint(), hitTest() and toolTipAt() then read the same boxes, so drawing and taps
 * agree. Boxes are in row coordinates with the bubble's top at 0, and paint() adds the origin. The
 * cache is process-wide and has no lock, so it belongs to one thread. BubbleVoiceNotes works in
 * passes: begin(), place() for each note to keep, then end().
 */
#include "zentaro/features/message_bubble.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/message_records.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <deque>
#include <cmath>

namespace zentaro {

namespace {

constexpr int kPadH = 12, kPadV = 8, kGap = 4;
constexpr int kCardWidth = 260;
constexpr int kActionHeight = 34;
constexpr int kChipGap = 6, kChipPadH = 10, kChipPadV = 3;

QFont sized(QFont font, int px, bool bold = false, bool italic = false) {
    font.setPixelSize(px);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// A line's width, with room for the rounding of shaped text so that it is never cut.
int textWidth(const QFont &font, const QString &text) { return QFontMetrics(font).horizontalAdvance(text) + 2; }

// Plain text in one line, its own direction from its first strong character.
void drawLine(QPainter &p, const QRect &box, const QFont &font, const QColor &color, const QString &text,
              Qt::LayoutDirection page, bool elide = true) {
    p.setFont(font);
    p.setPen(color);
    // AlignAbsolute keeps left and right literal. Without it the alignment would be mirrored for
    // text that runs right to left, and an Arabic line on an English page would leave the column's
    // start.
    QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute |
                       (page == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    const QString shown = elide ? QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()) : text;
    p.drawText(QRectF(box), shown, option);
}

// The quoted text in at most two lines, the second cut with an ellipsis.
QStringList quoteLines(const QFont &font, const QString &text, int width) {
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(width);
        out.append(text.mid(first.textStart(), first.textLength()).trimmed());
        QTextLine second = layout.createLine();
        if (second.isValid()) {
            second.setLineWidth(width);
            // Takes all the text after the first line, not just the second line's part, so that
            // the ellipsis shows when more is left. simplified() turns line breaks into spaces
            // first.
            out.append(QFontMetrics(font).elidedText(text.mid(second.textStart()).simplified(), Qt::ElideRight, width));
        }
    }
    layout.endLayout();
    if (out.isEmpty()) out.append(QString());
    return out;
}

// An input that build() reads but this key leaves out would bring back a cached layout made for
// another value, so a new input of build() must be added here too.
QString layoutKey(const BubbleInput &in, int rowWidth, const Theme &theme) {
    QString key = json::text(in.message, "id");
    key += u'|' + QString::number(rowWidth);
    key += u'|' + QString::number(int(theme.brightness));
    key += u'|';
    for (bool flag : {in.mine, in.arabic, in.group, in.highlighted, in.onOptions, in.onPreview, in.onReply, in.onReact})
        key += flag ? u'1' : u'0';
    // The control character stands for no value, so that a missing label and an empty one get
    // different keys.
    key += u'|' + in.announcementAction.value_or(QStringLiteral("\x01"));
    key += u'|' + in.voicePath.value_or(QStringLiteral("\x01"));
    // The whole message is in the key, so an edit, a new reaction or a changed read state leads to
    // a new layout without any call to drop the old one.
    key += u'|' + QString::fromUtf8(QJsonDocument(in.message).toJson(QJsonDocument::Compact));
    return key;
}

QHash<QString, std::shared_ptr<const MessageBubble::Layout>> &cache() {
    static QHash<QString, std::shared_ptr<const MessageBubble::Layout>> layouts;
    return layouts;
}
// The cache's keys, oldest first.
std::deque<QString> &cacheOrder() {
    // Holds the same keys as cache(); inserting, evicting and clearing must change both together.
    static std::deque<QString> order;
    return order;
}
int measured = 0;
constexpr qsizetype kCacheLimit = 4000;

} // namespace

QFont MessageBubble::textFont(const Theme &theme) { return sized(AppTheme::font(theme, TextRole::BodyLarge), 18); }

QString MessageBubble::timeText(const QDateTime &time, bool arabic) {
    const QLocale locale = arabic ? QLocale(QLocale::Arabic) : QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(time.time(), QLocale::ShortFormat);
}

std::shared_ptr<MessageBubble::Layout> MessageBubble::build(const BubbleInput &in, int rowWidth, const Theme &theme) {
    auto L = std::make_shared<Layout>();
    const MessageRecord m(in.message);
    const ColorScheme &c = theme.scheme;
    const bool light = theme.scheme.brightness == Brightness::Light;
    const bool arabic = in.arabic;
    L->rowWidth = rowWidth;
    L->direction = arabic ? Qt::RightToLeft : Qt::LeftToRight;
    L->deleted = m.deleted();
    const std::optional<AttachmentRecord> attachment = m.attachment();
    // Any attachment but audio: "image/png" makes a file card, while "audio/ogg" keeps the colours
    // of a text bubble and the wider limit below.
    L->fileCard = attachment && !attachment->mime().startsWith(QStringLiteral("audio/"));

    if (L->fileCard) {
        L->fill = c.surface;
        L->textColor = c.onSurface;
        L->border = c.outlineVariant;
    } else if (in.mine) {
        L->fill = light ? c.primary : c.primaryContainer;
        L->textColor = light ? c.onPrimary : c.onSurface;
    } else {
        L->fill = c.surfaceContainer;
        L->textColor = c.onSurface;
    }
    if (in.highlighted) L->border = c.primary;
    L->accent = c.primary;
    L->chipFill = c.surfaceContainer;
    L->chipMineFill = c.primaryContainer;
    L->chipText = c.onSurface;

    const QFont base = AppTheme::font(theme, TextRole::BodyMedium);
    const QFont text = textFont(theme);
    L->labelFont = sized(base, 13);
    L->boldFont = sized(base, 14, true);
    L->italicFont = sized(text, 16, false, true);
    L->footerFont = sized(base, 12);
    L->chipFont = sized(base, 14);
    L->chipEmojiFont = sized(base, MessageText::kEmojiPixels);
    {
        QStringList families = L->chipEmojiFont.families();
        if (families.isEmpty()) families.append(L->chipEmojiFont.family());
        families.prepend(QStringLiteral("Noto Color Emoji"));
        L->chipEmojiFont.setFamilies(families);
    }
    L->markFont = L->labelFont;
    {
        // The colour emoji family is taken out so that the arrow of the Forwarded mark comes from
        // a text font and follows the pen's colour.
        QStringList families = L->markFont.families();
        families.removeAll(QStringLiteral("Noto Color Emoji"));
        L->markFont.setFamilies(families);
    }

    // Nine tenths of the row, within limits: a 400-pixel row allows 360, a 1000-pixel row 520, or
    // 380 for a file card, and the limit never falls below 120.
    L->maxWidth = std::max(120, std::min(int(0.9 * rowWidth), L->fileCard ? 380 : 520));
    const int inner = L->maxWidth - 2 * kPadH;

    // The content's natural widths first, then the bubble's width, then the positions.
    struct Item {
        enum Kind { Sender, Mention, Forwarded, Quote, Deleted, Action, Voice, Card, Text, Footer } kind;
        int width, height;
    };
    QList<Item> items;
    const int labelLine = QFontMetrics(L->labelFont).height();
    const int boldLine = QFontMetrics(L->boldFont).height();

    if (in.group) {
        L->senderText = m.senderName().value_or(QString());
        // An empty name would only leave a blank line.
        if (!L->senderText.isEmpty()) items.append({Item::Sender, textWidth(L->boldFont, L->senderText), boldLine});
    }
    // A deleted message keeps its sender line, forwarded mark and footer, but loses the mention,
    // the quote and its content.
    if (!L->deleted && m.mentionsYou()) {
        const QString mention = t(arabic, QStringLiteral("@ Mentioned you"), QStringLiteral("@ تمت الإشارة إليك"));
        items.append({Item::Mention, textWidth(L->boldFont, mention), boldLine});
    }
    if (m.forwarded()) {
        const QString forwarded = QStringLiteral("↪ ") + t(arabic, QStringLiteral("Forwarded"), QStringLiteral("معاد توجيهها"));
        items.append({Item::Forwarded, textWidth(L->markFont, forwarded), labelLine});
    }
    QStringList quote;
    if (!L->deleted && m.reply()) {
        const ReplyRecord reply = *m.reply();
        L->quoteName = reply.senderName(arabic);
        L->quoteBody = reply.shownBody(arabic);
        quote = quoteLines(L->labelFont, L->quoteBody, inner - 10);
        int w = textWidth(L->boldFont, L->quoteName);
        for (const QString &line : quote) w = std::max(w, textWidth(L->labelFont, line));
        // The 8 is the 4 pixels above and below the text that paint() insets: with a name line of
        // 17 and two lines of 16 the quote is 17 + 32 + 8 = 57 high.
        items.append({Item::Quote, std::min(inner, w + 10), boldLine + int(quote.size()) * labelLine + 8});
    }
    if (L->deleted) {
        const QString deleted = t(arabic, QStringLiteral("Message deleted"), QStringLiteral("تم حذف الرسالة"));
        items.append({Item::Deleted, textWidth(L->italicFont, deleted), QFontMetrics(L->italicFont).height()});
    } else {
        // The 44 covers the 34 pixels for the icon and the 8 at the far end that paint() takes
        // off, with 2 to spare.
        if (in.announcementAction)
            items.append({Item::Action, std::min(inner, textWidth(L->boldFont, *in.announcementAction) + 44), kActionHeight});
        if (attachment) {
            // Without a voicePath a voice note falls back to the attachment card.
            if (m.isVoiceNote() && in.voicePath)
                items.append({Item::Voice, kVoiceNoteWidth, kVoiceNoteHeight});
            else
                items.append({Item::Card, std::min(inner, kCardWidth),
                              AttachmentCard::heightFor(L->boldFont, std::min(inner, kCardWidth), attachment->name())});
        }
        const QString shown = m.text();
        // An attachment without a caption gets no text box, while a message without an attachment
        // has one even when its text is empty.
        if (!attachment || !shown.isEmpty()) {
            L->messageText = std::make_shared<MessageText>(shown, text);
            const QSizeF size = L->messageText->layout(inner);
            items.append({Item::Text, int(std::ceil(size.width())), int(std::ceil(size.height()))});
        }
    }
    // The footer: the time, "Edited · " before it, and the read mark on own direct messages.
    const QString time = timeText(m.localTime(), arabic);
    L->footerText = m.edited() ? t(arabic, QStringLiteral("Edited"), QStringLiteral("معدّلة")) + QStringLiteral(" · ") + time
                               : time;
    int footerWidth = textWidth(L->footerFont, L->footerText);
    if (in.mine && !in.group && !L->deleted) {
        L->readMark = m.read() ? t(arabic, QStringLiteral("Read"), QStringLiteral("مقروءة"))
                               : t(arabic, QStringLiteral("Sent"), QStringLiteral("مرسلة"));
        // The 18 pixels of the mark's box and a gap of 4; paint() takes the same 22 off the time's
        // box.
        footerWidth += 22;
    }
    items.append({Item::Footer, footerWidth, QFontMetrics(L->footerFont).height()});

    // The widest item sets the width: a text of 200 and a footer of 60 give a content of 200 and a
    // bubble of 224. An item wider than inner is cut back to it.
    int content = 0;
    for (const Item &item : items) content = std::max(content, item.width);
    content = std::min(content, inner);
    const int bubbleWidth = content + 2 * kPadH;

    // Own messages at the right edge and others' at the left, in both reading directions.
    const int x = in.mine ? rowWidth - kEdge - bubbleWidth : kEdge;
    const bool rtl = arabic;
    int y = kPadV;
    for (const Item &item : items) {
        // Quote and card fill the column so that their backgrounds line up with the widest item;
        // the others keep their own width. With a content of 200, a footer of 60 starts at x + 12,
        // or at x + 152 when right to left.
        const int w = (item.kind == Item::Quote || item.kind == Item::Card) ? content : std::min(item.width, content);
        // The column is aligned to the start of the page's direction.
        const int left = rtl ? x + kPadH + content - w : x + kPadH;
        const QRect box(left, y, w, item.height);
        switch (item.kind) {
        case Item::Sender: L->sender = box; break;
        case Item::Mention: L->mention = box; break;
        case Item::Forwarded: L->forwarded = box; break;
        case Item::Quote: L->quote = box; break;
        case Item::Deleted: L->deletedMark = box; break;
        case Item::Action: L->action = box; break;
        case Item::Voice: L->voiceNote = box; break;
        case Item::Card: L->card = box; break;
        case Item::Text: L->text = box; break;
        case Item::Footer:
            L->footer = box;
            // The mark sits at the footer's end: left when right to left, otherwise right.
            // QRect::right() is the last pixel inside, so right() - 17 begins a box of 18.
            if (L->readMark) L->readMarkBox = QRect(rtl ? box.left() : box.right() - 17, box.top(), 18, box.height());
            break;
        }
        y += item.height + kGap;
    }
    // The loop left one gap too many below the last item; it is swapped for the bottom padding. A
    // single 15-pixel item gives 8 + 15 + 4 = 27, then 27 + 8 - 4 = 31.
    y += kPadV - kGap;
    L->bubble = QRect(x, 0, bubbleWidth, y);

    // Reaction chips below the bubble, wrapping within the bubble's greatest width.
    int bottom = L->bubble.bottom() + 1;
    if (!L->deleted) {
        const QList<ReactionRecord> reactions = m.reactions();
        // Chips are still laid out when reacting is off; hitTest() then ignores them and paint()
        // fades them.
        L->chipsEnabled = in.onReact;
        int cx = 0, cy = bottom + 4, rowHeight = 0;
        QList<QList<int>> rows{{}};
        const int chipHeight = std::max(QFontMetrics(L->chipEmojiFont).height(), QFontMetrics(L->chipFont).height()) +
                               2 * kChipPadV;
        for (const ReactionRecord &r : reactions) {
            Layout::Chip chip{QRect(), r.emoji(), r.countText(), r.mine()};
            const int w = textWidth(L->chipEmojiFont, chip.emoji) + textWidth(L->chipFont, QStringLiteral(" ") + chip.count) +
                          2 * kChipPadH;
            // With cx > 0 a chip wider than the limit stays alone in its row rather than leaving
            // an empty row before it. At a limit of 360, chips 100 wide start at 0, 106 and 212;
            // the fourth would end at 418 and wraps.
            if (cx > 0 && cx + w > L->maxWidth) {
                cx = 0;
                cy += rowHeight + kChipGap;
                rows.append(QList<int>());
            }
            chip.box = QRect(cx, cy, w, chipHeight);
            rows.last().append(int(L->chips.size()));
            L->chips.append(chip);
            cx += w + kChipGap;
            rowHeight = chipHeight;
        }
        // Each row sits at the bubble's side.
        for (const QList<int> &row : rows) {
            if (row.isEmpty()) continue;
            // Shifted in a second pass because an own row is placed by its right edge, and its
            // width is known only once its last chip is in.
            const int width = L->chips[row.last()].box.right() + 1;
            const int shift = in.mine ? rowWidth - kEdge - width : kEdge;
            for (int i : row) L->chips[i].box.translate(shift, 0);
        }
        if (!L->chips.isEmpty()) bottom = L->chips.last().box.bottom() + 1;
    }
    L->size = QSize(rowWidth, bottom + 4);
    return L;
}

// measure() reads the member because input has been moved from; _input must therefore be declared
// ahead of _layout.
MessageBubble::MessageBubble(BubbleInput input, int rowWidth, const Theme &theme)
    : _input(std::move(input)), _layout(measure(_input, rowWidth, theme)) {}

std::shared_ptr<const MessageBubble::Layout> MessageBubble::measure(const BubbleInput &input, int rowWidth,
                                                                    const Theme &theme) {
    const QString key = layoutKey(input, rowWidth, theme);
    auto &layouts = cache();
    if (auto found = layouts.find(key); found != layouts.end()) return *found;
    ++measured;
    // Full, the oldest layout goes: one at a time, so that no frame pays for freeing them all.
    auto &order = cacheOrder();
    // Eviction goes by insertion, and a hit does not renew an entry. A bubble that still holds an
    // evicted layout keeps it alive through its shared_ptr.
    while (layouts.size() >= kCacheLimit && !order.empty()) {
        layouts.remove(order.front());
        order.pop_front();
    }
    std::shared_ptr<const Layout> made = build(input, rowWidth, theme);
    layouts.insert(key, made);
    order.push_back(key);
    return made;
}

int MessageBubble::measuredCount() { return measured; }
void MessageBubble::clearCache() {
    cache().clear();
    cacheOrder().clear();
}

// point is in the same coordinates as the boxes, so the caller takes off the origin it paints at.
// The first match wins, and the bubble as a whole comes last.
MessageBubble::Hit MessageBubble::hitTest(QPoint point) const {
    const Layout &L = *_layout;
    // Chips lie below the bubble, so they are tested before the line that rejects points outside
    // it. A disabled chip answers with no part.
    for (int i = 0; i < L.chips.size(); ++i)
        if (L.chips[i].box.contains(point)) return L.chipsEnabled ? Hit{Part::Reaction, i} : Hit{};
    if (!L.bubble.contains(point)) return {};
    if (L.voiceNote && L.voiceNote->contains(point)) return {Part::VoiceNote};
    // Without onPreview a point on the card falls through to the tests below and ends as Bubble.
    if (L.card && L.card->contains(point) && _input.onPreview) return {Part::FileCard};
    if (L.action && L.action->contains(point)) return {Part::AnnouncementAction};
    if (L.readMark && L.readMarkBox.contains(point)) return {Part::ReadMark};
    // A deleted message offers no options and no reply.
    if (L.deleted) return {};
    return {Part::Bubble};
}

QString MessageBubble::toolTipAt(QPoint point) const {
    const Layout &L = *_layout;
    return L.readMark && L.readMarkBox.contains(point) ? *L.readMark : QString();
}

void MessageBubble::paint(QPainter &p, QPoint origin) const {
    const Layout &L = *_layout;
    const MessageRecord m(_input.message);
    const bool arabic = _input.arabic;
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(L.border ? QPen(*L.border, _input.highlighted ? 2 : 1) : Qt::NoPen);
    p.setBrush(L.fill);
    // Moved in by half a pixel so that a 1-pixel border falls on whole pixels and is not blurred.
    p.drawRoundedRect(QRectF(L.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    if (L.border && *L.border == L.fill) {
        // A highlight in the bubble's own colour (the user's messages in the light theme) would
        // not show on its edge: it goes round the bubble, a little away from it.
        p.setPen(QPen(*L.border, 2));
        p.setBrush(Qt::NoBrush);
        // The radius grows by the same 3 pixels as the rectangle, 16 + 3 = 19, so the corners stay
        // parallel.
        p.drawRoundedRect(QRectF(L.bubble).adjusted(-3, -3, 3, 3), 19, 19);
    }

    QColor dim = L.textColor;
    dim.setAlphaF(0.72);
    if (L.sender) drawLine(p, *L.sender, L.boldFont, L.textColor, L.senderText, L.direction);
    if (L.mention)
        drawLine(p, *L.mention, L.boldFont, L.textColor,
                 t(arabic, QStringLiteral("@ Mentioned you"), QStringLiteral("@ تمت الإشارة إليك")), L.direction);
    if (L.forwarded)
        drawLine(p, *L.forwarded, L.markFont, dim,
                 QStringLiteral("↪ ") + t(arabic, QStringLiteral("Forwarded"), QStringLiteral("معاد توجيهها")), L.direction);
    if (L.quote) {
        const QRect q = *L.quote;
        const bool rtl = L.direction == Qt::RightToLeft;
        QColor tint = L.textColor;
        tint.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(q), 6, 6);
        p.setBrush(L.textColor);
        p.drawRoundedRect(QRectF(rtl ? q.right() - 2 : q.left(), q.top(), 3, q.height()), 1.5, 1.5);
        // The text keeps 10 pixels from the side with the bar and 4 from the other, mirrored when
        // right to left.
        const QRect textBox = q.adjusted(rtl ? 4 : 10, 4, rtl ? -10 : -4, -4);
        const int boldLine = QFontMetrics(L.boldFont).height();
        drawLine(p, QRect(textBox.left(), textBox.top(), textBox.width(), boldLine), L.boldFont, L.textColor, L.quoteName,
                 L.direction);
        int y = textBox.top() + boldLine;
        const int line = QFontMetrics(L.labelFont).height();
        for (const QString &text : quoteLines(L.labelFont, L.quoteBody, textBox.width())) {
            drawLine(p, QRect(textBox.left(), y, textBox.width(), line), L.labelFont, dim, text, L.direction);
            y += line;
        }
    }
    if (L.deletedMark)
        drawLine(p, *L.deletedMark, L.italicFont, dim, t(arabic, QStringLiteral("Message deleted"), QStringLiteral("تم حذف الرسالة")),
                 L.direction, false);
    if (L.action && _input.announcementAction) {
        const QRect a = *L.action;
        QColor tint = L.textColor;
        tint.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(a), 10, 10);
        // A megaphone: a cone and a handle.
        const bool rtl = L.direction == Qt::RightToLeft;
        // The centre is 18 pixels in from the start side, so the cone, from 7 left to 6 right of
        // it, stays within the 34 that the label leaves free. Its shape is not mirrored.
        const QPointF c(rtl ? a.right() - 18 : a.left() + 18, a.center().y());
        QPainterPath cone;
        cone.moveTo(c.x() - 7, c.y() - 3);
        cone.lineTo(c.x() + 6, c.y() - 8);
        cone.lineTo(c.x() + 6, c.y() + 8);
        cone.lineTo(c.x() - 7, c.y() + 3);
        cone.closeSubpath();
        p.setBrush(L.textColor);
        p.drawPath(cone);
        drawLine(p, a.adjusted(rtl ? 8 : 34, 0, rtl ? -34 : -8, 0), L.boldFont, L.textColor, *_input.announcementAction,
                 L.direction);
    }
    if (L.card) {
        // L.card is set only when build() found an attachment in this same message, so the
        // optional has a value.
        const AttachmentRecord a = *m.attachment();
        AttachmentCard::paint(p, *L.card, L.boldFont, a.name(), a.mime(), a.size(), L.textColor, L.direction);
    }
    if (L.voiceNote) {
        // The note's own widget lies over this box; until it is placed, a quiet placeholder.
        QColor tint = L.textColor;
        tint.setAlphaF(0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(*L.voiceNote), 10, 10);
    }
    if (L.text && L.messageText) L.messageText->paint(p, L.text->topLeft(), L.textColor);
    if (L.footer) {
        const bool rtl = L.direction == Qt::RightToLeft;
        QRect timeBox = *L.footer;
        if (L.readMark) timeBox.adjust(rtl ? 22 : 0, 0, rtl ? 0 : -22, 0);
        drawLine(p, timeBox, L.footerFont, dim, L.footerText, L.direction, false);
        if (L.readMark) {
            const QRect r = L.readMarkBox;
            p.setPen(QPen(dim, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const double cy = r.center().y() + 1;
            // A tick is 9 wide. At offsets 2 and 7 the two overlap and end at 16, within the box
            // of 18; one tick means sent, two mean read.
            auto tick = [&](double x) {
                p.drawPolyline(QPolygonF({QPointF(x, cy), QPointF(x + 3, cy + 3), QPointF(x + 9, cy - 4)}));
            };
            tick(r.left() + 2);
            if (m.read()) tick(r.left() + 7);
        }
    }
    for (const Layout::Chip &chip : L.chips) {
        p.setPen(Qt::NoPen);
        QColor fill = chip.mine ? L.chipMineFill : L.chipFill;
        // The fill's own alpha is scaled, so an opaque chip drops to 0.7 and a half clear one to
        // 0.35.
        if (!L.chipsEnabled) fill.setAlphaF(fill.alphaF() * 0.7);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(chip.box), chip.box.height() / 2.0, chip.box.height() / 2.0);
        // Must be the same measure as in build(), or the count would not fit the rest of the chip.
        const int emojiWidth = textWidth(L.chipEmojiFont, chip.emoji);
        // Emoji and count run left to right in both languages.
        p.setPen(L.chipText);
        p.setFont(L.chipEmojiFont);
        const QRect emojiBox(chip.box.left() + kChipPadH, chip.box.top(), emojiWidth, chip.box.height());
        p.drawText(emojiBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, chip.emoji);
        p.setFont(L.chipFont);
        // right() is the last pixel inside the emoji box, so the count starts one further. In a
        // chip 62 wide at 0 with a 22-wide emoji, the emoji fills 10 to 31 and the count gets 32
        // to 61, which includes the end padding.
        p.drawText(QRect(emojiBox.right() + 1, chip.box.top(), chip.box.right() - emojiBox.right(), chip.box.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextForceLeftToRight,
                   QStringLiteral(" ") + chip.count);
    }
    p.restore();
}

} // namespace zentaro

namespace zentaro {

BubbleVoiceNotes::BubbleVoiceNotes(QWidget *viewport, Factory factory)
    : _viewport(viewport), _factory(std::move(factory)) {}

// The viewport may have deleted its children already; the QPointers are then null and delete does
// nothing.
BubbleVoiceNotes::~BubbleVoiceNotes() {
    for (const QPointer<QWidget> &note : std::as_const(_notes)) delete note.data();
}

void BubbleVoiceNotes::begin() { _placed.clear(); }

void BubbleVoiceNotes::place(const QString &path, const QColor &color, const QRect &box) {
    if (!_viewport || !_factory) return;
    _placed.insert(path);
    // Makes the entry if the path is new. The QPointer is also null when the widget was destroyed
    // elsewhere, and the note is then made again. An existing note is only moved and shown; color
    // goes to the factory alone. Two rows with the same path share one widget, and the later
    // place() wins.
    QPointer<QWidget> &note = _notes[path];
    if (!note) note = _factory(path, color, _viewport);
    if (!note) return;
    note->setGeometry(box);
    note->show();
}

void BubbleVoiceNotes::end() {
    // No increment in the header: erase() already returns the next entry. Entries whose widget is
    // gone are dropped too, even if placed in this pass.
    for (auto it = _notes.begin(); it != _notes.end();) {
        if (_placed.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        // The row left the screen: its note goes, and with it its player and file.
        if (it.value()) it.value()->deleteLater();
        // The entry goes at once, the widget only when control returns to the event loop; should
        // the path come back, place() makes a new widget.
        it = _notes.erase(it);
    }
}

// Null for a path that has no live widget; unlike operator[], value() adds no entry for an unknown
// path.
QWidget *BubbleVoiceNotes::widgetFor(const QString &path) const { return _notes.value(path).data(); }

} // namespace zentaro
