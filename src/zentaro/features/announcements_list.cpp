/*
 * Shows the announcements as a scrolling list of painted cards and keeps it current. The
 * constructor, the refresh control, live events and the return from a details page all go through
 * load(), which joins them into a single flight around fetchAnnouncements(). An answer goes to the
 * model, which works out which rows changed; the delegate then measures and paints those rows and
 * reports taps back to open(). Coroutines hold the page through a QPointer and test it after each
 * wait, because the page can be closed while they are suspended.
 */
#include "zentaro/features/announcements_list.h"

#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "platform/widgets/refresh_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/announcement_details.h"
#include "zentaro/features/announcement_message.h"
#include "zentaro/features/page_parts.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Completes when the pushed page's task does. Without a navigator around the context it completes
// at once and creates no page.
QCoro::Task<void> pushDetails(QWidget *context, Api &api, QString id, bool arabic, std::function<void()> exit) {
    platform::Navigator *navigator = platform::Navigator::of(context);
    if (!navigator) co_return;
    co_await navigator->push(new AnnouncementDetails(api, std::move(id), arabic, std::move(exit)));
}

} // namespace

void AnnouncementsModel::setItems(const QList<QJsonObject> &items) {
    // Rows are matched by position and id. An insertion, removal or move resets the whole model
    // and drops the measured heights; only an answer with the same ids in the same order takes the
    // cheaper path below.
    bool sameOrder = items.size() == _items.size();
    for (qsizetype i = 0; sameOrder && i < items.size(); ++i)
        sameOrder = json::text(items.at(i), "id") == json::text(_items.at(i), "id");
    if (!sameOrder) {
        beginResetModel();
        _items = items;
        _heights = QList<QPair<int, int>>(items.size(), {0, 0});
        endResetModel();
        return;
    }
    // Same rows: only those whose record changed are told apart, in runs.
    int first = -1;
    // The loop runs one step past the last row so that a run reaching the end is closed too. With
    // rows 1 and 2 of three changed, first becomes 1, and at i = 3 dataChanged goes out for rows 1
    // to 2.
    for (int i = 0; i <= int(items.size()); ++i) {
        const bool changed = i < int(items.size()) && items.at(i) != _items.at(i);
        if (changed) {
            _items[i] = items.at(i);
            // The height is cleared before dataChanged goes out, so a view that asks for the size
            // in response measures the new record.
            _heights[i] = {0, 0};
            if (first < 0) first = i;
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(first), index(i - 1));
            first = -1;
        }
    }
}

// One measurement is kept per row, so a different width is a miss. The delegate asks with at least
// 200, which is why the 0 of an unmeasured row cannot match.
std::optional<int> AnnouncementsModel::cachedHeight(int row, int width) const {
    if (row < 0 || row >= int(_heights.size()) || _heights.at(row).first != width) return std::nullopt;
    return _heights.at(row).second;
}

// Const because the delegate reaches the model through a const pointer from sizeHint(); the cache
// is mutable for that reason. A row out of range is ignored.
void AnnouncementsModel::cacheHeight(int row, int width, int height) const {
    if (row >= 0 && row < int(_heights.size())) _heights[row] = {width, height};
}

int AnnouncementsModel::rowCount(const QModelIndex &parent) const {
    // A list has no children: a valid parent must report 0 rows.
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant AnnouncementsModel::data(const QModelIndex &index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes before the row is used to address _items.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QJsonObject &item = _items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return json::text(item, "title");
    case Qt::AccessibleTextRole: {
        const AnnouncementRecord r(item);
        return AnnouncementRecord(item).senderName() + QStringLiteral(", ") + r.title();
    }
    case RecordRole:
        return item;
    case IdRole:
        return json::text(item, "id");
    default:
        return {};
    }
}

// One avatar widget without a parent serves every row. It starts with an empty person and is given
// the row's sender just before it is drawn.
AnnouncementDelegate::AnnouncementDelegate(bool arabic, Open open, QObject *parent)
    : QStyledItemDelegate(parent), _arabic(arabic), _open(std::move(open)),
      _avatar(std::make_unique<StaffAvatar>(QJsonObject{})) {}

// Defined here because the header only forward declares StaffAvatar, and the unique_ptr needs the
// complete type to delete it.
AnnouncementDelegate::~AnnouncementDelegate() = default;

void AnnouncementDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    const AnnouncementRecord record(index.data(AnnouncementsModel::RecordRole).toJsonObject());
    AnnouncementCardLayout::Style style = AnnouncementCardLayout::styleFor(option.widget);
    style.direction = option.direction;
    // Hover is shown by swapping the card's fill in this local style, so the layout code needs no
    // notion of mouse state.
    if (option.state & QStyle::State_MouseOver) style.card = AppTheme::colors(option.widget).surfaceContainer;
    StaffAvatar *avatar = _avatar.get();
    AnnouncementCardLayout::paint(*painter, option.rect, record, _arabic, style,
                                  [avatar, &record](QPainter &p, const QRect &box) {
                                      // The widget still holds the sender of the row painted
                                      // before, so the person and then the size are set again
                                      // ahead of each grab.
                                      avatar->setPerson(record.sender());
                                      avatar->resize(avatar->sizeHint());
                                      const QPixmap picture = avatar->grab();
                                      const QSize size = avatar->size();
                                      // QRect::center() rounds down, since right() is left + width
                                      // - 1; the added (1, 1) makes up for it. A 50 wide box at 0
                                      // has its centre at 24, so a 50 wide avatar lands at 24 - 25
                                      // + 1 = 0. The widget's size is used because the pixmap's is
                                      // in device pixels.
                                      p.drawPixmap(box.center() - QPoint(size.width() / 2, size.height() / 2) +
                                                       QPoint(1, 1),
                                                   picture);
                                  });
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(AppTheme::colors(option.widget).primary, 2));
        painter->setBrush(Qt::NoBrush);
        const int m = AnnouncementCardLayout::kMargin;
        // The first inset leaves out the margin around the card. The second, by 1, keeps the 2
        // wide pen, which straddles its path, inside the card's edge.
        painter->drawRoundedRect(QRectF(option.rect.adjusted(m, m, -m, -m)).adjusted(1, 1, -1, -1), 12, 12);
        painter->restore();
    }
}

QSize AnnouncementDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const AnnouncementsModel *>(index.model());
    // The view may ask before it has given the row a rectangle; then the widget's width stands in,
    // or 600 without a widget. The floor of 200 applies to all three.
    const int width = std::max(200, option.rect.width() > 0 ? option.rect.width()
                                                            : (option.widget ? option.widget->width() : 600));
    if (model)
        if (const std::optional<int> h = model->cachedHeight(index.row(), width)) return {width, *h};
    const AnnouncementRecord record(index.data(AnnouncementsModel::RecordRole).toJsonObject());
    const int h = AnnouncementCardLayout::heightFor(record, _arabic, AnnouncementCardLayout::styleFor(option.widget),
                                                    width);
    if (model) model->cacheHeight(index.row(), width, h);
    return {width, h};
}

bool AnnouncementDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) {
    // Read into a local string, so the id stays valid whatever the callback does to the model.
    const QString id = index.data(AnnouncementsModel::IdRole).toString();
    const bool tap = _tap.ends(event, index, [&] { return option.rect; });
    if (tap && _open) _open(id);
    return tap;
}

AnnouncementsList::AnnouncementsList(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("announcements-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The default way to open a row; setOpenDetails() replaces it.
    _openDetails = [this](QWidget *context, QString id) {
        return pushDetails(context, _api, std::move(id), _arabic, _exit);
    };

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("announcements-page-back"), QStringLiteral("announcements-title"),
                         t(arabic, QStringLiteral("Announcements"), QStringLiteral("التعاميم")), arabic, 8);
    connect(bar.back, &QPushButton::clicked, this, &AnnouncementsList::leave);

    auto *area = new QWidget(this);
    _stack = new QStackedLayout(area);
    page->addWidget(area, 1);
    _progress = new QWidget(area);
    auto *progressLayout = new QVBoxLayout(_progress);
    progressLayout->addWidget(new platform::ProgressRing(36, _progress), 0, Qt::AlignCenter);
    _stack->addWidget(_progress);

    _content = new QWidget(area);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    // The desktop's pull to refresh: F5, and the button at the top of the list.
    _refresh = new platform::RefreshControl(_content, [this] { return load(); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    auto *refreshRow = new QHBoxLayout;
    refreshRow->addStretch();
    refreshRow->addWidget(_refresh->button(_content));
    column->addLayout(refreshRow);
    _errorLine = pages::plainLabel(_content, QStringLiteral("announcements-error"));
    _errorLine->setContentsMargins(8, 8, 8, 8);
    QPalette errorPalette = _errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, AppTheme::colors(this).error);
    _errorLine->setPalette(errorPalette);
    column->addWidget(_errorLine);
    _empty = pages::plainLabel(_content, QStringLiteral("announcements-empty"));
    _empty->setText(t(arabic, QStringLiteral("No announcements yet"), QStringLiteral("لا توجد تعاميم بعد")));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(8, 24, 8, 24);
    column->addWidget(_empty);

    _model = new AnnouncementsModel(this);
    _list = new QListView(_content);
    _list->setObjectName(QStringLiteral("announcements-list"));
    _list->setModel(_model);
    QPointer<AnnouncementsList> self(this);
    _list->setItemDelegate(new AnnouncementDelegate(
        arabic,
        [self](const QString &id) {
            // The task starts running at the call and carries on after its handle goes out of
            // scope, so nothing waits for it here.
            if (self) auto opened = self->open(id);
        },
        _list));
    // Enter on the current row (a click is the delegate's).
    connect(_list, &QListView::activated, this, [self](const QModelIndex &index) {
        // A double click also emits activated, with the button still down. The check drops it, as
        // the delegate handles clicks itself.
        if (self && QGuiApplication::mouseButtons() == Qt::NoButton)
            auto opened = self->open(index.data(AnnouncementsModel::IdRole).toString());
    });
    _list->setFrameShape(QFrame::NoFrame);
    // Without selection there is still a current row: the arrow keys move it, and the delegate
    // draws the focus outline on it.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->verticalScrollBar()->setSingleStep(24);
    _list->setMouseTracking(true);
    // A resize lays the rows out again, which asks sizeHint() for the new width and so bypasses
    // heights measured at the old one.
    _list->setResizeMode(QListView::Adjust);
    _list->setAttribute(Qt::WA_Hover);
    _list->setAutoFillBackground(false);
    _list->viewport()->setAutoFillBackground(false);
    column->addWidget(_list, 1);
    _stack->addWidget(_content);

    // Puts the progress ring up first, as _waiting is still true, before the first fetch begins.
    refresh();
    auto first = load();
    LiveStream::Handlers handlers;
    handlers.onEvent = [self] {
        if (self) auto reload = self->load();
    };
    // Errors of the stream are not this page's business.
    handlers.onError = [](const LiveError &) {};
    _subscription = _api.watch().listen(this, std::move(handlers));
}

AnnouncementsList::~AnnouncementsList() = default;

QCoro::Task<void> AnnouncementsList::load() {
    QPointer<AnnouncementsList> self(this);
    return _flight.join([self]() -> QCoro::Task<void> {
        // The flight may call this later for a follow-up fetch, when the page is already gone; an
        // empty task then satisfies whoever waits. The inner lambda captures nothing, so its
        // coroutine does not depend on the temporary closure.
        if (!self) return []() -> QCoro::Task<void> { co_return; }();
        return self->fetchAnnouncements();
    });
}

QCoro::Task<void> AnnouncementsList::fetchAnnouncements() {
    QPointer<AnnouncementsList> self(this);
    try {
        const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), QStringLiteral("announcements"));
        if (!self) co_return;
        // An answer of another shape is thrown into the handlers below and treated as a failed
        // load. The rows already shown stay, as they do after every failure.
        if (!answer.isArray()) throw TypeError(QStringLiteral("wrong_shape"));
        _model->setItems(json::objects(answer.toArray()));
        _error.reset();
    } catch (const ApiFailure &failure) {
        if (!self) co_return;
        if (failure.status == 401) {
            // A copy: signing out may take this page, and the function with it.
            if (const std::function<void()> exit = _exit) exit();
            // If the page outlives the exit call, it goes on without setting an error text for the
            // 401.
            if (!self) co_return;
        } else {
            _error = t(_arabic, QStringLiteral("Could not load announcements."), QStringLiteral("تعذر تحميل التعاميم."));
        }
    } catch (...) {
        if (!self) co_return;
        _error = t(_arabic, QStringLiteral("Could not load announcements."), QStringLiteral("تعذر تحميل التعاميم."));
    }
    // Nothing sets this back to true, so the ring covers only the first fetch; later ones leave
    // the list in view.
    _waiting = false;
    refresh();
}

// Reloads once the details page is closed, and also when it could not be opened. The page may have
// been destroyed during the wait, hence the check before load().
QCoro::Task<void> AnnouncementsList::open(QString id) {
    QPointer<AnnouncementsList> self(this);
    if (_openDetails) co_await _openDetails(this, id);
    if (!self) co_return;
    co_await load();
}

void AnnouncementsList::refresh() {
    _stack->setCurrentWidget(_waiting ? _progress : _content);
    pages::showError(_errorLine, _error);
    // Depends on the row count alone, so a failed first load shows the error line and the empty
    // text together.
    _empty->setVisible(_model->rowCount() == 0);
}

void AnnouncementsList::leave() {
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void AnnouncementsList::keyPressEvent(QKeyEvent *event) {
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

QWidget *newAnnouncementsList(Api &api, bool arabic, std::function<void()> exit) {
    // Created without a parent: the caller takes ownership.
    return new AnnouncementsList(api, arabic, std::move(exit));
}

} // namespace zentaro
