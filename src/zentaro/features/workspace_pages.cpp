/*
 * Builds the screens that a workspace navigates to, turning loosely typed arguments into the ones
 * each constructor takes. A JSON id becomes an optional string only when it really is a string, so
 * null, a missing value or a number all mean "no id". The exit callback is moved on into the
 * screen; the voice room takes none. The widgets created here with new are given no parent, so the
 * caller has to place them in one or delete them.
 */
#include "zentaro/features/workspace_pages.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/admin_panel.h"
#include "zentaro/features/announcement_compose.h"
#include "zentaro/features/announcements_list.h"
#include "zentaro/features/audit_log.h"
#include "zentaro/features/conversation.h"
#include "zentaro/features/create_discussion.h"
#include "zentaro/features/discussion_group.h"
#include "zentaro/features/discussion_invites.h"
#include "zentaro/features/followups.h"
#include "zentaro/features/message_search.h"
#include "zentaro/features/saved_messages.h"
#include "zentaro/features/voice_room_page.h"

namespace zentaro {

QWidget *conversationPage(Api &api, QJsonValue messageId, QString myId, QJsonObject peer, bool arabic, ExitCallback exit) {
    std::optional<QString> jumpTo;
    // A message id "m7" becomes the jump target "m7"; null or the number 7 leaves jumpTo empty.
    if (messageId.isString()) jumpTo = messageId.toString();
    // myId and peer are passed without std::move because the properties set below still read them.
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
    // The group screen opens its voice room through this function. The lambda holds api by
    // reference, so the Api must outlive the group screen that keeps it.
    options.actions.voiceRoomPage = [&api](DiscussionGroup &group) -> QWidget * {
        // group() can be empty, so it is tested before it is dereferenced; the room then opens
        // with an empty title.
        const QString title = group.group() ? json::text(*group.group(), "title") : QString();
        return voiceRoomPage(api, group.groupId(), group.myId(), title, group.arabic());
    };
    return new DiscussionGroup(api, std::move(jumpTo), std::move(groupId), std::move(myId), arabic, std::move(exit),
                               std::move(options));
}

QWidget *voiceRoomPage(Api &api, QString groupId, QString myId, QString title, bool arabic) {
    return new VoiceRoomPage(api, std::move(groupId), std::move(myId), std::move(title), arabic);
}

QWidget *createDiscussionPage(Api &api, bool arabic, ExitCallback exit) {
    return new CreateDiscussion(api, arabic, std::move(exit));
}

QWidget *discussionInvitesPage(Api &api, QString groupId, QJsonValue personId, bool arabic, ExitCallback exit) {
    std::optional<QString> preselect;
    if (personId.isString()) preselect = personId.toString();
    // groupId is copied here because it is stored as a property afterwards; preselect can be
    // moved, since the property is taken from personId instead.
    auto *page = new DiscussionInvites(api, groupId, std::move(preselect), arabic, std::move(exit));
    // What it was opened with, for the group screen's tests.
    page->setProperty("groupId", groupId);
    page->setProperty("personId", personId.toVariant());
    return page;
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

QWidget *adminPanel(Api &api, bool arabic, ExitCallback exit) { return new AdminPanel(api, arabic, std::move(exit)); }

} // namespace zentaro
