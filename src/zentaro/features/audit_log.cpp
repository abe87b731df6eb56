/*
 * Shows recorded actions as a scrolling list of cards and fetches them a page at a time. The
 * constructor builds the widgets and starts the first load; load() hands each fetched page to the
 * model, and refresh() then derives the state of the buttons, progress line and messages from
 * _busy, _hasMore, _error and the row count. The list asks the delegate for a row's height before
 * painting it, and both steps lay the row out through entryParts(), so the measured height fits
 * the drawn text. The title and subtitle helpers also supply the text read out for a row.
 */
#include "zentaro/features/audit_log.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/paged_records.h"
#include "zentaro/features/search_audit_records.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

struct EntryFonts {
    QFont title, line;
};

// Measuring and painting both take their fonts from here; a font changed in just one of them would
// make text overrun its row.
EntryFonts entryFonts(const QWidget *context) {
    EntryFonts f{AppTheme::font(context, TextRole::TitleSmall), AppTheme::font(context, TextRole::BodyMedium)};
    f.title.setBold(true);
    return f;
}

struct EntryParts {
    QRect title, stamp, target, fields;
};

// Stacks the four text blocks downwards from the top of rect, each as tall as its wrapped text.
// The height of rect plays no part, which lets sizeHint() pass a rect of height 0 and read the
// needed height from the last block.
EntryParts entryParts(const QRect &rect, const QJsonObject &map, bool arabic, const EntryFonts &f) {
    const AuditEntryRecord entry(map);
    const QRect inner = rect.adjusted(cards::kMargin + cards::kPadding, cards::kMargin + cards::kPadding,
                                      -cards::kMargin - cards::kPadding, 0);
    // Keeps the wrapping width positive when the view is narrower than the card's margins: an
    // inner width of -12 becomes 40.
    const int w = std::max(40, inner.width());
    QStringList labels;
    for (const QString &field : entry.fields()) labels.append(label(field, arabic));
    EntryParts p;
    int y = inner.top();
    p.title = QRect(inner.left(), y, w, cards::textHeight(f.title, auditTitle(map, arabic), w));
    // QRect::bottom() is the last row inside the rect, hence the + 1: a title at y 10 with height
    // 20 has bottom 29, and the next block starts at 30 plus the gap.
    y = p.title.bottom() + 1 + cards::kGap;
    p.stamp = QRect(inner.left(), y, w, QFontMetrics(f.line).height());
    y = p.stamp.bottom() + 1;
    p.target = QRect(inner.left(), y, w, cards::textHeight(f.line, entry.target(), w));
    y = p.target.bottom() + 1;
    // The joined text must match the one paint() draws, separator included, or the reserved height
    // no longer fits.
    p.fields = QRect(inner.left(), y, w, cards::textHeight(f.line, labels.join(QStringLiteral("، ")), w));
    return p;
}

} // namespace

QString auditTitle(const QJsonObject &map, bool arabic) {
    const AuditEntryRecord entry(map);
    return entry.actorName() + QStringLiteral(" · ") + label(entry.action(), arabic);
}

// Always three parts split by line breaks: time, target, field labels. An entry without fields
// still ends with an empty third line.
QString auditSubtitle(const QJsonObject &map, bool arabic) {
    const AuditEntryRecord entry(map);
    QStringList labels;
    for (const QString &field : entry.fields()) labels.append(label(field, arabic));
    return QStringList{stamp(entry.created()), entry.target(), labels.join(QStringLiteral("، "))}.join(u'\n');
}

AuditEntryDelegate::AuditEntryDelegate(bool arabic, QObject *parent) : QStyledItemDelegate(parent), _arabic(arabic) {}

void AuditEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QJsonObject map = index.data(PagedRecordsModel::RecordRole).toJsonObject();
    const AuditEntryRecord entry(map);
    const ColorScheme &c = AppTheme::colors(option.widget);
    const EntryFonts f = entryFonts(option.widget);
    const EntryParts p = entryParts(cards::rowRect(option), map, _arabic, f);
    cards::drawCard(*painter, option.rect, option.widget, option.state & QStyle::State_MouseOver,
                    option.state & QStyle::State_HasFocus);
    QStringList labels;
    for (const QString &field : entry.fields()) labels.append(label(field, _arabic));
    // The view uses the same painter for the following rows, so the pen and font set below are
    // undone by restore().
    painter->save();
    painter->setPen(c.onSurface);
    painter->setFont(f.title);
    cards::drawText(*painter, p.title, auditTitle(map, _arabic), option.direction);
    painter->setPen(c.onSurfaceVariant);
    painter->setFont(f.line);
    cards::drawText(*painter, p.stamp, stamp(entry.created()), option.direction, true);
    cards::drawText(*painter, p.target, entry.target(), option.direction);
    cards::drawText(*painter, p.fields, labels.join(QStringLiteral("، ")), option.direction);
    painter->restore();
}

// Measuring wrapped text is costly, so a height is kept in the model by row and width, and a new
// width is measured afresh. With another kind of model the height is worked out on each call.
QSize AuditEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const PagedRecordsModel *>(index.model());
    const int width = cards::rowWidth(option);
    if (model)
        if (const std::optional<int> h = model->cachedHeight(index.row(), width)) return {width, *h};
    const EntryParts p = entryParts(QRect(0, 0, width, 0), index.data(PagedRecordsModel::RecordRole).toJsonObject(),
                                    _arabic, entryFonts(option.widget));
    // Layout started at y 0, so the last block's end is the height so far; the card's bottom
    // padding and margin are added here because entryParts() leaves them out.
    const int h = p.fields.bottom() + 1 + cards::kPadding + cards::kMargin;
    if (model) model->cacheHeight(index.row(), width, h);
    return {width, h};
}

AuditLog::AuditLog(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("audit-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &c = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("audit-page-back"), QStringLiteral("audit-title"),
                         t(arabic, QStringLiteral("Audit log"), QStringLiteral("سجل الإجراءات")), arabic, 8);
    connect(bar.back, &QPushButton::clicked, this, &AuditLog::leave);
    _refresh = new QToolButton(bar.frame);
    _refresh->setObjectName(QStringLiteral("audit-refresh"));
    _refresh->setText(QStringLiteral("⟳"));
    _refresh->setAutoRaise(true);
    _refresh->setToolTip(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    _refresh->setAccessibleName(_refresh->toolTip());
    // Must come after setText(), which replaces a button's shortcut with the one found in its
    // text, or clears it.
    _refresh->setShortcut(QKeySequence::Refresh);
    connect(_refresh, &QToolButton::clicked, this, [this] { auto first = load(); });
    bar.row->addWidget(_refresh);

    QLabel *note = pages::plainLabel(this, QStringLiteral("audit-note"));
    note->setText(t(arabic,
                    QStringLiteral("Actions recorded since this feature was enabled. Private messages and passwords "
                                   "are not recorded."),
                    QStringLiteral("الإجراءات المسجلة منذ تفعيل الميزة. لا يُسجّل محتوى الرسائل الخاصة أو كلمات المرور.")));
    note->setContentsMargins(16, 4, 16, 8);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, c.onSurfaceVariant);
    note->setPalette(notePalette);
    page->addWidget(note);

    _progress = pages::progressLine(this, QStringLiteral("audit-progress"));
    page->addWidget(_progress);

    _errorLine = pages::plainLabel(this, QStringLiteral("audit-error"));
    _errorLine->setContentsMargins(16, 8, 16, 8);
    QPalette errorPalette = _errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, c.error);
    _errorLine->setPalette(errorPalette);
    page->addWidget(_errorLine);

    _empty = pages::plainLabel(this, QStringLiteral("audit-empty"));
    _empty->setText(t(arabic, QStringLiteral("No recorded actions yet"), QStringLiteral("لا توجد إجراءات مسجلة بعد")));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(8, 24, 8, 24);
    page->addWidget(_empty);

    _model = new PagedRecordsModel(this);
    const bool ar = arabic;
    // Captures a copy of the language flag rather than the page, and turns the subtitle's line
    // breaks into commas so that the row reads as one sentence.
    _model->accessibleText = [ar](const QJsonObject &map) {
        return auditTitle(map, ar) + QStringLiteral(", ") + auditSubtitle(map, ar).replace(u'\n', QStringLiteral(", "));
    };
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("audit-entries"));
    _list->setModel(_model);
    // A view does not own its delegate, so the list is made its parent to have it deleted along
    // with the list.
    _list->setItemDelegate(new AuditEntryDelegate(arabic, _list));
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->verticalScrollBar()->setSingleStep(24);
    // Lays the rows out again when the list is resized, since their heights depend on the width.
    _list->setResizeMode(QListView::Adjust);
    _list->setAutoFillBackground(false);
    _list->viewport()->setAutoFillBackground(false);
    page->addWidget(_list, 1);

    _more = new QPushButton(t(arabic, QStringLiteral("More"), QStringLiteral("المزيد")), this);
    _more->setObjectName(QStringLiteral("audit-more"));
    AppTheme::setButtonKind(_more, ButtonKind::Text);
    connect(_more, &QPushButton::clicked, this, [this] { auto next = load(true); });
    page->addWidget(_more, 0, Qt::AlignHCenter);

    // refresh() and load() use the widgets and the model, so both calls have to stay after all of
    // them are created.
    refresh();
    auto first = load();
}

AuditLog::~AuditLog() = default;

const QList<QJsonObject> &AuditLog::entries() const { return _model->items(); }

// The namespace is spelled out because this member hides the free function of the same name.
QString AuditLog::label(const QString &key) const { return zentaro::label(key, _arabic); }

// Fetches the first page, or with next the one after the rows already held. A call made while
// another load runs returns at once, so two answers can't be mixed.
QCoro::Task<void> AuditLog::load(bool next) {
    if (_busy) co_return;
    // The page can be destroyed while the request is pending; this pointer then turns null, and it
    // is checked after the wait before any member is touched.
    QPointer<AuditLog> self(this);
    _busy = true;
    refresh();
    // The row count serves as the offset: with 50 rows shown, the next page is asked for from
    // offset 50.
    JsonBody body{{"offset", next ? qint64(_model->rowCount()) : qint64(0)}};
    const QString failureText = t(_arabic, QStringLiteral("Could not load audit log."), QStringLiteral("تعذر تحميل سجل الإجراءات."));
    try {
        const RecordsPage page = co_await fetchRecordsPage(_api, QStringLiteral("audit-log"), body);
        if (!self) co_return;
        _model->showPage(page.items, next);
        _hasMore = page.hasMore;
        _error.reset();
    } catch (const ApiFailure &failure) {
        if (!self) co_return;
        if (failure.status == 401) {
            // Cleared before the callback, which may destroy the page; no member is used after it
            // returns.
            _busy = false;
            if (_exit) _exit();
            co_return;
        }
        // A failure sets just the message: the rows and _hasMore stay as they were, so the same
        // page can be requested again.
        _error = failureText;
    } catch (...) {
        if (!self) co_return;
        _error = failureText;
    }
    _busy = false;
    refresh();
}

// Call after any change to _busy, _error, _hasMore or the rows. The empty message waits until
// loading ends, so it doesn't flash up during the first load; the More button stays in place while
// busy but can't be pressed.
void AuditLog::refresh() {
    _refresh->setEnabled(!_busy);
    _progress->setVisible(_busy);
    pages::showError(_errorLine, _error);
    _empty->setVisible(!_busy && _model->rowCount() == 0);
    _more->setVisible(_hasMore);
    _more->setEnabled(!_busy);
}

// Listeners hear of the departure before the navigator closes the page; outside a navigator the
// signal is all that happens.
void AuditLog::leave() {
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void AuditLog::keyPressEvent(QKeyEvent *event) {
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
