/*
 * Runs a chat page as a loop from state to screen: an answer or a failure changes the members,
 * then changed() redraws the widgets from them and emits stateChanged(). load() fetches the
 * conversation, applyAnswer() swaps in its messages, peer and contact, and markRead() then posts
 * how far it was read. _loading and _reloadPending keep one fetch running at a time, while send()
 * holds _sending until its own reload is over. blocked() decides from the loaded state whether
 * writing is allowed. The coroutines hold a QPointer to the page and test it after a wait before
 * touching members, since the page may close meanwhile.
 */
#include "zentaro/features/conversation.h"

#include "platform/detached.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/chat_day.h"
#include "zentaro/features/inline_voice_note.h"
#include "zentaro/features/message_list.h"
#include "zentaro/features/message_records.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro {

namespace {

constexpr int kModernBarHeight = 72;
constexpr int kBarHeight = 80;
constexpr int kMaxContentWidth = 850;
// Passed both to the draft binding and to clearIfMatches() in send(); the two must agree to name
// the same draft.
const QString kKind = QStringLiteral("direct");

// Accepts the JSON number 1 alone: true and the string "1" give false.
bool equalsOne(const QJsonValue &value) { return value.isDouble() && value.toDouble() == 1; }

// Tells a missing or null value from a present one; 0 and an empty string count as present.
bool hasValue(const QJsonValue &value) { return !value.isNull() && !value.isUndefined(); }

// Plain text format keeps names and server texts literal: with Qt's automatic detection a name
// such as "<b>x</b>" would be drawn as markup.
QLabel *plainLabel(QWidget *parent, const QString &name) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Builds all widgets before the first redraw(), which uses them without null checks. Loading and
// live events start last, because their handlers redraw too.
Conversation::Conversation(Api &api, std::optional<QString> messageId, QString myId, QJsonObject peer, bool arabic,
                           std::function<void()> exit, ConversationOptions options, QWidget *parent)
    : QWidget(parent), _api(api), _messageId(std::move(messageId)), _myId(std::move(myId)),
      _initialPeer(std::move(peer)), _arabic(arabic), _exit(std::move(exit)), _options(options) {
    setObjectName(QStringLiteral("conversation-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The app bar: avatar, then name, status line and staff label; Refresh at the end.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("app-bar"));
    bar->setFixedHeight(AppTheme::modernChat(this) ? kModernBarHeight : kBarHeight);
    bar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 12, 6);
    barLayout->setSpacing(10);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("conversation-back"));
    back->setText(arabic ? QStringLiteral("→") : QStringLiteral("←"));
    back->setToolTip(t(QStringLiteral("Back"), QStringLiteral("رجوع")));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
    });
    barLayout->addWidget(back);
    _avatar = new StaffAvatar(_initialPeer, bar);
    _avatar->setObjectName(QStringLiteral("conversation-avatar"));
    barLayout->addWidget(_avatar);
    auto *titles = new QWidget(bar);
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    _name = plainLabel(titles, QStringLiteral("conversation-name"));
    QFont nameFont = _name->font();
    nameFont.setPixelSize(19);
    nameFont.setBold(true);
    _name->setFont(nameFont);
    _status = plainLabel(titles, QStringLiteral("conversation-status"));
    QFont statusFont = _status->font();
    statusFont.setPixelSize(13);
    _status->setFont(statusFont);
    for (QLabel *line : {_name, _status}) {
        // An ignored width hint lets a long name or department path be cut off instead of widening
        // the bar and pushing the Refresh button out.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The reading side of the screen, whatever the direction of the text itself.
        line->setAlignment((arabic ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    _labelSlot = new QWidget(titles);
    auto *slotLayout = new QHBoxLayout(_labelSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    titleColumn->addWidget(_name);
    titleColumn->addWidget(_status);
    titleColumn->addWidget(_labelSlot);
    barLayout->addWidget(titles, 1);
    _refresh = new platform::RefreshControl(
        this, [this]() -> QCoro::Task<void> { return load(); }, this);
    _refresh->setText(t(QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    _refreshButton = _refresh->button(bar);
    _refreshButton->setObjectName(QStringLiteral("conversation-refresh"));
    barLayout->addWidget(_refreshButton);
    layout->addWidget(bar);

    // The body: centred content at most 850 px wide on the backdrop.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("conversation-content"));
    content->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = new QProgressBar(content);
    _progress->setObjectName(QStringLiteral("conversation-progress"));
    // An empty range turns the bar into a moving busy indicator, as the length of a load is
    // unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    column->addWidget(_progress);
    _bannerArea = new QScrollArea(content);
    _bannerArea->setObjectName(QStringLiteral("conversation-banners"));
    _bannerArea->setWidgetResizable(true);
    _bannerArea->setFrameShape(QFrame::NoFrame);
    _bannerArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *banners = new QWidget;
    banners->setAutoFillBackground(false);
    _bannerLayout = new QVBoxLayout(banners);
    _bannerLayout->setContentsMargins(12, 6, 12, 6);
    _bannerLayout->setSpacing(6);
    _bannerArea->setWidget(banners);
    _bannerArea->viewport()->setAutoFillBackground(false);
    column->addWidget(_bannerArea);
    _empty = plainLabel(content, QStringLiteral("conversation-empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    column->addWidget(_empty, 1);
    _model = new MessageListModel(this);
    _list = new MessageListView(content);
    _list->setObjectName(QStringLiteral("conversation-list"));
    _list->setArabic(arabic);
    _list->setModel(_model);
    _list->setVoiceNoteFactory([this](const QString &path, const QColor &color, QWidget *parent) -> QWidget * {
        return new InlineVoiceNote(_api, path, _arabic, color, parent);
    });
    // Reads the page's members at the time of the call, so the same message can give other actions
    // later. While a send runs, for example, onReply is off but onReact stays on.
    _list->setInputFor([this](const QJsonObject &m) {
        const MessageRecord record(m);
        const QString id = record.id();
        BubbleInput in;
        in.message = m;
        in.mine = record.senderId() == _myId;
        in.arabic = _arabic;
        in.group = false;
        in.onOptions = true;
        in.onPreview = !_loadingFiles.contains(id);
        in.onReply = !blocked() && !_sending && !record.isAnnouncementPost();
        in.onReact = !blocked() && !record.isAnnouncementPost();
        if (record.isAnnouncementPost()) {
            // The sender of an announcement gets the list of acknowledgements; a reader gets the
            // confirm action until the record says it is acknowledged.
            if (in.mine)
                in.announcementAction = t(QStringLiteral("Acknowledgements"), QStringLiteral("تأكيدات الاطلاع"));
            else if (!record.acknowledged())
                in.announcementAction = t(QStringLiteral("Confirm acknowledgement"), QStringLiteral("تأكيد الاطلاع"));
            else
                in.announcementAction = t(QStringLiteral("Acknowledged"), QStringLiteral("تم الاطلاع"));
        }
        if (const std::optional<AttachmentRecord> file = record.attachment())
            in.voicePath = QStringLiteral("files/") + pathSegment(file->messageId());
        return in;
    });
    connect(_list, &MessageListView::replyRequested, this, [this](const QJsonObject &m) {
        // Tested again here because the state may have changed since the bubble was given its
        // reply action.
        if (blocked() || _sending || MessageRecord(m).isAnnouncementPost()) return;
        // The name is added to a copy, so the message held by the list stays as the server sent
        // it.
        QJsonObject copy = m;
        copy.insert(QStringLiteral("sender_name"),
                    MessageRecord(m).senderId() == _myId ? QJsonValue(t(QStringLiteral("You"), QStringLiteral("أنت")))
                                                         : _peer.value(QStringLiteral("name")));
        setReplyTarget(copy);
    });
    column->addWidget(_list, 1);
    _composer = new ChatComposer(
        false, false, arabic, files(), std::nullopt, std::nullopt,
        [this](std::optional<PickedAttachment> file) { setAttachment(std::move(file)); },
        [this] { platform::detached(send()); }, [this] { setReplyTarget(std::nullopt); },
        [this](QKeyEvent *event) { return composerKey(event); }, content);
    _composer->setObjectName(QStringLiteral("conversation-composer"));
    column->addWidget(_composer);

    auto *centre = new QWidget;
    auto *centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    centreRow->addWidget(content, 1);
    auto *backdrop = new ChatBackdrop(centre, this);
    layout->addWidget(backdrop, 1);

    // Start: the life cycle, the peer, the draft, the first load and the live events.
    if (_options.followApplication) {
        // The signal reports later changes only, so the current state has to be read once at the
        // start.
        _lifecycle = QGuiApplication::applicationState();
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &Conversation::lifecycleChanged);
    }
    // Must come before the draft binding, which is created with peerId(), and that reads _peer.
    _peer = _initialPeer;
    _draftBinding = new DraftBinding(
        _composer->field(), kKind, [this] { return json::text(_peer, "name"); },
        [this] {
            _error = t(QStringLiteral("Could not save the text draft on this device."),
                       QStringLiteral("تعذر حفظ مسودة النص على هذا الجهاز."));
            changed();
        },
        _api.draftsFor(_myId), peerId(), this);
    redraw();
    platform::detached(load());
    // A live event brings no message into the list: it clears the reconnecting banner and starts a
    // silent load. A stream error with status 401 leaves through fail(); other errors show the
    // banner and keep the conversation on screen.
    _liveEvents = _api.watch().listen(
        this, LiveStream::Handlers{
                  [this] {
                      _reconnecting = false;
                      changed();
                      platform::detached(load(true));
                  },
                  [this](const LiveError &error) {
                      if (error.failure && error.failure->status == 401) {
                          fail(std::make_exception_ptr(*error.failure));
                          return;
                      }
                      _reconnecting = true;
                      changed();
                  },
                  {}});
}

// Cuts the sources of callbacks first, then disposes of the draft binding while the composer's
// field still exists; child widgets are deleted later, in the QWidget destructor.
Conversation::~Conversation() {
    if (_options.followApplication) disconnect(qApp, nullptr, this, nullptr);
    _liveEvents.reset();
    if (_replyTimer) _replyTimer->stop();
    if (_draftBinding) _draftBinding->dispose();
    // The highlight timer, the list, the focus and the text field go with their widgets.
}

QString Conversation::peerId() const { return json::text(_peer, "id"); }

// Reads the peer id at the time of the call. With the id 42, "messages/" and "/read" give
// "messages/42/read".
QString Conversation::path(const QString &prefix, const QString &suffix) const {
    return prefix + pathSegment(peerId()) + suffix;
}

bool Conversation::departed() const { return equalsOne(_peer.value(QStringLiteral("deleted"))); }

// True until the first successful load, so nothing can be sent on the strength of the opening
// record. Only an explicit false in "can_send" blocks; a missing key does not. A peer who is busy
// or on a break can still be written to.
bool Conversation::blocked() const {
    if (_contact && _contact->value(QStringLiteral("can_send")) == QJsonValue(false)) return true;
    if (!_loaded) return true;
    return departed() || _peer.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("offline"));
}

// An unknown application state and a missing navigator both count as in front. Otherwise the
// navigator's current page must be this widget or contain it, so a page opened on top holds back
// read marks.
bool Conversation::visibleInFront() const {
    if (_lifecycle && *_lifecycle != Qt::ApplicationActive) return false;
    platform::Navigator *navigator = platform::Navigator::of(const_cast<Conversation *>(this));
    if (!navigator) return true;
    QWidget *current = navigator->current();
    return current && (current == this || current->isAncestorOf(this));
}

// Created on first use and then kept, so callers share one object.
AttachmentFiles &Conversation::files() {
    if (!_files) _files.emplace(_options.dialogs);
    return *_files;
}

// The state is stored before the load starts, because the markRead() that follows the load tests
// it. Messages that came while the application was behind are marked read this way.
void Conversation::lifecycleChanged(Qt::ApplicationState state) {
    _lifecycle = state;
    if (state == Qt::ApplicationActive) platform::detached(load(true));
}

// A call made while a load runs returns at once, before the new data is there; awaiting it does
// not mean that the answer was applied. Three such calls during one run lead to a single further
// load, which is silent even if they were not.
QCoro::Task<void> Conversation::load(bool silent) {
    QPointer<Conversation> self(this);
    if (_loading) {
        _reloadPending = true;
        co_return;
    }
    _loading = true;
    if (!silent) {
        _refreshing = true;
        changed();
    }
    try {
        const QString route = path(QStringLiteral("messages/"));
        const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), route);
        if (self) {
            applyAnswer(answer);
            // The flag is set before the jump is queued, so later loads leave the scroll position
            // alone. A failed load does not get here and keeps the jump for the next one.
            if (!_jumped && _messageId) {
                _jumped = true;
                const QString id = *_messageId;
                QTimer::singleShot(0, this, [this, id] { jumpToMessage(id); });
            }
            // Queued with this as context, so Qt drops the call if the page is destroyed first. It
            // comes after applyAnswer(), which sets the target that markRead() posts.
            QTimer::singleShot(0, this, [this] { platform::detached(markRead()); });
        }
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    if (!self) co_return;
    // Cleared before the pending load starts, or that load would see the flag, set _reloadPending
    // again and return without a request.
    _loading = false;
    if (_reloadPending) {
        _reloadPending = false;
        platform::detached(load(true));
    }
    // Also reached after a failure, so the loading text gives way to the retry text and the
    // controls are enabled again.
    _firstLoad = false;
    _refreshing = false;
    changed();
}

// The answer is parsed completely before the first member changes; a throw there leaves the old
// conversation in place. Success also clears the last error, so an error meant to stay must be set
// after a load.
void Conversation::applyAnswer(const QJsonValue &answer) {
    MessagesAnswer read = readMessagesAnswer(answer);
    _messages = std::move(read.messages);
    _messagesChanged = true;
    // Anything but a string becomes null, which hasValue() in markRead() takes as nothing to mark.
    _readTarget = read.readThrough.isString() ? read.readThrough : QJsonValue();
    _peer = read.peer;
    _contact = read.contact;
    scheduleReplyDeadline();
    _loaded = true;
    _error.reset();
    changed();
}

QCoro::Task<void> Conversation::markRead() {
    QPointer<Conversation> self(this);
    // A copy, because a load may replace _readTarget while the request runs.
    const QJsonValue target = _readTarget;
    if (!visibleInFront() || _marking || !hasValue(target) || target == _readThrough) co_return;
    _marking = true;
    bool marked = false;
    try {
        const QString route = path(QStringLiteral("messages/"), QStringLiteral("/read"));
        JsonBody body{{"through", JsonValue::fromJson(target)}};
        co_await _api.request(QStringLiteral("POST"), route, std::move(body));
        marked = true;
    } catch (...) {
        // A failed read mark is not reported and not retried.
    }
    if (!self) co_return;
    // Moves on success only. After a failure target and _readThrough still differ, so the
    // markRead() of a later load posts it again.
    if (marked) _readThrough = target;
    _marking = false;
    // Picks up a target that arrived during the request. If "a" is being posted and a load brings
    // "b", the markRead() of that load returns because of _marking, and this call then posts "b".
    if (marked && _readTarget != target && visibleInFront()) co_await markRead();
}

QCoro::Task<void> Conversation::send() {
    QPointer<Conversation> self(this);
    // Guards every way in, button and key alike. A visible refresh also holds sending back; a
    // silent load does not.
    if (blocked() || _sending || _refreshing) co_return;
    // The untrimmed text is kept for comparing with the field and the draft later; the trimmed one
    // is what goes to the server.
    const QString text = _composer->field()->toPlainText();
    const QString trimmed = text.trimmed();
    const std::optional<PickedAttachment> attachment = _attachment;
    if (trimmed.isEmpty() && !attachment) co_return;
    _sending = true;
    changed();
    // The binding is a child of the page, so its pointer is null once the page is gone; the draft
    // store is then asked directly. Both pointers and the peer id are taken now, since no member
    // may be read after that.
    QPointer<DraftBinding> binding = _draftBinding;
    QPointer<ChatDrafts> drafts = &_api.draftsFor(_myId);
    const QString target = peerId();
    std::exception_ptr failure;
    try {
        JsonBody body;
        QString route;
        if (!attachment) {
            route = path(QStringLiteral("messages/"));
            body.insert("body", trimmed);
        } else {
            // The file travels as base64 inside the JSON body, about a third larger than its
            // bytes. The caption may be empty.
            route = path(QStringLiteral("files/"));
            body.insert("name", attachment->name);
            body.insert("data", QString::fromLatin1(attachment->data.toBase64()));
            body.insert("caption", trimmed);
        }
        if (_replyTarget) body.insert("reply_id", json::text(*_replyTarget, "id"));
        co_await _api.request(QStringLiteral("POST"), route, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The stored draft is cleared only while it still holds the sent text, also when the
        // screen closed meanwhile.
        if (binding) {
            co_await binding->sent(text);
        } else if (drafts) {
            try {
                co_await drafts->clearIfMatches(kKind, target, text);
            } catch (...) {
            }
        }
        if (!self) co_return;
        // Text changed during the request stays: if "hi" was sent and the field now holds "hi
        // there", nothing is cleared.
        if (_composer->field()->toPlainText() == text) _composer->field()->clear();
        _attachment.reset();
        _replyTarget.reset();
        changed();
        // _sending is still set during this reload, so a second send cannot start before it
        // returns.
        co_await load();
    } else {
        if (!self) co_return;
        bool reload = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiFailure &f) {
            // These refusals suggest that the shown peer or contact state is out of date, so it is
            // fetched again.
            reload = f.status == 409 || json::text(f.body, "reason") == u"contact_restricted";
        } catch (...) {
        }
        // Has to run before fail(): a successful load clears _error and would wipe the message
        // just shown.
        if (reload) co_await load();
        if (!self) co_return;
        fail(failure);
    }
    if (!self) co_return;
    _sending = false;
    changed();
}

// Plain Enter sends on the three desktop platforms. For anything else false is returned and the
// key is left to the field, so Shift+Enter can still start a new line.
bool Conversation::composerKey(QKeyEvent *event) {
    const QString platform = AppTheme::of(this).platform;
    if (platform != u"windows" && platform != u"macos" && platform != u"linux") return false;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // Enter on the number pad carries the keypad modifier, which must not count as a held key.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // While an input method is composing, Enter confirms the composition and must not send half a
    // word.
    if (_composer->field()->composing()) return false;
    // Repeats and other event types are taken too but send nothing, so a held Enter neither sends
    // twice nor adds lines.
    if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) platform::detached(send());
    return true;
}

// Rethrows the error to learn its type. Anything but an ApiFailure leaves status 0 and an empty
// reason and ends in the general text.
void Conversation::fail(std::exception_ptr error) {
    int status = 0;
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &f) {
        status = f.status;
        reason = json::text(f.body, "reason");
    } catch (...) {
    }
    // Sets no error text: the navigator goes back to its first page and the owner's exit callback
    // runs.
    if (status == 401) {
        QPointer<Conversation> self(this);
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->popToFirst();
        if (_exit) _exit();
        return;
    }
    if (reason == u"contact_restricted") {
        // Merged into the known contact, so its other keys survive. blocked() turns true at once,
        // without waiting for a load; the next answer replaces the whole record.
        QJsonObject contact = _contact.value_or(QJsonObject{});
        contact.insert(QStringLiteral("can_send"), false);
        _contact = contact;
        _error = t(QStringLiteral("Reply permission has ended. Your draft is saved. Contact your department supervisor."),
                   QStringLiteral("انتهى السماح بالرد. مسودتك محفوظة؛ تواصل مع مسؤول قسمك."));
    } else {
        _error = t(QStringLiteral("Could not complete the request. Please try again."),
                   QStringLiteral("تعذّر إكمال الطلب. حاول مرة أخرى."));
    }
    changed();
}

void Conversation::jumpToMessage(const QString &id) {
    _list->layoutNow();
    _list->jumpToMessage(id, MessageListView::kDirectJumpMs);
}

void Conversation::setReplyTarget(std::optional<QJsonObject> target) {
    _replyTarget = std::move(target);
    // Redraws before the focus moves, so the composer already shows the reply. Clearing the target
    // leaves the focus where it is.
    changed();
    if (_replyTarget) _composer->field()->setFocus();
}

void Conversation::setAttachment(std::optional<PickedAttachment> attachment) {
    _attachment = std::move(attachment);
    changed();
}

QString Conversation::statusText(const QJsonObject &peer, bool arabic) {
    const auto pick = [arabic](const char *en, const char *ar) {
        return arabic ? QString::fromUtf8(ar) : QString::fromUtf8(en);
    };
    // Tested before the status, so a departed colleague whose record still says "online" reads as
    // having left. A missing or unknown status falls through to Offline.
    if (equalsOne(peer.value(QStringLiteral("deleted")))) return pick("Left the company", "غادر الشركة");
    const QJsonValue status = peer.value(QStringLiteral("status"));
    if (status == QJsonValue(QStringLiteral("online"))) return pick("Online", "متصل");
    if (status == QJsonValue(QStringLiteral("break"))) return pick("On break", "بريك");
    if (status == QJsonValue(QStringLiteral("busy"))) return pick("Busy", "مشغول");
    return pick("Offline", "غير متصل");
}

QString Conversation::statusLine(const QJsonObject &peer, bool arabic) {
    QString line = statusText(peer, arabic);
    const QJsonValue path = peer.value(QStringLiteral("department_path"));
    // A peer on "busy" with the path "Sales" gives "Busy · Sales"; an absent or empty path adds no
    // separator.
    if (path.isString() && !path.toString().isEmpty()) line += QStringLiteral(" · ") + path.toString();
    return line;
}

QString Conversation::emptyText() const {
    if (!_messages.isEmpty()) return {};
    // _firstLoad ends with the first load whether it worked or not; after that _error decides
    // between the invitation to write and the hint to retry.
    if (_firstLoad) return t(QStringLiteral("Loading conversation…"), QStringLiteral("جارٍ تحميل المحادثة…"));
    if (!_error)
        return t(QStringLiteral("Start a conversation with your colleague"), QStringLiteral("ابدأ محادثة مع زميلك"));
    return t(QStringLiteral("Refresh to try again"), QStringLiteral("اضغط تحديث للمحاولة مجددًا"));
}

std::optional<QString> Conversation::presenceBanner() const {
    if (departed())
        return t(QStringLiteral("Left the company · Your conversation is saved and read only."),
                 QStringLiteral("غادر الشركة · محادثتك محفوظة للقراءة فقط."));
    // Waits for a loaded answer, as the opening record may be stale; departure is shown even
    // before that.
    if (_loaded && _peer.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("offline")))
        return t(QStringLiteral("You can send when your colleague is online again."),
                 QStringLiteral("تقدر ترسل عندما يصبح زميلك متصلًا من جديد."));
    return std::nullopt;
}

// The order matters to redraw(), which finds the contact lines by counting back from the end. A
// line added after them must be counted there too.
QStringList Conversation::banners() const {
    QStringList out;
    if (_reconnecting)
        out.append(t(QStringLiteral("Reconnecting to live updates…"), QStringLiteral("جارٍ إعادة الاتصال بالتحديثات…")));
    if (_contact && _contact->value(QStringLiteral("user_blocked")) == QJsonValue(true))
        out.append(t(QStringLiteral("Direct messaging is blocked."), QStringLiteral("المراسلة المباشرة محظورة.")));
    if (std::optional<QString> presence = presenceBanner()) out.append(*presence);
    out.append(contactTexts());
    if (_error) out.append(*_error);
    return out;
}

void Conversation::changed() {
    // Widgets are updated before the signal, so a listener finds them in step with the state.
    redraw();
    Q_EMIT stateChanged();
}

void Conversation::redrawHeader() {
    _avatar->setPerson(_peer);
    _name->setText(json::text(_peer, "name"));
    _status->setText(statusLine(_peer, _arabic));
    const ColorScheme &colors = AppTheme::colors(this);
    const bool online = _peer.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("online"));
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText, online ? colors.primary : colors.onSurfaceVariant);
    _status->setPalette(palette);
    // The label keeps the record it was built from as a property. It is rebuilt when the record
    // differs, so reloads with an unchanged peer keep the widget.
    if (!_staffLabel || _staffLabel->property("person") != QVariant(_peer)) {
        delete _staffLabel;
        _staffLabel = new StaffLabel(_peer, _arabic, _labelSlot);
        _staffLabel->setObjectName(QStringLiteral("conversation-staff-label"));
        _staffLabel->setProperty("person", QVariant(_peer));
        _labelSlot->layout()->addWidget(_staffLabel);
    }
}

void Conversation::redraw() {
    redrawHeader();
    _refreshButton->setEnabled(!_refreshing && !_sending);
    _refresh->action()->setEnabled(!_refreshing && !_sending);
    _progress->setVisible(_refreshing);

    QStringList texts = banners();
    // The contact banner's lines are its own widget, with its buttons, in their place.
    const qsizetype contactLines = contactTexts().size();
    // With a reconnecting line, a presence line, two contact lines and an error there are 5 texts,
    // and 5 - 2 - 1 = 2. Removing two texts at index 2 leaves reconnecting, presence and error,
    // and the contact banner goes to position 2, before the error.
    const qsizetype contactAt = texts.size() - contactLines - (_error ? 1 : 0);
    texts.remove(contactAt, contactLines);
    while (_bannerLabels.size() > texts.size()) delete _bannerLabels.takeLast();
    // Labels are reused between redraws. After the trimming above and this loop there is one for
    // each text, so the index below stays in range.
    while (_bannerLabels.size() < texts.size()) {
        QLabel *label = plainLabel(_bannerArea->widget(), QStringLiteral("conversation-banner"));
        label->setWordWrap(true);
        _bannerLayout->addWidget(label);
        _bannerLabels.append(label);
    }
    const ColorScheme &colors = AppTheme::colors(this);
    const std::optional<QString> presence = presenceBanner();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QLabel *label = _bannerLabels.at(i);
        label->setText(texts.at(i));
        // The error is appended last in banners(), and it is still last once the contact lines are
        // removed.
        const bool isError = _error && i == texts.size() - 1;
        const bool centred = isError || (presence && texts.at(i) == *presence);
        label->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeading | Qt::AlignVCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, isError ? colors.error : colors.onSurface);
        label->setPalette(palette);
    }
    redrawContactBanner(int(contactAt));
    _bannerArea->setVisible(!texts.isEmpty() || contactLines > 0);
    const int screen = height() - 150;
    // Keeps the banners from crowding out the messages; taller content scrolls. A height of 600
    // gives 450 * 0.35, so 157; 700 gives 192, held at 180; below 150 the product is negative and
    // becomes 0.
    const int cap = std::clamp(int(screen * 0.35), 0, 180);
    _bannerArea->widget()->adjustSize();
    _bannerArea->setFixedHeight(std::min(cap, _bannerArea->widget()->sizeHint().height()));

    const QString empty = emptyText();
    _empty->setText(empty);
    _empty->setVisible(!empty.isEmpty());
    // Exactly one of the list and the empty text is shown, so the two can share the same stretch
    // of the column.
    _list->setVisible(empty.isEmpty());
    // Redraws also come from resizing and from flags such as _sending; the model is given the
    // messages only when an answer brought new ones.
    if (_messagesChanged) {
        _messagesChanged = false;
        _model->setMessages(_messages);
    }
    // Repaints even with unchanged messages, because the bubbles' actions depend on blocked() and
    // _sending.
    _list->viewport()->update();

    // A silent load leaves the field enabled, so live events do not interrupt typing.
    _composer->setInputEnabled(!blocked() && !_refreshing);
    _composer->setSending(_sending);
    _composer->setAttachment(_attachment);
    _composer->setReplyTo(_replyTarget);
}

void Conversation::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The banner height limit depends on the page height, so it has to be worked out again.
    redraw();
}

} // namespace zentaro
