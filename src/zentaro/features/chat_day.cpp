/*
 * Decides when a chat shows a date line between messages, words and paints that line, and paints
 * the page behind the messages. The day rule and the label both convert "created" through
 * MessageRecord::localDay(), so they agree on where one day ends and the next begins. The label
 * gets its text when it is built and then paints that stored string.
 */
#include "zentaro/features/chat_day.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/message_records.h"

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Wraps the bare time in a record so that MessageRecord does the conversion here too.
QDate localDay(double created) { return MessageRecord(QJsonObject{{QStringLiteral("created"), created}}).localDay(); }

} // namespace

bool newChatDay(const std::optional<QJsonObject> &previous, const QJsonObject &message) {
    if (!previous) return true;
    return MessageRecord(*previous).localDay() != MessageRecord(message).localDay();
}

QString ChatDayLabel::mediumDate(QDate day, bool arabic) {
    // QLocale has no medium date: one pattern per language.
    return arabic ? QLocale(QLocale::Arabic).toString(day, QStringLiteral("d MMMM yyyy"))
                  : QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("MMM d, yyyy"));
}

QString ChatDayLabel::text(double created, bool arabic, QDate today) {
    const QDate day = localDay(created);
    if (day == today) return t(arabic, QStringLiteral("Today"), QStringLiteral("اليوم"));
    // addDays(-1) crosses month and year ends: with today at 1 January, 31 December is
    // "Yesterday". A day after today matches neither test and gets the medium date.
    if (day == today.addDays(-1)) return t(arabic, QStringLiteral("Yesterday"), QStringLiteral("أمس"));
    return mediumDate(day, arabic);
}

ChatDayLabel::ChatDayLabel(double created, bool arabic, QWidget *parent)
    : QWidget(parent), _text(text(created, arabic)) {
    setObjectName(QStringLiteral("chat-day-label"));
    setFont(AppTheme::font(this, TextRole::LabelMedium));
    setAccessibleName(_text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The text is painted centred, so the extra size becomes 12 pixels on either side and 8 above and
// below.
QSize ChatDayLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(_text) + 24, fontMetrics().height() + 16}; }

void ChatDayLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(AppTheme::colors(this).onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, _text);
}

ChatBackdrop::ChatBackdrop(QWidget *child, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-backdrop"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

void ChatBackdrop::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::colors(this).surface);
}

void ChatBackdrop::mousePressEvent(QMouseEvent *event) {
    // isAncestorOf() limits this to fields inside the backdrop; focus held elsewhere in the window
    // stays.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    event->accept();
}

} // namespace zentaro
