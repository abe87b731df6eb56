#include "zentaro/features/workspace_pages.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/announcement_compose.h"
#include "zentaro/features/announcements_list.h"
#include "zentaro/features/audit_log.h"
#include "zentaro/features/conversation.h"
#include "zentaro/features/discussion_group.h"
#include "zentaro/features/followups.h"
#include "zentaro/features/message_search.h"
#include "zentaro/features/saved_messages.h"
#include "zentaro/features/voice_room_page.h"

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

QWidget *conversationPage(Api &api, QJsonValue messageId, QString myId, QJsonObject peer, bool arabic, ExitCallback exit) {
    std::optional<QString> jumpTo;
    if (messageId.isString()) jumpTo = messageId.toString();
    auto *page = new Conversation(api, jumpTo, myId, peer, arabic, std::move(exit));
    // What it was opened with, for the workspace's tests.
    page->setProperty("messageId", messageId.toVariant());
    page->setProperty("myId", myId);
    page->setProperty("target", peer);
    return page;
}

QWidget *discussionGroupPage(Api &api, QJsonValue messageId, QString groupId, QString myId, bool arabic, ExitCallback exit) {
    std::optional<QString> jumpTo;
    if (messageId.isString()) jumpTo = messageId.toString();
    DiscussionGroupOptions options;
    options.actions.voiceRoomPage = [&api](DiscussionGroup &group) -> QWidget * {
        const QString title = group.group() ? json::text(*group.group(), "title") : QString();
        return voiceRoomPage(api, group.groupId(), group.myId(), title, group.arabic());
    };
    return new DiscussionGroup(api, std::move(jumpTo), std::move(groupId), std::move(myId), arabic, std::move(exit),
                               std::move(options));
}

QWidget *voiceRoomPage(Api &api, QString groupId, QString myId, QString title, bool arabic) {
    return new VoiceRoomPage(api, std::move(groupId), std::move(myId), std::move(title), arabic);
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

QWidget *messageSearchPage(Api &api, bool arabic, ExitCallback exit) {
    return new MessageSearch(api, arabic, std::move(exit));
}

QWidget *auditLogPage(Api &api, bool arabic, ExitCallback exit) { return new AuditLog(api, arabic, std::move(exit)); }

QWidget *announcementsListPage(Api &api, bool arabic, ExitCallback exit) {
    return newAnnouncementsList(api, arabic, std::move(exit));
}

QWidget *announcementComposePage(Api &api, bool arabic, ExitCallback exit) {
    return new AnnouncementCompose(api, arabic, std::move(exit));
}

QWidget *adminPanel(Api &, bool arabic, ExitCallback) {
    return standIn(QStringLiteral("admin-panel"), t(arabic, QStringLiteral("Administration"), QStringLiteral("الإدارة")), arabic, false);
}

} // namespace zentaro
