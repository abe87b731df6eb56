// The workspace's navigations: the dock, a clicked toast, and the pages it opens.
#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/announcements_list.h"
#include "zentaro/features/workspace.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// A titled page for what the workspace opens until that screen exists; it closes without a
// result on its back button.
QWidget *standInPage(const QString &key, const QString &title, const QJsonObject &target, bool arabic) {
    auto *page = new QWidget;
    page->setObjectName(key);
    page->setProperty("target", target);
    auto *layout = new QVBoxLayout(page);
    auto *back = new QPushButton(arabic ? QStringLiteral("رجوع") : QStringLiteral("Back"), page);
    back->setObjectName(key + QStringLiteral("-back"));
    auto *heading = new QLabel(title, page);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QStringLiteral("titleLarge"));
    layout->addWidget(back, 0, Qt::AlignLeading);
    layout->addWidget(heading);
    layout->addStretch();
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (platform::Navigator *navigator = platform::Navigator::of(page)) navigator->close(page);
    });
    return page;
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> Workspace::pushPage(QWidget *page) {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return std::nullopt;
    }
    const platform::PageResult result = co_await navigator->push(page);
    if (result && result->canConvert<QJsonObject>()) co_return result->toJsonObject();
    if (result && result->canConvert<QVariantMap>()) co_return QJsonObject::fromVariantMap(result->toMap());
    co_return std::nullopt;
}

void Workspace::selectDock(int index) {
    if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    _search->clear();
    _dockIndex = index;
    _directory = false;
    _archived = false;
    _searchText.clear();
    if (index == 0) _chatKind = QStringLiteral("direct");
    if (index == 1) _chatKind = QStringLiteral("group");
    changed();
    if (!admin()) auto reload = load();
}

void Workspace::openNotification() {
    if (_disposed) return;
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->popToFirst();
    _search->clear();
    _directory = false;
    _archived = false;
    _searchText.clear();
    _openedFromNotification = true;
    _dockIndex = 2;
    changed();
    auto reload = load();
}

QCoro::Task<void> Workspace::openConversation(QJsonObject target) {
    QPointer<Workspace> self(this);
    const QString id = json::text(target, "id");
    _openConversationId = id;
    clearSnacks();
    const bool group = json::text(target, "kind") == QStringLiteral("group");
    QWidget *page = standInPage(group ? QStringLiteral("group-page") : QStringLiteral("conversation-page"),
                                json::text(target, "name"), target, _arabic);
    co_await pushPage(page);
    if (!self) co_return;
    if (_openConversationId == id) _openConversationId.reset();
    if (!_disposed) co_await load();
}

QCoro::Task<void> Workspace::openTool(QString tool) {
    QPointer<Workspace> self(this);
    QString key = QStringLiteral("announcements-page");
    QString title = t(QStringLiteral("Announcements"), QStringLiteral("التعاميم"));
    if (tool == QStringLiteral("search")) {
        key = QStringLiteral("search-page");
        title = t(QStringLiteral("Search messages"), QStringLiteral("البحث في الرسائل"));
    } else if (tool == QStringLiteral("audit")) {
        key = QStringLiteral("audit-page");
        title = t(QStringLiteral("Audit log"), QStringLiteral("سجل الإجراءات"));
    }
    QWidget *page = tool == QStringLiteral("announcements") && _api
                        ? newAnnouncementsList(*_api, _arabic, _exit)
                        : standInPage(key, title, {}, _arabic);
    const std::optional<QJsonObject> result = co_await pushPage(page);
    if (!self || _disposed) co_return;
    if (result) co_await openConversation(*result);
    if (self && !_disposed && !admin()) co_await load();
}

QCoro::Task<void> Workspace::openFollowups(bool reminders) {
    QPointer<Workspace> self(this);
    const QString title = reminders ? t(QStringLiteral("Reminders"), QStringLiteral("التذكيرات"))
                                    : t(QStringLiteral("Mentions"), QStringLiteral("الإشارات"));
    const std::optional<QJsonObject> result = co_await pushPage(
        standInPage(reminders ? QStringLiteral("reminders-page") : QStringLiteral("mentions-page"), title, {}, _arabic));
    if (!self) co_return;
    if (result && !_disposed) co_await openConversation(*result);
    if (self && !_disposed) co_await loadFollowups();
}

} // namespace zentaro
