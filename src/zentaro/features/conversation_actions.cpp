// The one-to-one chat's actions on one message and on the person: the options sheet and what
// each of its answers does, replying, reacting, the file preview, the jump to a message, the
// library, the announcement posts' button and the app bar's safety menu.
#include "zentaro/features/conversation.h"

#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/features/announcement_details.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/chat_widgets.h"
#include "zentaro/features/conversation_library.h"
#include "zentaro/features/followups.h"
#include "zentaro/features/forward_message_sheet.h"
#include "zentaro/features/message_list.h"
#include "zentaro/features/message_records.h"
#include "zentaro/features/safety_report.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace zentaro {

namespace {

const QString kPatch = QStringLiteral("PATCH");

// Editing, deleting and reacting share this route and are told apart by the "action" field of the
// body. Saving has a route of its own.
QString actionPath(const QString &messageId) { return QStringLiteral("message-actions/direct/") + pathSegment(messageId); }

} // namespace

// Fills the caller's row with the safety and library buttons. Their texts are chosen here once;
// only the block entry's text changes later, through refreshActionButtons().
void Conversation::buildActionButtons(QWidget *bar, QHBoxLayout *row) {
    const ColorScheme &colors = AppTheme::colors(this);
    _safetyButton = new QToolButton(bar);
    _safetyButton->setObjectName(QStringLiteral("conversation-safety"));
    _safetyButton->setAutoRaise(true);
    _safetyButton->setIconSize(QSize(22, 22));
    _safetyButton->setIcon(glyphIcon(Glyph::Shield, colors.onSurface));
    _safetyButton->setToolTip(t(QStringLiteral("Safety options"), QStringLiteral("خيارات الحماية")));
    _safetyButton->setAccessibleName(_safetyButton->toolTip());
    // With an instant popup a press opens the menu itself, so the button needs no click handler.
    // The style below takes away the arrow that Qt draws on a button with a menu.
    _safetyButton->setPopupMode(QToolButton::InstantPopup);
    _safetyButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(_safetyButton);
    menu->setObjectName(QStringLiteral("conversation-safety-menu"));
    // A menu is a window of its own and would follow the application's direction, not its
    // parent's, so the screen's direction is handed over explicitly.
    menu->setLayoutDirection(layoutDirection());
    // Entries 48 px tall.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 32px; padding: 8px 20px; }"));
    QAction *report = menu->addAction(t(QStringLiteral("Report person"), QStringLiteral("الإبلاغ عن الشخص")));
    report->setObjectName(QStringLiteral("conversation-safety-report"));
    // A slot cannot await, so the coroutine is started detached. safetyAction() catches its own
    // exceptions, since no caller is left to receive them.
    connect(report, &QAction::triggered, this, [this] { platform::detached(safetyAction(QStringLiteral("report"))); });
    // Created without text. refreshActionButtons() writes the label and uses this pointer
    // unchecked, so the action must exist before the first refresh at the end of this method.
    _blockAction = menu->addAction(QString());
    _blockAction->setObjectName(QStringLiteral("conversation-safety-block"));
    connect(_blockAction, &QAction::triggered, this, [this] { platform::detached(safetyAction(QStringLiteral("block"))); });
    // The label is worked out again each time the menu opens, as well as on every stateChanged, so
    // it follows the contact record held at that moment.
    connect(menu, &QMenu::aboutToShow, this, &Conversation::refreshActionButtons);
    _safetyButton->setMenu(menu);
    row->addWidget(_safetyButton);

    _libraryButton = new QToolButton(bar);
    _libraryButton->setObjectName(QStringLiteral("conversation-library"));
    _libraryButton->setAutoRaise(true);
    _libraryButton->setIconSize(QSize(22, 22));
    _libraryButton->setIcon(glyphIcon(Glyph::Document, colors.onSurface));
    _libraryButton->setToolTip(t(QStringLiteral("Shared content"), QStringLiteral("محتوى المحادثة")));
    _libraryButton->setAccessibleName(_libraryButton->toolTip());
    connect(_libraryButton, &QToolButton::clicked, this, [this] { platform::detached(openLibrary()); });
    row->addWidget(_libraryButton);

    connect(this, &Conversation::stateChanged, this, &Conversation::refreshActionButtons);
    refreshActionButtons();
}

void Conversation::refreshActionButtons() {
    // With no contact record the person counts as not blocked, and the entry offers to block.
    const bool blockedByMe = _contact && ContactRecord(*_contact).blockedByMe();
    _blockAction->setText(blockedByMe ? t(QStringLiteral("Unblock"), QStringLiteral("فك الحظر"))
                                      : t(QStringLiteral("Block direct messages"), QStringLiteral("حظر المحادثة")));
}

// Meant to run once for a list: a second call would connect every handler again, and one tap would
// then send two requests. The signals pass references, while the coroutines take their objects by
// value, because a reference could dangle after the first suspension.
void Conversation::connectActions() {
    connect(_list, &MessageListView::optionsRequested, this,
            [this](const QJsonObject &m) { platform::detached(messageOptions(m)); });
    connect(_list, &MessageListView::replyRequested, this, &Conversation::replyTo);
    connect(_list, &MessageListView::reactRequested, this,
            [this](const QJsonObject &m, const QString &emoji) { platform::detached(react(m, emoji)); });
    connect(_list, &MessageListView::previewRequested, this,
            [this](const QJsonObject &attachment) { platform::detached(preview(attachment)); });
    connect(_list, &MessageListView::announcementActionRequested, this,
            [this](const QJsonObject &m) { platform::detached(openAnnouncement(m)); });
}

// Shows the options sheet and carries out the one string it returns. The message is a copy held by
// the coroutine, so a load that replaces the list while the sheet is open does not change what the
// answer applies to.
QCoro::Task<void> Conversation::messageOptions(QJsonObject message) {
    // Becomes null if the screen is destroyed during a wait. After a co_await it has to be checked
    // before any member is touched, _api included.
    QPointer<Conversation> self(this);
    const MessageRecord record(message);
    const QString id = record.id();
    const bool modern = AppTheme::modernChat(this);
    // The sheet gets the message's state as flags. The last one is false in a blocked chat and for
    // an announcement post, two of the cases in which replyTo() would refuse anyway.
    const std::optional<QString> choice =
        co_await showMessageOptions(this, _arabic, false, modern, modern, record.attachment().has_value(),
                                    record.senderId() == _myId, record.saved(), !blocked() && !record.isAnnouncementPost());
    if (!self || !choice) co_return;
    const QString value = *choice;
    // The answer carries the emoji behind the prefix: "react:" is six characters, so mid(6) leaves
    // the emoji alone. react() and preview() report their own failures, which is why these
    // branches stand outside the try below.
    if (value.startsWith(u"react:")) {
        co_await react(message, value.mid(6));
        co_return;
    }
    if (value == u"attachment") {
        if (record.attachment()) co_await preview(record.attachment()->map);
        co_return;
    }
    if (value == u"reply") {
        replyTo(message);
        co_return;
    }
    if (value == u"copy") {
        // Plain text only: a message's text never reaches the clipboard as markup.
        QGuiApplication::clipboard()->setText(record.textToCopy());
        platform::SnackBarRequest request;
        request.text = t(QStringLiteral("Message copied"), QStringLiteral("تم نسخ الرسالة"));
        request.objectName = QStringLiteral("conversation-copied");
        // A screen without a snack bar host skips the notice; the text is on the clipboard by
        // then.
        if (auto *host = platform::SnackBarHost::of(this)) host->show(std::move(request));
        co_return;
    }
    // One handler serves all the branches that talk to the service. A failure that arrives after
    // the screen is gone is dropped, because fail() belongs to the screen.
    try {
        if (value == u"report") {
            // An announcement post is reported under its announcement id and its own kind, any
            // other message under its message id.
            if (record.isAnnouncementPost())
                co_await showSafetyReport(this, _api, _arabic, QStringLiteral("announcement"), record.announcementId());
            else
                co_await showSafetyReport(this, _api, _arabic, QStringLiteral("direct"), id);
        } else if (value == u"remind") {
            co_await scheduleMessageReminder(this, _api, QStringLiteral("direct"), id, _arabic);
        } else if (value == u"save") {
            // Sends the opposite of the state the message had when the sheet opened: a saved
            // message sends false, an unsaved one true. The load afterwards fetches the messages
            // again instead of changing the local copy.
            JsonBody body{{"saved", !record.saved()}};
            co_await _api.request(kPatch, QStringLiteral("saved-messages/direct/") + pathSegment(id), std::move(body));
            if (self) co_await load();
        } else if (value == u"forward") {
            co_await showForwardMessageSheet(this, _api, QStringLiteral("direct"), id, _arabic);
        } else if (value == u"edit") {
            const std::optional<QString> text = co_await editMessage(this, record.textToEdit(), _arabic);
            // No text means that editing was given up, and nothing is sent. The check on self
            // comes first because the request below goes through a member.
            if (!self || !text) co_return;
            JsonBody body{{"action", "edit"}, {"body", *text}};
            co_await _api.request(kPatch, actionPath(id), std::move(body));
            if (self) co_await load();
        } else if (value == u"delete") {
            const bool confirmed = co_await confirmMessageDelete(this, _arabic);
            if (!self || !confirmed) co_return;
            JsonBody body{{"action", "delete"}};
            co_await _api.request(kPatch, actionPath(id), std::move(body));
            if (self) co_await load();
        }
    } catch (...) {
        if (self) fail(std::current_exception());
    }
}

// Makes the message the reply target, or does nothing when the chat is blocked, a send is running,
// or the message is an announcement post or deleted.
void Conversation::replyTo(const QJsonObject &message) {
    const MessageRecord record(message);
    if (blocked() || _sending || record.isAnnouncementPost() || record.deleted()) return;
    QJsonObject copy = message;
    // In a chat of two the name follows from the sender id: "You" for one's own message, otherwise
    // the peer's name. It is written into a copy, replacing any name there, so the list's message
    // stays as it was.
    copy.insert(QStringLiteral("sender_name"), record.senderId() == _myId
                                                   ? QJsonValue(t(QStringLiteral("You"), QStringLiteral("أنت")))
                                                   : _peer.value(QStringLiteral("name")));
    setReplyTarget(copy);
}

// Works as a toggle: choosing an emoji that one has already given sends null in its place. The new
// counts come from the load, not from a local change.
QCoro::Task<void> Conversation::react(QJsonObject message, QString emoji) {
    if (blocked() || _sending) co_return;
    QPointer<Conversation> self(this);
    const MessageRecord record(message);
    const QList<ReactionRecord> reactions = record.reactions();
    // Both tests must hold for the same reaction. If only the peer gave the chosen emoji, mine is
    // false and the emoji is sent; if one gave it oneself, null is sent.
    const bool mine = std::any_of(reactions.begin(), reactions.end(),
                                  [&](const ReactionRecord &r) { return r.emoji() == emoji && r.mine(); });
    JsonBody body{{"action", "react"}};
    body.insert("emoji", mine ? JsonValue() : JsonValue(emoji));
    try {
        co_await _api.request(kPatch, actionPath(record.id()), std::move(body));
        if (self) co_await load();
    } catch (...) {
        if (self) fail(std::current_exception());
    }
}

// Fetches the file of one message and shows it on a page of its own. _loadingFiles holds the
// message ids in progress, so another tap on the same file does nothing while different files can
// load side by side.
QCoro::Task<void> Conversation::preview(QJsonObject attachment) {
    const QString key = AttachmentRecord(attachment).messageId();
    if (_loadingFiles.contains(key)) co_return;
    QPointer<Conversation> self(this);
    _loadingFiles.insert(key);
    changed();
    try {
        const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), QStringLiteral("files/") + pathSegment(key));
        if (!self) co_return;
        const QByteArray bytes = attachmentBytes(answer);
        const QJsonObject file = answer.toObject();
        // The wait lasts until the pushed page gives its result, so the key stays in _loadingFiles
        // while the preview is open too.
        if (platform::Navigator *navigator = platform::Navigator::of(this))
            co_await navigator->push(
                new AttachmentPreview(json::text(file, "name"), json::text(file, "mime"), bytes, files(), _arabic));
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    // Reached after success and after a caught failure alike. Leaving the key behind would make
    // every later preview of this file return at once.
    if (!self) co_return;
    _loadingFiles.remove(key);
    changed();
}

// Scrolls only to a message that is among those loaded; an unknown id is ignored.
void Conversation::jumpToMessage(const QString &id) {
    if (std::none_of(_messages.begin(), _messages.end(), [&](const QJsonObject &m) { return json::text(m, "id") == id; }))
        return;
    // The layout is brought up to date first, so that the jump works from the places of the
    // current messages, for instance right after a load.
    _list->layoutNow();
    _list->jumpToMessage(id, MessageListView::kDirectJumpMs);
}

// Opens the library and waits for its result, which is the id of a message to show.
QCoro::Task<void> Conversation::openLibrary() {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    QPointer<Conversation> self(this);
    const platform::PageResult result = co_await navigator->push(
        new ConversationLibrary(_api, QStringLiteral("direct"), peerId(), _arabic, _exit, files()));
    // Closing the library without a choice gives no string, and then there is neither a load nor a
    // jump.
    if (!self || !result || result->typeId() != QMetaType::QString) co_return;
    const QString id = result->toString();
    // While a load runs this only queues one, so the jump looks among the messages shown now.
    co_await load();
    if (!self) co_return;
    jumpToMessage(id);
}

// Uses no screen state, so the user id and the language come in as arguments. The sender is tested
// first: one's own post offers the list of acknowledgements and is never asked to be confirmed.
QString Conversation::announcementActionText(const QJsonObject &message, const QString &myId, bool arabic) {
    const MessageRecord record(message);
    const auto pick = [arabic](const QString &english, const QString &arabicText) { return arabic ? arabicText : english; };
    if (record.senderId() == myId) return pick(QStringLiteral("Acknowledgements"), QStringLiteral("تأكيدات الاطلاع"));
    if (!record.acknowledged()) return pick(QStringLiteral("Confirm acknowledgement"), QStringLiteral("تأكيد الاطلاع"));
    return pick(QStringLiteral("Acknowledged"), QStringLiteral("تم الاطلاع"));
}

QCoro::Task<void> Conversation::openAnnouncement(QJsonObject message) {
    const MessageRecord record(message);
    if (!record.isAnnouncementPost()) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    QPointer<Conversation> self(this);
    co_await navigator->push(new AnnouncementDetails(_api, record.announcementId(), _arabic, _exit));
    if (!self) co_return;
    // The load runs however the page was closed, so that the button's text follows an
    // acknowledgement given there.
    co_await load();
}

// Runs the two entries of the safety menu; any other value does nothing. A report leaves the chat
// as it is, so only the block branch loads again.
QCoro::Task<void> Conversation::safetyAction(QString value) {
    QPointer<Conversation> self(this);
    try {
        if (value == u"report") {
            co_await showSafetyReport(this, _api, _arabic, QStringLiteral("person"), peerId());
        } else if (value == u"block") {
            // One entry both blocks and unblocks: the dialog is told the present state, read here
            // in the same way as for the menu's label. What it returns is not looked at, so the
            // load follows even when nothing was changed.
            const bool blockedNow = _contact && ContactRecord(*_contact).blockedByMe();
            co_await confirmSafetyBlock(this, _api, _arabic, peerId(), blockedNow);
            if (self) co_await load();
        }
    } catch (...) {
        if (self) fail(std::current_exception());
    }
}

} // namespace zentaro
