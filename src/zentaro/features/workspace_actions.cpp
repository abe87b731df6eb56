// The workspace's conversation actions (pin, archive, delete for me), the presence change with
// its break sheet, and the sign-out.
#include "platform/detached.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/push_notifications.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/personal_chat_delete.h"
#include "zentaro/features/workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Any kind other than "group", a missing one included, counts as "direct", so the request paths
// and draft keys built from it hold one of these two words.
QString kindOf(const QJsonObject &record) {
    return json::text(record, "kind") == QStringLiteral("group") ? QStringLiteral("group") : QStringLiteral("direct");
}

// The break sheet's content: three lengths and the note; a row closes the sheet with its minutes.
QWidget *breakChoices(bool arabic) {
    // The content is made before the sheet exists and has no parent yet; changeStatus hands it to
    // BottomSheet::show.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("break-sheet"));
    auto *layout = new QVBoxLayout(content);
    auto *handle = new QWidget(content);
    handle->setObjectName(QStringLiteral("break-sheet-handle"));
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background: palette(mid); border-radius: 2px;"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(arabic ? QStringLiteral("كم مدة البريك؟") : QStringLiteral("How long is your break?"), content);
    title->setObjectName(QStringLiteral("break-sheet-title"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    layout->addWidget(title);
    struct Length {
        int minutes;
        const char *arabic;
    };
    // The minutes serve as label, object name and result together: 15 gives "15 minutes",
    // "break-15" and a sheet result of 15. Arabic has its own wording for each length.
    static const Length lengths[] = {{15, "ربع ساعة"}, {30, "نصف ساعة"}, {60, "ساعة"}};
    for (const Length &length : lengths) {
        auto *row = new QPushButton(arabic ? QString::fromUtf8(length.arabic) : QString::number(length.minutes) + QStringLiteral(" minutes"),
                                    content);
        row->setObjectName(QStringLiteral("break-%1").arg(length.minutes));
        row->setIcon(glyphIcon(Glyph::Coffee, AppTheme::colors(content).onSurfaceVariant));
        AppTheme::setButtonKind(row, ButtonKind::Text);
        const int minutes = length.minutes;
        QObject::connect(row, &QPushButton::clicked, row, [row, minutes] {
            // The sheet is looked up at the click, since the row was built before there was one.
            // The minutes travel as a QVariant, which changeStatus reads back with toInt.
            if (platform::BottomSheet *sheet = platform::BottomSheet::of(row)) sheet->finish(QVariant(minutes));
        });
        layout->addWidget(row);
    }
    auto *note = new QLabel(arabic ? QStringLiteral("تصلك الرسائل بدون تنبيهات وترجع متصلًا تلقائيًا.")
                                   : QStringLiteral("Messages arrive silently. You return to available automatically."),
                            content);
    note->setObjectName(QStringLiteral("break-sheet-note"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setProperty("tone", QStringLiteral("muted"));
    layout->addWidget(note);
    layout->addStretch();
    return content;
}

// Bodies are made outside the coroutines: GCC 12 cannot keep an initializer list in a frame.
JsonBody pinBody(bool pinned) { return JsonBody{{"pinned", pinned}}; }
JsonBody actionBody(const QString &action) { return JsonBody{{"action", action}}; }
// The delete_through value goes back as the JSON value it came as, without a detour through text.
JsonBody groupDeleteBody(const QJsonValue &through) { return JsonBody{{"action", "delete"}, {"through", JsonValue::fromJson(through)}}; }
JsonBody directDeleteBody(const QJsonValue &through) { return JsonBody{{"through", JsonValue::fromJson(through)}}; }
// The minutes key is left out unless a length was chosen: a 30 minute break sends status "break"
// with minutes 30, while "online" sends the status alone.
JsonBody statusBody(const QString &status, std::optional<int> minutes) {
    JsonBody body{{"status", status}};
    if (minutes) body.insert("minutes", *minutes);
    return body;
}

} // namespace

// The record is taken by value because the coroutine outlives the click that started it. The
// workspace can be destroyed while the request is out, so self is tested after the wait before any
// member is touched.
QCoro::Task<void> Workspace::pinConversation(QJsonObject record) {
    QPointer<Workspace> self(this);
    try {
        // The request carries the opposite of what the record shows: a pinned entry sends false,
        // an entry without the field sends true.
        const bool pinned = !json::isTrue(record, "pinned");
        co_await _api->request(QStringLiteral("PATCH"),
                               QStringLiteral("pins/") + kindOf(record) + u'/' + pathSegment(json::text(record, "id")),
                               pinBody(pinned));
    } catch (...) {
        if (self) self->handle(std::current_exception());
        co_return;
    }
    // The list is not patched locally; the new pin shows once the reload is in. self must be
    // tested before _disposed, which is a member.
    if (self && !_disposed) co_await load();
}

QCoro::Task<void> Workspace::archiveConversation(QJsonObject record) {
    QPointer<Workspace> self(this);
    try {
        // Same toggle as for pins, but as a word: an archived record asks for "unarchive".
        const QString action = json::isTrue(record, "archived") ? QStringLiteral("unarchive") : QStringLiteral("archive");
        co_await _api->request(QStringLiteral("PATCH"),
                               QStringLiteral("chat-organization/") + kindOf(record) + u'/' + pathSegment(json::text(record, "id")),
                               actionBody(action));
    } catch (...) {
        if (self) self->handle(std::current_exception());
        co_return;
    }
    if (self && !_disposed) co_await load();
}

// Order matters here: the checks, the confirmation, the request, the local draft, the reload, then
// the notice. _deleting stays up over the whole path, so each exit that leaves a living workspace
// has to lower it.
QCoro::Task<void> Workspace::deleteConversation(QJsonObject record) {
    QPointer<Workspace> self(this);
    if (_deleting) co_return;
    const bool group = kindOf(record) == QStringLiteral("group");
    const QJsonValue through = record.value(QLatin1StringView("delete_through"));
    // A group needs can_delete, a direct conversation needs a delete_through value, where null and
    // missing both refuse. These returns come before _deleting is raised and so have nothing to
    // undo.
    if (group && !json::isTrue(record, "can_delete")) co_return;
    if (!group && (through.isNull() || through.isUndefined())) co_return;
    // Raised before the confirmation opens, so a second delete asked for while the question is on
    // screen is dropped.
    _deleting = true;
    const QString state = json::text(record, "state");
    const bool confirmed = co_await confirmPersonalChatDelete(this, state == QStringLiteral("accepted") && json::isTrue(record, "open"),
                                                             _arabic, group, state == QStringLiteral("pending"));
    if (!self) co_return;
    if (!confirmed || _disposed) {
        // A declined confirmation has to release the flag, or no later delete would get past the
        // first check.
        _deleting = false;
        co_return;
    }
    const QString id = json::text(record, "id");
    try {
        // The two kinds use different requests: a group is a PATCH with action "delete", a direct
        // conversation a DELETE whose body holds only the through value.
        if (group)
            co_await _api->request(QStringLiteral("PATCH"), QStringLiteral("chat-organization/group/") + pathSegment(id),
                                   groupDeleteBody(through));
        else
            co_await _api->request(QStringLiteral("DELETE"), QStringLiteral("conversations/") + pathSegment(id),
                                   directDeleteBody(through));
    } catch (...) {
        if (self) {
            self->_deleting = false;
            self->handle(std::current_exception());
        }
        co_return;
    }
    if (!self) co_return;
    // Reached only after the service took the delete, so a failed delete leaves the draft alone.
    // The local pointer is separate from the member because the drafts belong to the Api and can
    // go first.
    if (QPointer<ChatDrafts> drafts = _drafts) {
        // The result is carried out of the handler in a flag, so that self is tested once for both
        // outcomes. A draft that could not be cleared does not stop the reload below.
        bool cleared = true;
        try {
            co_await drafts->save(group ? QStringLiteral("group") : QStringLiteral("direct"), id, QString(), QString());
        } catch (...) {
            cleared = false;
        }
        if (!self) co_return;
        if (!cleared && !_disposed) {
            _errorText = t(QStringLiteral("Could not clear the local draft."), QStringLiteral("تعذر مسح المسودة المحلية."));
            changed();
        }
    }
    if (!_disposed) {
        // The deleted conversation leaves the list before the notice says so, and _deleting still
        // blocks another delete based on the old list.
        co_await load();
        if (!self) co_return;
        if (!_disposed) showNotice(t(QStringLiteral("Conversation deleted from your account."), QStringLiteral("حُذفت المحادثة من حسابك.")));
    }
    _deleting = false;
}

// A missing status does nothing, and so does a call made while another change is running.
QCoro::Task<void> Workspace::changeStatus(std::optional<QString> status) {
    QPointer<Workspace> self(this);
    if (!status || _statusChanging) co_return;
    std::optional<int> minutes;
    if (*status == QStringLiteral("break")) {
        platform::BottomSheetOptions options;
        options.heightShare = 0.42;
        options.objectName = QStringLiteral("break-length-sheet");
        const platform::PageResult chosen = co_await platform::BottomSheet::show(this, breakChoices(_arabic), options);
        // A sheet closed without a choice has no result and changes nothing. _statusChanging is
        // tested again because it is not yet raised while the sheet is open, so another change may
        // have started meanwhile.
        if (!self || !chosen || _disposed || _statusChanging) co_return;
        minutes = chosen->toInt();
    }
    // Raised only after the sheet, so a cancelled break has no flag to reset.
    setStatusChanging(true);
    if (*status != QStringLiteral("online")) clearSnacks();
    try {
        co_await _api->request(QStringLiteral("POST"), QStringLiteral("status"), statusBody(*status, minutes));
    } catch (...) {
        // A failure is reported but does not return: the flag still has to come down, and the
        // reload brings back the state the service holds.
        if (self) self->handle(std::current_exception());
    }
    if (!self || _disposed) co_return;
    setStatusChanging(false);
    co_await load();
}

void Workspace::logout() {
    // The token is forgotten at once and the request goes out; nobody waits for its answer, so
    // a service that does not answer cannot keep this workspace on screen.
    clearSnacks();
    // Both calls are detached and run on by themselves. The push holder's close is started ahead
    // of the Api's logout, which forgets the token.
    auto push = platform::detached(_push->close());
    if (_api) auto bye = platform::detached(_api->logout());
    // The root is told last, once both calls have been started.
    if (!_disposed) _exit();
}

} // namespace zentaro
