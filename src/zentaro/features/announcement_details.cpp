/*
 * Shows one announcement in full and, where its record asks for receipts, the list of recipients
 * under it. load() fetches the record and refresh() draws the page from the held state:
 * _announcement, _error, _pinning and _openingFile. Clicks on pin and on files run coroutines that
 * set a flag, redraw, call the service and redraw again, while live events start further loads.
 * Failures of these requests go through fail(), which either calls the exit function or sets the
 * error text and redraws. Coroutines can outlive the page, so they hold a guarded pointer to it.
 */
#include "zentaro/features/announcement_details.h"

#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/announcement_message.h"
#include "zentaro/features/announcement_records.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/message_records.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/safety_report.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// The base of the requests for the record, its read mark ("/read") and its files ("/files/" and a
// file id). Pinning goes to a path of its own.
QString path(const QString &id) { return QStringLiteral("announcements/") + pathSegment(id); }

// The tip doubles as the accessible name, since the button carries only a picture and a screen
// reader would have no text to read.
QToolButton *iconButton(const QString &name, const QString &tip, AnnouncementMark mark, const QColor &color,
                        QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    // 48 device pixels at a ratio of 2 make 24 logical ones, so the mark is painted in 24 by 24
    // coordinates and stays sharp on dense screens. The ratio has to be set before painting, as it
    // scales the painter.
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pixmap);
        paintAnnouncementMark(p, mark, QRectF(0, 0, 24, 24), color);
    }
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(24, 24));
    return button;
}

// A refresh mark: an open circle with an arrow head.
QIcon refreshIcon(const QColor &color) {
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 60 degrees and spans 290, ending at 350, which leaves a gap of 70 degrees at
    // the upper right for the arrow head.
    p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
    p.drawPolyline(QPolygonF{QPointF(19, 3.5), QPointF(19, 8.5), QPointF(14, 8.5)});
    return QIcon(pixmap);
}

} // namespace

// The two flags change inside the same reset as the rows because the subtitles are worked out from
// them on demand. Set outside it, views could keep showing texts made with the old flags.
void AnnouncementRecipientsModel::setRecipients(QList<QJsonObject> recipients, bool viewReceipts, bool arabic) {
    beginResetModel();
    _rows = std::move(recipients);
    _view = viewReceipts;
    _arabic = arabic;
    endResetModel();
}

int AnnouncementRecipientsModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant AnnouncementRecipientsModel::data(const QModelIndex &index, int role) const {
    // Turns away invalid indexes, those of another model and rows past the end, so the at() below
    // stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const AnnouncementRecipientRecord r(_rows.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return r.name();
    case Qt::AccessibleTextRole:
        // Joins both painted lines, since the delegate draws the subtitle from its own role and
        // assistive tools would otherwise get the name alone.
        return r.name() + QStringLiteral(", ") + r.subtitle(_view, _arabic);
    case SubtitleRole:
        return r.subtitle(_view, _arabic);
    case DoneRole:
        return r.done();
    default:
        return {};
    }
}

// Draws a row by hand: the state mark on the leading side, the name on one line and the subtitle
// in the height left below it. Both directions are computed here, so the icon and the text inset
// must be changed for each of them.
void AnnouncementRecipientDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const {
    const ColorScheme &c = AppTheme::colors(option.widget);
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect box = option.rect.adjusted(16, 0, -16, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool done = index.data(AnnouncementRecipientsModel::DoneRole).toBool();
    // The mark is 22 wide and centred by taking 11 off the middle. QRect::right() is the last
    // pixel inside, so for a box from 16 to 223 the right-to-left mark starts at 200 and covers
    // 200 to 221.
    const QRectF icon(rtl ? box.right() - 23 : box.left(), box.center().y() - 11, 22, 22);
    paintAnnouncementMark(*p, done ? AnnouncementMark::DoubleCheck : AnnouncementMark::Clock, icon,
                          done ? c.primary : c.onSurfaceVariant);
    // 40 pixels are kept for the mark: its 22 and a gap of 18.
    const QRect text = rtl ? box.adjusted(0, 6, -40, -6) : box.adjusted(40, 6, 0, -6);
    // AlignAbsolute stops Qt from mirroring left and right in a right-to-left layout; the side is
    // already chosen here and would be swapped back.
    const int align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const QFont nameFont = AppTheme::font(option.widget, TextRole::BodyLarge);
    const QFont subFont = AppTheme::font(option.widget, TextRole::BodySmall);
    const QFontMetrics nm(nameFont);
    p->setFont(nameFont);
    p->setPen(c.onSurface);
    p->drawText(QRect(text.left(), text.top(), text.width(), nm.height()), align | Qt::AlignVCenter,
                nm.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    p->setFont(subFont);
    p->setPen(c.onSurfaceVariant);
    p->drawText(QRect(text.left(), text.top() + nm.height(), text.width(), text.height() - nm.height()),
                align | Qt::AlignTop, index.data(AnnouncementRecipientsModel::SubtitleRole).toString());
    p->restore();
}

// The same for each row, which setUniformItemSizes relies on and refresh() uses to compute the
// height of the whole list.
QSize AnnouncementRecipientDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return {240, kRowHeight};
}

// The default for _report, which the constructor sets. The strings are taken by value so that they
// live in the coroutine while the dialog is open.
QCoro::Task<void> reportAnnouncement(QWidget *context, Api &api, bool arabic, QString kind, QString target) {
    co_await showSafetyReport(context, api, arabic, std::move(kind), std::move(target));
}

// Builds all widgets once, then draws the empty state and starts loading. Later changes only show,
// hide or fill these widgets; the message card alone is created in refresh(), when there is a
// record.
AnnouncementDetails::AnnouncementDetails(Api &api, QString id, bool arabic, std::function<void()> exit,
                                         QWidget *parent)
    : QWidget(parent), _api(api), _id(std::move(id)), _arabic(arabic), _exit(std::move(exit)),
      _report(reportAnnouncement) {
    setObjectName(QStringLiteral("announcement-details"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &c = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("announcement-back"), QStringLiteral("announcement-page-title"),
                         t(arabic, QStringLiteral("Announcement"), QStringLiteral("التعميم")), arabic, 8);
    connect(bar.back, &QPushButton::clicked, this, &AnnouncementDetails::leave);
    _reportButton = iconButton(QStringLiteral("announcement-report"),
                               t(arabic, QStringLiteral("Report announcement"), QStringLiteral("الإبلاغ عن التعميم")),
                               AnnouncementMark::Flag, c.onSurface, bar.frame);
    // A QCoro task starts when called and runs on after its handle is gone, so the local variable
    // need not outlive the click.
    connect(_reportButton, &QToolButton::clicked, this, [this] { auto run = report(); });
    _refreshButton = new QToolButton(bar.frame);
    _refreshButton->setObjectName(QStringLiteral("announcement-refresh"));
    _refreshButton->setAutoRaise(true);
    _refreshButton->setIcon(refreshIcon(c.onSurface));
    _refreshButton->setIconSize(QSize(24, 24));
    _refreshButton->setToolTip(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    _refreshButton->setAccessibleName(_refreshButton->toolTip());
    connect(_refreshButton, &QToolButton::clicked, this, [this] { auto run = load(); });
    bar.row->addWidget(_reportButton);
    bar.row->addWidget(_refreshButton);

    auto *area = new QWidget(this);
    _stack = new QStackedLayout(area);
    page->addWidget(area, 1);

    // The first of two stacked pages, used while there is no record. It holds both the ring and
    // the load error, and refresh() shows one or the other.
    _progress = new QWidget(area);
    auto *progressLayout = new QVBoxLayout(_progress);
    progressLayout->addStretch();
    progressLayout->addWidget(new platform::ProgressRing(36, _progress), 0, Qt::AlignCenter);
    _centreError = pages::plainLabel(_progress, QStringLiteral("announcement-load-error"));
    _centreError->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(_centreError);
    progressLayout->addStretch();
    _stack->addWidget(_progress);

    _scroll = new QScrollArea(area);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto *content = new QWidget(_scroll);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(12);
    _fileProgress = new QProgressBar(content);
    _fileProgress->setObjectName(QStringLiteral("announcement-file-progress"));
    // A range of 0 to 0 makes Qt show a busy bar without a percentage; the file arrives as one
    // answer, with no steps to count.
    _fileProgress->setRange(0, 0);
    _fileProgress->setTextVisible(false);
    _fileProgress->setFixedHeight(4);
    _column->addWidget(_fileProgress);
    _pinButton = new QPushButton(content);
    _pinButton->setObjectName(QStringLiteral("announcement-pin"));
    AppTheme::setButtonKind(_pinButton, ButtonKind::Outlined);
    connect(_pinButton, &QPushButton::clicked, this, [this] { auto run = togglePin(); });
    _column->addWidget(_pinButton, 0, Qt::AlignLeading);

    _receipts = new QWidget(content);
    _receipts->setObjectName(QStringLiteral("announcement-receipts"));
    auto *receiptsLayout = new QVBoxLayout(_receipts);
    receiptsLayout->setContentsMargins(0, 8, 0, 0);
    _summary = pages::plainLabel(_receipts, QStringLiteral("announcement-receipt-summary"));
    _summary->setProperty("role", QByteArray("titleMedium"));
    _note = pages::plainLabel(_receipts, QStringLiteral("announcement-receipt-note"));
    _note->setText(t(arabic, QStringLiteral("Visible only to you. Recorded when a recipient opens the announcement."),
                     QStringLiteral("تظهر لك فقط. يُسجّل الاطلاع عند فتح المستلم للتعميم.")));
    _recipients = new AnnouncementRecipientsModel(this);
    _recipientList = new QListView(_receipts);
    _recipientList->setObjectName(QStringLiteral("announcement-recipients"));
    _recipientList->setModel(_recipients);
    // The view does not take ownership of a delegate, so the list is made its parent.
    _recipientList->setItemDelegate(new AnnouncementRecipientDelegate(_recipientList));
    _recipientList->setUniformItemSizes(true);
    _recipientList->setFrameShape(QFrame::NoFrame);
    _recipientList->setSelectionMode(QAbstractItemView::NoSelection);
    // The page scrolls; the list is as tall as its rows and paints only what is exposed.
    _recipientList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _recipientList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    receiptsLayout->addWidget(_summary);
    receiptsLayout->addWidget(_note);
    receiptsLayout->addWidget(_recipientList);
    _column->addWidget(_receipts);

    _errorLine = pages::plainLabel(content, QStringLiteral("announcement-error"));
    QPalette errorPalette = _errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, c.error);
    _errorLine->setPalette(errorPalette);
    _column->addWidget(_errorLine);
    _column->addStretch();
    _scroll->setWidget(content);
    _stack->addWidget(_scroll);

    // Puts the page into its loading state before the first answer can arrive.
    refresh();
    auto first = load();
    // Live events call the same load() as the refresh button, so an event that comes during a
    // running load starts no second one.
    _subscription = pages::followLive(
        this, _api, [this] { auto reload = load(); }, [this](std::exception_ptr error) { fail(error); });
}

AnnouncementDetails::~AnnouncementDetails() = default;

// Fetches the record and, for an unread announcement the user received, marks it as read. Calls
// made while one is running return at once.
QCoro::Task<void> AnnouncementDetails::load() {
    if (_loading) co_return;
    QPointer<AnnouncementDetails> self(this);
    _loading = true;
    try {
        const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), path(_id));
        if (!self) co_return;
        QJsonObject record = answer.toObject();
        const AnnouncementRecord r(record);
        // Sent announcements are left out, so the sender's own visit posts no read mark.
        if (!r.sent() && r.unread()) {
            co_await _api.request(QStringLiteral("POST"), path(_id) + QStringLiteral("/read"));
            if (!self) co_return;
            // The fetched copy still says unread; correcting it here saves a second GET.
            record.insert(QStringLiteral("unread"), false);
        }
        // Reached only when both requests went through. If either throws, the record held before
        // stays in place.
        _announcement = record;
        _error.reset();
        refresh();
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
    }
    _loading = false;
}

// Rethrows the stored exception to sort it by type. A 401 leaves through the exit function without
// a message, a 404 drops the record, and whatever else is thrown keeps it and only adds the error
// text.
void AnnouncementDetails::fail(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        if (failure.status == 401) {
            // A copy: signing out may take this page, and the function with it.
            if (const std::function<void()> exit = _exit) exit();
            // The page may be gone by now, so no member is touched after the call.
            return;
        }
        // Without a record refresh() goes back to the centred page, so the error replaces the
        // announcement instead of standing under it.
        if (failure.status == 404) _announcement.reset();
    } catch (...) {
    }
    _error = t(_arabic, QStringLiteral("Request failed. Try again."), QStringLiteral("تعذر إكمال الطلب. حاول مجددًا."));
    refresh();
}

// Sends the opposite of the held state and then reloads; the new state is taken from the service,
// not set locally. The button stays disabled until the reload is over.
QCoro::Task<void> AnnouncementDetails::togglePin() {
    if (_pinning) co_return;
    QPointer<AnnouncementDetails> self(this);
    _pinning = true;
    refresh();
    try {
        const bool pinned = _announcement && AnnouncementRecord(*_announcement).pinned();
        JsonBody body;
        body.insert("pinned", !pinned);
        co_await _api.request(QStringLiteral("PATCH"), QStringLiteral("pins/announcement/") + pathSegment(_id),
                              std::move(body));
        if (!self) co_return;
        co_await load();
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
    }
    // Both load() and fail() can end in the exit function, so the page is checked again before its
    // flag is cleared.
    if (!self) co_return;
    _pinning = false;
    refresh();
}

// The flag covers the download and the time the preview is open, because the push is awaited. A
// second click in between does nothing.
QCoro::Task<void> AnnouncementDetails::openFile(QString fileId) {
    if (_openingFile) co_return;
    QPointer<AnnouncementDetails> self(this);
    _openingFile = true;
    refresh();
    try {
        const QJsonValue answer = co_await _api.request(
            QStringLiteral("GET"), path(_id) + QStringLiteral("/files/") + pathSegment(fileId));
        const QByteArray bytes = attachmentBytes(answer);
        // An answer without usable bytes is treated like a failed request: the catch below passes
        // it to fail(), and no preview opens.
        if (bytes.isEmpty()) throw FormatError(QStringLiteral("file_size"));
        if (!self) co_return;
        const QJsonObject file = answer.toObject();
        // Made without a parent: the navigator receives it, and where the page is not on one it is
        // deleted here.
        auto *preview = new AttachmentPreview(json::text(file, "name"), json::text(file, "mime"), bytes, _files, _arabic);
        if (platform::Navigator *navigator = platform::Navigator::of(this))
            co_await navigator->push(preview);
        else
            delete preview;
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
    }
    if (!self) co_return;
    _openingFile = false;
    refresh();
}

QCoro::Task<void> AnnouncementDetails::report() {
    if (!_announcement || !_report) co_return;
    // Prefers the id in the record and falls back to the one the page was opened with. It is
    // copied before the wait, and no member is used afterwards.
    const QString target = AnnouncementRecord(*_announcement).id();
    co_await _report(this, _api, _arabic, QStringLiteral("announcement"), target.isEmpty() ? _id : target);
}

// Brings every changing widget in line with the held state. It may be called at any time and
// repeatedly; callers change the state first, then call it.
void AnnouncementDetails::refresh() {
    const bool shown = _announcement.has_value();
    // The order matters: the record is read only when there is one. Users cannot report an
    // announcement they sent.
    _reportButton->setVisible(shown && !AnnouncementRecord(*_announcement).sent());
    if (!shown) {
        pages::showError(_centreError, _error);
        _progress->findChild<platform::ProgressRing *>()->setVisible(!_error.has_value());
        _stack->setCurrentWidget(_progress);
        // Left over when a record was dropped, as after a 404. Clearing the pointer makes the next
        // record build a new card.
        if (_card) {
            _card->hide();
            _card->deleteLater();
            _card = nullptr;
        }
        return;
    }
    const AnnouncementRecord r(*_announcement);
    // The card is made anew only when the record changes. The old one goes later: this may run
    // inside one of its attachment cards' click.
    if (!_card || _card->property("record").value<QJsonObject>() != r.map) {
        // A refresh that only follows a flag, or a reload with an identical answer, finds an equal
        // record and keeps the card as it is.
        if (_card) {
            _card->hide();
            _card->deleteLater();
        }
        QPointer<AnnouncementDetails> self(this);
        auto *card = new AnnouncementMessage(
            r.map, _arabic, true, {},
            [self](QString fileId) {
                if (self) auto run = self->openFile(std::move(fileId));
            },
            _scroll->widget());
        // Remembers what the card was built from; the comparison above reads it on the next
        // refresh, and without it each refresh would build a new card.
        card->setProperty("record", r.map);
        _card = card;
        // Position 0 keeps the message above the progress bar and the pin button. An old card
        // awaiting deletion moves down one place but is hidden, so it takes no room.
        _column->insertWidget(0, card);
    }
    // Not tappable while a file is fetched or its preview is open.
    for (AttachmentCard *file : _card->findChildren<AttachmentCard *>()) file->setEnabled(!_openingFile);
    _fileProgress->setVisible(_openingFile);
    const bool pinned = r.pinned();
    _pinButton->setText(pinned ? t(_arabic, QStringLiteral("Unpin for me"), QStringLiteral("إلغاء التثبيت لدي"))
                               : t(_arabic, QStringLiteral("Pin for me"), QStringLiteral("تثبيت لدي")));
    _pinButton->setProperty("pinned", pinned);
    {
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintAnnouncementMark(p, pinned ? AnnouncementMark::Pin : AnnouncementMark::PinOutline, QRectF(0, 0, 20, 20),
                              AppTheme::colors(this).primary);
        _pinButton->setIcon(QIcon(pixmap));
    }
    _pinButton->setEnabled(!_pinning);

    const bool receipts = r.showsReceipts();
    _receipts->setVisible(receipts);
    if (receipts) {
        _summary->setText(announcementReceiptSummary(r.map, _arabic));
        _note->setVisible(r.viewReceipts());
        _recipients->setRecipients(r.recipients(), r.viewReceipts(), _arabic);
        // Uses the row height that sizeHint() returns: three recipients give three row heights
        // plus 2 pixels. The list shows no scroll bars, so a height that fell short would hide the
        // last rows.
        _recipientList->setFixedHeight(int(r.recipients().size()) * AnnouncementRecipientDelegate::kRowHeight + 2);
    }
    pages::showError(_errorLine, _error);
    _stack->setCurrentWidget(_scroll);
}

// The signal goes out before the navigator closes the page; outside a navigator it is the only
// effect.
void AnnouncementDetails::leave() {
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void AnnouncementDetails::keyPressEvent(QKeyEvent *event) {
    // Keys that are not a back key go to the base class, which lets the parent widget have them.
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
