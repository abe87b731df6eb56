/*
 * Shows one group discussion as a page and keeps it in step with the service. load() runs fetch(),
 * which stores the answer in _group; the rules, the menu and refreshView() derive what they offer
 * from that record, and changed() redraws the widgets before it emits stateChanged. Live events,
 * the return of the application to the front, an expiry and a finished send lead back to load(),
 * while a timer polls the voice state separately. Requests are coroutines that can outlive the
 * page, so code after a wait checks a QPointer and _disposed before it touches members.
 */
#include "zentaro/features/discussion_group.h"

#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/chat_day.h"
#include "zentaro/features/inline_voice_note.h"
#include "zentaro/features/mention_suggestions.h"
#include "zentaro/features/message_list.h"
#include "zentaro/features/message_records.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace zentaro {

namespace {

// QTimer takes at most 2^31 − 1 ms (and a coarse timer near that limit does not start): longer
// waits run in steps of a day.
constexpr qint64 kTimerStepMs = 86'400'000;

// Each value has its own branch in headerIcon(). Only Headphones takes notice of the filled
// argument, which fills the ear pads and adds the dot.
enum class HeaderIcon { Headphones, Folder, PersonAdd, More, Refresh, Equalizer };

// The header's icons, drawn on a 24 x 24 grid.
QIcon headerIcon(HeaderIcon kind, const QColor &color, bool filled = false) {
    // The pixmap is allocated in device pixels but drawn in logical ones: at a ratio of 1.5 it
    // holds 36 x 36 pixels, while the painter still works on the 24 x 24 grid. Without the ratio
    // set on the pixmap the drawing would fill only part of it.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(24, 24) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (kind) {
    case HeaderIcon::Headphones: {
        QPainterPath band;
        band.moveTo(4, 15);
        // QPainterPath takes degrees, with positive angles running counterclockwise from three
        // o'clock. Starting at 180 and sweeping -180 therefore goes over the top, from (4, 13) to
        // (20, 13). arcTo first joins the current point (4, 15) to the start of the arc with a
        // straight line.
        band.arcTo(QRectF(4, 4, 16, 18), 180, -180);
        p.drawPath(band);
        p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(QRectF(3, 13, 4.5, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16.5, 13, 4.5, 7), 1.5, 1.5);
        break;
    }
    case HeaderIcon::Folder: {
        QPainterPath f;
        f.moveTo(3, 7);
        f.lineTo(3, 19);
        f.lineTo(21, 19);
        f.lineTo(21, 9);
        f.lineTo(12, 9);
        f.lineTo(10, 6);
        f.lineTo(3, 6);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case HeaderIcon::PersonAdd:
        p.drawEllipse(QRectF(6, 4, 7, 7));
        // drawArc counts in sixteenths of a degree, unlike arcTo, hence the factor 16. From 0
        // through 180 degrees it draws the upper half of the ellipse, the shoulders below the
        // head.
        p.drawArc(QRectF(3, 13, 13, 10), 0, 180 * 16);
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        break;
    case HeaderIcon::More:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(12, 6 + i * 6), 1.8, 1.8);
        break;
    case HeaderIcon::Refresh: {
        // Starts at 60 degrees and runs counterclockwise for 300, so the gap lies between 0 and 60
        // degrees at the upper right. The arrow head is drawn at the 60 degree end, near (15.5,
        // 6).
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(15, 3.5);
        head.lineTo(19.5, 6);
        head.lineTo(15.5, 9.5);
        p.drawPath(head);
        break;
    }
    case HeaderIcon::Equalizer:
        p.drawLine(QPointF(6, 18), QPointF(6, 10));
        p.drawLine(QPointF(10, 18), QPointF(10, 5));
        p.drawLine(QPointF(14, 18), QPointF(14, 8));
        p.drawLine(QPointF(18, 18), QPointF(18, 12));
        break;
    }
    if (kind == HeaderIcon::Headphones && filled) {
        // The dot badge of a running session.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(20, 4), 3, 3);
    }
    // Painting ends before the pixmap is copied into the icon, so no painter is still active on it
    // at that moment.
    p.end();
    return QIcon(pixmap);
}

// Plain text keeps a QLabel from guessing at rich text, so a line that contains tags shows them as
// typed. Word wrap lets the line grow in height, which refreshView() takes into account when it
// sizes the information panel.
QLabel *infoLine(const QString &key, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QToolButton *headerButton(const QString &key, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    return b;
}

} // namespace

// The order matters. buildView() comes before the draft binding because the binding needs the
// composer's field, and before load() because loading redraws the widgets. The first load is
// started here without waiting: its coroutine runs up to its first suspension and finishes later
// from the event loop.
DiscussionGroup::DiscussionGroup(Api &api, std::optional<QString> messageId, QString groupId, QString myId, bool arabic,
                                 std::function<void()> exit, DiscussionGroupOptions options, QWidget *parent)
    : QWidget(parent), _api(&api), _messageId(std::move(messageId)), _groupId(std::move(groupId)),
      _myId(std::move(myId)), _arabic(arabic), _exit(std::move(exit)), _options(std::move(options)) {
    setObjectName(QStringLiteral("group-page"));
    setLayoutDirection(_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Single shot, because armExpiry() starts the timer again for every step of a long wait.
    _expiryTimer.setSingleShot(true);
    connect(&_expiryTimer, &QTimer::timeout, this, &DiscussionGroup::expiryStep);
    _voiceTimer.setInterval(int(_options.voicePoll.count()));
    connect(&_voiceTimer, &QTimer::timeout, this, [this] {
        // The poll keeps ticking but asks nothing while another route covers the page or the
        // application is in the background. Dropping the returned task does not cancel the
        // coroutine.
        if (routeCurrent() && inFront()) auto voice = loadVoice();
    });
    buildView();

    // 1. Follow the application's life cycle.
    if (_options.followApplication) {
        // The state is read once by hand because the signal reports only later changes. When
        // followApplication is off, _lifecycle stays empty and inFront() answers true.
        _lifecycle = QGuiApplication::applicationState();
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &DiscussionGroup::lifecycleChanged);
    }
    // 2. The draft of this group.
    ChatDrafts &drafts = _api->draftsFor(_myId);
    // The title is handed over as a function since _group is still empty here; it gives an empty
    // string until the first load has answered.
    _draftBinding = std::make_unique<DraftBinding>(
        _composer->field(), QStringLiteral("group"),
        [this] { return _group ? json::text(*_group, "title") : QString(); },
        [this] {
            if (_disposed) return;
            _error = t(_arabic, QStringLiteral("Could not save the text draft on this device."),
                       QStringLiteral("تعذر حفظ مسودة النص على هذا الجهاز."));
            changed();
        },
        drafts, _groupId);
    // 3. The first load.
    auto first = load();
    // 4. Live events.
    _live = _api->watch().listen(this, {[this] {
                                            // An event carries no data into the page; it clears
                                            // the reconnecting note and has the whole group read
                                            // again. Bursts are cheap because load() merges calls
                                            // that arrive during a running fetch.
                                            if (_disposed) return;
                                            _reconnecting = false;
                                            auto reload = load();
                                        },
                                        [this](const LiveError &error) {
                                            if (_disposed) return;
                                            // A 401 ends the page's work through _exit, and
                                            // nothing is touched after that call. Any other error
                                            // only shows the reconnecting line, which stays until
                                            // the next event arrives.
                                            if (error.status() == 401) {
                                                if (_exit) _exit();
                                                return;
                                            }
                                            _reconnecting = true;
                                            changed();
                                        },
                                        {}});
    // 5. The voice poll.
    _voiceTimer.start();
}

DiscussionGroup::~DiscussionGroup() { dispose(); }

// Can be called more than once: the first call does the work and later ones, including the one
// from the destructor, return at once. _disposed is set before anything is torn down, so callbacks
// triggered on the way find the page already closed. Run from the destructor, it still finds the
// child widgets alive, which matters for the draft binding on the composer's field.
void DiscussionGroup::dispose() {
    if (_disposed) return;
    _disposed = true;
    if (_options.followApplication && qApp) disconnect(qApp, nullptr, this, nullptr);
    _live.reset();
    _expiryTimer.stop();
    _expiryArmed = false;
    _voiceTimer.stop();
    if (_draftBinding) _draftBinding->dispose();
}

bool DiscussionGroup::inFront() const { return !_lifecycle || *_lifecycle == Qt::ApplicationActive; }

// A page without a navigator counts as current, so it polls and marks messages read when shown on
// its own. The const_cast is there only because the lookup takes a non-const widget.
bool DiscussionGroup::routeCurrent() const {
    platform::Navigator *navigator = platform::Navigator::of(const_cast<DiscussionGroup *>(this));
    return !navigator || navigator->current() == this;
}

// Going to the background only records the state. Coming back loads at once, because the voice
// poll and the read mark were held back while the page was not in front.
void DiscussionGroup::lifecycleChanged(Qt::ApplicationState state) {
    if (_disposed) return;
    _lifecycle = state;
    if (state == Qt::ApplicationActive) auto reload = load();
}

// The widgets are brought up to date first and the signal follows, so a listener sees a page that
// already matches the new state. Code that alters a member shown on the page should end here, or
// the change stays invisible until the next refresh.
void DiscussionGroup::changed() {
    if (_disposed) return;
    refreshView();
    Q_EMIT stateChanged();
}

void DiscussionGroup::setBusy(bool busy) {
    _busy = busy;
    changed();
}

// The helper is created at the first call and kept; callers receive it by value.
AttachmentFiles DiscussionGroup::files() {
    if (!_files) _files.emplace();
    return *_files;
}

std::optional<QString> DiscussionGroup::highlightedId() const { return _view ? _view->highlightedId() : std::nullopt; }

// The rules.

bool DiscussionGroup::writable() const {
    return _group && json::isTrue(*_group, "open") && json::text(*_group, "state") == u"accepted";
}

bool DiscussionGroup::owner() const { return _group && json::text(*_group, "owner_id") == _myId; }

bool DiscussionGroup::showVoice() const { return writable() && json::isTrue(*_group, "voice_available"); }

bool DiscussionGroup::voiceActive() const {
    return _voice && json::isTrue(*_voice, "available") && json::isTrue(*_voice, "active");
}

// Who may enter depends on whether a session runs. While voice is active, every member who can
// write may join; while it is not, only the owner may open the room, and only if the service also
// reports can_start. Without a voice answer, or after a failed one, nobody can.
bool DiscussionGroup::canOpenVoice() const {
    if (!showVoice() || !_voice || !json::isTrue(*_voice, "available")) return false;
    return voiceActive() || (owner() && json::isTrue(*_voice, "can_start"));
}

// The error is tested before the missing record because loadVoice() drops _voice when it fails. In
// the other order a failed request would read as "Checking voice status…".
QString DiscussionGroup::voiceLabel(bool arabic, bool voiceError, const std::optional<QJsonObject> &voice) {
    if (voiceError)
        return t(arabic, QStringLiteral("Voice status unavailable · text chat available"),
                 QStringLiteral("تعذر تحديث حالة الصوت · المحادثة الكتابية متاحة"));
    if (!voice) return t(arabic, QStringLiteral("Checking voice status…"), QStringLiteral("جارٍ التحقق من حالة الصوت…"));
    if (!json::isTrue(*voice, "available"))
        return t(arabic, QStringLiteral("Voice unavailable · text chat available"),
                 QStringLiteral("الصوت غير متاح · المحادثة الكتابية متاحة"));
    if (json::isTrue(*voice, "active"))
        return t(arabic, QStringLiteral("Voice is active · you can join"), QStringLiteral("الصوت مفعّل · يمكنك الانضمام"));
    return t(arabic, QStringLiteral("Voice is closed · text chat only"), QStringLiteral("الصوت مغلق · المحادثة كتابية"));
}

// Both times come from the same answer, so a wrong clock on this device does not shift the wait.
// With expires 1700000100 and server_time 1700000000.5 the difference is 99.5 seconds, giving
// 99500 ms. Fractions round up so that the timer does not fire early. A time already past gives 0,
// a very long wait is capped at kMaxExpiryMs, and a value that is not a number gives nullopt,
// which fetch() treats as a malformed answer.
std::optional<qint64> DiscussionGroup::expiryDelay(const QJsonObject &group) {
    const QJsonValue expires = group.value(QStringLiteral("expires"));
    const QJsonValue serverTime = group.value(QStringLiteral("server_time"));
    if (!expires.isDouble() || !serverTime.isDouble()) return std::nullopt;
    const double ms = std::ceil((expires.toDouble() - serverTime.toDouble()) * 1000.0);
    if (std::isnan(ms)) return std::nullopt;
    if (ms <= 0) return 0;
    if (ms >= double(kMaxExpiryMs)) return kMaxExpiryMs;
    return qint64(ms);
}

// Takes seconds since the epoch and shows them in the device's local time zone. The date is
// day/month/year with plain digits in both languages, so 5 March 2025 reads 5/3/2025; only the
// time follows the locale.
QString DiscussionGroup::endsText(double expires, bool arabic) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(json::saturate<qint64>(expires * 1000.0));
    const QDate d = at.date();
    const QLocale locale(arabic ? QLocale::Arabic : QLocale::English);
    const QString date = QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
    return t(arabic, QStringLiteral("Ends "), QStringLiteral("ينتهي ")) + date + u' ' +
           locale.toString(at.time(), QLocale::ShortFormat);
}

// The expiry timer.

void DiscussionGroup::armExpiry(qint64 ms) {
    _expiryArmed = true;
    const qint64 step = std::min(ms, kTimerStepMs);
    _expiryLeftMs = ms - step;
    _expiryTimer.start(int(step));
}

// A timeout is the real expiry only when nothing is left over; otherwise the next step is armed
// from the remainder.
void DiscussionGroup::expiryStep() {
    if (_disposed) return;
    if (_expiryLeftMs > 0) {
        armExpiry(_expiryLeftMs);
        return;
    }
    _expiryArmed = false;
    expired();
}

// Adds the time still on the running step to the steps not yet started. remainingTime() is -1 on
// an inactive timer, so it is raised to 0. The result -1 means that no expiry is armed, which
// differs from 0, an expiry due now.
qint64 DiscussionGroup::expiryRemainingMs() const {
    return _expiryArmed ? _expiryLeftMs + std::max(0, _expiryTimer.remainingTime()) : -1;
}

// Closes the group locally before asking the service, so writing stops at the moment of expiry
// even if the request fails. The expiry value is remembered so that fetch() can recognise an
// answer that still calls the group open under the same value.
void DiscussionGroup::expired() {
    if (!_group) return;
    const QJsonValue expires = _group->value(QStringLiteral("expires"));
    if (expires.isDouble()) _firedExpiry = expires.toDouble();
    _group->insert(QStringLiteral("open"), false);
    changed();
    auto reload = load();
}

// Loading.

QCoro::Task<void> DiscussionGroup::load() {
    if (_disposed) co_return;
    if (_loading) {
        _reloadPending = true;
        co_return;
    }
    _loading = true;
    QPointer<DiscussionGroup> self(this);
    co_await fetch();
    // The page may have been destroyed during the wait; the flags may be touched only after this
    // check.
    if (!self) co_return;
    _loading = false;
    if (_reloadPending && !_disposed) {
        // Cleared before the next round so that a call arriving during that round can ask for yet
        // another. The inner load() does the final changed(), so this one returns without it.
        _reloadPending = false;
        co_await load();
        co_return;
    }
    changed();
}

// Reads the group, starts the voice request, arms the expiry and reports the read position, in
// that order. Anything thrown on the way is stored and passed to fail() after the try block; what
// was already stored in _group stays, so a failed read mark does not undo a good load.
QCoro::Task<void> DiscussionGroup::fetch() {
    QPointer<DiscussionGroup> self(this);
    std::exception_ptr failure;
    try {
        const QJsonValue answer = co_await _api->request(QStringLiteral("GET"), QStringLiteral("groups/") + pathSegment(_groupId));
        if (!self || _disposed) co_return;
        if (!answer.isObject()) throw TypeError(QStringLiteral("group"));
        _group = answer.toObject();
        changed();
        // Started but not awaited, so a slow voice answer holds up neither the expiry nor the read
        // mark. It must follow the assignment of _group, because showVoice() is judged from that
        // record.
        auto voice = loadVoice();
        if (!_jumped && _messageId) {
            // Set before the jump so that later loads do not pull the reader back to the message
            // the page was opened for.
            _jumped = true;
            jumpToMessage(*_messageId);
        }
        // The old timer is stopped whatever the answer says. A group that came back closed thus
        // stays without an expiry, and an open one is armed from the new times.
        _expiryTimer.stop();
        _expiryArmed = false;
        if (json::isTrue(*_group, "open")) {
            const std::optional<qint64> delay = expiryDelay(*_group);
            if (!delay) throw TypeError(QStringLiteral("expires"));
            const double expires = _group->value(QStringLiteral("expires")).toDouble();
            // The comparison of doubles is exact on purpose: it asks whether the service sent the
            // same value again, not whether two times are close. Arming again here would give a
            // delay of 0 and an endless round of expiry and load for as long as the service still
            // reports the group open.
            if (_firedExpiry && *_firedExpiry == expires) {
                // This expiry fired already: the service has not closed the group yet. Closed
                // here at once, without another timer or load, until the value changes.
                _group->insert(QStringLiteral("open"), false);
                changed();
            } else {
                _firedExpiry.reset();
                armExpiry(*delay);
            }
        }
        const std::optional<QString> rt = json::optionalText(*_group, "read_through");
        // A missing read position is stored as the word "invite" so that it can be compared with
        // _readThrough like any other, while the request itself sends null.
        const QString mark = rt.value_or(QStringLiteral("invite"));
        // Messages count as read only while the page is in front and on top, and the same position
        // is not reported twice. _readThrough changes after the request succeeded, so a failed
        // report is tried again by the next load.
        if (inFront() && routeCurrent() && mark != _readThrough) {
            JsonBody body{{"through", rt ? JsonValue(*rt) : JsonValue(nullptr)}};
            co_await _api->request(QStringLiteral("POST"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/read"), body);
            if (!self || _disposed) co_return;
            _readThrough = mark;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) fail(failure);
}

// Skips the request when voice is not offered, which includes the time before the group is loaded,
// and while an earlier voice request is still out, so slow answers do not pile up behind the poll.
QCoro::Task<void> DiscussionGroup::loadVoice() {
    if (_disposed || !showVoice() || _voiceLoading) co_return;
    _voiceLoading = true;
    QPointer<DiscussionGroup> self(this);
    std::exception_ptr failure;
    QJsonValue answer;
    try {
        answer = co_await _api->request(QStringLiteral("GET"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/voice"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _voiceLoading = false;
    if (_disposed) co_return;
    if (!failure) {
        // Asked again after the wait, because the group may have closed or expired meanwhile; such
        // an answer is then discarded.
        if (showVoice()) {
            _voice = answer.toObject();
            _voiceError = false;
            changed();
        }
        co_return;
    }
    // The old state is dropped on failure so that canOpenVoice() refuses and the strip shows the
    // failure. The failure does not go through fail(), as text chat goes on working; only a 401
    // leaves the page, as the last step after the redraw.
    _voice.reset();
    _voiceError = true;
    changed();
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &e) {
        if (e.status == 401 && _exit) _exit();
    } catch (...) {
    }
}

// Rethrows the stored exception to sort it by type. A 401 leaves the page and sets no text. A
// group_closed reason or any 409 gives the closed message; other service failures, and exceptions
// of other types such as TypeError, fall through to the general text.
void DiscussionGroup::fail(std::exception_ptr failure) {
    if (_disposed || !failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &e) {
        if (e.status == 401) {
            if (_exit) _exit();
            return;
        }
        if (e.reason() == u"group_closed" || e.status == 409) {
            _error = t(_arabic, QStringLiteral("The discussion is closed. Your draft is saved."),
                       QStringLiteral("القروب مغلق. مسودتك محفوظة."));
            changed();
            return;
        }
    } catch (...) {
    }
    _error = t(_arabic, QStringLiteral("Could not complete the request. Try again."),
               QStringLiteral("تعذر إكمال الطلب. حاول مجددًا."));
    changed();
}

// Sending.

void DiscussionGroup::setAttachment(std::optional<PickedAttachment> attachment) {
    _attachment = std::move(attachment);
    ++_attachmentSerial;
    if (_composer) _composer->setAttachment(_attachment);
    changed();
}

// Refused while a message is being sent, because send() clears the reply target on success and
// would wipe out a new choice. Announcement posts and deleted messages cannot be answered either.
// The bubble's onReply in buildView() follows similar rules and should change along with these.
void DiscussionGroup::replyTo(const QJsonObject &message) {
    const MessageRecord record(message);
    if (!writable() || _sending || record.isAnnouncementPost() || record.deleted()) return;
    _replyTarget = message;
    _composer->setReplyTo(_replyTarget);
    _composer->field()->setFocus(Qt::OtherFocusReason);
    changed();
}

// The payload is built and its request id chosen before the first wait, so typing during the
// request does not alter what is sent. _sending stays set through the reload as well, which keeps
// a second press out until the result is on screen.
QCoro::Task<void> DiscussionGroup::send() {
    // 1. Only while writable and idle, and never an empty text without a file.
    if (_disposed || !writable() || _sending) co_return;
    // The untrimmed text is kept beside the trimmed one: the service gets the trimmed text, while
    // the draft and the field are compared with exactly what was typed.
    const QString text = _composer->field()->toPlainText();
    const QString trimmed = text.trimmed();
    if (!_attachment && trimmed.isEmpty()) co_return;
    // 2. The payload.
    JsonBody payload;
    if (_attachment) {
        payload.insert("name", _attachment->name);
        payload.insert("data", QString::fromLatin1(_attachment->data.toBase64()));
        payload.insert("caption", trimmed);
    } else {
        payload.insert("body", trimmed);
    }
    if (_replyTarget) payload.insert("reply_id", json::text(*_replyTarget, "id"));
    // 3. The same payload keeps its request id.
    const QString payloadText = QString::fromUtf8(payload.toJson());
    // The comparison uses the payload without its request id, which is added to a copy below. If
    // "hello" fails and is sent again unchanged, the id is the same; edited to "hello!", or given
    // another reply target, it gets a new one.
    if (payloadText != _payloadText) {
        _payloadText = payloadText;
        _requestId = groupRequestId();
    }
    // 4.
    _sending = true;
    _error.reset();
    changed();
    // 5.
    JsonBody body = payload;
    body.insert("request_id", _requestId);
    const bool file = _attachment.has_value();
    const quint64 sentAttachment = _attachmentSerial;
    const QString path = QStringLiteral("groups/") + pathSegment(_groupId) +
                         (file ? QStringLiteral("/files") : QStringLiteral("/messages"));
    QPointer<DiscussionGroup> self(this);
    std::exception_ptr failure;
    try {
        co_await _api->request(QStringLiteral("POST"), path, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (!failure) {
        // 6.
        if (_draftBinding) co_await _draftBinding->sent(text);
        if (!self || _disposed) co_return;
        // Text typed during the request stays: if "hello" was sent and the field now reads "hello
        // again", nothing is cleared.
        if (_composer->field()->toPlainText() == text) _composer->field()->clear();
        // A file picked during the request has raised the serial, so it stays on the composer
        // together with the reply target. If the serial is unchanged, both belong to the message
        // just sent and are cleared.
        if (_attachmentSerial == sentAttachment) {
            if (_attachment) setAttachment(std::nullopt);
            _replyTarget.reset();
            _composer->setReplyTo(std::nullopt);
        }
        // Forgetting the payload gives the same text a new request id next time, so writing "ok"
        // twice makes two messages.
        _payloadText.clear();
        _requestId.clear();
        changed();
        co_await load();
    } else {
        // 7. Everything stays, so the next press repeats the request id.
        co_await load();
        if (!self || _disposed) co_return;
        fail(failure);
    }
    // 8.
    if (!self || _disposed) co_return;
    _sending = false;
    changed();
}

// Waits for the next turn of the event loop so that the list can take in messages set just before.
// changed() follows because the jump alters highlightedId(), which listeners may read.
void DiscussionGroup::jumpToMessage(const QString &id) {
    QPointer<DiscussionGroup> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (!self || self->_disposed || !self->_view) return;
        self->_view->jumpToMessage(id, MessageListView::kGroupJumpMs);
        self->changed();
    });
}

// The page is created before _openingVoice is set, so a missing navigator, factory or page leaves
// the button usable. While the flag is set the button is disabled and further calls return.
QCoro::Task<void> DiscussionGroup::openVoice() {
    if (_disposed || !canOpenVoice() || _openingVoice) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator || !_options.actions.voiceRoomPage) co_return;
    QWidget *page = _options.actions.voiceRoomPage(*this);
    if (!page) co_return;
    _openingVoice = true;
    changed();
    QPointer<DiscussionGroup> self(this);
    co_await navigator->push(page);
    if (!self) co_return;
    // Still marked while the voice state after the room is fetched.
    co_await loadVoice();
    if (!self) co_return;
    _openingVoice = false;
    changed();
}

// The screen.

void DiscussionGroup::buildView() {
    const ColorScheme &c = AppTheme::colors(this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The body, centred and at most kMaxWidth wide.
    auto *centre = new QWidget;
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(centre);
    body->setObjectName(QStringLiteral("group-body"));
    body->setMaximumWidth(kMaxWidth);
    // The body alone has a stretch factor, so it takes all the width up to its maximum; what is
    // left over goes equally to the two sides.
    centring->addStretch(0);
    centring->addWidget(body, 1);
    centring->addStretch(0);
    auto *backdrop = new ChatBackdrop(centre, this);
    outer->addWidget(backdrop);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Header.
    auto *header = new QWidget(body);
    header->setObjectName(QStringLiteral("group-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    // Back, while the page stands over another route.
    _back = headerButton(QStringLiteral("group-back"), header);
    // The chevron points to the reading end; back points the other way.
    const QPixmap chevron = glyphIcon(Glyph::Chevron, c.onSurface).pixmap(24, 24);
    _back->setIcon(_arabic ? QIcon(chevron) : QIcon(chevron.transformed(QTransform().scale(-1, 1))));
    _back->setToolTip(t(_arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    connect(_back, &QToolButton::clicked, this, [this] {
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
    });
    row->addWidget(_back);
    _title = new QToolButton(header);
    _title->setObjectName(QStringLiteral("group-title"));
    _title->setAutoRaise(true);
    _title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _title->setIcon(glyphIcon(Glyph::Group, c.primary));
    _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _title->setFont(AppTheme::font(this, TextRole::TitleMedium));
    _title->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(c.onSurface.name()));
    connect(_title, &QToolButton::clicked, this, [this] {
        auto info = showGroupInfo();
    });
    row->addWidget(_title);
    row->addStretch(1);
    _voiceButton = headerButton(QStringLiteral("group-voice"), header);
    connect(_voiceButton, &QToolButton::clicked, this, [this] { auto open = openVoice(); });
    row->addWidget(_voiceButton);
    _library = headerButton(QStringLiteral("group-library"), header);
    _library->setIcon(headerIcon(HeaderIcon::Folder, c.onSurface));
    _library->setToolTip(t(_arabic, QStringLiteral("Shared content"), QStringLiteral("محتوى المحادثة")));
    connect(_library, &QToolButton::clicked, this, [this] {
        auto library = openLibrary();
    });
    row->addWidget(_library);
    _invite = headerButton(QStringLiteral("group-invite"), header);
    _invite->setIcon(headerIcon(HeaderIcon::PersonAdd, c.onSurface));
    _invite->setToolTip(t(_arabic, QStringLiteral("Invite to group"), QStringLiteral("دعوة إلى القروب")));
    connect(_invite, &QToolButton::clicked, this, [this] {
        auto inviting = inviteMembers();
    });
    row->addWidget(_invite);
    _optionsButton = headerButton(QStringLiteral("group-options"), header);
    _optionsButton->setIcon(headerIcon(HeaderIcon::More, c.onSurface));
    _optionsButton->setToolTip(t(_arabic, QStringLiteral("Group options"), QStringLiteral("خيارات القروب")));
    _optionsButton->setPopupMode(QToolButton::InstantPopup);
    _optionsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _menu = new QMenu(_optionsButton);
    _menu->setObjectName(QStringLiteral("group-options-menu"));
    _optionsButton->setMenu(_menu);
    // The entries are rebuilt each time the menu opens, so they follow the current role, state and
    // busy flag without being refreshed along with the page.
    connect(_menu, &QMenu::aboutToShow, this, &DiscussionGroup::refreshMenu);
    row->addWidget(_optionsButton);
    _refresh = headerButton(QStringLiteral("group-refresh"), header);
    _refresh->setIcon(headerIcon(HeaderIcon::Refresh, c.onSurface));
    _refresh->setToolTip(t(_arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    connect(_refresh, &QToolButton::clicked, this, [this] { auto reload = load(); });
    row->addWidget(_refresh);
    column->addWidget(header);

    // 2. Progress.
    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("group-progress"));
    // Equal bounds turn the bar into a busy indicator with no percentage. It shows until the first
    // group record is stored.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);

    // 3. Voice status strip.
    _voiceStrip = new QFrame(body);
    _voiceStrip->setObjectName(QStringLiteral("group-voice-status"));
    auto *strip = new QHBoxLayout(_voiceStrip);
    strip->setContentsMargins(12, 8, 12, 8);
    _voiceIcon = new QLabel(_voiceStrip);
    _voiceText = infoLine(QStringLiteral("group-voice-label"), _voiceStrip);
    strip->addWidget(_voiceIcon);
    strip->addWidget(_voiceText, 1);
    auto *stripBox = new QWidget(body);
    auto *stripMargin = new QVBoxLayout(stripBox);
    stripMargin->setContentsMargins(12, 6, 12, 2);
    stripMargin->addWidget(_voiceStrip);
    column->addWidget(stripBox);
    // The outer box holds the margins, so hiding it removes the gap around the strip too. It
    // listens to stateChanged because refreshView() updates only the strip inside.
    connect(this, &DiscussionGroup::stateChanged, stripBox, [this, stripBox] { stripBox->setVisible(showVoice()); });

    // 4. Information panel.
    _infoArea = new QScrollArea(body);
    _infoArea->setObjectName(QStringLiteral("group-info"));
    _infoArea->setWidgetResizable(true);
    _infoArea->setFrameShape(QFrame::NoFrame);
    _infoArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *info = new QWidget(_infoArea);
    info->setAutoFillBackground(false);
    auto *lines = new QVBoxLayout(info);
    lines->setContentsMargins(16, 6, 16, 6);
    lines->setSpacing(4);
    _ends = infoLine(QStringLiteral("group-ends"), info);
    _ends->setProperty("tone", QStringLiteral("muted"));
    _closed = infoLine(QStringLiteral("group-closed"), info);
    _closed->setText(t(_arabic, QStringLiteral("Discussion closed · history is read only"),
                       QStringLiteral("القروب مغلق · السجل للقراءة فقط")));
    _left = infoLine(QStringLiteral("group-left"), info);
    _left->setText(t(_arabic, QStringLiteral("You left this discussion. Only your previous history is shown."),
                     QStringLiteral("غادرت القروب. يظهر سجلك السابق فقط.")));
    _invitation = new QWidget(info);
    _invitation->setObjectName(QStringLiteral("group-invitation"));
    auto *invite = new QVBoxLayout(_invitation);
    invite->setContentsMargins(0, 0, 0, 0);
    QLabel *inviteText = infoLine(QStringLiteral("group-invitation-text"), _invitation);
    inviteText->setText(t(_arabic, QStringLiteral("You are invited. Accept to join this topic discussion."),
                          QStringLiteral("لديك دعوة. وافق للانضمام ومناقشة الموضوع.")));
    invite->addWidget(inviteText);
    auto *buttons = new QHBoxLayout;
    _join = new QPushButton(t(_arabic, QStringLiteral("Join"), QStringLiteral("انضمام")), _invitation);
    _join->setObjectName(QStringLiteral("group-join"));
    AppTheme::setButtonKind(_join, ButtonKind::Filled);
    _decline = new QPushButton(t(_arabic, QStringLiteral("Decline"), QStringLiteral("رفض")), _invitation);
    _decline->setObjectName(QStringLiteral("group-decline"));
    AppTheme::setButtonKind(_decline, ButtonKind::Outlined);
    connect(_join, &QPushButton::clicked, this, [this] {
        auto accept = action(QStringLiteral("accept"));
    });
    connect(_decline, &QPushButton::clicked, this, [this] {
        auto decline = action(QStringLiteral("decline"));
    });
    buttons->addWidget(_join);
    buttons->addWidget(_decline);
    buttons->addStretch();
    invite->addLayout(buttons);
    _pinned = new QWidget(info);
    _pinned->setObjectName(QStringLiteral("group-pinned"));
    auto *pinRow = new QHBoxLayout(_pinned);
    pinRow->setContentsMargins(0, 0, 0, 0);
    auto *pinIcon = new QLabel(_pinned);
    pinIcon->setPixmap(glyphIcon(Glyph::Pin, c.primary).pixmap(20, 20));
    pinRow->addWidget(pinIcon, 0, Qt::AlignTop);
    _pinnedBody = new QPushButton(_pinned);
    _pinnedBody->setObjectName(QStringLiteral("group-pinned-body"));
    _pinnedBody->setFlat(true);
    _pinnedBody->setStyleSheet(QStringLiteral("QPushButton { text-align: %1; color: %2; padding: 2px 4px; font-weight: normal; }")
                                   .arg(_arabic ? QStringLiteral("right") : QStringLiteral("left"), c.onSurface.name()));
    // Ignoring the width hint keeps a long pinned message from widening the page; refreshView()
    // shortens the text to the room there is.
    _pinnedBody->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Laid out left to right so that the style's text-align is where it says (a right-to-left
    // button would mirror it); each line then marks its own direction.
    _pinnedBody->setLayoutDirection(Qt::LeftToRight);
    connect(_pinnedBody, &QPushButton::clicked, this, [this] {
        if (!_group) return;
        // The id is read at the click, not when the button is built, since another message may
        // have been pinned in between.
        const QString id = json::text(json::object(*_group, "pinned_message"), "id");
        if (!id.isEmpty()) jumpToMessage(id);
    });
    pinRow->addWidget(_pinnedBody, 1);
    _unpin = headerButton(QStringLiteral("group-unpin"), _pinned);
    _unpin->setText(QStringLiteral("✕"));
    _unpin->setToolTip(t(_arabic, QStringLiteral("Unpin message"), QStringLiteral("إلغاء تثبيت الرسالة")));
    connect(_unpin, &QToolButton::clicked, this, [this] {
        auto unpin = pin(std::nullopt);
    });
    pinRow->addWidget(_unpin, 0, Qt::AlignTop);
    _reconnectingLine = infoLine(QStringLiteral("group-live-reconnecting"), info);
    _reconnectingLine->setProperty("tone", QStringLiteral("muted"));
    _reconnectingLine->setText(t(_arabic, QStringLiteral("Live updates are reconnecting…"),
                                 QStringLiteral("جارٍ إعادة الاتصال بالتحديثات المباشرة…")));
    _errorLine = infoLine(QStringLiteral("group-error"), info);
    _errorLine->setProperty("tone", QStringLiteral("error"));
    for (QWidget *w : {static_cast<QWidget *>(_ends), static_cast<QWidget *>(_closed), static_cast<QWidget *>(_left),
                       _invitation, _pinned, static_cast<QWidget *>(_reconnectingLine), static_cast<QWidget *>(_errorLine)})
        lines->addWidget(w);
    _infoArea->setWidget(info);
    column->addWidget(_infoArea);

    // 5. Messages.
    _messages = new QStackedWidget(body);
    _messages->setObjectName(QStringLiteral("group-message-area"));
    _empty = new QLabel(t(_arabic, QStringLiteral("No discussion messages yet"), QStringLiteral("لا توجد رسائل نقاش بعد")),
                        _messages);
    _empty->setObjectName(QStringLiteral("group-empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("tone", QStringLiteral("muted"));
    _model = new MessageListModel(this);
    _view = new MessageListView(_messages);
    _view->setObjectName(QStringLiteral("group-messages"));
    _view->setArabic(_arabic);
    _view->setModel(_model);
    // Turns a message record into what its bubble may offer, from the record and the page's state
    // at the time of the call. A preview is not offered while that file is in _loadingFiles, and a
    // reply not while a message is being sent.
    _view->setInputFor([this](const QJsonObject &m) {
        BubbleInput in;
        in.message = m;
        in.mine = json::text(m, "sender_id") == _myId;
        in.arabic = _arabic;
        in.group = true;
        in.onOptions = true;
        const QJsonObject attachment = json::object(m, "attachment");
        const bool hasFile = m.value(QStringLiteral("attachment")).isObject();
        in.onPreview = hasFile && !_loadingFiles.contains(json::text(attachment, "message_id"));
        in.onReply = writable() && !_sending && !json::hasText(m, "announcement_id");
        in.onReact = writable();
        if (hasFile)
            in.voicePath = QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/files/") +
                           pathSegment(json::text(attachment, "message_id"));
        return in;
    });
    _view->setVoiceNoteFactory([this](const QString &path, const QColor &color, QWidget *parent) -> QWidget * {
        return new InlineVoiceNote(*_api, path, _arabic, color, parent);
    });
    connect(_view, &MessageListView::optionsRequested, this, [this](const QJsonObject &m) {
        auto options = messageOptions(m);
    });
    connect(_view, &MessageListView::replyRequested, this, &DiscussionGroup::replyTo);
    connect(_view, &MessageListView::previewRequested, this, [this](const QJsonObject &a) {
        auto opening = preview(a);
    });
    connect(_view, &MessageListView::reactRequested, this, [this](const QJsonObject &m, const QString &emoji) {
        auto reacting = react(m, emoji);
    });
    _messages->addWidget(_empty);
    _messages->addWidget(_view);
    column->addWidget(_messages, 1);

    // 6 and 7. Mention suggestions over the composer.
    _composer = new ChatComposer(
        false, false, _arabic, files(), std::nullopt, std::nullopt,
        [this](std::optional<PickedAttachment> file) { setAttachment(std::move(file)); },
        [this] { auto sending = send(); },
        [this] {
            // Cancelling the reply must clear both the page's target, which goes into the payload,
            // and the composer's display of it.
            _replyTarget.reset();
            _composer->setReplyTo(std::nullopt);
            changed();
        },
        {}, body);
    _composer->setObjectName(QStringLiteral("group-composer"));
    _mentions = new MentionSuggestions(_composer->field(), {}, _myId, body);
    column->addWidget(_mentions);
    column->addWidget(_composer);
    refreshView();
}

void DiscussionGroup::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The shortened title, the pinned text and the height of the information panel all depend on
    // the size, so they are worked out again.
    refreshView();
}

// A pending invitation has no "members" entry, only the owner of a writable group can invite, and
// "delete" is offered in every state. An open group ends with "close" for its owner or "leave" for
// an accepted member, never both. The value of an entry doubles as the name passed to action(),
// except for the three handled by their own methods.
void DiscussionGroup::refreshMenu() {
    _menu->clear();
    if (!_group) return;
    const QString state = json::text(*_group, "state");
    auto add = [this](const QString &value, const QString &english, const QString &arabicText, bool needsIdle) {
        QAction *a = _menu->addAction(t(_arabic, english, arabicText));
        a->setObjectName(QStringLiteral("group-option-") + value);
        a->setData(value);
        // Entries that send a change are disabled while another action is running; "members" only
        // shows information and stays enabled.
        a->setEnabled(!needsIdle || !_busy);
        connect(a, &QAction::triggered, this, [this, value] {
            if (value == u"members") {
                auto info = showGroupInfo();
            } else if (value == u"invite") {
                auto inviting = inviteMembers();
            } else if (value == u"delete") {
                auto deleting = deleteForMe();
            } else {
                auto acting = action(value);
            }
        });
    };
    if (state != u"pending") add(QStringLiteral("members"), QStringLiteral("Members"), QStringLiteral("الأعضاء"), false);
    if (owner() && writable())
        add(QStringLiteral("invite"), QStringLiteral("Invite to group"), QStringLiteral("دعوة إلى القروب"), true);
    add(QStringLiteral("delete"), QStringLiteral("Delete for me"), QStringLiteral("حذف لدي"), true);
    if (state == u"accepted" && json::isTrue(*_group, "open")) {
        if (owner())
            add(QStringLiteral("close"), QStringLiteral("Close discussion for everyone"), QStringLiteral("إغلاق القروب للجميع"), true);
        else
            add(QStringLiteral("leave"), QStringLiteral("Leave discussion"), QStringLiteral("مغادرة القروب"), true);
    }
}

void DiscussionGroup::refreshView() {
    // Without a composer the page is still being built, and other widgets used below may not exist
    // yet.
    if (!_composer) return;
    const ColorScheme &c = AppTheme::colors(this);
    const bool loaded = _group.has_value();
    // Before the first load an empty object stands in, so texts read as empty and flags as false:
    // the state matches neither "pending" nor "accepted", and the invitation and the composer stay
    // hidden.
    const QJsonObject g = _group.value_or(QJsonObject{});
    const QString state = json::text(g, "state");
    const QString title = json::text(g, "title");
    const QString heading = title.isEmpty() || !loaded ? t(_arabic, QStringLiteral("Discussion"), QStringLiteral("المجموعة")) : title;
    // One line: elided to the room the header buttons leave.
    const int room = std::max(120, std::min(kMaxWidth, width()) - 280);
    _title->setText(_title->fontMetrics().elidedText(heading, Qt::ElideRight, room));
    _title->setToolTip(heading);

    // Header buttons.
    platform::Navigator *navigator = platform::Navigator::of(this);
    // Back is hidden on the navigator's root page, where there is nothing beneath to return to,
    // and when the page has no navigator.
    _back->setVisible(navigator && navigator->root() != this);
    const bool voice = showVoice();
    _voiceButton->setVisible(voice);
    if (voice) {
        const bool active = voiceActive();
        _voiceButton->setIcon(headerIcon(HeaderIcon::Headphones, active ? c.primary : c.onSurface, active));
        _voiceButton->setToolTip(active ? t(_arabic, QStringLiteral("Join voice room"), QStringLiteral("الانضمام للغرفة الصوتية"))
                                 : canOpenVoice() ? t(_arabic, QStringLiteral("Activate voice"), QStringLiteral("تفعيل الصوت"))
                                                  : voiceLabel());
        _voiceButton->setEnabled(canOpenVoice() && !_openingVoice);
    }
    _library->setVisible(AppTheme::modernChat(this));
    _invite->setVisible(owner() && writable());
    _invite->setEnabled(!_busy);
    _optionsButton->setVisible(loaded);
    _progress->setVisible(!loaded);

    // Voice strip.
    if (voice) {
        const bool active = voiceActive();
        _voiceStrip->setStyleSheet(QStringLiteral("#group-voice-status { background: %1; border-radius: 12px; }")
                                       .arg((active ? c.primaryContainer : c.surfaceContainerLow).name()));
        _voiceIcon->setPixmap((active ? headerIcon(HeaderIcon::Equalizer, c.onPrimaryContainer)
                                      : glyphIcon(Glyph::Chat, c.onSurfaceVariant))
                                  .pixmap(20, 20));
        _voiceText->setText(voiceLabel());
    }

    // Information panel.
    const QJsonValue expires = g.value(QStringLiteral("expires"));
    _ends->setVisible(expires.isDouble());
    if (expires.isDouble()) _ends->setText(endsText(expires.toDouble(), _arabic));
    _closed->setVisible(loaded && !json::isTrue(g, "open"));
    _left->setVisible(state == u"left");
    _invitation->setVisible(state == u"pending");
    // Joining needs an open group, whereas an invitation can still be declined after the group has
    // closed.
    _join->setEnabled(!_busy && json::isTrue(g, "open"));
    _decline->setEnabled(!_busy);
    const QJsonObject pinned = json::object(g, "pinned_message");
    _pinned->setVisible(!pinned.isEmpty());
    if (!pinned.isEmpty()) {
        const QString heading = t(_arabic, QStringLiteral("Pinned decision / message"), QStringLiteral("قرار / رسالة مثبتة"));
        const QFontMetrics fm(_pinnedBody->font());
        const int width = std::max(80, _pinnedBody->width() - 16);
        // Folds line breaks and runs of spaces into single spaces, so the message stays on one
        // line under its heading.
        QString bodyText = json::text(pinned, "body").simplified();
        bodyText = fm.elidedText(bodyText, Qt::ElideRight, width * 2);
        // A right-to-left line keeps its punctuation at its own end inside the left-to-right
        // button: marks on both sides hold it to right to left.
        auto own = [](const QString &line) { return line.isRightToLeft() ? QChar(0x200F) + line + QChar(0x200F) : line; };
        _pinnedBody->setText(own(heading) + u'\n' + own(bodyText));
        _unpin->setVisible(owner() && writable());
        _unpin->setEnabled(!_busy);
    }
    _reconnectingLine->setVisible(_reconnecting);
    _errorLine->setVisible(_error.has_value());
    if (_error) _errorLine->setText(*_error);
    const int screenHeight = window() ? window()->height() : height();
    // The panel gets 30 percent of the window's height but at most 180: a window of 500 allows
    // 150, one of 800 would allow 240 and is held to 180. The limit must be set anew on each pass,
    // because setFixedHeight() below also lowers the maximum; without this the panel could shrink
    // but not grow again.
    _infoArea->setMaximumHeight(std::clamp(int(screenHeight * 0.3), 0, 180));
    if (QWidget *w = _infoArea->widget()) {
        w->adjustSize();
        // Takes the height of the lines now visible, up to the limit; longer content scrolls.
        _infoArea->setFixedHeight(std::min(_infoArea->maximumHeight(), w->sizeHint().height()));
    }

    // Messages.
    const QList<QJsonObject> messages = json::objects(g, "messages");
    _model->setMessages(messages);
    _messages->setCurrentWidget(messages.isEmpty() ? static_cast<QWidget *>(_empty) : _view);
    // Bubbles also depend on page state that the records do not hold, such as _sending, so a
    // repaint is requested even when the messages are unchanged.
    _view->viewport()->update();

    // Mentions and composer.
    const bool writes = writable();
    _mentions->setMembers(json::objects(g, "members"));
    _mentions->setActive(writes && AppTheme::modernChat(this));
    // An accepted member keeps the composer after the group closes, with its input disabled, so
    // the unsent text stays in view. Pending and departed members do not see it at all.
    _composer->setVisible(state == u"accepted");
    _composer->setInputEnabled(writes);
    _composer->setSending(_sending);
}

} // namespace zentaro
