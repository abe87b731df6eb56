// The contact rules of the one-to-one conversation: the reply-window timer, the contact banner
// with its supervisor and temporary-window buttons, and the contact sessions that open and end
// a window.
#include "zentaro/features/conversation.h"

#include "platform/detached.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/message_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

// The ceiling for one timer. It also keeps the delay far below the largest int, which the cast at
// the timer's start relies on.
constexpr double kLongestDelayMs = 86'400'000;   // one day

// A missing key reads as undefined and an ended window is stored as null; both mean that there is
// no window.
bool hasValue(const QJsonValue &value) { return !value.isNull() && !value.isUndefined(); }

} // namespace

// The banner's widgets, kept for the screen's life and updated from contact on every redraw,
// so that a button is never destroyed while its own click runs.
class ContactBanner : public QWidget {
public:
    // Builds the widgets from top to bottom, with the three labels in the order in which
    // contactTexts() lists its texts. The button texts, clicks and visibility are left to
    // redrawContactBanner().
    explicit ContactBanner(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("contact-banner"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        closed = line(QStringLiteral("contact-closed"));
        column->addWidget(closed);
        supervisor = button(QStringLiteral("contact-supervisor"));
        // The supervisor button gets a row of its own, and redrawContactBanner() hides that row
        // through parentWidget(). Hiding only the button would leave an empty row in the column.
        column->addWidget(centred({supervisor}));
        until = line(QStringLiteral("contact-until"));
        column->addWidget(until);
        manage = line(QStringLiteral("contact-manage"));
        column->addWidget(manage);
        allowHour = button(QStringLiteral("contact-allow-hour"));
        allowDay = button(QStringLiteral("contact-allow-day"));
        end = button(QStringLiteral("contact-end"));
        buttons = centred({allowHour, allowDay, end});
        column->addWidget(buttons);
    }

    QLabel *closed, *until, *manage;
    QPushButton *supervisor, *allowHour, *allowDay, *end;
    QWidget *buttons;

private:
    QLabel *line(const QString &name) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        // Without this a label guesses the format, and text that looks like markup would be
        // rendered as such.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    QPushButton *button(const QString &name) {
        // The banner is only the first parent: adding the button to a row's layout moves it under
        // that row.
        auto *b = new QPushButton(this);
        b->setObjectName(name);
        return b;
    }
    // A row that keeps its buttons in the middle, 8 px apart.
    QWidget *centred(std::initializer_list<QPushButton *> items) {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addStretch(1);
        for (QPushButton *b : items) layout->addWidget(b);
        layout->addStretch(1);
        return row;
    }
};

// Sets one timer for whichever ends first, the user's own reply window or the one granted to the
// peer. The wait is measured from the server time in the same record, so a wrong clock on the
// device does not shift it.
void Conversation::scheduleReplyDeadline() {
    if (_replyTimer) {
        _replyTimer->stop();
        // The old handler holds the values of an earlier record. If it stayed connected, each new
        // record would add another handler and all of them would run on one timeout.
        disconnect(_replyTimer, &QTimer::timeout, this, nullptr);
    }
    if (!_contact) return;
    const ContactRecord record(*_contact);
    const std::optional<double> serverTime = record.serverTime();
    if (!serverTime) return;
    std::optional<double> reply = record.replyExpires();
    std::optional<double> own = record.ownReplyExpires();
    // A window that already ended here and that the service still reports as past ends again
    // at once: a timer for it would fire at once and load the same record without end.
    if (reply && _endedReplyExpires == reply && *reply <= *serverTime) {
        endReplyWindow();
        // Emptied so that the window just ended takes no part in choosing the next deadline. A
        // renewed window has another expiry, does not match the remembered one, and gets its timer
        // as usual.
        reply.reset();
    }
    if (own && _endedOwnReplyExpires == own && *own <= *serverTime) {
        endGrantedWindow();
        own.reset();
    }
    if (!reply && !own) return;
    const double smallest = reply && own ? std::min(*reply, *own) : reply ? *reply : *own;
    // The times are in seconds and the timer counts milliseconds. With server time 1000, reply
    // 1600 and own 1200.5, the smallest is 1200.5 and the delay 200500. Rounding up keeps a
    // fraction of a millisecond from firing the timer before the end.
    double delay = std::ceil((smallest - *serverTime) * 1000.0);
    // NaN would pass through clamp unchanged, and casting it to int is undefined, so it becomes 0.
    // A deadline already past is also raised to 0 and fires on the next turn of the event loop.
    delay = std::isnan(delay) ? 0 : std::clamp(delay, 0.0, kLongestDelayMs);
    if (!_replyTimer) {
        _replyTimer = new QTimer(this);
        _replyTimer->setSingleShot(true);
        // A coarse timer may fire up to 5% early: a window would close minutes before its end.
        _replyTimer->setTimerType(Qt::PreciseTimer);
    }
    // The values read now decide what ends when it fires; the next load sets a new timer.
    connect(_replyTimer, &QTimer::timeout, this, [this, reply, own, smallest] {
        // Each window is compared with the deadline the timer was set for. With 1600 and 1200.5
        // only the granted window ends; if both expire at the same second, both end in this one
        // call.
        if (reply && *reply <= smallest) {
            // Remembered so that the next scheduleReplyDeadline() recognises the same expiry if
            // the load brings it back.
            _endedReplyExpires = reply;
            endReplyWindow();
        }
        if (own && *own <= smallest) {
            _endedOwnReplyExpires = own;
            endGrantedWindow();
        }
        // Shows the closed window at once; the load then replaces this local guess with the
        // service's record.
        changed();
        platform::detached(load(true));
    });
    _replyTimer->start(int(delay));
}

// Changes only the local record and sends nothing. Sending is switched off together with the
// expiry, so the banner moves from "You may reply until" to "Replies are closed".
void Conversation::endReplyWindow() {
    QJsonObject contact = _contact.value_or(QJsonObject{});
    contact.insert(QStringLiteral("can_send"), false);
    contact.insert(QStringLiteral("reply_expires"), QJsonValue());
    _contact = contact;
}

// This window lets the other person write, so can_send, which is about the user's own sending, is
// left alone.
void Conversation::endGrantedWindow() {
    QJsonObject contact = _contact.value_or(QJsonObject{});
    contact.insert(QStringLiteral("own_reply_expires"), QJsonValue());
    _contact = contact;
}

// Gives day before month without leading zeros, then the time: 5 March begins "5/3 ". A value that
// is not a number gives an empty text.
QString Conversation::expiryLabel(const QJsonValue &value) const {
    if (!value.isDouble()) return {};
    const QDateTime local = fromEpochSeconds(value.toDouble());
    // The screen's own digits throughout, as its time of day writes them.
    const QLocale locale(_arabic ? QLocale::Arabic : QLocale::English);
    return locale.toString(local.date().day()) + u'/' + locale.toString(local.date().month()) + u' ' +
           timeOfDay(local, _arabic);
}

// Lists the banner's texts from top to bottom, at most three. redrawContactBanner() hands them out
// by position under the same conditions, so a condition or an order changed here must be changed
// there too.
QStringList Conversation::contactTexts() const {
    QStringList out;
    if (!_contact) return out;
    const ContactRecord record(*_contact);
    if (!record.canSend())
        out.append(t(QStringLiteral("Replies are closed. For a new request, contact your department supervisor. "
                                    "History remains available."),
                     QStringLiteral("التواصل مغلق. للطلبات الجديدة تواصل مع مسؤول قسمك. السجل متاح للقراءة.")));
    const QJsonValue replyExpires = _contact->value(QStringLiteral("reply_expires"));
    if (hasValue(replyExpires))
        out.append(t(QStringLiteral("You may reply until "), QStringLiteral("يمكنك الرد حتى ")) + expiryLabel(replyExpires));
    if (record.manageReplies()) {
        const QJsonValue own = _contact->value(QStringLiteral("own_reply_expires"));
        // Exactly one of the three texts is added. Permanent access is tested first, so it hides a
        // temporary window that may also be in the record.
        if (record.peerPermanentAccess())
            out.append(t(QStringLiteral("This person has permanent contact access from your administrator."),
                         QStringLiteral("هذا الشخص لديه سماح دائم بالتواصل من الأدمن.")));
        else if (!hasValue(own))
            out.append(t(QStringLiteral("Replies from this person are closed. Open a temporary window to allow a response."),
                         QStringLiteral("الرد من هذا الشخص مغلق. افتح جلسة مؤقتة إذا أردت منه الرد.")));
        else
            out.append(t(QStringLiteral("Temporary replies until "), QStringLiteral("الرد المؤقت متاح حتى ")) +
                       expiryLabel(own));
    }
    return out;
}

// The first call creates the banner and connects its buttons; later calls only update it. The
// argument is its place among the items of the banner layout.
void Conversation::redrawContactBanner(int at) {
    if (!_contactBanner) {
        _contactBanner = new ContactBanner(_bannerArea->widget());
        ContactBanner *b = _contactBanner;
        b->supervisor->setText(t(QStringLiteral("Contact department supervisor"), QStringLiteral("التواصل مع مسؤول القسم")));
        b->allowHour->setText(t(QStringLiteral("Allow 1 hour"), QStringLiteral("السماح ساعة")));
        b->allowDay->setText(t(QStringLiteral("Allow 1 day"), QStringLiteral("السماح يوم")));
        b->end->setText(t(QStringLiteral("End communication"), QStringLiteral("إنهاء التواصل")));
        connect(b->supervisor, &QPushButton::clicked, this, [this] { openSupervisor(); });
        // The argument is the length in minutes: 60 is an hour, 1440 is 24 times 60, and 0 ends
        // the window.
        connect(b->allowHour, &QPushButton::clicked, this, [this] { platform::detached(manageReplies(60)); });
        connect(b->allowDay, &QPushButton::clicked, this, [this] { platform::detached(manageReplies(1440)); });
        connect(b->end, &QPushButton::clicked, this, [this] { platform::detached(manageReplies(0)); });
    }
    ContactBanner *b = _contactBanner;
    // Taken out first, so that the index counts only the other items. Removing does not delete the
    // widget, and on the first call there is nothing to remove.
    _bannerLayout->removeWidget(b);
    _bannerLayout->insertWidget(at, b);

    // Colours are set on every redraw, not just at creation, so that a change of theme reaches the
    // icons and labels.
    const ColorScheme &colors = AppTheme::colors(this);
    b->supervisor->setIcon(glyphIcon(Glyph::Tree, colors.primary));
    b->end->setIcon(glyphIcon(Glyph::Lock, colors.primary));
    for (QLabel *label : {b->closed, b->until, b->manage}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colors.onSurface);
        label->setPalette(palette);
    }

    const ContactRecord record(_contact.value_or(QJsonObject{}));
    const QStringList texts = contactTexts();
    qsizetype next = 0;
    // A text is used up only by a label that is shown. If sending is allowed, a reply expiry is
    // set and the user manages replies, there are two texts: the closed label stays empty, the
    // until label takes index 0 and the manage label index 1.
    const auto show = [&](QLabel *label, bool when) {
        label->setVisible(when);
        label->setText(when ? texts.value(next++) : QString());
    };
    show(b->closed, _contact && !record.canSend());
    b->supervisor->parentWidget()->setVisible(_contact && !record.canSend() && record.supervisor());
    show(b->until, _contact && hasValue(record.map.value(QStringLiteral("reply_expires"))));
    const bool manages = _contact && record.manageReplies();
    show(b->manage, manages);
    const bool granted = hasValue(record.map.value(QStringLiteral("own_reply_expires")));
    // With permanent access a temporary window has nothing to add, so the whole row goes.
    // Otherwise it shows either the two allow buttons or the end button, depending on whether a
    // window is granted.
    b->buttons->setVisible(manages && !record.peerPermanentAccess());
    b->allowHour->setVisible(!granted);
    b->allowDay->setVisible(!granted);
    b->end->setVisible(granted);
    // A blocked chat cannot open a window, but ending one stays possible. All three buttons rest
    // while a request is running.
    b->allowHour->setEnabled(!_managing && !blocked());
    b->allowDay->setEnabled(!_managing && !blocked());
    b->end->setEnabled(!_managing);
    b->setVisible(!texts.isEmpty());
}

// Opens a chat with the department supervisor named in the contact record, and does nothing if
// there is no record, no supervisor or no id to address.
void Conversation::openSupervisor() {
    if (!_contact) return;
    // A copy, read for its "id" and what the header shows until the first load replaces it.
    const std::optional<QJsonObject> supervisor = ContactRecord(*_contact).supervisor();
    if (!supervisor || json::text(*supervisor, "id").isEmpty()) return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) return;
    auto *page = new Conversation(_api, std::nullopt, _myId, *supervisor, _arabic, _exit, _options);
    // The push is not awaited, so nothing here follows when that chat is closed.
    auto pushed = navigator->push(page);
}

// Asks for confirmation, then opens a window of the given minutes or, with 0, ends the present
// one. It does nothing while another such request or a send is running.
QCoro::Task<void> Conversation::manageReplies(int minutes) {
    QPointer<Conversation> self(this);
    if (_managing || _sending) co_return;
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("contact-session-dialog");
    if (minutes != 0) {
        options.title = t(QStringLiteral("Allow temporary replies?"), QStringLiteral("السماح بالرد المؤقت؟"));
        // The wording knows two lengths: 60 reads as one hour and every other non-zero value as
        // one day. A new length needs its own text here.
        options.text = t(QStringLiteral("Replies close automatically after ") +
                             (minutes == 60 ? QStringLiteral("one hour") : QStringLiteral("one day")) +
                             QStringLiteral(". You can end them earlier."),
                         QStringLiteral("ينتهي السماح تلقائيًا بعد ") +
                             (minutes == 60 ? QStringLiteral("ساعة") : QStringLiteral("يوم")) +
                             QStringLiteral(". تستطيع إنهاءه قبل ذلك."));
    } else {
        options.title = t(QStringLiteral("End temporary replies?"), QStringLiteral("إنهاء التواصل المؤقت؟"));
        options.text = t(QStringLiteral("The other person keeps the history but cannot send unless the administrator "
                                        "has granted permanent access."),
                         QStringLiteral("يبقى السجل للقراءة، ويتوقف الإرسال إلا إذا منحه الأدمن سماحًا دائمًا."));
    }
    options.buttons = {
        {t(QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("contact-session-cancel")},
        {t(QStringLiteral("Confirm"), QStringLiteral("تأكيد")), true, true, QStringLiteral("contact-session-confirm")},
    };
    const platform::PageResult answer = co_await platform::ModalDialog::ask(this, std::move(options));
    if (!self) co_return;
    // Only a true answer goes on. A dialog closed without an answer carries no bool and counts as
    // a refusal, like Cancel.
    if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool()) co_return;
    // Another request may have started while the dialog was open: still one at a time.
    if (_managing || _sending) co_return;
    // Set only after the confirmation, so the ways out above have nothing to undo.
    _managing = true;
    changed();
    try {
        const QString route = path(QStringLiteral("contact-sessions/"));
        JsonBody body{{"minutes", minutes}, {"request_id", contactSessionRequestId()}};
        co_await _api.request(QStringLiteral("POST"), route, std::move(body));
        // Awaited before _managing is cleared, so the buttons stay disabled until this call is
        // done.
        if (self) co_await load(true);
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    // Success and a caught failure both come through here. Otherwise _managing would stay set and
    // block every later attempt.
    if (!self) co_return;
    _managing = false;
    changed();
}

} // namespace zentaro
