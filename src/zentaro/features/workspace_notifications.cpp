/*
 * Shows an employee's announcements, reminders, mentions and unread conversations on one scrolling
 * page. The constructor builds the widgets once, and refreshView fills them from the workspace,
 * both on its stateChanged signal and when the page is shown. The page holds no counts or
 * conversations of its own. Clicks go the other way: each one starts a navigation coroutine on the
 * workspace, reached through a QPointer so that a click after the workspace is gone does nothing.
 */
#include "zentaro/features/workspace_notifications.h"

#include "platform/detached.h"
#include "platform/widgets/count_badge.h"
#include "platform/widgets/refresh_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/department_chats_view.h"
#include "zentaro/features/workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zentaro {

// Keeps the incoming order and looks at nothing but the unread count, so direct, group, pinned and
// archived conversations are all treated alike. Counts of 2, 0 and 5 give the first and third
// entries. Each result is a changed copy; the workspace's own objects stay as they are.
QList<QJsonObject> unreadEntries(const QList<QJsonObject> &conversations) {
    QList<QJsonObject> out;
    for (const QJsonObject &c : conversations) {
        if (json::whole(c, "unread_count") <= 0) continue;
        QJsonObject entry = c;
        entry.insert(QStringLiteral("id"), c.value(QLatin1StringView("peer_id")));
        entry.insert(QStringLiteral("preview"), c.value(QLatin1StringView("body")));
        out.append(entry);
    }
    return out;
}

NotificationsPage::NotificationsPage(Workspace &workspace, QWidget *parent) : QWidget(parent), _workspace(&workspace) {
    setObjectName(QStringLiteral("notifications-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("notifications-title"));
    _title->setProperty("role", QStringLiteral("titleLarge"));
    _title->setContentsMargins(16, 12, 16, 8);
    outer->addWidget(_title);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(_scroll);
    auto *layout = new QVBoxLayout(body);
    _announcements = makeRow(QStringLiteral("notifications-announcements"), Glyph::Announcement, false);
    _reminders = makeRow(QStringLiteral("notifications-reminders"), Glyph::Alarm, true);
    _mentions = makeRow(QStringLiteral("notifications-mentions"), Glyph::AtSign, true);
    // makeRow creates the buttons as children of the page; adding them to this layout moves them
    // into the scrolled body.
    for (const Row *row : {&_announcements, &_reminders, &_mentions}) layout->addWidget(row->button);
    QPointer<Workspace> w = _workspace;
    connect(_announcements.button, &QPushButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openTool(QStringLiteral("announcements")));
    });
    // Reminders and mentions share one inbox call, told apart by this flag: true for reminders,
    // false for mentions.
    connect(_reminders.button, &QPushButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openFollowups(true));
    });
    connect(_mentions.button, &QPushButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openFollowups(false));
    });
    _unavailable = new QLabel(body);
    _unavailable->setObjectName(QStringLiteral("notifications-unavailable"));
    _unavailable->setWordWrap(true);
    _error = new QLabel(body);
    _error->setObjectName(QStringLiteral("notifications-error"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setProperty("tone", QStringLiteral("error"));
    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("notifications-progress"));
    // A range of 0 to 0 makes Qt draw a busy indicator instead of a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    ChatCallbacks callbacks;
    // The entry goes straight to openConversation, which reads its "id" and "kind". This is why
    // unreadEntries copies "peer_id" into "id".
    callbacks.onOpen = [w](QJsonObject entry) {
        if (w) auto open = platform::detached(w->openConversation(std::move(entry)));
    };
    _list = new DepartmentChats(workspace.arabic(), true, callbacks, body);
    _list->setObjectName(QStringLiteral("notifications-unread"));
    _caughtUp = new QWidget(body);
    _caughtUp->setObjectName(QStringLiteral("notifications-caught-up"));
    auto *caught = new QVBoxLayout(_caughtUp);
    auto *icon = new QLabel(_caughtUp);
    icon->setPixmap(glyphIcon(Glyph::Notifications, AppTheme::colors(this).onSurfaceVariant, 44).pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    _caughtUpTitle = new QLabel(_caughtUp);
    _caughtUpTitle->setAlignment(Qt::AlignCenter);
    _caughtUpTitle->setProperty("role", QStringLiteral("titleMedium"));
    _caughtUpText = new QLabel(_caughtUp);
    _caughtUpText->setAlignment(Qt::AlignCenter);
    _caughtUpText->setProperty("tone", QStringLiteral("muted"));
    caught->addStretch();
    caught->addWidget(icon);
    caught->addSpacing(14);
    caught->addWidget(_caughtUpTitle);
    caught->addSpacing(6);
    caught->addWidget(_caughtUpText);
    caught->addStretch();
    for (QWidget *widget : {static_cast<QWidget *>(_unavailable), static_cast<QWidget *>(_error), static_cast<QWidget *>(_progress),
                            static_cast<QWidget *>(_list)})
        layout->addWidget(widget);
    // The stretch of 1 gives this widget the spare height, and the stretches inside it centre the
    // icon and texts. The spacer after it has a stretch of 0, so it yields while the message is
    // visible.
    layout->addWidget(_caughtUp, 1);
    layout->addStretch(0);
    _scroll->setWidget(body);
    outer->addWidget(_scroll, 1);

    // The pull: an employee reloads and polls; an administrator loads nothing.
    _refresh = new platform::RefreshControl(this, [w]() -> QCoro::Task<void> {
        if (!w || w->admin()) co_return;
        // The two loads run one after the other, and the pull's task ends only when both are done.
        co_await w->load();
        if (w) co_await w->loadFollowups();
    }, this);
    // The page is the receiver, so Qt drops the connection when the page is destroyed.
    connect(&workspace, &Workspace::stateChanged, this, &NotificationsPage::refreshView);
    refreshView();
}

// Builds one row as a button with its own child labels, because a push button by itself shows just
// one text and icon. Its size hint ignores those children, hence the fixed height. The button owns
// every widget the returned Row points to, so a Row must not be used after its button is deleted.
// The chevron label is created only on request.
NotificationsPage::Row NotificationsPage::makeRow(const QString &key, Glyph icon, bool chevron) {
    Row row;
    row.button = new QPushButton(this);
    row.button->setObjectName(key);
    row.button->setFlat(true);
    // Room for a second line (the announcements' description).
    row.button->setFixedHeight(chevron ? 56 : 72);
    auto *layout = new QHBoxLayout(row.button);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(14);
    auto *glyph = new QLabel(row.button);
    glyph->setObjectName(key + QStringLiteral("-icon"));
    glyph->setPixmap(glyphIcon(icon, AppTheme::colors(this).primary, 24).pixmap(24, 24));
    layout->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    row.title = new QLabel(row.button);
    row.title->setObjectName(key + QStringLiteral("-title"));
    row.detail = new QLabel(row.button);
    row.detail->setProperty("tone", QStringLiteral("muted"));
    // Hidden by default; refreshView shows it for the announcements row alone.
    row.detail->hide();
    texts->addWidget(row.title);
    texts->addWidget(row.detail);
    layout->addLayout(texts, 1);
    row.badge = new platform::CountBadge(row.button);
    row.badge->setObjectName(key + QStringLiteral("-badge"));
    layout->addWidget(row.badge);
    if (chevron) {
        row.chevron = new QLabel(row.button);
        row.chevron->setObjectName(key + QStringLiteral("-chevron"));
        row.chevron->setPixmap(glyphIcon(Glyph::Chevron, AppTheme::colors(this).onSurfaceVariant, 18).pixmap(18, 18));
        layout->addWidget(row.chevron);
    }
    // The labels cover much of the button and would otherwise be hit first by the mouse. Letting
    // events pass through makes the whole row clickable. This must stay after the last child is
    // created, since it covers only the children that exist by now.
    for (QWidget *child : row.button->findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// State changes that arrive while the page is hidden are skipped by refreshView, so showing it has
// to catch up. Qt already reports the widget as visible during this event, so the visibility check
// there passes.
void NotificationsPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshView();
}

void NotificationsPage::refreshView() {
    // A hidden page redraws when it is shown again.
    if (!_workspace || !isVisible()) return;
    const Workspace &w = *_workspace;
    const bool employee = !w.admin();
    // Texts are set on every redraw and not in the constructor, so a change of language takes
    // effect with the next state change.
    _title->setText(w.t(QStringLiteral("Notifications"), QStringLiteral("الإشعارات")));
    _announcements.title->setText(w.t(QStringLiteral("Announcements"), QStringLiteral("التعاميم")));
    _announcements.detail->setText(w.t(QStringLiteral("Company and team updates"), QStringLiteral("تعاميم الشركة والفريق")));
    _announcements.detail->show();
    _reminders.title->setText(w.t(QStringLiteral("Reminders"), QStringLiteral("التذكيرات")));
    _mentions.title->setText(w.t(QStringLiteral("Mentions"), QStringLiteral("ذُكرت فيها")));
    // Plain counts, without a cap.
    auto count = [](Row &row, qint64 n) {
        // The badge and the chevron take turns: 3 reminders show "3" and no chevron, while 0 shows
        // the chevron and no badge. The announcements row has no chevron, hence the null check.
        row.badge->setText(QString::number(n));
        row.badge->setVisible(n >= 1);
        if (row.chevron) row.chevron->setVisible(n < 1);
    };
    count(_announcements, w.announcements());
    count(_reminders, w.reminders());
    count(_mentions, w.mentions());
    // An administrator sees none of the three rows, whatever their counts.
    for (const Row *row : {&_announcements, &_reminders, &_mentions}) row->button->setVisible(employee);
    _unavailable->setText(w.t(QStringLiteral("Allow notifications in system settings."), QStringLiteral("اسمح بالإشعارات من إعدادات النظام.")));
    _unavailable->setVisible(w.notificationsUnavailable());
    _error->setText(w.errorText().value_or(QString()));
    // The presence of an error decides, not its text. This label and the system settings notice
    // appear for administrators as well.
    _error->setVisible(w.errorText().has_value());
    _progress->setVisible(employee && w.loading());
    // An administrator always gets an empty list here, so the caught-up message shows even if the
    // workspace holds conversations.
    const QList<QJsonObject> unread = employee ? unreadEntries(w.conversations()) : QList<QJsonObject>();
    _list->setArabic(w.arabic());
    _list->setEntries(unread);
    // The list and the caught-up message depend on the same test, so exactly one of them is shown,
    // also while a load is running.
    _list->setVisible(!unread.isEmpty());
    _caughtUp->setVisible(unread.isEmpty());
    _caughtUpTitle->setText(w.t(QStringLiteral("You’re all caught up"), QStringLiteral("كل شيء مقروء")));
    _caughtUpText->setText(w.t(QStringLiteral("Unread messages appear here"), QStringLiteral("تظهر هنا الرسائل غير المقروءة")));
    _refresh->setText(w.t(QStringLiteral("Refresh"), QStringLiteral("تحديث")));
}

} // namespace zentaro
