/*
 * Collects a word, a sender and a range of days, asks the service for matching messages and lists
 * them as painted cards. run() turns the fields into filters, fetches a page of records and hands
 * it to the list model, whose rows the delegate measures and paints. State changes become visible
 * through refresh(), which sets the widgets from the busy flag, the range, the error and the
 * model. Choosing a hit closes the page with that hit's conversation as the result. The network
 * call and the date picker suspend their coroutines, so both check that the page still exists
 * before touching it again.
 */
#include "zentaro/features/message_search.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/paged_records.h"
#include "zentaro/features/search_audit_records.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// A small calendar page: the date button's icon.
QIcon calendarIcon(const QColor &color) {
    // Coordinates below are in this 48 by 48 canvas: a frame from x 7 to 41, a header line at y
    // 19, two rings above it, and two dots joined by a line. The fill is needed because a new
    // pixmap holds undefined pixels.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(7, 10, 34, 31), 4, 4);
    p.drawLine(QPointF(7, 19), QPointF(41, 19));
    p.drawLine(QPointF(16, 5), QPointF(16, 13));
    p.drawLine(QPointF(32, 5), QPointF(32, 13));
    p.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(QPointF(17, 28));
    p.drawPoint(QPointF(31, 33));
    p.drawLine(QPointF(17, 28), QPointF(31, 33));
    return QIcon(pixmap);
}

// Measuring, painting and the accessible text share this string; a title built differently in one
// of them would no longer fit the height reserved for it.
QString hitTitle(const SearchHitRecord &hit) { return hit.chatName() + QStringLiteral(" · ") + hit.senderName(); }

// The fonts of a card, taken from one place so that the heights computed in parts() match what
// paint() draws.
struct HitFonts {
    QFont title, stamp, body, button;
};

// The initialiser follows the order of the fields: title, stamp, body, button. The title is made
// bold before anything is measured, since bold text is wider and may wrap onto more lines.
HitFonts hitFonts(const QWidget *context) {
    HitFonts f{AppTheme::font(context, TextRole::TitleSmall), AppTheme::font(context, TextRole::LabelMedium),
               AppTheme::font(context, TextRole::BodyMedium), AppTheme::font(context, TextRole::LabelLarge)};
    f.title.setBold(true);
    return f;
}

constexpr int kButtonHeight = 34;

} // namespace

// The query and sender keys are present even when blank, while from and to appear together or not
// at all: a missing range, or one with an invalid day, adds neither.
JsonBody searchFilters(const QString &query, const QString &sender, const std::optional<platform::DateRange> &range,
                       const QTimeZone &zone) {
    JsonBody filters{{"query", query.trimmed()}, {"sender", sender.trimmed()}};
    if (range && range->start.isValid() && range->end.isValid()) {
        // startOfDay keeps a day of 23 or 25 hours at its real length.
        const QDateTime from = range->start.startOfDay(zone);
        // Stepping to the next calendar day and taking its start includes the whole last day. For
        // 1 January 2024 alone in UTC, from is 1704067200 and to is 1704153600 - 0.001 =
        // 1704153599.999, the last millisecond of that day.
        const QDateTime after = range->end.addDays(1).startOfDay(zone);
        filters.insert("from", double(from.toMSecsSinceEpoch()) / 1000.0);
        filters.insert("to", double(after.toMSecsSinceEpoch()) / 1000.0 - 0.001);
    }
    return filters;
}

// Day comes before month and the year is not shown: 1 March to 15 March reads "1/3 – 15/3".
QString dateRangeText(const std::optional<platform::DateRange> &range, bool arabic) {
    if (!range) return t(arabic, QStringLiteral("Date range"), QStringLiteral("الفترة الزمنية"));
    return QStringLiteral("%1/%2 \u2013 %3/%4")
        .arg(range->start.day())
        .arg(range->start.month())
        .arg(range->end.day())
        .arg(range->end.month());
}

SearchHitDelegate::SearchHitDelegate(bool arabic, Open open, QObject *parent)
    : QStyledItemDelegate(parent), _arabic(arabic), _open(std::move(open)) {}

// Lays the card out from top to bottom, each block starting below the one before it. It is the
// single source of geometry for painting, row height, the text editor and the button's tap area,
// so a change here moves them together.
SearchHitDelegate::Parts SearchHitDelegate::parts(const QStyleOptionViewItem &option, const QJsonObject &map) const {
    const SearchHitRecord hit(map);
    const HitFonts f = hitFonts(option.widget);
    const QRect inner = cards::rowRect(option).adjusted(cards::kMargin + cards::kPadding, cards::kMargin + cards::kPadding,
                                             -cards::kMargin - cards::kPadding, 0);
    // Keeps the wrapping width positive when the view is still very narrow or has no size yet.
    const int w = std::max(40, inner.width());
    Parts p;
    int y = inner.top();
    p.title = QRect(inner.left(), y, w, cards::textHeight(f.title, hitTitle(hit), w));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the 1 gives the
    // first free row before the gap is added.
    y = p.title.bottom() + 1 + cards::kGap;
    p.stamp = QRect(inner.left(), y, w, QFontMetrics(f.stamp).height());
    y = p.stamp.bottom() + 1 + cards::kGap * 2;
    p.body = QRect(inner.left(), y, w, cards::textHeight(f.body, hit.body(), w));
    y = p.body.bottom() + 1 + cards::kGap * 2;
    const QString open = t(_arabic, QStringLiteral("Open conversation"), QStringLiteral("فتح المحادثة"));
    const int bw = QFontMetrics(f.button).horizontalAdvance(open) + 24;
    // The 24 extra pixels leave 12 on either side of the centred label. Shifting the button
    // outward by 12 lines its label up with the card's text: at the left edge normally, at the
    // right edge in a right-to-left layout.
    const int bx = option.direction == Qt::RightToLeft ? inner.left() + w - bw + 12 : inner.left() - 12;
    p.button = QRect(bx, y, bw, kButtonHeight);
    return p;
}

// Recomputes the same parts that sizeHint() measured and draws into them. The pen and font changes
// sit between save and restore, so they do not leak into the next row the view paints with this
// painter.
void SearchHitDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QJsonObject map = index.data(PagedRecordsModel::RecordRole).toJsonObject();
    const SearchHitRecord hit(map);
    const ColorScheme &c = AppTheme::colors(option.widget);
    const HitFonts f = hitFonts(option.widget);
    const Parts p = parts(option, map);
    cards::drawCard(*painter, option.rect, option.widget, option.state & QStyle::State_MouseOver,
                    option.state & QStyle::State_HasFocus);
    painter->save();
    painter->setPen(c.onSurface);
    painter->setFont(f.title);
    cards::drawText(*painter, p.title, hitTitle(hit), option.direction);
    painter->setPen(c.onSurfaceVariant);
    painter->setFont(f.stamp);
    cards::drawText(*painter, p.stamp, stamp(hit.created()), option.direction, true);
    painter->setPen(c.onSurface);
    painter->setFont(f.body);
    cards::drawText(*painter, p.body, hit.body(), option.direction);
    painter->setPen(c.primary);
    painter->setFont(f.button);
    painter->drawText(p.button, Qt::AlignCenter,
                      t(_arabic, QStringLiteral("Open conversation"), QStringLiteral("فتح المحادثة")));
    painter->restore();
}

// Wrapping the texts is the costly step, so the height is kept in the model per row and width; a
// new width misses the cache and is measured again. With another kind of model the height is
// simply computed on each call.
QSize SearchHitDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const PagedRecordsModel *>(index.model());
    const int width = cards::rowWidth(option);
    if (model)
        if (const std::optional<int> h = model->cachedHeight(index.row(), width)) return {width, *h};
    QStyleOptionViewItem o(option);
    // The height is not known yet and may be zero here, because parts() works downward from the
    // top and uses only the position and width.
    o.rect = QRect(0, 0, width, 0);
    const Parts p = parts(o, index.data(PagedRecordsModel::RecordRole).toJsonObject());
    const int h = p.button.bottom() + 1 + cards::kPadding / 2 + cards::kMargin;
    if (model) model->cacheHeight(index.row(), width, h);
    return {width, h};
}

// The view calls this when editing starts, which the page sets to a double click. The text is
// filled in here because setEditorData() does nothing, and the zero document margin keeps it from
// being inset against the painted body underneath.
QWidget *SearchHitDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const {
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(QStringLiteral("search-hit-body"));
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(hitFonts(parent).body);
    editor->setPlainText(SearchHitRecord(index.data(PagedRecordsModel::RecordRole).toJsonObject()).body());
    editor->document()->setDocumentMargin(0);
    return editor;
}

void SearchHitDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const {
    // Covers just the body, so the title and button stay visible, with 2 pixels more height than
    // the painted text.
    editor->setGeometry(parts(option, index.data(PagedRecordsModel::RecordRole).toJsonObject()).body.adjusted(0, 0, 0, 2));
}

// Returning true only for a completed tap on the button marks that event as handled, so the view
// does not go on to start editing from it. Other events return false and keep the view's normal
// behaviour.
bool SearchHitDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
    const QJsonObject map = index.data(PagedRecordsModel::RecordRole).toJsonObject();
    const bool tap = _tap.ends(event, index, [&] { return parts(option, map).button; });
    if (tap && _open) _open(map);
    return tap;
}

// The Api is held by reference and must outlive the page. The final refresh() needs the widgets
// and the model to exist, so it comes last.
MessageSearch::MessageSearch(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)), _picker(platform::pickDateRange) {
    setObjectName(QStringLiteral("search-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &c = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("search-page-back"), QStringLiteral("search-title"),
                         t(arabic, QStringLiteral("Search messages"), QStringLiteral("البحث في الرسائل")), arabic, 8);
    connect(bar.back, &QPushButton::clicked, this, &MessageSearch::leave);

    auto *form = new QWidget(this);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(16, 4, 16, 8);
    formLayout->setSpacing(10);
    _query = new QLineEdit(form);
    _query->setObjectName(QStringLiteral("search-query"));
    _query->setPlaceholderText(t(arabic, QStringLiteral("Word or file name"), QStringLiteral("كلمة أو اسم ملف")));
    _query->setAccessibleName(_query->placeholderText());
    // The outcome of run() ends up in the page's own state, so the task is not awaited here.
    connect(_query, &QLineEdit::returnPressed, this, [this] { auto search = run(); });
    _sender = new QLineEdit(form);
    _sender->setObjectName(QStringLiteral("search-sender"));
    _sender->setPlaceholderText(
        t(arabic, QStringLiteral("Sender name (optional)"), QStringLiteral("اسم المرسل (اختياري)")));
    _sender->setAccessibleName(_sender->placeholderText());
    formLayout->addWidget(_query);
    formLayout->addWidget(_sender);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _dates = new QPushButton(form);
    _dates->setObjectName(QStringLiteral("search-dates"));
    _dates->setIcon(calendarIcon(c.primary));
    AppTheme::setButtonKind(_dates, ButtonKind::Outlined);
    connect(_dates, &QPushButton::clicked, this, [this] { auto pick = chooseDates(); });
    _clearDates = new QToolButton(form);
    _clearDates->setObjectName(QStringLiteral("search-clear-dates"));
    _clearDates->setText(QStringLiteral("✕"));
    _clearDates->setAutoRaise(true);
    _clearDates->setToolTip(t(arabic, QStringLiteral("Clear dates"), QStringLiteral("إلغاء التاريخ")));
    _clearDates->setAccessibleName(_clearDates->toolTip());
    connect(_clearDates, &QToolButton::clicked, this, &MessageSearch::clearDates);
    _search = new QPushButton(t(arabic, QStringLiteral("Search"), QStringLiteral("بحث")), form);
    _search->setObjectName(QStringLiteral("search-run"));
    AppTheme::setButtonKind(_search, ButtonKind::Filled);
    connect(_search, &QPushButton::clicked, this, [this] { auto search = run(); });
    row->addWidget(_dates);
    row->addWidget(_clearDates);
    row->addWidget(_search);
    row->addStretch();
    formLayout->addLayout(row);
    _errorLine = pages::plainLabel(form, QStringLiteral("search-error"));
    QPalette errorPalette = _errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, c.error);
    _errorLine->setPalette(errorPalette);
    formLayout->addWidget(_errorLine);
    page->addWidget(form);

    _progress = pages::progressLine(this, QStringLiteral("search-progress"));
    page->addWidget(_progress);

    _empty = pages::plainLabel(this, QStringLiteral("search-empty"));
    _empty->setText(t(arabic, QStringLiteral("No matching messages"), QStringLiteral("لا توجد رسائل مطابقة")));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(8, 24, 8, 24);
    page->addWidget(_empty);

    _model = new PagedRecordsModel(this);
    // A painted row has no child widgets to describe it, so its spoken text is composed here as
    // title, comma, body.
    _model->accessibleText = [](const QJsonObject &map) {
        const SearchHitRecord hit(map);
        return hitTitle(hit) + QStringLiteral(", ") + hit.body();
    };
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("search-hits"));
    _list->setModel(_model);
    QPointer<MessageSearch> self(this);
    _list->setItemDelegate(new SearchHitDelegate(
        arabic,
        [self](const QJsonObject &hit) {
            if (self) self->openHit(hit);
        },
        _list));
    // Opens a row from the keyboard. Activation that arrives while a mouse button is down, as from
    // a double click, is ignored, since a double click is meant for selecting the body text.
    connect(_list, &QListView::activated, this, [self](const QModelIndex &index) {
        if (self && QGuiApplication::mouseButtons() == Qt::NoButton)
            self->openHit(index.data(PagedRecordsModel::RecordRole).toJsonObject());
    });
    _list->setEditTriggers(QAbstractItemView::DoubleClicked);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->verticalScrollBar()->setSingleStep(24);
    _list->setMouseTracking(true);
    // Lays the rows out again when the view is resized; card heights depend on the width at which
    // the texts wrap.
    _list->setResizeMode(QListView::Adjust);
    _list->setAttribute(Qt::WA_Hover);
    _list->setAutoFillBackground(false);
    _list->viewport()->setAutoFillBackground(false);
    _list->setContentsMargins(8, 0, 8, 0);
    page->addWidget(_list, 1);

    _more = new QPushButton(t(arabic, QStringLiteral("More results"), QStringLiteral("نتائج إضافية")), this);
    _more->setObjectName(QStringLiteral("search-more"));
    AppTheme::setButtonKind(_more, ButtonKind::Text);
    connect(_more, &QPushButton::clicked, this, [this] { auto next = run(true); });
    page->addWidget(_more, 0, Qt::AlignHCenter);

    refresh();
}

MessageSearch::~MessageSearch() = default;

const QList<QJsonObject> &MessageSearch::hits() const { return _model->items(); }

// Only one request runs at a time: the busy flag is set before the first suspension, so a second
// call returns at once.
QCoro::Task<void> MessageSearch::run(bool next) {
    if (_busy) co_return;
    QPointer<MessageSearch> self(this);
    _busy = true;
    refresh();
    // The next page reuses the stored filters, so text or dates changed since the last search
    // began do not affect it.
    if (!next) _filters = searchFilters(_query->text(), _sender->text(), _range, _zone);
    JsonBody body = _filters;
    // The offset goes into a copy, leaving the stored filters free of it. It equals the number of
    // rows already loaded: with 30 rows shown, the next page asks from 30, and a new search from
    // 0.
    body.insert("offset", next ? qint64(_model->rowCount()) : qint64(0));
    const QString failureText = t(_arabic, QStringLiteral("Enter a word, sender or date and try again."),
                                  QStringLiteral("أدخل كلمة أو مرسلًا أو تاريخًا وحاول مجددًا."));
    try {
        const RecordsPage page = co_await fetchRecordsPage(_api, QStringLiteral("message-search"), body);
        // The page may have been destroyed during the wait. The guard is tested before any member
        // is used, here and in both handlers.
        if (!self) co_return;
        _model->showPage(page.items, next);
        _hasMore = page.hasMore;
        _searched = true;
        _error.reset();
    } catch (const ApiFailure &failure) {
        if (!self) co_return;
        if (failure.status == 401) {
            // The session is no longer accepted, so no error is shown and control passes to the
            // exit callback. The flag is cleared first because nothing may touch the page after
            // that call, which could remove it.
            _busy = false;
            if (_exit) _exit();
            co_return;
        }
        // A failure leaves the model, and with it the offset, as it was, so the hits already shown
        // stay on screen beside the message.
        _error = failureText;
    } catch (...) {
        if (!self) co_return;
        _error = failureText;
    }
    _busy = false;
    refresh();
}

QCoro::Task<void> MessageSearch::chooseDates() {
    if (_busy || !_picker) co_return;
    QPointer<MessageSearch> self(this);
    const QDate tomorrow = QDateTime::currentDateTime().addSecs(24 * 3600).date();
    const std::optional<platform::DateRange> chosen = co_await _picker(this, QDate(2020, 1, 1), tomorrow, _range);
    // A cancelled picker returns no range and leaves the current one in place; removing it is the
    // work of clearDates().
    if (!self || !chosen) co_return;
    setRange(chosen);
}

void MessageSearch::clearDates() { setRange(std::nullopt); }

// Changes only the filter for the next new search and the button's text; nothing is sent and the
// hits stay.
void MessageSearch::setRange(std::optional<platform::DateRange> range) {
    _range = std::move(range);
    refresh();
}

void MessageSearch::openHit(const QJsonObject &hit) {
    const QJsonObject conversation = SearchHitRecord(hit).conversation();
    // The conversation travels to whoever opened the page as its result. Outside a navigator
    // nothing happens.
    if (platform::Navigator *navigator = platform::Navigator::of(this))
        navigator->close(this, QVariant::fromValue(conversation));
}

// Derives the widgets from the state fields and changes none of those fields, so it can be called
// at any time after construction. Code that changes the busy flag, range, error or results has to
// call it for the change to show.
void MessageSearch::refresh() {
    _query->setEnabled(!_busy);
    _sender->setEnabled(!_busy);
    _dates->setEnabled(!_busy);
    _dates->setText(dateRangeText(_range, _arabic));
    _clearDates->setVisible(_range.has_value());
    _clearDates->setEnabled(!_busy);
    _search->setEnabled(!_busy);
    pages::showError(_errorLine, _error);
    _progress->setVisible(_busy);
    // Waits for a search to have succeeded, so the untouched page does not claim that nothing
    // matches.
    _empty->setVisible(_searched && _model->rowCount() == 0);
    _more->setVisible(_hasMore);
    _more->setEnabled(!_busy);
}

// Closes without a result, which sets leaving apart from choosing a hit. The signal goes out
// first, while the page is still open.
void MessageSearch::leave() {
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void MessageSearch::keyPressEvent(QKeyEvent *event) {
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
