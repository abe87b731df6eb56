/*
 * Offers colleagues and groups as forwarding targets, lets the user tick up to a limit, and posts
 * the message to the ticked ones in one request. load fetches both source lists at once,
 * forwardTargets reduces them to one list, and the model, filter and delegate show it. The
 * delegate reports a tick by key to the sheet, which owns the selection and the request id and
 * pushes its state back to the widgets through refresh. The sheet's coroutines check that it still
 * exists after a wait before they touch it. A failed forward keeps ticks and request id, so a
 * plain retry repeats the same request.
 */
#include "zentaro/features/forward_message_sheet.h"

#include "platform/settled.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/workspace_records.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <utility>

namespace zentaro {

namespace {

// The icon in color, and in disabledColor for a disabled control; mirrored for right to left.
QIcon iconOf(Glyph glyph, const QColor &color, const QColor &disabledColor, bool mirrored) {
    QIcon result;
    for (const auto &[mode, tint] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, disabledColor}}) {
        // The lambda captures this plain copy, because capturing a structured binding is not
        // accepted by every compiler.
        const QColor painted = tint;
        addPaintedPixmaps(
            result, 24,
            [&](QPainter &p, const QRectF &box) {
                // Together the two steps send x to 24 - x, so a stroke at 4 lands at 20. In the
                // other order the glyph would end up left of the canvas.
                if (mirrored) {
                    p.translate(24, 0);
                    p.scale(-1, 1);
                }
                paintGlyph(p, glyph, box, painted);
            },
            mode);
    }
    return result;
}

QColor faded(QColor color) {
    color.setAlphaF(color.alphaF() * 0.38);
    return color;
}

// A floor, not a fixed height: sizeHint goes beyond it for a large font.
constexpr int kRowHeight = 52;
// The tick in paint is drawn at fixed offsets inside a box of this size, so a change here needs
// new offsets there.
constexpr int kBoxSide = 18;

QString loadFailure(bool arabic) {
    return t(arabic, QStringLiteral("Unable to load conversations."), QStringLiteral("تعذر تحميل المحادثات."));
}

QString forwardFailure(bool arabic) {
    return t(arabic, QStringLiteral("Forwarding failed. Check recipient availability and permissions, then retry."),
             QStringLiteral("تعذرت إعادة التوجيه. تحقق من توفر المستلمين وصلاحيات التواصل ثم حاول مجددًا."));
}

// Both answers once both have come, or the first failure as soon as it comes; the other
// request then runs on to its end unheard.
struct Pair {
    // Empty means not answered yet; a JSON null that did arrive still fills its place and counts
    // as an answer.
    std::optional<QJsonValue> first, second;
    platform::Settled<std::pair<QJsonValue, QJsonValue>> done;
};

// Takes the pair by value, so the coroutine's own frame keeps it alive until this request ends,
// even when the waiter has long gone on with the other one's failure.
QCoro::Task<void> joinOne(std::shared_ptr<Pair> pair, QCoro::Task<QJsonValue> task, bool first) {
    try {
        QJsonValue answer = co_await std::move(task);
        (first ? pair->first : pair->second) = std::move(answer);
        // Only the later of the two answers finds both places filled, so this resolves once,
        // whichever request is quicker.
        if (pair->first && pair->second) pair->done.resolve({*pair->first, *pair->second});
    } catch (...) {
        // Nobody awaits this coroutine, so an exception has to travel through the pair; left in
        // the task it would not reach the waiter.
        pair->done.reject(std::current_exception());
    }
}

QCoro::Task<std::pair<QJsonValue, QJsonValue>> bothOrFirstFailure(QCoro::Task<QJsonValue> first,
                                                                  QCoro::Task<QJsonValue> second) {
    // Shared by this frame and both joins; whichever ends last frees it.
    auto pair = std::make_shared<Pair>();
    // Dropping a running task leaves it running; each ends when its request does.
    auto firstJoined = joinOne(pair, std::move(first), true);
    auto secondJoined = joinOne(pair, std::move(second), false);
    platform::Settled<std::pair<QJsonValue, QJsonValue>> done = pair->done;
    co_return co_await done;
}

} // namespace

QList<ForwardTarget> forwardTargets(const QJsonArray &employees, const QJsonArray &conversations) {
    QList<ForwardTarget> out;
    for (const QJsonObject &map : json::objects(employees)) {
        const EmployeeRecord person(map);
        // Only the service's own "offline" keeps a person out; an unknown status does not.
        if (person.departed() || json::text(map, "status") == u"offline" || !person.canContact()) continue;
        // An empty id would give the bare key "direct:", which several people could share, and
        // ticking one would tick them all.
        if (person.id().isEmpty()) continue;
        out.append(ForwardTarget{person.id(), QStringLiteral("direct"), person.name()});
    }
    for (const QJsonObject &map : json::objects(conversations)) {
        const ConversationRecord chat(map);
        // Direct chats are skipped here because people come from the employees above, whether or
        // not a chat with them exists.
        if (!chat.isGroup() || chat.state() != u"accepted" || !chat.open()) continue;
        // For a group, the id offered and later sent is the conversation's peer id.
        if (chat.peerId().isEmpty()) continue;
        out.append(ForwardTarget{chat.peerId(), QStringLiteral("group"), chat.name()});
    }
    return out;
}

// ---- the model ----

void ForwardTargetsModel::setTargets(QList<ForwardTarget> targets) {
    // A reset makes the filter test the rows anew and the views drop their indexes. The lowered
    // names are rebuilt inside it and must stay parallel to the targets, since matches reads them
    // by row number. Ticks are held by key, so they survive a new list.
    beginResetModel();
    _targets = std::move(targets);
    _lowered.clear();
    _lowered.reserve(_targets.size());
    for (const ForwardTarget &target : std::as_const(_targets)) _lowered.append(target.name.toLower());
    endResetModel();
}

void ForwardTargetsModel::setSelected(const QSet<QString> &keys) {
    if (keys == _selected) return;
    // The new set is in place before the first signal, because a view may ask data for the check
    // state while it handles dataChanged.
    const QSet<QString> before = std::exchange(_selected, keys);
    for (int row = 0; row < _targets.size(); ++row) {
        const QString key = _targets.at(row).key();
        // Only rows whose tick really changed are reported: going from {a} to {a, b} repaints b
        // alone.
        if (before.contains(key) != _selected.contains(key))
            Q_EMIT dataChanged(index(row), index(row), {Qt::CheckStateRole});
    }
}

void ForwardTargetsModel::setLocked(bool locked) {
    // refresh calls this on each of its runs, so an unchanged lock must not repaint the whole
    // list.
    if (locked == _locked) return;
    // Stored before the signal, as views read the flags while handling it. With no rows there is
    // no valid index to report, and nothing is emitted.
    _locked = locked;
    // The flags change with it; views repaint the rows greyed out or live again.
    if (!_targets.isEmpty()) Q_EMIT dataChanged(index(0), index(int(_targets.size()) - 1));
}

// The caller must lower-case the query itself. An empty query matches each existing row, and a row
// out of range is simply no match.
bool ForwardTargetsModel::matches(int row, const QString &loweredQuery) const {
    return row >= 0 && row < _lowered.size() && _lowered.at(row).contains(loweredQuery);
}

int ForwardTargetsModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(_targets.size());
}

QVariant ForwardTargetsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _targets.size()) return {};
    const ForwardTarget &target = _targets.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return target.name;
    case Qt::CheckStateRole:
        // The check state is looked up by key on each request rather than stored per row, so the
        // selection set is the only place that holds it.
        return _selected.contains(target.key()) ? Qt::Checked : Qt::Unchecked;
    case KindRole:
        return target.kind;
    case IdRole:
        return target.id;
    case KeyRole:
        return target.key();
    default:
        return {};
    }
}

Qt::ItemFlags ForwardTargetsModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= _targets.size()) return Qt::NoItemFlags;
    // Without ItemIsEnabled the delegate paints the row dimmed and drops its hover background.
    if (_locked) return Qt::ItemNeverHasChildren;
    // ItemIsSelectable is left out: a tick is the only mark a row can carry.
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> ForwardTargetsModel::roleNames() const {
    // Starts from the base names, so that standard roles such as display keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(KeyRole, "key");
    return names;
}

// ---- the filter ----

void ForwardTargetsFilter::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    // Lowered once here instead of once per row. The text is not trimmed, so "sales " with its
    // trailing space does not match the name "Sales".
    _lowered = query.toLower();
    invalidateFilter();
}

bool ForwardTargetsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    if (_lowered.isEmpty()) return true;
    // The sheet's own model has the lowered names at hand. Any other source model takes the path
    // below, which lowers the display text again for each row tested.
    if (const auto *targets = qobject_cast<const ForwardTargetsModel *>(sourceModel()))
        return targets->matches(sourceRow, _lowered);
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data().toString().toLower().contains(_lowered);
}

// ---- the row delegate ----

ForwardTargetDelegate::ForwardTargetDelegate(Toggle toggle, QObject *parent)
    : QStyledItemDelegate(parent), _toggle(std::move(toggle)) {}

// The width of 320 stands in while the option has none. A font 20 high asks for 44 and gets the
// floor of 52, one 30 high gets 54. The result must not depend on the row, because the list is set
// to uniform item sizes.
QSize ForwardTargetDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 320,
                 std::max(kRowHeight, option.fontMetrics.height() + 24));
}

void ForwardTargetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    // A copy to change freely; the texts and rectangles further down still read the original
    // option.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    const ColorScheme &colors = AppTheme::colors(widget);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool group = index.data(ForwardTargetsModel::KindRole).toString() == u"group";
    // Uses the same factor as faded, but only when the row is disabled, so a locked row fades as a
    // whole.
    const auto dim = [enabled](QColor c) {
        if (!enabled) c.setAlphaF(c.alphaF() * 0.38);
        return c;
    };

    // The hover and focus background of the theme's list rows.
    opt.text.clear();
    // The style is left with the background alone: text and check box are painted by hand below,
    // and a selected look would compete with the tick.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.state &= ~QStyle::State_Selected;
    if (!enabled) opt.state &= ~QStyle::State_MouseOver;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    // The view paints further rows with the same painter, so hint, pen, brush and font have to be
    // put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    // Positions are written for left to right and mirrored inside the row for right to left. In a
    // row 400 wide starting at 0, the check box at 16 with width 18 moves to 366, again 16 from
    // the edge.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(direction, row, logical); };
    const int middle = row.top() + row.height() / 2;

    // Check box.
    const QRect box = place(QRect(row.left() + 16, middle - kBoxSide / 2, kBoxSide, kBoxSide));
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(dim(colors.primary));
        painter->drawRoundedRect(QRectF(box), 4, 4);
        painter->setPen(QPen(dim(colors.onPrimary), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The three points are relative to the box after mirroring, so the box changes sides in a
        // right to left row while the tick keeps its shape.
        QPainterPath mark;
        mark.moveTo(box.left() + 4.2, box.top() + 9.4);
        mark.lineTo(box.left() + 7.6, box.top() + 12.8);
        mark.lineTo(box.left() + 13.8, box.top() + 5.6);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(mark);
    } else {
        painter->setPen(QPen(dim(colors.onSurfaceVariant), 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide and centered on its path, so an inset of 1 puts the outer edge exactly
        // on the box, and the empty box is as large as the filled one.
        painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
    }

    // Person or group.
    const QRect icon = place(QRect(row.left() + 16 + kBoxSide + 16, middle - 12, 24, 24));
    paintGlyph(*painter, group ? Glyph::Group : Glyph::Person, QRectF(icon), dim(colors.onSurfaceVariant));

    // The name, plain text on one line.
    const int textLeft = row.left() + 16 + kBoxSide + 16 + 24 + 16;
    // The lower bound of 0 keeps a very narrow row from giving the name a negative width.
    const QRect text = place(QRect(textLeft, row.top(), std::max(0, row.right() - 16 - textLeft), row.height()));
    painter->setPen(dim(colors.onSurface));
    painter->setFont(option.font);
    const QString name = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
    // visualAlignment turns the left alignment into a right one for right to left rows, matching
    // the mirrored rectangle.
    painter->drawText(text, int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter)) |
                                Qt::TextSingleLine,
                      name);
    painter->restore();
}

bool ForwardTargetDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) {
    // RowTicks judges what the event means for this row. Only Ticked reaches the callback; other
    // outcomes short of Passed are consumed silently, and Passed leaves the event to the view.
    const RowTicks::Outcome outcome = _ticks.take(event, option, index);
    // The model is not changed here: the key goes to the sheet, whose refresh hands the new
    // selection back to the model.
    if (outcome == RowTicks::Outcome::Ticked && _toggle) _toggle(index.data(ForwardTargetsModel::KeyRole).toString());
    return outcome != RowTicks::Outcome::Passed;
}

// ---- the sheet ----

ForwardMessageSheet::ForwardMessageSheet(Api &api, QString kind, QString messageId, bool arabic, QWidget *parent)
    : QWidget(parent), _api(api), _kind(std::move(kind)), _messageId(std::move(messageId)), _arabic(arabic),
      _requestId(chatRequestId()) {
    setObjectName(QStringLiteral("forward-message-sheet"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 16);
    layout->setSpacing(12);

    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("forward-title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setProperty("role", QByteArray("titleLarge"));
    layout->addWidget(_title);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("forward-search"));
    _search->setPlaceholderText(t(arabic, QStringLiteral("Search conversations"), QStringLiteral("ابحث في المحادثات")));
    _search->setClearButtonEnabled(true);
    _search->addAction(iconOf(Glyph::Search, colors.onSurfaceVariant, faded(colors.onSurfaceVariant), false),
                       QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, &ForwardMessageSheet::setQuery);
    layout->addWidget(_search);

    _errorLine = new QLabel(this);
    _errorLine->setObjectName(QStringLiteral("forward-error"));
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setWordWrap(true);
    _errorLine->setProperty("tone", QByteArray("error"));
    layout->addWidget(_errorLine);

    // refresh picks the pages by number, so they must be added in this order: 0 progress, 1 retry,
    // 2 list.
    _area = new QStackedWidget(this);
    _area->setObjectName(QStringLiteral("forward-area"));
    layout->addWidget(_area, 1);

    auto *loading = new QWidget(_area);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new platform::ProgressRing(36, loading);
    ring->setColor(colors.primary);
    _progress = ring;
    _progress->setObjectName(QStringLiteral("forward-progress"));
    loadingLayout->addWidget(_progress, 0, Qt::AlignCenter);
    _area->addWidget(loading);

    auto *failed = new QWidget(_area);
    auto *failedLayout = new QVBoxLayout(failed);
    _retry = new QPushButton(t(arabic, QStringLiteral("Retry"), QStringLiteral("إعادة المحاولة")), failed);
    _retry->setObjectName(QStringLiteral("forward-retry"));
    // Nothing waits for this task, since load reports its own outcome through refresh.
    connect(_retry, &QPushButton::clicked, this, [this] { auto loading = load(); });
    failedLayout->addWidget(_retry, 0, Qt::AlignCenter);
    _area->addWidget(failed);

    _model = new ForwardTargetsModel(this);
    _filter = new ForwardTargetsFilter(this);
    // The list shows the filter's rows, whose numbers differ from the model's during a search;
    // ticks travel by key and are not affected.
    _filter->setSourceModel(_model);
    _list = new QListView(_area);
    _list->setObjectName(QStringLiteral("forward-targets"));
    _list->setModel(_filter);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setAccessibleName(t(arabic, QStringLiteral("Conversations"), QStringLiteral("المحادثات")));
    // setItemDelegate does not take ownership, so the list is given as the delegate's parent.
    _list->setItemDelegate(new ForwardTargetDelegate([this](const QString &key) { toggle(key); }, _list));
    _area->addWidget(_list);

    _forward = new QPushButton(this);
    _forward->setObjectName(QStringLiteral("forward-send"));
    _forward->setProperty("variant", QByteArray("filled"));
    const Theme &theme = AppTheme::of(this);
    // The theme's own button foreground wins where it is set; onPrimary is the fallback.
    _forward->setIcon(iconOf(Glyph::Forward, theme.filledButton ? theme.filledButton->foreground : colors.onPrimary,
                             faded(colors.onSurface), arabic));
    connect(_forward, &QPushButton::clicked, this, [this] { auto sending = send(); });
    layout->addWidget(_forward);

    // Gives the widgets their first state, with the count at 0, the progress page up and the
    // button disabled, before load has any answer.
    refresh();
    auto loadingTargets = load();
}

ForwardMessageSheet::~ForwardMessageSheet() = default;

QCoro::Task<void> ForwardMessageSheet::load() {
    // Turns null when the sheet is deleted during the wait; both the normal and the failing path
    // check it before touching a member.
    QPointer<ForwardMessageSheet> self(this);
    Api &api = _api;
    const bool arabic = _arabic;
    try {
        // Both go out at once; the first failure fails the load without waiting for the other.
        const auto [people, chats] = co_await bothOrFirstFailure(
            api.request(QStringLiteral("GET"), QStringLiteral("employees")),
            api.request(QStringLiteral("GET"), QStringLiteral("conversations")));
        if (!self) co_return;
        // An answer of the wrong shape goes to the catch below and ends in the same error line as
        // a failed request.
        if (!people.isArray() || !chats.isArray()) throw TypeError(QStringLiteral("not a list"));
        _targets = forwardTargets(people.toArray(), chats.toArray());
        _error.reset();
        _model->setTargets(*_targets);
    } catch (...) {
        if (!self) co_return;
        // A list from an earlier load stays: refresh then shows it under the error line, and the
        // retry page appears only when there has been no list yet.
        self->_error = loadFailure(arabic);
    }
    self->refresh();
}

void ForwardMessageSheet::toggle(const QString &key) {
    // The request under way was built from the current ticks, so they stand still until it ends.
    if (_sending) return;
    // Unticking works at the limit as well. With 20 ticked, one more tick leaves the set alone and
    // the title at 20/20.
    if (_selected.contains(key))
        _selected.remove(key);
    else if (_selected.size() < kMaximumTargets)
        _selected.insert(key);
    // A refused tick is a change of mind too: the next forward is a new request.
    _requestId = chatRequestId();
    refresh();
}

// Ticks are not touched, so a target hidden by the search stays ticked and is forwarded too.
void ForwardMessageSheet::setQuery(const QString &query) {
    _query = query;
    _filter->setQuery(query);
    // The field's textChanged leads back here. Writing only a differing text ends that round trip
    // on the second call.
    if (_search->text() != query) _search->setText(query);
}

QCoro::Task<void> ForwardMessageSheet::send() {
    if (_sending || _selected.isEmpty() || !_targets) co_return;
    QPointer<ForwardMessageSheet> self(this);
    Api &api = _api;
    // Set before the wait, so that another press or tick meanwhile stops at the guards of send and
    // toggle.
    _sending = true;
    _error.reset();
    refresh();

    JsonList targets;
    // Walks the offered list rather than the set of keys, which has no order: the body follows the
    // list, and a ticked key that is no longer offered is left out.
    for (const ForwardTarget &target : std::as_const(*_targets))
        if (_selected.contains(target.key())) targets.append(JsonBody{{"kind", target.kind}, {"id", target.id}});
    const JsonBody body{{"kind", _kind}, {"message_id", _messageId}, {"request_id", _requestId}, {"targets", targets}};
    // Carries the outcome out of the try block, so that the check on self comes first after
    // success and failure alike.
    bool done = false;
    try {
        co_await api.request(QStringLiteral("POST"), QStringLiteral("message-forward"), body);
        done = true;
    } catch (...) {
        // Any failure, a 401 included, is shown here; the ticks and the request id stay.
    }
    if (!self) co_return;
    _sending = false;
    if (!done) _error = forwardFailure(_arabic);
    refresh();
    if (!done) co_return;
    // A slot connected to this signal may delete the sheet, which is why self is checked again
    // before this is used.
    Q_EMIT forwarded();
    if (self)
        if (platform::BottomSheet *sheet = platform::BottomSheet::of(this)) sheet->finish(QVariant(true));
}

// Brings the widgets in line with the state, so it has to follow each change of targets,
// selection, error or sending. Repeated calls are cheap for the list, because the model ignores
// values it already has.
void ForwardMessageSheet::refresh() {
    // Three ticks give "3/20". QString::number ignores the locale, so the Arabic title has the
    // same digits.
    const QString count = QString::number(_selected.size()) + QStringLiteral("/") + QString::number(kMaximumTargets);
    _title->setText(t(_arabic, QStringLiteral("Forward · "), QStringLiteral("إعادة توجيه · ")) + count);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    // A loaded list wins over an error, so a failed forward leaves the list in view with the error
    // line above it. An error without a list gives the retry page, neither gives the progress
    // page.
    _area->setCurrentIndex(_targets ? 2 : _error ? 1 : 0);
    _model->setSelected(_selected);
    _model->setLocked(_sending);
    _forward->setText(_sending ? t(_arabic, QStringLiteral("Sending…"), QStringLiteral("جارٍ الإرسال…"))
                               : t(_arabic, QStringLiteral("Forward"), QStringLiteral("إعادة توجيه")));
    _forward->setEnabled(!_sending && !_selected.isEmpty());
}

// The texts are taken by value and moved into the sheet. The sheet keeps only a reference to api,
// which must therefore live as long as the sheet does.
QCoro::Task<void> showForwardMessageSheet(QWidget *context, Api &api, QString kind, QString messageId, bool arabic) {
    auto *sheet = new ForwardMessageSheet(api, std::move(kind), std::move(messageId), arabic);
    platform::BottomSheetOptions options;
    options.heightShare = ForwardMessageSheet::kHeightShare;
    options.objectName = QStringLiteral("forward-bottom-sheet");
    co_await platform::BottomSheet::show(context, sheet, options);
}

} // namespace zentaro
