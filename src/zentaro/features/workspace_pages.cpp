#include "zentaro/features/workspace_pages.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/announcements_list.h"
#include "zentaro/features/followups.h"
#include "zentaro/features/saved_messages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

QWidget *standIn(const QString &key, const QString &title, bool arabic, bool backButton = true) {
    auto *page = new QWidget;
    page->setObjectName(key);
    auto *layout = new QVBoxLayout(page);
    if (backButton) {
        auto *back = new QPushButton(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")), page);
        back->setObjectName(key + QStringLiteral("-back"));
        layout->addWidget(back, 0, Qt::AlignLeading);
        QObject::connect(back, &QPushButton::clicked, page, [page] {
            if (platform::Navigator *navigator = platform::Navigator::of(page)) navigator->close(page);
        });
    }
    auto *heading = new QLabel(title, page);
    heading->setObjectName(key + QStringLiteral("-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QStringLiteral("titleLarge"));
    layout->addWidget(heading);
    layout->addStretch();
    return page;
}

} // namespace

QWidget *conversationPage(Api &, QJsonValue messageId, QString myId, QJsonObject peer, bool arabic, ExitCallback) {
    QWidget *page = standIn(QStringLiteral("conversation-page"), json::text(peer, "name"), arabic);
    page->setProperty("messageId", messageId.toVariant());
    page->setProperty("myId", myId);
    page->setProperty("target", peer);
    return page;
}

QWidget *discussionGroupPage(Api &, QJsonValue messageId, QString groupId, QString myId, bool arabic, ExitCallback) {
    QWidget *page = standIn(QStringLiteral("group-page"), groupId, arabic);
    page->setProperty("messageId", messageId.toVariant());
    page->setProperty("groupId", groupId);
    page->setProperty("myId", myId);
    return page;
}

QWidget *createDiscussionPage(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("create-discussion-page"), t(arabic, QStringLiteral("New discussion group"), QStringLiteral("قروب نقاش جديد")), arabic);
}

QWidget *savedMessagesPage(Api &api, bool arabic, ExitCallback exit) {
    return new SavedMessages(api, arabic, std::move(exit));
}

QWidget *followupInboxPage(Api &api, bool arabic, bool reminders, ExitCallback exit) {
    return new FollowupInbox(api, arabic, reminders, std::move(exit));
}

QWidget *messageSearchPage(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("search-page"), t(arabic, QStringLiteral("Search messages"), QStringLiteral("البحث في الرسائل")), arabic);
}

QWidget *auditLogPage(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("audit-page"), t(arabic, QStringLiteral("Audit log"), QStringLiteral("سجل الإجراءات")), arabic);
}

QWidget *announcementsListPage(Api &api, bool arabic, ExitCallback exit) {
    return newAnnouncementsList(api, arabic, std::move(exit));
}

QWidget *announcementComposePage(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("announcement-compose-page"), t(arabic, QStringLiteral("New announcement"), QStringLiteral("تعميم جديد")), arabic);
}

QWidget *adminPanel(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("admin-panel"), t(arabic, QStringLiteral("Administration"), QStringLiteral("الإدارة")), arabic, false);
}

} // namespace zentaro
