/*
 * Runs two dialogs that end in a request: the form that reports a person and the question before
 * blocking or unblocking. showSafetyReport puts a ReportDialog into a modal dialog whose send
 * button only starts ReportDialog::send; after a successful POST, send finishes the modal dialog
 * with a bool that picks the confirmation text. The form's state is in _targetId, _reason, _error
 * and _busy, which refresh carries to the widgets. confirmSafetyBlock keeps no state and leaves a
 * failed request to its caller.
 */
#include "zentaro/features/safety_report.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/safety.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/snack_bar.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QTextEdit>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// The form reckons with less than this: its minimum width is 480 - 48 = 432 px, and its height is
// measured for 480 - 48 - 16 = 416 px.
constexpr int kDialogWidth = 480;
constexpr int kNameWidth = 360;
constexpr int kMaxFormHeight = 680;   // the widest a person's entry is drawn before its ellipsis

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QByteArray("labelLarge"));
    label->setProperty("tone", QByteArray("muted"));
    return label;
}

// The first `limit` code points of text.
QString firstCodePoints(const QString &text, qsizetype limit) {
    qsizetype units = 0;
    // Moves two units over a surrogate pair and one otherwise, so that the cut does not split a
    // character. "a", an emoji and "b" with limit 2 keep 3 units.
    for (qsizetype points = 0; units < text.size() && points < limit; ++points)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

// Counts an emoji outside the basic plane as one, where size() would count two. The limit and the
// counter both rely on this count.
qsizetype codePoints(const QString &text) { return text.toUcs4().size(); }

} // namespace

// The first text of an entry is the value sent to the service, the other two are what the user
// reads. The order here is the order in the box. The list is built once and the reference stays
// valid until the program ends.
const QList<ReportReason> &reportReasons() {
    static const QList<ReportReason> reasons{
        {QStringLiteral("harassment"), QStringLiteral("Harassment or threats"), QStringLiteral("إساءة أو تهديد")},
        {QStringLiteral("inappropriate"), QStringLiteral("Inappropriate content"), QStringLiteral("محتوى غير لائق")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy violation"), QStringLiteral("انتهاك الخصوصية")},
        {QStringLiteral("spam"), QStringLiteral("Spam or fraud"), QStringLiteral("رسائل مزعجة أو احتيال")},
        {QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("سبب آخر")},
    };
    return reasons;
}

// 32 hexadecimal digits of 4 random bits each make 128 bits, drawn from the system's generator, so
// a repeat is not to be expected.
QString newReportRequestId() {
    static const char digits[] = "0123456789abcdef";
    QString id;
    id.reserve(32);
    // bounded(16) gives 0 to 15, one index for each digit.
    for (int i = 0; i < 32; ++i) id.append(QChar::fromLatin1(digits[QRandomGenerator::system()->bounded(16)]));
    return id;
}

QString ReportDialog::title(bool arabic) { return t(arabic, QStringLiteral("Report"), QStringLiteral("إبلاغ")); }

QString ReportDialog::sentText(bool arabic, bool owner) {
    if (owner)
        return t(arabic, QStringLiteral("Report sent to the Korvane owner."), QStringLiteral("وصل البلاغ إلى مالك Korvane."));
    return t(arabic, QStringLiteral("Report sent to your company administrator."),
             QStringLiteral("وصل البلاغ إلى مسؤول شركتك."));
}

// A given target makes the form shorter: the box for the person is left out, _person stays null
// and no people are loaded. Without one, the user has to choose before send accepts the form.
ReportDialog::ReportDialog(Api &api, bool arabic, QString kind, std::optional<QString> target, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _kind(std::move(kind)), _targetId(std::move(target)) {
    setObjectName(QStringLiteral("report-dialog"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Reads the member, because the parameter has already been moved from.
    const bool choosesPerson = !_targetId.has_value();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Text has to wrap to the width of the form; only the height may scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    _scroll = scroll;
    auto *body = new QWidget(scroll);
    _body = body;
    scroll->setWidget(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *note = new QLabel(
        t(arabic,
          QStringLiteral("Your name, description and reported text with attachment names will be shared with the "
                         "company administrator. Reports about an administrator or company-wide manager go only to "
                         "the Korvane owner."),
          QStringLiteral("يُرسل اسمك ووصفك والنص المبلّغ عنه وأسماء مرفقاته إلى مسؤول الشركة. البلاغ عن المسؤول أو "
                         "مدير بصلاحية التعميم للشركة يصل إلى مالك Korvane فقط.")),
        body);
    note->setObjectName(QStringLiteral("report-note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
    // The layout already puts 6 px between two widgets, so 10 more make the gap 16 px.
    layout->addSpacing(16 - layout->spacing());

    if (choosesPerson) {
        layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Person"), QStringLiteral("الشخص")), body));
        _person = new QComboBox(body);
        _person->setObjectName(QStringLiteral("report-person"));
        // The box takes its width from 12 characters instead of from its longest entry, so that a
        // long name does not widen the form.
        _person->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        _person->setMinimumContentsLength(12);
        _person->setPlaceholderText(t(arabic, QStringLiteral("Person"), QStringLiteral("الشخص")));
        connect(_person, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Index -1 means no choice. It also comes when the box is cleared, so _targetId does
            // not keep a person who is no longer listed.
            if (index < 0) _targetId.reset();
            else _targetId = _person->itemData(index).toString();
        });
        layout->addWidget(_person);
        layout->addSpacing(6);
    }

    layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Reason"), QStringLiteral("السبب")), body));
    _reasons = new QComboBox(body);
    _reasons->setObjectName(QStringLiteral("report-reason"));
    _reasons->setPlaceholderText(t(arabic, QStringLiteral("Reason"), QStringLiteral("السبب")));
    for (const ReportReason &reason : reportReasons()) _reasons->addItem(arabic ? reason.arabic : reason.english, reason.value);
    // No reason is chosen in advance; the placeholder shows and send refuses the form until the
    // user picks one. The handler is connected afterwards, as _reason starts out empty anyway.
    _reasons->setCurrentIndex(-1);
    connect(_reasons, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) _reason.reset();
        else _reason = _reasons->itemData(index).toString();
    });
    layout->addWidget(_reasons);
    layout->addSpacing(6);

    layout->addWidget(fieldLabel(t(arabic, QStringLiteral("Describe the problem"), QStringLiteral("وصف المشكلة")), body));
    _description = new QTextEdit(body);
    _description->setObjectName(QStringLiteral("report-description"));
    _description->setTabChangesFocus(true);
    _description->setAcceptRichText(false);
    {
        const int line = QFontMetrics(_description->font()).lineSpacing();
        // Room for the frame and the document margin on both sides. With a line of 18 px and an
        // extra of 18 px, the field is between 72 px and 126 px high.
        const int frame = 2 * (_description->frameWidth() + int(_description->document()->documentMargin())) + 8;
        _description->setMinimumHeight(3 * line + frame);
        _description->setMaximumHeight(6 * line + frame);
    }
    connect(_description, &QTextEdit::textChanged, this, &ReportDialog::limitDescription);
    layout->addWidget(_description);
    _counter = new QLabel(body);
    _counter->setObjectName(QStringLiteral("report-counter"));
    _counter->setTextFormat(Qt::PlainText);
    _counter->setProperty("role", QByteArray("bodySmall"));
    _counter->setProperty("tone", QByteArray("muted"));
    layout->addWidget(_counter, 0, Qt::AlignTrailing);

    _errorLabel = new QLabel(body);
    _errorLabel->setObjectName(QStringLiteral("report-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    _errorLabel->setProperty("tone", QByteArray("error"));
    layout->addWidget(_errorLabel);

    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("report-progress"));
    // A range from 0 to 0 makes the bar a running indicator without a percentage, as the length of
    // the request is unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    layout->addWidget(_progress);
    layout->addStretch(1);

    setMinimumWidth(kDialogWidth - 48);
    // Needs the widgets above to exist. It also sets the first counter text and the first height.
    refresh();
    // Runs on by itself after the constructor has returned; the form can be filled in meanwhile.
    if (choosesPerson) auto loading = loadPeople();
}

ReportDialog::~ReportDialog() = default;

SessionRequest &ReportDialog::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

// Runs on each edit and from refresh. The second use is what fills the counter before the user has
// typed anything.
void ReportDialog::limitDescription() {
    const QString text = _description->toPlainText();
    if (codePoints(text) > kDescriptionLimit) {
        // Typing or pasting past the limit keeps the first characters; the cursor stays where
        // the cut text ends at most.
        const int position = _description->textCursor().position();
        const QString kept = firstCodePoints(text, kDescriptionLimit);
        // Keeps setPlainText from emitting textChanged and so calling this method from within
        // itself.
        const QSignalBlocker quiet(_description);
        _description->setPlainText(kept);
        QTextCursor cursor = _description->textCursor();
        cursor.setPosition(std::min<int>(position, int(kept.size())));
        _description->setTextCursor(cursor);
    }
    // The text is read again, because it may just have been cut; the old copy would show a count
    // above the limit.
    _counter->setText(QStringLiteral("%1/%2").arg(codePoints(_description->toPlainText())).arg(kDescriptionLimit));
}

QCoro::Task<void> ReportDialog::loadPeople() {
    // The form can be closed, or deleted before it was shown, while the answer is on its way.
    QPointer<ReportDialog> self(this);
    try {
        const SessionRequest send = request();
        const QJsonValue answer = co_await send(QStringLiteral("GET"), QStringLiteral("safety/people"), std::nullopt);
        if (!self) co_return;
        // An answer of the wrong shape takes the same way as a failed request and ends in the
        // message below.
        if (!answer.isArray()) throw FormatError(QStringLiteral("people"));
        _people = json::objects(answer.toArray());
        _person->clear();
        const QFontMetrics metrics(_person->font());
        for (const QJsonObject &person : std::as_const(_people)) {
            const std::optional<QString> id = json::optionalText(person, "id");
            if (!id) continue;   // nothing to report
            QString name = json::text(person, "name");
            if (json::text(person, "role") == u"admin")
                name += t(_arabic, QStringLiteral(" · Administrator"), QStringLiteral(" · مسؤول الشركة"));
            // The visible entry is cut to 360 px, the id goes along as the item's data for the
            // selection handler, and the tooltip keeps the full name.
            _person->addItem(metrics.elidedText(name, Qt::ElideRight, kNameWidth), *id);
            _person->setItemData(_person->count() - 1, name, Qt::ToolTipRole);
        }
        // Adding items can select the first one. This takes the selection back, so a report does
        // not go out about a person nobody chose.
        _person->setCurrentIndex(-1);
    } catch (...) {
        if (self) self->_error = t(self->_arabic, QStringLiteral("Could not load people."), QStringLiteral("تعذر تحميل الأشخاص."));
    }
    if (self) refresh();
}

// Checks the form, posts it and closes the dialog on success. On failure the form stays filled in,
// with a message, and can be sent again.
QCoro::Task<void> ReportDialog::send() {
    QPointer<ReportDialog> self(this);
    // A second press while a request is under way is dropped here, before it can post the same
    // report twice.
    if (_busy) co_return;
    const QString description = _description->toPlainText().trimmed();
    // A description of spaces only is empty after trimming and is refused as well. Nothing is sent
    // and no request id is made.
    if (!_targetId || !_reason || description.isEmpty()) {
        _error = t(_arabic, QStringLiteral("Choose a person and reason, and describe the problem."),
                   QStringLiteral("حدد الشخص وسبب البلاغ، واكتب وصف المشكلة."));
        refresh();
        co_return;
    }
    _busy = true;
    _error.reset();
    refresh();
    // Made at the first attempt and kept after a failure. A retry carries the same id, which
    // matters when the first POST arrived but its answer was lost.
    if (_requestId.isEmpty()) _requestId = newReportRequestId();
    // Three outcomes: empty when the request failed, true when the report went to the owner, false
    // for any other destination.
    std::optional<bool> owner;
    try {
        const SessionRequest post = request();
        const JsonBody body{{"request_id", _requestId},
                            {"kind", _kind},
                            {"target_id", *_targetId},
                            {"reason", *_reason},
                            {"description", description}};
        const QJsonValue answer = co_await post(QStringLiteral("POST"), QStringLiteral("safety/reports"), body);
        if (!self) co_return;
        // Reached only when the request did not throw, so even an answer that is not an object
        // counts as sent, with owner set to false.
        owner = answer.isObject() && json::text(answer.toObject(), "destination") == u"owner";
    } catch (...) {
        // A 401 included: the dialog says so and keeps everything for another try.
        if (self)
            self->_error = t(self->_arabic, QStringLiteral("Could not send the report. Try again or contact "),
                             QStringLiteral("تعذر إرسال البلاغ. حاول مجددًا أو تواصل مع ")) +
                           supportEmail() + u'.';
    }
    if (!self) co_return;
    // The busy state ends on success and on failure alike, and refresh releases the form and the
    // dialog before the dialog is finished.
    _busy = false;
    refresh();
    // After a failure the dialog stays open with the message.
    if (!owner) co_return;
    if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) dialog->finish(QVariant(*owner));
}

// Carries _busy and _error to the widgets and then fits the height. The order matters: the error
// line must be set and shown before the body is measured, or its height would be missing.
void ReportDialog::refresh() {
    // The box exists only when the user chooses the person.
    if (_person) _person->setEnabled(!_busy);
    _reasons->setEnabled(!_busy);
    _description->setEnabled(!_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _progress->setVisible(_busy);
    if (platform::ModalDialog *dialog = platform::ModalDialog::of(this)) dialog->setBusy(_busy);
    limitDescription();
    // As tall as the form needs (the error line included); it scrolls only on a short screen.
    // Arabic lines come out taller than the font's own line height (a fallback font draws them).
    const double lines = _arabic ? 1.3 : 1.0;
    // A body of 500 px gives 508 in English and 500 * 1.3 + 8 = 658 in Arabic. At 560 px Arabic
    // would need 736 and stops at 680, from where the form scrolls.
    const int wanted = std::min(int(_body->heightForWidth(kDialogWidth - 48 - 16) * lines) + 8, kMaxFormHeight);
    // The dialog is resized only when the wanted height changes, so other refreshes leave its size
    // alone.
    if (_scroll->minimumHeight() != wanted) {
        _scroll->setMinimumHeight(wanted);
        // A form that is not inside another window is its own window and is not resized here.
        if (QWidget *dialog = window(); dialog != this) {
            // adjustSize would stop at two thirds of the screen.
            const int room = dialog->screen() ? dialog->screen()->availableGeometry().height() - 40 : 720;
            dialog->resize(dialog->width(), std::min(dialog->sizeHint().height(), room));
        }
    }
}

QCoro::Task<void> showSafetyReport(QWidget *context, Api &api, bool arabic, QString kind, std::optional<QString> target) {
    QPointer<QWidget> screen(context);
    auto *dialog = new ReportDialog(api, arabic, std::move(kind), std::move(target));
    // The button's handler may be called when the form no longer exists, so it tests this pointer.
    QPointer<ReportDialog> content(dialog);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("report");
    options.title = ReportDialog::title(arabic);
    options.content = dialog;
    options.width = kDialogWidth;
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(), false, QStringLiteral("report-cancel")},
        {t(arabic, QStringLiteral("Send report"), QStringLiteral("إرسال البلاغ")), QVariant(), true,
         QStringLiteral("report-send"),
         [content] {
             if (content) auto sending = content->send();
             return false;   // a successful send closes the dialog
         }},
    };
    // Without a context there is no dialog to take over the form, so it is deleted here. People
    // already being loaded for it do no harm, because loadPeople watches the form.
    if (!context || !context->window()) {
        delete dialog;
        co_return;
    }
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // Only a successful send closes the dialog with a value: whether the owner received it.
    if (!result || result->typeId() != QMetaType::Bool || !screen) co_return;
    // The message goes to the host of the calling screen, as the dialog has ended by now.
    platform::SnackBarHost *host = platform::SnackBarHost::of(screen);
    if (!host) co_return;
    platform::SnackBarRequest snack;
    snack.text = ReportDialog::sentText(arabic, result->toBool());
    snack.objectName = QStringLiteral("report-sent-snack");
    host->show(std::move(snack));
}

// Failures are not caught here: an exception from the request reaches the caller, which shows its
// own message. "Cancel" returns normally, so the caller cannot tell it from success. The id is
// taken by value because it is used only after the dialog has been answered.
QCoro::Task<void> confirmSafetyBlock(QWidget *context, Api &api, bool arabic, QString peerId, bool blockedNow) {
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("block-dialog");
    options.title = blockedNow ? t(arabic, QStringLiteral("Unblock direct messages?"), QStringLiteral("فك حظر المحادثة؟"))
                               : t(arabic, QStringLiteral("Block direct messages?"), QStringLiteral("حظر المحادثة؟"));
    options.text = t(arabic,
                     QStringLiteral("Blocking stops new direct messages in both directions. Your history stays available. "
                                    "Shared groups and announcements remain visible."),
                     QStringLiteral("الحظر يوقف الرسائل المباشرة الجديدة في الاتجاهين. يبقى سجل المحادثة ومحتوى المجموعات "
                                    "والتعاميم المشتركة ظاهرًا."));
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(false), false, QStringLiteral("block-cancel")},
        {blockedNow ? t(arabic, QStringLiteral("Unblock"), QStringLiteral("فك الحظر")) : t(arabic, QStringLiteral("Block"), QStringLiteral("حظر")),
         QVariant(true), true, QStringLiteral("block-confirm")},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // "Cancel" carries false and a dismissed dialog may have no value; both leave the block as it
    // is.
    const bool confirmed = result && result->typeId() == QMetaType::Bool && result->toBool();
    if (!confirmed) co_return;
    // Sends the opposite of the present state: for a person who is blocked now, blocked is false.
    const JsonBody body{{"blocked", !blockedNow}};
    co_await api.request(QStringLiteral("PUT"), QStringLiteral("safety/blocks/") + pathSegment(peerId), body);
}

} // namespace zentaro
