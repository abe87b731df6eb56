// The discussion group's actions on one message (the options sheet and what it answers, reply,
// reaction, pin, attachment preview) and on the user's membership (accept, decline, close,
// leave, delete for me, invite).
#include "zentaro/features/discussion_group.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "platform/widgets/limited_text_edit.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/chat_widgets.h"
#include "zentaro/features/followups.h"
#include "zentaro/features/forward_message_sheet.h"
#include "zentaro/features/message_records.h"
#include "zentaro/features/personal_chat_delete.h"
#include "zentaro/features/safety_report.h"
#include "zentaro/features/workspace_pages.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zentaro {

namespace {

// Walks up from the context to find a snack bar host; without one the message is dropped silently.
// The key becomes the snack bar's object name.
void showSnack(QWidget *context, const QString &text, const QString &key) {
    if (platform::SnackBarHost *host = platform::SnackBarHost::of(context)) {
        platform::SnackBarRequest request;
        request.text = text;
        request.objectName = key;
        host->show(std::move(request));
    }
}

} // namespace

// Shows the options sheet, then runs the one branch that matches the string it answers with. The
// message is taken by value because the coroutine must keep it across suspensions, long after the
// caller's argument may be gone.
QCoro::Task<void> DiscussionGroup::messageOptions(QJsonObject message) {
    if (_disposed) co_return;
    // Turns null if the widget is destroyed during an await. After each await self has to be
    // tested before _disposed or another member is read, since _disposed itself lives in the
    // widget.
    QPointer<DiscussionGroup> self(this);
    const MessageRecord record(message);
    const QString id = record.id();
    const bool modern = AppTheme::modernChat(this);
    // The flags describe the message as it is before the sheet opens. The last one is false for an
    // announcement post even when the group is writable.
    const std::optional<QString> chosen = co_await showMessageOptions(
        this, _arabic, owner(), modern, modern, record.attachment().has_value(), record.senderId() == _myId,
        record.saved(), writable() && !record.isAnnouncementPost());
    // No answer means that nothing was chosen, and nothing is sent.
    if (!self || _disposed || !chosen) co_return;
    const QString &result = *chosen;
    const QString actionsPath = QStringLiteral("message-actions/group/") + pathSegment(id);

    if (result == u"report") {
        // An announcement post is reported as the announcement.
        const bool announcement = record.isAnnouncementPost();
        const QString kind = announcement ? QStringLiteral("announcement") : QStringLiteral("group");
        // The target stays optional: an announcement post without an announcement id passes no
        // target, while an ordinary message always passes its own id.
        const std::optional<QString> target = announcement ? record.announcementId() : id;
        co_await showSafetyReport(this, *_api, _arabic, kind, target);
    } else if (result == u"remind") {
        try {
            co_await scheduleMessageReminder(this, *_api, QStringLiteral("group"), id, _arabic);
        } catch (...) {
            if (self) fail(std::current_exception());
        }
    } else if (result == u"save") {
        try {
            // Sends the opposite of the saved state in this copy of the message: saved true sends
            // false. The copy is not refreshed while the sheet is open.
            const JsonBody body{{"saved", !record.saved()}};
            co_await _api->request(QStringLiteral("PATCH"), QStringLiteral("saved-messages/group/") + pathSegment(id), body);
        } catch (...) {
            if (self) fail(std::current_exception());
            // Ends here after a failure, so the reload below follows only a request that
            // succeeded. The edit and delete branches keep to the same order.
            co_return;
        }
        if (self) co_await load();
    } else if (result == u"attachment") {
        co_await preview(json::object(message, "attachment"));
    } else if (result.startsWith(u"react:")) {
        // The prefix "react:" is six characters long, so what follows it is the emoji itself,
        // passed on to react().
        co_await react(message, result.mid(6));
    } else if (result == u"copy") {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(record.textToCopy());
        if (self && !_disposed)
            showSnack(this, t(_arabic, QStringLiteral("Message copied"), QStringLiteral("تم نسخ الرسالة")),
                      QStringLiteral("group-message-copied"));
    } else if (result == u"reply") {
        replyTo(message);
    } else if (result == u"forward") {
        co_await showForwardMessageSheet(this, *_api, QStringLiteral("group"), id, _arabic);
    } else if (result == u"pin") {
        co_await pin(id);
    } else if (result == u"edit") {
        const std::optional<QString> edited = co_await editMessage(this, record.textToEdit(), _arabic);
        // An absent text means the edit was abandoned, so neither the request nor the reload
        // happens.
        if (!self || _disposed || !edited) co_return;
        try {
            const JsonBody body{{"action", "edit"}, {"body", *edited}};
            co_await _api->request(QStringLiteral("PATCH"), actionsPath, body);
        } catch (...) {
            if (self) fail(std::current_exception());
            co_return;
        }
        if (self) co_await load();
    } else if (result == u"delete") {
        const bool confirmed = co_await confirmMessageDelete(this, _arabic);
        // The page may have gone away while the confirmation was open, so it is checked again even
        // after a yes.
        if (!confirmed || !self || _disposed) co_return;
        try {
            const JsonBody body{{"action", "delete"}};
            co_await _api->request(QStringLiteral("PATCH"), actionsPath, body);
        } catch (...) {
            if (self) fail(std::current_exception());
            co_return;
        }
        if (self) co_await load();
    }
}

// Sets or takes back the user's reaction, depending on whether the given copy of the message
// already carries it, and reloads afterwards. It is refused while _sending is set or the group is
// not writable.
QCoro::Task<void> DiscussionGroup::react(QJsonObject message, QString emoji) {
    if (_disposed || !writable() || _sending) co_return;
    const MessageRecord record(message);
    // Becomes true only for the user's own reaction with this same emoji. Someone else's equal
    // emoji, or a different one of the user's, leaves it false.
    bool mine = false;
    for (const ReactionRecord &r : record.reactions())
        if (r.mine() && r.map.value(QLatin1StringView("emoji")) == QJsonValue(emoji)) mine = true;
    QPointer<DiscussionGroup> self(this);
    // With the user's thumbs-up already on the message, choosing thumbs-up sends null, while
    // choosing a heart sends the heart.
    const JsonBody body{{"action", "react"}, {"emoji", mine ? JsonValue(nullptr) : JsonValue(emoji)}};
    try {
        co_await _api->request(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/") + pathSegment(record.id()), body);
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    if (self) co_await load();
}

// Sends the message id to the group's pin request, or a JSON null when there is none. Only an
// owner of a writable group gets past the first check.
QCoro::Task<void> DiscussionGroup::pin(std::optional<QString> messageId) {
    if (_disposed || !owner() || !writable() || _busy) co_return;
    QPointer<DiscussionGroup> self(this);
    setBusy(true);
    const JsonBody body{{"message_id", messageId ? JsonValue(*messageId) : JsonValue(nullptr)}};
    try {
        co_await _api->request(QStringLiteral("POST"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/pin"), body);
        // The reload sits inside the try, so the page stays busy until it ends and an exception
        // from it also reaches fail().
        if (self) co_await load();
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    // Reached after success and failure alike, because the catch swallows the exception. A flag
    // left set would make pin, action, deleteForMe and inviteMembers return at once from then on.
    if (self && !_disposed) setBusy(false);
}

// Downloads the file, checks it and opens it on a page of its own. The id is kept in _loadingFiles
// throughout, as the guard against a second start.
QCoro::Task<void> DiscussionGroup::preview(QJsonObject attachment) {
    if (_disposed) co_return;
    // 1. One download per attachment at a time.
    const QString id = AttachmentRecord(attachment).messageId();
    // The push further down is awaited, so the id remains in the set while the preview is open,
    // and a repeated request in that time is ignored too.
    if (_loadingFiles.contains(id)) co_return;
    // 2.
    _loadingFiles.insert(id);
    changed();
    QPointer<DiscussionGroup> self(this);
    try {
        // 3.
        const QJsonValue answer = co_await _api->request(
            QStringLiteral("GET"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/files/") + pathSegment(id));
        // 4. The length of "data" is checked before it is decoded; an empty file is refused here.
        const QByteArray bytes = attachmentBytes(answer);
        // The throw lands in the catch below, so an empty file is reported the same way as a
        // failed download.
        if (bytes.isEmpty()) throw FormatError(QStringLiteral("size"));
        // 5.
        if (self && !_disposed) {
            if (platform::Navigator *navigator = platform::Navigator::of(this)) {
                // Name and type come from the downloaded answer, not from the attachment entry in
                // the message.
                const QJsonObject file = answer.toObject();
                co_await navigator->push(new AttachmentPreview(json::text(file, "name"), json::text(file, "mime"), bytes,
                                                               files(), _arabic));
            }
        }
    } catch (...) {
        // 6.
        if (self) fail(std::current_exception());
    }
    // 7.
    if (!self || _disposed) co_return;
    // Runs after a failure as well. If the id stayed in the set, this attachment could not be
    // opened again on this page.
    _loadingFiles.remove(id);
    changed();
}

// Sends the name unchanged as the action. Accepting and declining go straight to the request,
// while closing and leaving wait for a confirmation first.
QCoro::Task<void> DiscussionGroup::action(QString name) {
    // 1.
    if (_disposed || _busy) co_return;
    QPointer<DiscussionGroup> self(this);
    // 2. Closing and leaving ask first.
    if (name == u"close" || name == u"leave") {
        platform::ModalDialogOptions options;
        options.objectName = QStringLiteral("group-action-confirm");
        options.title = name == u"close" ? t(_arabic, QStringLiteral("Close discussion now?"), QStringLiteral("إغلاق القروب الآن؟"))
                                         : t(_arabic, QStringLiteral("Leave discussion?"), QStringLiteral("مغادرة القروب؟"));
        options.text = t(_arabic, QStringLiteral("History stays available for reading."),
                         QStringLiteral("يبقى السجل السابق متاحًا للقراءة."));
        options.buttons = {
            {t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("group-action-cancel")},
            {t(_arabic, QStringLiteral("Confirm"), QStringLiteral("تأكيد")), true, true, QStringLiteral("group-action-confirm-button")},
        };
        const platform::PageResult answer = co_await platform::ModalDialog::ask(this, std::move(options));
        if (!self || _disposed) co_return;
        // Only a real boolean true goes on. The type is tested because QVariant would also convert
        // other values, such as a nonzero number, to true.
        if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool()) co_return;
        // The dialog may have covered a change meanwhile.
        if (_busy) co_return;
    }
    // 3.
    _busy = true;
    // The busy flag and the cleared error are both set before the single changed() call, so they
    // are announced together.
    _error.reset();
    changed();
    const JsonBody body{{"action", name}};
    try {
        // 4.
        co_await _api->request(QStringLiteral("POST"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/action"), body);
        // 5 and 6.
        if (self && !_disposed) {
            // A decline closes the page without a reload; the other actions keep it open and load
            // the new state. The page may be gone after close(), which is why self is tested again
            // before the flag is cleared.
            if (name == u"decline") {
                if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
            } else {
                co_await load();
            }
        }
    } catch (...) {
        // 7.
        if (self) fail(std::current_exception());
    }
    // 8.
    if (self && !_disposed) setBusy(false);
}

// Deletes the conversation for this user, then clears the composer and its stored draft, and
// closes the page. Unlike action(), it turns busy before the dialog opens, so each way out that
// leaves the page alive has to clear the flag.
QCoro::Task<void> DiscussionGroup::deleteForMe() {
    // 1.
    if (_disposed || !_group || _busy) co_return;
    QPointer<DiscussionGroup> self(this);
    // 2. The read mark as it is now: a reload during the dialog does not move what is deleted.
    const std::optional<QString> through = json::optionalText(*_group, "read_through");
    const QString state = json::text(*_group, "state");
    // Both conditions must hold: an accepted membership in a group that is no longer open gives
    // false, and so does a pending one.
    const bool openAccepted = state == u"accepted" && json::isTrue(*_group, "open");
    // 3.
    setBusy(true);
    const JsonBody body{{"action", "delete"}, {"through", through ? JsonValue(*through) : JsonValue(nullptr)}};
    try {
        // 4 and 5.
        const bool confirmed = co_await confirmPersonalChatDelete(this, openAccepted, _arabic, true, state == u"pending");
        if (!self || _disposed) co_return;
        if (!confirmed) {
            setBusy(false);
            co_return;
        }
        // 6.
        co_await _api->request(QStringLiteral("PATCH"), QStringLiteral("chat-organization/group/") + pathSegment(_groupId), body);
    } catch (...) {
        // 9.
        if (self) {
            fail(std::current_exception());
            if (!_disposed) setBusy(false);
        }
        // A failed request stops here, which leaves the typed text and the stored draft untouched.
        co_return;
    }
    if (!self || _disposed) co_return;
    // 7. The text goes, and with it the local draft.
    _composer->field()->clear();
    // From here on the server has already deleted the conversation, so a draft error must not be
    // reported as a failed delete. It is only remembered, and the page still closes.
    bool cleared = true;
    try {
        // The draft is overwritten with empty strings under the same kind and group id.
        co_await _api->draftsFor(_myId).save(QStringLiteral("group"), _groupId, QString(), QString());
    } catch (...) {
        cleared = false;
    }
    if (!self || _disposed) co_return;
    if (!cleared)
        showSnack(this, t(_arabic, QStringLiteral("Deleted. Could not clear the local draft."),
                          QStringLiteral("تم الحذف، وتعذر مسح المسودة المحلية.")),
                  QStringLiteral("group-draft-not-cleared"));
    // 8 and 10.
    setBusy(false);
    // Closing comes last, after the busy flag is cleared, because the page may not outlive it.
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

// Opens the invitations page, optionally with one person passed along, and reloads the group once
// that page closes. The navigator is looked up before the page is created, so no page is built
// that could not be shown.
QCoro::Task<void> DiscussionGroup::inviteMembers(std::optional<QString> personId) {
    // 1.
    if (_disposed || !owner() || !writable() || _busy) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    QPointer<DiscussionGroup> self(this);
    // 2.
    QJsonValue chosen(QJsonValue::Null);
    // Without a person the value stays JSON null.
    if (personId) chosen = *personId;
    QWidget *invites = discussionInvitesPage(*_api, _groupId, chosen, _arabic, _exit);
    const platform::PageResult answer = co_await navigator->push(invites);
    // 3.
    if (!self || _disposed) co_return;
    // The reload happens even when the page closed without an answer; only the snack bar depends
    // on one.
    co_await load();
    if (!self || _disposed || !answer) co_return;
    const int type = answer->typeId();
    // DiscussionInvites::send() closes with an int, so three invited people arrive as 3. Checking
    // for numeric types keeps a string or a boolean from being converted into a count.
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::Double) co_return;
    const qint64 count = answer->toLongLong();
    showSnack(this, t(_arabic, QStringLiteral("Invitations sent: %1").arg(count), QStringLiteral("تم إرسال %1 دعوة").arg(count)),
              QStringLiteral("group-invitations-sent"));
}

} // namespace zentaro
