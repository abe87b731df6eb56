/*
 * Shows an employee's safety rows or an administrator's reports in one row list that is rebuilt
 * from stored state. load fills _reports and _blocks; refresh turns them, with _loading and
 * _error, into rows and records in _reportRows which card stands for which report. The list
 * announces presses by row key, and rowPressed and actionPressed map the key back to a link, a
 * dialog or a report. review, unblock and reportPerson wait for a dialog and then load again.
 * These coroutines can outlast the page, so they watch it through a QPointer and test that before
 * they use members after a wait.
 */
#include "zentaro/features/safety_page.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_members.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/page_rows.h"
#include "zentaro/features/safety.h"
#include "zentaro/features/safety_links.h"
#include "zentaro/features/safety_report.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"

#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kReviewLimit = 2000;   // characters (code points)

// The row keys tie refresh, which builds the rows, to rowPressed, which compares the pressed key
// with them. A new pressable row needs a key here and a branch there.
const QString kNote = QStringLiteral("safety-note");
const QString kPrivacy = QStringLiteral("safety-privacy");
const QString kDeletion = QStringLiteral("safety-deletion");
const QString kTerms = QStringLiteral("safety-terms");
const QString kReportPerson = QStringLiteral("safety-report-person");
const QString kBlockedHeading = QStringLiteral("safety-blocked-heading");
const QString kBlockedEmpty = QStringLiteral("safety-blocked-empty");
const QString kReportsHeading = QStringLiteral("safety-reports-heading");
const QString kReportsEmpty = QStringLiteral("safety-reports-empty");
// A record's id follows the prefix, as in "blocked-17" for the person with id 17. The two prefixes
// must stay distinct, because actionPressed tells an unblock from a review by the start of the
// key.
const QString kBlockedPrefix = QStringLiteral("blocked-");
const QString kReportPrefix = QStringLiteral("report-");

// One JSON value as compact text, scalars included.
QString jsonText(const QJsonValue &value) {
    // A QJsonDocument holds only an array or an object at its top level, so the value is wrapped
    // in a list and the two brackets are cut off afterwards: 5 becomes "[5]" and then "5".
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// A string is given without the quotes that its JSON form has; other values keep their JSON form,
// such as true or {"a":1}.
QString plainText(const QJsonValue &value) { return value.isString() ? value.toString() : jsonText(value); }

// QString::size() counts UTF-16 units, which would make an emoji outside the basic plane count as
// two characters. Here it counts as one.
qsizetype codePoints(const QString &text) { return text.toUcs4().size(); }

// Steps over a surrogate pair as a whole, so the cut never falls between its halves. A lone
// surrogate counts as one, which agrees with codePoints. With limit 2, a text of "a", an emoji and
// "b" keeps 3 units: "a" and the whole emoji.
QString firstCodePoints(const QString &text, qsizetype limit) {
    qsizetype units = 0;
    for (qsizetype points = 0; units < text.size() && points < limit; ++points)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

// Keeps a plain-text field within limit characters as it changes.
void limitField(QTextEdit *field, qsizetype limit) {
    QObject::connect(field, &QTextEdit::textChanged, field, [field, limit] {
        const QString text = field->toPlainText();
        if (codePoints(text) <= limit) return;
        // Replacing the text sends the cursor to the start, so its position is remembered first
        // and put back below.
        const int position = field->textCursor().position();
        const QString kept = firstCodePoints(text, limit);
        // setPlainText would emit textChanged and run this handler again from within itself.
        const QSignalBlocker quiet(field);
        field->setPlainText(kept);
        QTextCursor cursor = field->textCursor();
        // Positions are UTF-16 units, like kept.size(). A cursor that stood in the removed tail
        // goes to the end of the kept text, since a position beyond the document is not valid.
        cursor.setPosition(std::min<int>(position, int(kept.size())));
        field->setTextCursor(cursor);
    });
}

// Lets the field grow between two heights counted in text lines. With a line of 18 px, a frame of
// 1 and a document margin of 4, the extra is 2 * 5 + 8 = 18 px, so 3 to 5 lines give 72 to 108 px.
void setLines(QTextEdit *field, int fewest, int most) {
    const int line = QFontMetrics(field->font()).lineSpacing();
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin())) + 8;
    field->setMinimumHeight(fewest * line + frame);
    field->setMaximumHeight(most * line + frame);
}

// The terms of use on a page of their own.
class TermsPage : public QWidget {
public:
    // The language is fixed at construction: direction, title and terms are set here once and
    // there is no setter, so another language needs a new page.
    TermsPage(bool arabic, QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("safety-terms-page"));
        setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *bar = new QFrame(this);
        bar->setObjectName(QStringLiteral("app-bar"));
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(8, 8, 16, 8);
        // The arrow is chosen by language so that it points against the reading direction, towards
        // the page that was left.
        auto *back = new QPushButton(arabic ? QStringLiteral("→") : QStringLiteral("←"), bar);
        back->setObjectName(QStringLiteral("safety-terms-back"));
        back->setProperty("variant", QByteArray("text"));
        back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
        connect(back, &QPushButton::clicked, this, [this] { leave(); });
        auto *title = new QLabel(t(arabic, QStringLiteral("Terms of use"), QStringLiteral("شروط الاستخدام")), bar);
        title->setTextFormat(Qt::PlainText);
        title->setProperty("role", QByteArray("titleLarge"));
        barLayout->addWidget(back);
        barLayout->addWidget(title, 1);
        layout->addWidget(bar);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The holder follows the width of the viewport, which lets the terms wrap to it instead of
        // running off sideways.
        scroll->setWidgetResizable(true);
        auto *holder = new QWidget(scroll);
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(24, 24, 24, 24);
        inner->addWidget(new TermsText(arabic, holder));
        // Takes up spare height, so that a text shorter than the window stays at the top.
        inner->addStretch(1);
        scroll->setWidget(holder);
        layout->addWidget(scroll, 1);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) {
            // The key is consumed here and does not reach the parent, where it could close a
            // second page.
            leave();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // Closes this page on the navigator around it. When there is none, the button and the key do
    // nothing.
    void leave() {
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
    }
};

} // namespace

// For {"created":"x","body":"Hi","files":["a","b"]} the lines are "Hi" and "a، b". A snapshot that
// is missing, null or already an object is not a string and gives no lines.
QStringList snapshotLines(const QJsonValue &snapshot) {
    if (!snapshot.isString()) return {};
    const QString text = snapshot.toString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The parsed document serves only as a check. The members are read from the text again below,
    // because a QJsonObject keeps its keys sorted and would lose the written order.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    QStringList lines;
    for (const auto &[key, value] : json::membersInOrder(text)) {
        if (key == u"created") continue;
        if (value.isArray()) {
            QStringList items;
            for (const QJsonValue &item : value.toArray()) items.append(plainText(item));
            lines.append(items.join(QStringLiteral("، ")));
        } else {
            lines.append(plainText(value));
        }
    }
    return lines;
}

// Builds the fixed frame: the head with its progress bar and error line, and the empty list below
// it. The rows come from refresh, so language and role, which never change afterwards, are stored
// before it runs.
SafetyPage::SafetyPage(Api &api, bool arabic, bool admin, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _admin(admin) {
    setObjectName(QStringLiteral("safety-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The control runs the same load as the constructor, so a manual refresh also clears an old
    // error and shows the progress bar.
    _refresh = new platform::RefreshControl(this, [this]() -> QCoro::Task<void> { return load(); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    // The progress bar and the error line stay above the list, in its column.
    const PageRowsHead head = addPageRowsHead(
        this, layout, QStringLiteral("safety"),
        admin ? t(arabic, QStringLiteral("Company reports"), QStringLiteral("بلاغات الشركة"))
              : t(arabic, QStringLiteral("Privacy and safety"), QStringLiteral("الخصوصية والبلاغات")),
        _refresh, PageRowList::kMaxWidth, arabic);
    _back = head.back;
    _refreshButton = head.refresh;
    _progress = head.progress;
    _errorLabel = head.error;

    _list = new PageRowList(this);
    _list->setObjectName(QStringLiteral("safety-list"));
    connect(_list, &PageRowList::rowPressed, this, &SafetyPage::rowPressed);
    connect(_list, &PageRowList::actionPressed, this, &SafetyPage::actionPressed);
    layout->addWidget(_list, 1);

    // Must come after the head and the list are made, because refresh uses them without a null
    // check.
    refresh();
    // The coroutine starts running at once and goes on after this handle is dropped; it does not
    // hold up the constructor.
    auto loading = load();
}

SafetyPage::~SafetyPage() = default;

// Made on first use and kept for the life of the page, so load and review send through the same
// one. Unblocking does not pass here: confirmSafetyBlock calls the Api itself.
SessionRequest &SafetyPage::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

QCoro::Task<void> SafetyPage::load() {
    // The page can be closed while an answer is awaited. After each wait self is tested first, and
    // the coroutine ends without touching members if the page is gone.
    QPointer<SafetyPage> self(this);
    _loading = true;
    // A new attempt removes the message of the last one, whichever method set it. Code that wants
    // its message to stay must therefore not load afterwards.
    _error.reset();
    refresh();
    try {
        // A copy in the coroutine's own frame, so the call does not depend on the _request member
        // while it is suspended.
        const SessionRequest get = request();
        const QJsonValue reports =
            co_await get(QStringLiteral("GET"), _admin ? QStringLiteral("safety/review") : QStringLiteral("safety/reports"),
                         std::nullopt);
        if (!self) co_return;
        // An administrator's page makes no second call. The empty list passes the array check
        // below and leaves _blocks empty.
        QJsonValue blocks = QJsonArray{};
        if (!_admin) {
            blocks = co_await get(QStringLiteral("GET"), QStringLiteral("safety/blocks"), std::nullopt);
            if (!self) co_return;
        }
        // Both answers are checked before either member is assigned, so one bad answer does not
        // leave new reports beside old blocks. The exception goes to the handler just below.
        if (!reports.isArray() || !blocks.isArray()) throw FormatError(QStringLiteral("safety lists"));
        _reports = json::objects(reports.toArray());
        _blocks = json::objects(blocks.toArray());
    } catch (...) {
        // A 401 included: the page says so; the lists keep what they held.
        if (self)
            self->_error = t(self->_arabic, QStringLiteral("Unable to load. Try again."), QStringLiteral("تعذر التحميل. أعد المحاولة."));
    }
    if (!self) co_return;
    _loading = false;
    refresh();
}

// The report is taken by value: refresh clears _reportRows, and the entry it came from may be gone
// by the time the dialog is answered.
QCoro::Task<void> SafetyPage::review(QJsonObject report) {
    QPointer<SafetyPage> self(this);
    auto *field = new QTextEdit;
    field->setObjectName(QStringLiteral("review-outcome"));
    field->setTabChangesFocus(true);
    // Pasted text loses its formatting, in keeping with toPlainText, which is what gets counted
    // and sent.
    field->setAcceptRichText(false);
    field->setPlaceholderText(t(_arabic, QStringLiteral("Action taken or reason for closing"),
                                QStringLiteral("الإجراء المتخذ أو سبب الإغلاق")));
    setLines(field, 3, 5);
    limitField(field, kReviewLimit);
    auto *content = new QWidget;
    content->setLayoutDirection(layoutDirection());
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(t(_arabic, QStringLiteral("Action taken or reason for closing"),
                               QStringLiteral("الإجراء المتخذ أو سبب الإغلاق")),
                             content);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("tone", QByteArray("muted"));
    contentLayout->addWidget(label);
    // The field was made without a parent, before its container existed. From here on the
    // container owns it.
    field->setParent(content);
    contentLayout->addWidget(field);

    // The text is taken at the press, while the field still exists.
    auto outcome = std::make_shared<QString>();
    QPointer<QTextEdit> watched(field);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("review-dialog");
    options.title = t(_arabic, QStringLiteral("Review outcome"), QStringLiteral("نتيجة المراجعة"));
    options.content = content;
    options.width = 480;
    options.buttons = {
        {t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QVariant(), false, QStringLiteral("review-cancel")},
        {t(_arabic, QStringLiteral("Mark resolved"), QStringLiteral("تسجيل المعالجة")), QVariant(true), true,
         QStringLiteral("review-resolve"),
         [watched, outcome] {
             if (!watched) return false;
             *outcome = watched->toPlainText().trimmed();
             // The answer false keeps the dialog open, so an outcome that is empty or only spaces
             // cannot be submitted.
             return !outcome->isEmpty();
         }},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(this, std::move(options));
    if (!self) co_return;
    // "Cancel" carries an empty QVariant and a dismissed dialog may carry no result. The type is
    // tested before the value because QVariant would also convert other types, such as a number,
    // to a bool.
    if (!result || result->typeId() != QMetaType::Bool || !result->toBool()) co_return;
    try {
        const SessionRequest patch = request();
        const JsonBody body{{"status", "resolved"}, {"resolution", *outcome}};
        co_await patch(QStringLiteral("PATCH"), QStringLiteral("safety/review/") + pathSegment(json::text(report, "id")), body);
        if (!self) co_return;
    } catch (...) {
        if (self) {
            self->_error = t(self->_arabic, QStringLiteral("Could not save the review."),
                             QStringLiteral("تعذر حفظ نتيجة المراجعة."));
            self->refresh();
        }
        // Leaves without a reload, because load starts by clearing _error and the message would
        // vanish at once.
        co_return;
    }
    // The reload brings the card back in the state the service now holds; the stored report is not
    // edited locally.
    co_await load();
}

QCoro::Task<void> SafetyPage::unblock(QString personId) {
    QPointer<SafetyPage> self(this);
    try {
        // The last argument says that the person is blocked now, so the dialog offers "Unblock"
        // and the request sends blocked as false. A failed request throws out of this call, while
        // "Cancel" returns normally.
        co_await confirmSafetyBlock(this, _api, _arabic, personId, true);
    } catch (...) {
        if (self) {
            self->_error = t(self->_arabic, QStringLiteral("Could not unblock. Try again."),
                             QStringLiteral("تعذر فك الحظر. حاول مجددًا."));
            self->refresh();
        }
        // Ends here for the same reason as in review: a reload would wipe the message just shown.
        co_return;
    }
    // Also after "Cancel": the list shows what the service holds now.
    if (self) co_await load();
}

QCoro::Task<void> SafetyPage::reportPerson() {
    QPointer<SafetyPage> self(this);
    co_await showSafetyReport(this, _api, _arabic);
    // Reloads whether or not a report was sent, since the dialog call returns nothing to tell the
    // two apart.
    if (self) co_await load();
}

void SafetyPage::showTerms() {
    // The navigator is looked up at the press. A page shown outside a navigator ignores the row.
    if (platform::Navigator *navigator = platform::Navigator::of(this)) auto pushed = navigator->push(new TermsPage(_arabic));
}

// The note, the headings and the "empty" rows have keys too, but no branch here, so a press on
// them has no effect. The links and the report dialog run on as coroutines after this returns.
void SafetyPage::rowPressed(const QString &key) {
    if (key == kPrivacy) auto opening = openSafetyLink(this, privacyPageUrl());
    else if (key == kDeletion) auto opening = openSafetyLink(this, privacyDeletionUrl());
    else if (key == kTerms) showTerms();
    else if (key == kReportPerson) auto reporting = reportPerson();
}

// The index of the action is ignored because a row built by refresh has at most one.
void SafetyPage::actionPressed(const QString &key, int) {
    if (key.startsWith(kBlockedPrefix)) {
        // "blocked-17" gives the id "17", which goes to the service as it was received.
        const QString id = key.mid(kBlockedPrefix.size());
        auto unblocking = unblock(id);
        return;
    }
    // Cards are looked up by their whole key instead of by a cut-out id, since a repeated id has
    // extra characters in its key. An unknown key is ignored.
    if (const auto report = _reportRows.constFind(key); report != _reportRows.cend()) auto reviewing = review(*report);
}

// Escape closes the page like the back button, and is consumed even when no navigator is found.
void SafetyPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Brings the widgets and the whole row list in line with the members. It only reads state and
// changes no list, so it can be called after any change; a method that sets _loading, _error,
// _reports or _blocks has to call it for the change to show.
void SafetyPage::refresh() {
    _progress->setVisible(_loading);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    // The action and the button are both switched off during a load, so neither of them starts a
    // second one beside it.
    _refresh->action()->setEnabled(!_loading);
    _refreshButton->setEnabled(!_loading);
    // Asked on each refresh and not once, because the page can be constructed before it is placed
    // in a navigator.
    _back->setVisible(platform::Navigator::of(this) != nullptr);

    using Line = PageRow::Line;
    using Tone = PageRow::Tone;
    QList<PageRow> rows;
    // The role decides the top of the list: an administrator gets one explanatory note, an
    // employee the links, the report button and the blocked people. The report cards below are
    // built by shared code.
    if (_admin) {
        PageRow note{kNote};
        note.lines = {Line{t(_arabic,
                             QStringLiteral("Review reports and take appropriate action through employee management. "
                                            "Reports about administrators and company-wide managers are sent only to the "
                                            "Korvane owner."),
                             QStringLiteral("راجع البلاغات واتخذ الإجراء المناسب من إدارة الموظفين. البلاغات عن المسؤول أو "
                                            "المدير بصلاحية التعميم للشركة تصل إلى مالك Korvane فقط.")),
                           TextRole::BodyMedium, Tone::Muted}};
        rows.append(note);
    } else {
        PageRow privacy{kPrivacy, PageRow::Look::Link, Glyph::Shield};
        privacy.lines = {Line{t(_arabic, QStringLiteral("Privacy policy"), QStringLiteral("سياسة الخصوصية")), TextRole::BodyLarge}};
        PageRow deletion{kDeletion, PageRow::Look::Link, Glyph::PersonRemove};
        deletion.lines = {Line{t(_arabic, QStringLiteral("Request personal-data deletion"), QStringLiteral("طلب حذف البيانات الشخصية")),
                               TextRole::BodyLarge},
                          Line{supportEmail(), TextRole::BodySmall, Tone::Muted}};
        PageRow terms{kTerms, PageRow::Look::Link, Glyph::Document};
        terms.lines = {Line{t(_arabic, QStringLiteral("Terms of use"), QStringLiteral("شروط الاستخدام")), TextRole::BodyLarge}};
        PageRow report{kReportPerson, PageRow::Look::FilledButton, Glyph::Flag};
        report.lines = {Line{t(_arabic, QStringLiteral("Report a person"), QStringLiteral("الإبلاغ عن شخص"))}};
        report.gapBefore = 8;
        rows << privacy << deletion << terms << report;

        PageRow blockedHeading{kBlockedHeading, PageRow::Look::Heading};
        blockedHeading.lines = {Line{t(_arabic, QStringLiteral("Blocked direct conversations"), QStringLiteral("المحادثات المحظورة")),
                                     TextRole::TitleSmall}};
        blockedHeading.gapBefore = 20;
        rows.append(blockedHeading);
        if (_blocks.isEmpty()) {
            PageRow empty{kBlockedEmpty};
            empty.lines = {Line{t(_arabic, QStringLiteral("No blocked conversations."), QStringLiteral("لا توجد محادثات محظورة.")),
                                TextRole::BodyMedium, Tone::Muted}};
            rows.append(empty);
        }
        for (const QJsonObject &entry : std::as_const(_blocks)) {
            // The key carries the id that actionPressed cuts out again, so the row needs no map of
            // its own as the cards do.
            PageRow row{kBlockedPrefix + json::text(entry, "id")};
            row.lines = {Line{json::text(entry, "name"), TextRole::BodyLarge}};
            row.actions = {t(_arabic, QStringLiteral("Unblock"), QStringLiteral("فك الحظر"))};
            row.actionInline = true;
            rows.append(row);
        }
        PageRow reportsHeading{kReportsHeading, PageRow::Look::Heading};
        reportsHeading.lines = {Line{t(_arabic, QStringLiteral("My reports"), QStringLiteral("بلاغاتي")), TextRole::TitleSmall}};
        reportsHeading.gapBefore = 20;
        rows.append(reportsHeading);
    }
    // During a load the line is held back. _loading starts as true, so a page just opened does not
    // claim that there are no reports before the first answer.
    if (_reports.isEmpty() && !_loading) {
        PageRow empty{kReportsEmpty};
        empty.lines = {Line{t(_arabic, QStringLiteral("No reports yet."), QStringLiteral("لا توجد بلاغات حاليًا.")),
                            TextRole::BodyMedium, Tone::Muted}};
        rows.append(empty);
    }
    // Refilled together with the rows, so that the keys in the map are those of the cards being
    // built and no report of an earlier load stays behind.
    _reportRows.clear();
    for (const QJsonObject &report : std::as_const(_reports)) {
        QString key = kReportPrefix + json::text(report, "id");
        // Two records with one id still get a row each.
        while (_reportRows.contains(key)) key += u'+';
        _reportRows.insert(key, report);
        // Only the exact word "open" counts as open. Any other status, an unknown one included, is
        // shown as reviewed and gets no action.
        const bool open = json::text(report, "status") == u"open";
        PageRow card{key, PageRow::Look::Card};
        card.lines.append(Line{json::text(report, "subject_name"), TextRole::TitleMedium});
        card.lines.append(open ? Line{t(_arabic, QStringLiteral("Under review"), QStringLiteral("قيد المراجعة")),
                                      TextRole::LabelMedium, Tone::Primary}
                               : Line{t(_arabic, QStringLiteral("Reviewed"), QStringLiteral("تمت المراجعة")),
                                      TextRole::LabelMedium, Tone::Muted});
        if (_admin)
            card.lines.append(Line{t(_arabic, QStringLiteral("Reported by"), QStringLiteral("المُبلّغ")) + QStringLiteral(": ") +
                                       json::text(report, "reporter_name"),
                                   TextRole::BodySmall, Tone::Muted});
        card.lines.append(Line{json::text(report, "description"), TextRole::BodyMedium});
        // A snapshot that cannot be read gives no lines, and the rest of the card is still shown.
        for (const QString &line : snapshotLines(report.value(QLatin1StringView("snapshot"))))
            card.lines.append(Line{line, TextRole::BodySmall, Tone::Muted});
        const QString resolution = json::text(report, "resolution");
        if (!resolution.isEmpty())
            card.lines.append(Line{t(_arabic, QStringLiteral("Review outcome"), QStringLiteral("نتيجة المراجعة")) +
                                       QStringLiteral(": ") + resolution,
                                   TextRole::BodyMedium});
        // The action is left off for employees and for closed reports, so review is reached from
        // the list only for an open report on the administrator's page.
        if (_admin && open)
            card.actions = {t(_arabic, QStringLiteral("Record review outcome"), QStringLiteral("تسجيل نتيجة المراجعة"))};
        rows.append(card);
    }
    _list->rowModel()->setRows(std::move(rows));
}

} // namespace zentaro
