/*
 * Shows a refreshing list of either the user's reminders or the messages mentioning them, and runs
 * the dialogs that put a due time on one message. Data takes one path: fetch() fills _items,
 * rebuild() hands them to the model, and the delegate paints each row from model roles. A click
 * runs the other way: the delegate works out which part was hit, its callback copies the entry,
 * and a detached coroutine sends the request and reloads or closes the page. Any co_await may
 * outlive the widget, so the coroutines hold a QPointer and test it before touching the page
 * again.
 */
#include "zentaro/features/followups.h"

#include "platform/detached.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/card_text.h"
#include "zentaro/features/message_entries.h"
#include "zentaro/features/page_parts.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

using cards::boldOf;
using cards::clampedLines;
using cards::drawLines;

namespace {

constexpr int kPadding = 14;
constexpr int kIconSide = 24;
constexpr int kTextLines = 3;
// In milliseconds. Each page reads it once, in its constructor, so a new value leaves the timers
// of open pages as they are.
int gRefreshInterval = 30'000;

QString rescheduleText(bool arabic) { return t(arabic, QStringLiteral("Reschedule"), QStringLiteral("تغيير الموعد")); }

// The sheet's content (the sheet draws its handle): the title and the three rows; a row closes with its choice.
QWidget *reminderChoices(bool arabic) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reminder-sheet"));
    content->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(content);
    auto *title = new QLabel(t(arabic, QStringLiteral("Remind me"), QStringLiteral("ذكّرني بهذه الرسالة")), content);
    title->setObjectName(QStringLiteral("reminder-sheet-title"));
    title->setTextFormat(Qt::PlainText);
    title->setProperty("role", QByteArray("titleLarge"));
    layout->addWidget(title);
    struct Row {
        Glyph glyph;
        const char *english;
        const char *arabic;
        const char *choice;
    };
    // The last field has two uses: it forms the button's object name ("reminder-hour") and is the
    // value the sheet finishes with. scheduleMessageReminder() compares that value with the same
    // literals, so a new row needs a branch there; an unmatched choice ends the flow with false.
    static const Row rows[] = {{Glyph::Clock, "In one hour", "بعد ساعة", "hour"},
                               {Glyph::Sun, "Tomorrow at 9 AM", "بكرة الساعة ٩ صباحًا", "tomorrow"},
                               {Glyph::Calendar, "Choose date and time", "اختيار التاريخ والوقت", "custom"}};
    for (const Row &row : rows) {
        auto *button = new QPushButton(arabic ? QString::fromUtf8(row.arabic) : QString::fromUtf8(row.english), content);
        button->setObjectName(QStringLiteral("reminder-") + QString::fromLatin1(row.choice));
        button->setIcon(glyphIcon(row.glyph, AppTheme::colors(content).onSurfaceVariant));
        AppTheme::setButtonKind(button, ButtonKind::Text);
        // A row: icon and label from the reading start.
        button->setStyleSheet(arabic ? QStringLiteral("text-align: right; padding: 10px 12px;")
                                     : QStringLiteral("text-align: left; padding: 10px 12px;"));
        const QString choice = QString::fromLatin1(row.choice);
        // The sheet is looked up at click time because the content is built before it is handed to
        // a sheet. The result is a QString, the type scheduleMessageReminder() tests for.
        QObject::connect(button, &QPushButton::clicked, button, [button, choice] {
            if (platform::BottomSheet *sheet = platform::BottomSheet::of(button)) sheet->finish(QVariant(choice));
        });
        layout->addWidget(button);
    }
    return content;
}

// Both buttons carry a bool, which chosen() reads back: false for Cancel, true for OK. The take
// callback belongs to OK alone and copies the picker's value out of its widget, so the caller need
// not read the widget after the dialog has ended.
QList<platform::DialogButton> pickerButtons(bool arabic, const QString &key, std::function<bool()> take) {
    platform::DialogButton cancel{t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(false), false,
                                  key + QStringLiteral("-cancel"), {}};
    platform::DialogButton ok{t(arabic, QStringLiteral("OK"), QStringLiteral("حسنًا")), QVariant(true), true,
                              key + QStringLiteral("-ok"), std::move(take)};
    return {cancel, ok};
}

// An empty result, a value of another type and the false of Cancel all count as not chosen.
bool chosen(const platform::PageResult &result) { return result && result->typeId() == QMetaType::Bool && result->toBool(); }

// Without a snack bar host around the context the message is dropped silently, so nothing may
// depend on it having been seen.
void snack(QWidget *context, const QString &text, const QString &name) {
    if (auto *host = platform::SnackBarHost::of(context)) {
        platform::SnackBarRequest request;
        request.text = text;
        request.objectName = name;
        host->show(std::move(request));
    }
}

} // namespace

// Adds elapsed time, not clock time: 23:30 becomes 00:30 on the next day, and across a
// daylight-saving change the clock reading may differ by more or less than one hour.
QDateTime reminderInOneHour(const QDateTime &now) { return now.addSecs(3600); }

// Moves the calendar day and then sets the clock, so the distance varies: from 22:15 on 31 March
// it gives 09:00 on 1 April, and from 00:30 it still gives the next day's 09:00, not the same
// morning's. The time zone of now is kept.
QDateTime reminderTomorrowAtNine(const QDateTime &now) {
    return QDateTime(now.date().addDays(1), QTime(9, 0), now.timeZone());
}

// Strings are taken by value because the coroutine suspends while the user decides, and its frame
// must own them. The api is held by reference and has to outlive the whole flow. After each dialog
// the screen is tested before context is used again; from the last test to the request nothing
// suspends, so context stays valid for the "past" notice.
QCoro::Task<bool> scheduleMessageReminder(QWidget *context, Api &api, QString kind, QString messageId, bool arabic) {
    QPointer<QWidget> screen(context);
    if (!screen) co_return false;
    platform::BottomSheetOptions options;
    options.fitContent = true;
    options.heightShare = 0.9;
    options.objectName = QStringLiteral("reminder-sheet-layer");
    const platform::PageResult picked = co_await platform::BottomSheet::show(context, reminderChoices(arabic), options);
    // A sheet closed without a choice gives an empty result, and this ends the flow like a
    // vanished screen does: no request and false.
    if (!screen || !picked || picked->typeId() != QMetaType::QString) co_return false;
    const QString choice = picked->toString();

    // Taken after the sheet has closed, so the time spent looking at it does not shorten "In one
    // hour".
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime due;
    if (choice == u"hour") {
        due = reminderInOneHour(now);
    } else if (choice == u"tomorrow") {
        due = reminderTomorrowAtNine(now);
    } else if (choice == u"custom") {
        auto *calendar = new QCalendarWidget;
        calendar->setObjectName(QStringLiteral("reminder-date"));
        // The choice runs from today to 365 days ahead. Today is allowed although part of it has
        // passed; the check after the pickers rejects a time that is already over.
        calendar->setMinimumDate(now.date());
        calendar->setMaximumDate(now.date().addDays(365));
        calendar->setSelectedDate(now.date());
        // Shared between the button's callback, which writes it, and this coroutine, which reads
        // it once both dialogs are done. It starts as the calendar's initial selection, so the two
        // agree from the beginning.
        auto day = std::make_shared<QDate>(now.date());
        QPointer<QCalendarWidget> calendarRef(calendar);
        platform::ModalDialogOptions dateOptions;
        dateOptions.title = t(arabic, QStringLiteral("Choose a date"), QStringLiteral("اختر التاريخ"));
        dateOptions.content = calendar;
        dateOptions.objectName = QStringLiteral("reminder-date-dialog");
        dateOptions.buttons = pickerButtons(arabic, QStringLiteral("reminder-date"), [calendarRef, day] {
            if (calendarRef) *day = calendarRef->selectedDate();
            return true;
        });
        const platform::PageResult dateResult = co_await platform::ModalDialog::ask(context, std::move(dateOptions));
        if (!screen || !chosen(dateResult)) co_return false;

        // Suggests the time one hour ahead, cut to whole minutes: at 14:37:52 the field starts at
        // 15:37. The display shows no seconds, so leftover ones would slip into the due time
        // unseen.
        const QTime first = reminderInOneHour(now).time();
        auto *clock = new QTimeEdit(QTime(first.hour(), first.minute()));
        clock->setObjectName(QStringLiteral("reminder-time"));
        clock->setDisplayFormat(QStringLiteral("HH:mm"));
        auto time = std::make_shared<QTime>(QTime(first.hour(), first.minute()));
        QPointer<QTimeEdit> clockRef(clock);
        platform::ModalDialogOptions timeOptions;
        timeOptions.title = t(arabic, QStringLiteral("Choose a time"), QStringLiteral("اختر الوقت"));
        timeOptions.content = clock;
        timeOptions.objectName = QStringLiteral("reminder-time-dialog");
        timeOptions.buttons = pickerButtons(arabic, QStringLiteral("reminder-time"), [clockRef, time] {
            if (clockRef) *time = QTime(clockRef->time().hour(), clockRef->time().minute());
            return true;
        });
        const platform::PageResult timeResult = co_await platform::ModalDialog::ask(context, std::move(timeOptions));
        if (!screen || !chosen(timeResult)) co_return false;
        // A time inside a daylight-saving gap moves forward.
        due = QDateTime(*day, *time);
    } else {
        co_return false;
    }

    // The clock is read again because the pickers may have been open for a while since now was
    // taken. An equal time counts as past: 15:37 confirmed at 15:37:20 means 15:37:00 and is
    // refused.
    if (due <= QDateTime::currentDateTime()) {
        snack(context, t(arabic, QStringLiteral("Choose a future time"), QStringLiteral("اختر وقتًا في المستقبل")),
              QStringLiteral("reminder-past"));
        co_return false;
    }
    // Seconds since the Unix epoch with the milliseconds as a fraction: 1700000000500 ms becomes
    // 1700000000.5. Dividing by 1000.0 keeps the fraction. The confirmation formats this same
    // number, so it shows the time that was sent.
    const double seconds = double(due.toMSecsSinceEpoch()) / 1000.0;
    JsonBody body;
    body.insert("due", seconds);
    // An exception from here skips the confirmation and the return value, so a caller sees true
    // only after the request has completed.
    co_await api.request(QStringLiteral("PATCH"),
                         QStringLiteral("reminders/") + pathSegment(kind) + u'/' + pathSegment(messageId), std::move(body));
    if (screen)
        snack(screen, t(arabic, QStringLiteral("Reminder set: "), QStringLiteral("تم ضبط التذكير: ")) + stamp(QJsonValue(seconds)),
              QStringLiteral("reminder-set"));
    // True even if the screen went away during the request: the reminder is set and just the
    // confirmation is left out.
    co_return true;
}

QVariantMap followupTarget(const QJsonObject &entry) { return messageEntryTarget(entry); }

// ---- the model ----

FollowupModel::FollowupModel(bool reminders, bool arabic, QObject *parent)
    : BusyRowsModel(BusyRole, parent), _reminders(reminders), _arabic(arabic) {}

// Also the key under which a row is looked up as busy. For reminders it has to stay the same field
// that FollowupInbox::change() passes to whileBusy(), or the buttons would not fade while a change
// runs.
QString FollowupModel::keyOf(const QJsonObject &entry) const {
    return _reminders ? json::text(entry, "reminder_id") : json::text(entry, "id");
}

void FollowupModel::setEntries(QList<QJsonObject> entries) {
    replaceRows(_entries, std::move(entries), [this](const QJsonObject &entry) { return keyOf(entry); });
}

// A flat list: a valid parent is a row, and rows have no children.
int FollowupModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

// Texts are derived from the JSON on each call. The busy state is not part of the entry; it comes
// from the base class by key, so it can change without new entries.
QVariant FollowupModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _entries.size()) return {};
    const QJsonObject &entry = _entries.at(index.row());
    const QJsonValue attachment = entry.value(QLatin1StringView("attachment"));
    switch (role) {
    case Qt::DisplayRole:
    case ChatNameRole:
        return json::text(entry, "chat_name");
    // Joins chat name, message text and status for screen readers. The status is read through its
    // own role, so it cannot drift from the one the card shows.
    case Qt::AccessibleTextRole:
        return json::text(entry, "chat_name") + QStringLiteral(", ") + messageEntryText(entry) + QStringLiteral(", ") +
               data(index, StatusRole).toString();
    case KeyRole:
        return keyOf(entry);
    case TextRole:
        return messageEntryText(entry);
    // Depends on the attachment being an object, not on its name, so a file with an empty name
    // still gets its line on the card.
    case HasFileRole:
        return attachment.isObject();
    case FileNameRole:
        return json::text(attachment.toObject(), "name");
    case DueRole:
        return json::isTrue(entry, "is_due");
    // For a reminder the formatted due time must remain the last part of this text: paint() cuts
    // it off by its length. A due reminder reads "Due · " plus the time, any other just the time.
    case StatusRole:
        if (_reminders)
            return (json::isTrue(entry, "is_due") ? t(_arabic, QStringLiteral("Due · "), QStringLiteral("حان موعده · ")) : QString()) +
                   stamp(entry.value(QLatin1StringView("due")));
        return json::isTrue(entry, "seen") ? t(_arabic, QStringLiteral("Viewed"), QStringLiteral("تمت المشاهدة"))
                                         : t(_arabic, QStringLiteral("New mention"), QStringLiteral("إشارة جديدة"));
    // Exactly the tail of the reminder's StatusRole text. Both must be formatted the same way, or
    // paint() would cut at the wrong place.
    case StampRole:
        return stamp(entry.value(QLatin1StringView("due")));
    case BusyRole:
        return busy(keyOf(entry));
    default:
        return {};
    }
}

// ---- the card ----

FollowupDelegate::FollowupDelegate(bool reminders, bool arabic, Act act, QObject *parent)
    : QStyledItemDelegate(parent), _reminders(reminders), _arabic(arabic), _act(std::move(act)) {}

// Just the wording depends on whether the reminder is due; both labels stand for Part::Remove and
// lead to the same DELETE.
QString FollowupDelegate::removeText(const QModelIndex &index) const {
    return index.data(FollowupModel::DueRole).toBool() ? t(_arabic, QStringLiteral("Done"), QStringLiteral("تم الإنجاز"))
                                                        : t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء"));
}

// The one source of geometry for painting, measuring and hit testing, so what is drawn is also
// what can be clicked. Everything is computed left to right, and place() mirrors each rectangle
// for right-to-left. The card itself needs no mirroring, having equal margins on both sides. Only
// the position and width of option.rect matter for the card; its height follows from the content
// as y moves down.
FollowupDelegate::Layout FollowupDelegate::layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    Layout l;
    const QRect outer = option.rect.adjusted(8, 4, -8, -4);
    const QRect inner = outer.adjusted(kPadding, 12, -kPadding, -12);
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(option.direction, option.rect, logical); };
    const QFontMetrics body(option.font);
    const QFontMetrics bold(boldOf(option.font));
    // In a row 400 wide starting at 0, inner spans 22 to 377, the text starts at 22 + 24 + 14 = 60
    // and is 377 - 60 + 1 = 318 wide. The + 1 is needed because QRect::right() is the last pixel
    // inside.
    const int textLeft = inner.left() + kIconSide + 14;
    const int textWidth = inner.right() - textLeft + 1;
    int y = inner.top();
    l.icon = place(QRect(inner.left(), y, kIconSide, kIconSide));
    l.name = place(QRect(textLeft, y, textWidth, bold.height()));
    y += bold.height() + 2;
    l.textLines = clampedLines(index.data(FollowupModel::TextRole).toString(), option.font, textWidth, kTextLines);
    // An entry with no text keeps its (empty) text line.
    const int lines = std::max(1, int(l.textLines.size()));
    l.text = place(QRect(textLeft, y, textWidth, lines * body.height()));
    y += l.text.height() + 2;
    // Without a file the rectangle stays null, which paint() takes as the sign to skip the line,
    // and no height is used.
    if (index.data(FollowupModel::HasFileRole).toBool()) {
        l.fileName = place(QRect(textLeft, y, textWidth, body.height()));
        y += body.height() + 2;
    }
    l.status = place(QRect(textLeft, y, textWidth, body.height()));
    y += body.height();
    if (_reminders) {
        y += 6;
        // Wide enough for the longer of the two labels, so "Reschedule" stays in place when a
        // reminder becomes due and "Cancel" turns into "Done".
        const int removeWidth = std::max(bold.horizontalAdvance(t(_arabic, QStringLiteral("Done"), QStringLiteral("تم الإنجاز"))),
                                         bold.horizontalAdvance(t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")))) + 24;
        const int rescheduleWidth = bold.horizontalAdvance(rescheduleText(_arabic)) + 24;
        const int height = bold.height() + 12;
        // The buttons are laid out backwards from the end of the row. With inner.right() at 377
        // and widths of 80 and 110, this one covers 298 to 377 and "Reschedule" 180 to 289, which
        // leaves the gap of 8.
        l.remove = place(QRect(inner.right() - removeWidth + 1, y, removeWidth, height));
        l.reschedule = place(QRect(inner.right() - removeWidth - 8 - rescheduleWidth + 1, y, rescheduleWidth, height));
        y += height;
    }
    // Here y is one past the last content line, so adding 12 gives the bottom the same padding as
    // the top.
    l.card = QRect(outer.left(), outer.top(), outer.width(), y + 12 - outer.top());
    return l;
}

// The card starts 4 below the row's top, and the final 4 is the matching margin beneath it. A card
// 120 high ends at offset 123, so the row is 123 + 1 + 4 = 128 high. Changing the margin in
// layoutOf() means changing it here too.
QSize FollowupDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QStyleOptionViewItem opt = cards::measuring(option);
    return QSize(opt.rect.width(), layoutOf(opt, index).card.bottom() - opt.rect.top() + 1 + 4);
}

void FollowupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ColorScheme &colors = AppTheme::colors(option.widget);
    const Layout l = layoutOf(option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    cards::paintCard(*painter, option, l.card);

    paintGlyph(*painter, _reminders ? Glyph::BellActive : Glyph::At, QRectF(l.icon), colors.primary);

    const QFont bold = boldOf(option.font);
    const QFontMetrics boldMetrics(bold);
    painter->setFont(bold);
    painter->setPen(colors.onSurface);
    drawLines(*painter, l.name,
              {boldMetrics.elidedText(index.data(FollowupModel::ChatNameRole).toString(), Qt::ElideRight, l.name.width())},
              boldMetrics, option.direction);

    const QFontMetrics body(option.font);
    painter->setFont(option.font);
    // An empty text draws nothing, though layoutOf() has reserved one line for it.
    if (!l.textLines.isEmpty()) drawLines(*painter, l.text, l.textLines, body, option.direction);
    if (!l.fileName.isNull()) {
        painter->setPen(colors.onSurfaceVariant);
        drawLines(*painter, l.fileName,
                  {body.elidedText(index.data(FollowupModel::FileNameRole).toString(), Qt::ElideRight, l.fileName.width())},
                  body, option.direction);
    }
    painter->setPen(colors.primary);
    QString status = index.data(FollowupModel::StatusRole).toString();
    // The date and time keep their own order inside right-to-left text.
    if (_reminders && option.direction == Qt::RightToLeft) {
        const QString when = index.data(FollowupModel::StampRole).toString();
        // The status ends with the StampRole text, so chopping that many characters leaves just
        // the prefix, which may be empty. The time is put back between U+2066 (left-to-right
        // isolate) and U+2069 (pop directional isolate).
        if (!when.isEmpty()) status = status.chopped(when.size()) + QChar(0x2066) + when + QChar(0x2069);
    }
    drawLines(*painter, l.status, {body.elidedText(status, Qt::ElideRight, l.status.width())}, body, option.direction);

    if (_reminders) {
        // One colour serves both labels, so they fade together while a change to this reminder
        // runs; editorEvent() ignores their clicks for the same time.
        QColor label = colors.primary;
        if (index.data(FollowupModel::BusyRole).toBool()) label.setAlphaF(0.38);
        painter->setFont(bold);
        painter->setPen(label);
        painter->drawText(l.reschedule, Qt::AlignCenter, rescheduleText(_arabic));
        painter->drawText(l.remove, Qt::AlignCenter, removeText(index));
    }
    painter->restore();
}

// The buttons lie inside the card and must be tested first, or Card would win for them. Points in
// the margin around the card give None.
FollowupDelegate::Part FollowupDelegate::partAt(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                const QPoint &pos) const {
    const Layout l = layoutOf(option, index);
    if (_reminders && l.reschedule.contains(pos)) return Part::Reschedule;
    if (_reminders && l.remove.contains(pos)) return Part::Remove;
    if (l.card.contains(pos)) return Part::Card;
    return Part::None;
}

// Acts on the release of the left button. Returning true marks the event as handled; other buttons
// and clicks in the margin return false and stay with the view.
bool FollowupDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const Part part = partAt(option, index, mouse->position().toPoint());
        if (part == Part::None) return false;
        // A disabled button takes the click, so it never opens the card either.
        if (part != Part::Card && index.data(FollowupModel::BusyRole).toBool()) return true;
        if (_act) _act(index, part);
        return true;
    }
    // Handled here so that QAbstractItemView does not go on to emit activated() for the double
    // click. The page connects that signal to open(), so the entry would be opened a second time.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return false;
}

// ---- the page ----

QString FollowupInbox::failureText(bool arabic) {
    return t(arabic, QStringLiteral("Could not load. Pull to retry."), QStringLiteral("تعذر التحميل. اسحب للمحاولة مجددًا."));
}

void FollowupInbox::setRefreshInterval(int ms) { gRefreshInterval = ms; }

FollowupInbox::FollowupInbox(Api &api, bool arabic, bool reminders, std::function<void()> exit, QWidget *parent)
    : LiveListPage(api, arabic, std::move(exit), failureText(arabic), parent), _reminders(reminders) {
    setObjectName(reminders ? QStringLiteral("reminders-page") : QStringLiteral("mentions-page"));
    setProperty("reminders", reminders);
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    const QString titleText = reminders ? t(arabic, QStringLiteral("Reminders"), QStringLiteral("التذكيرات"))
                                        : t(arabic, QStringLiteral("Mentions"), QStringLiteral("ذُكرت فيها"));
    const pages::AppBar bar = pages::addAppBar(this, page, QStringLiteral("followup-back"),
                                               QStringLiteral("followup-title"), titleText, arabic, 12);
    // Closes without a result, which sets going back apart from open(), whose result is the
    // conversation to show.
    connect(bar.back, &QPushButton::clicked, this, [this] {
        if (auto *navigator = platform::Navigator::of(this)) navigator->close(this);
    });
    // The refresh control and the timer below both go through load(), so a manual and a periodic
    // reload behave alike.
    _refresh = new platform::RefreshControl(this, [this]() -> QCoro::Task<void> { co_await load(); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    bar.row->addWidget(_refresh->button(bar.frame));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 0);
    body->setSpacing(10);
    page->addLayout(body, 1);

    if (reminders) {
        body->addWidget(pages::plainLabel(
            this, QStringLiteral("followup-note"),
            t(arabic,
              QStringLiteral("Personal reminders. Alerts follow your availability status; due items stay here until completed."),
              QStringLiteral("تذكيرات خاصة بك. التنبيه حسب حالتك، وتبقى التذكيرات هنا حتى تنهيها.")),
            "muted"));
    }

    _progress = pages::progressLine(this, QStringLiteral("followup-progress"));
    body->addWidget(_progress);

    _errorLine = pages::plainLabel(this, QStringLiteral("followup-error"), {}, "error");
    body->addWidget(_errorLine);

    auto *area = new QWidget(this);
    _empty = pages::plainLabel(area, QStringLiteral("followup-empty"),
                               reminders ? t(arabic, QStringLiteral("Tap a message and choose Remind me."),
                                             QStringLiteral("اضغط على رسالة واختر «ذكّرني»."))
                                         : t(arabic, QStringLiteral("Group mentions appear here."),
                                             QStringLiteral("تظهر هنا الإشارات إليك داخل المجموعات.")),
                               "muted");
    _empty->setAlignment(Qt::AlignCenter);

    _model = new FollowupModel(reminders, arabic, this);
    _list = pages::cardList(area, QStringLiteral("followup-list"), _model, titleText);
    _list->setItemDelegate(new FollowupDelegate(
        reminders, arabic,
        [this](const QModelIndex &index, FollowupDelegate::Part part) {
            const int row = index.row();
            if (row < 0 || row >= _model->entries().size()) return;
            // Copied before the coroutine starts: a reload may replace the model's entries while a
            // dialog or request is pending, and then neither the index nor a reference would still
            // fit.
            const QJsonObject entry = _model->entries().at(row);
            if (part == FollowupDelegate::Part::Reschedule)
                platform::detached(change(entry, true));
            else if (part == FollowupDelegate::Part::Remove)
                platform::detached(change(entry, false));
            else if (part == FollowupDelegate::Part::Card)
                platform::detached(open(entry));
        },
        _list));
    // Covers activation by the keyboard, such as Enter on the current row. Mouse clicks on a card
    // reach open() through the delegate.
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        if (index.row() >= 0 && index.row() < _model->entries().size())
            platform::detached(open(_model->entries().at(index.row())));
    });
    pages::layerOver(area, _empty, _list);
    body->addWidget(area, 1);

    // Must come after the widgets and the model are made, since rebuild() uses _progress,
    // _errorLine, _empty and _model without testing them for null.
    start();
    // A child of the page, so it stops with it and its callback cannot run on a destroyed page.
    _refreshTimer = new QTimer(this);
    _refreshTimer->setObjectName(QStringLiteral("followup-timer"));
    _refreshTimer->setInterval(gRefreshInterval);
    connect(_refreshTimer, &QTimer::timeout, this, [this] { platform::detached(load()); });
    _refreshTimer->start();
}

FollowupInbox::~FollowupInbox() = default;

// If the request throws, the assignment is not reached and _items keeps the earlier entries. The
// page may be destroyed during the request, hence the test before writing to a member. Widgets are
// left alone here; rebuild() brings them up to date.
QCoro::Task<void> FollowupInbox::fetch() {
    QPointer<FollowupInbox> self(this);
    const QJsonValue answer =
        co_await _api.request(QStringLiteral("GET"), _reminders ? QStringLiteral("reminders") : QStringLiteral("mentions"));
    if (!self) co_return;
    _items = messageEntries(answer);
}

void FollowupInbox::clear() { _items.clear(); }

// The lambda owns a copy of the entry and passes it on by value, so the task made by changeOnce()
// depends neither on the lambda nor on this call's parameters.
QCoro::Task<void> FollowupInbox::change(QJsonObject entry, bool reschedule) {
    return whileBusy(json::text(entry, "reminder_id"),
                     [this, entry, reschedule] { return changeOnce(entry, reschedule); });
}

// Rescheduling addresses the message by "kind" and "id", removal addresses the reminder by
// "reminder_id". Backing out of the dialogs gives false and skips the reload, as nothing has
// changed; a removal that succeeds leads to a reload. An exception from either request passes to
// the caller and skips the reload too.
QCoro::Task<void> FollowupInbox::changeOnce(QJsonObject entry, bool reschedule) {
    QPointer<FollowupInbox> self(this);
    Api &api = _api;
    const bool arabic = _arabic;
    bool reload = true;
    if (reschedule)
        reload = co_await scheduleMessageReminder(this, api, json::text(entry, "kind"), json::text(entry, "id"), arabic);
    else
        co_await api.request(QStringLiteral("DELETE"),
                             QStringLiteral("reminders/") + pathSegment(json::text(entry, "reminder_id")));
    if (self && reload) co_await load();
}

QCoro::Task<void> FollowupInbox::open(QJsonObject entry) {
    QPointer<FollowupInbox> self(this);
    Api &api = _api;
    // A mention is marked seen before the page closes. If that fails, the page stays open, the
    // failure goes to fail() and the conversation is not opened. Reminders send nothing here and
    // close straight away.
    try {
        if (!_reminders)
            co_await api.request(QStringLiteral("PATCH"), QStringLiteral("mentions/") + pathSegment(json::text(entry, "id")),
                                 JsonBody());
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    if (auto *navigator = platform::Navigator::of(this)) navigator->close(this, QVariant(followupTarget(entry)));
}

// Carries the page's state over to its widgets and model; nothing is read back from them.
void FollowupInbox::rebuild() {
    _progress->setVisible(_loading);
    pages::showError(_errorLine, _error);
    _model->setEntries(_items);
    _model->setBusy(_busy);
    // The hint needs all three conditions: during a first load the progress line stands alone, and
    // after a failed one the error does, so an unknown list is not presented as an empty one.
    _empty->setVisible(_items.isEmpty() && !_loading && !_error);
}

} // namespace zentaro
