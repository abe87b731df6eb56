/*
 * Shows a chat as a scrolling list that measures and paints its own rows and keeps its place while
 * messages come and go. The model turns each new message list into row signals, or into a reset
 * when the kept ids do not line up. The view answers them by adjusting its row heights and its
 * scroll anchor, and lays out when the model says the reload is over. A press on a bubble goes
 * through a gesture object that ends in a signal asking for options or a reply. Presses, gestures
 * and accessible rows are tied to message ids, because row numbers shift.
 */
#include "zentaro/features/message_list.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_day.h"
#include "zentaro/features/message_records.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace zentaro {

// ---------------------------------------------------------------------------------------------
// The model

namespace {

QString idOf(const QJsonObject &message) { return json::text(message, "id"); }

// Rounds down where plain division rounds towards zero, so times before 1970 land in the right
// slot and day: -1 over 900000 gives -1 here, not 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The local day that the day labels compare (the same rule as newChatDay), for many messages at
// once: the offset from UTC is looked up once per quarter of an hour, the finest step at which
// zones change, and the exact rule answers for a quarter in which it changes.
class LocalDays {
public:
    // Works on the shifted clock: 23:00 UTC on 1 January 1970 is 82800000 ms, and with an offset
    // of 7200 s it becomes 90000000, one whole day past the epoch, so the result is 2440589, the
    // 2nd of January.
    qint64 of(const QJsonObject &message) {
        const MessageRecord m(message);
        const qint64 ms = m.createdMilliseconds();
        // Years 1900 to 2200; anything else takes the exact rule.
        if (ms > -2208988800000LL && ms < 7258118400000LL) {
            const qint64 slot = floorDiv(ms, kSlotMs);
            const int offset = offsetAt(slot);
            // Equal offsets at both ends of the quarter mean that the one offset holds for every
            // moment in it. With unequal ends the change falls somewhere inside, and the exact
            // rule below decides.
            if (offset == offsetAt(slot + 1)) return kEpochDay + floorDiv(ms + offset * 1000LL, 86400000LL);
        }
        return m.localDay().toJulianDay();
    }

private:
    static constexpr qint64 kSlotMs = 15 * 60 * 1000;
    static constexpr qint64 kEpochDay = 2440588;   // 1 January 1970

    int offsetAt(qint64 slot) {
        if (const auto it = _offsets.constFind(slot); it != _offsets.cend()) return *it;
        const int offset = QDateTime::fromMSecsSinceEpoch(slot * kSlotMs, Qt::LocalTime).offsetFromUtc();
        _offsets.insert(slot, offset);
        return offset;
    }

    // Offset from UTC in seconds, by quarter-hour slot. It lives as long as one apply, so a
    // changed system time zone is picked up at the next reload.
    QHash<qint64, int> _offsets;
};

} // namespace

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_messages.size()); }

QVariant MessageListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QJsonObject &m = _messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return json::text(m, "body");
    case MessageRole: return m;
    case IdRole: return _ids.at(index.row());
    case DayLabelRole: return dayLabel(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {MessageRole, "message"}, {IdRole, "id"}, {DayLabelRole, "dayLabel"}};
}

QString MessageListModel::id(int row) const { return _ids.at(row); }

// May be called from a handler in the middle of a reload, when the index lags behind the rows. A
// hit is then checked against the id list, and the index is rebuilt when the hit proves wrong.
// Gives -1 for an unknown id.
int MessageListModel::rowOf(const QString &id) const {
    const int row = _rows.value(id, -1);
    // Ids are unique outside a reset, so a row that still holds the id is its row.
    if (_indexStale && (row < 0 || row >= _ids.size() || _ids.at(row) != id)) {
        rebuildIndex();
        return _rows.value(id, -1);
    }
    return row;
}

void MessageListModel::rebuildIndex() const {
    _indexStale = false;
    _rows.clear();
    // Runs backwards because a later insert replaces an earlier one: for the ids a, b, a the last
    // write for a is row 0.
    _rows.reserve(_messages.size());
    // An id given twice finds its first row.
    for (int i = int(_ids.size()) - 1; i >= 0; --i) _rows.insert(_ids.at(i), i);
}

// The flag is up while the row signals go out, so the view can put off its layout; it is down
// again before reloaded tells the view to do that layout.
void MessageListModel::setMessages(const QList<QJsonObject> &next) {
    _reloading = true;
    apply(next);
    _reloading = false;
    Q_EMIT reloaded();
}

// Brings the rows to the new list with as few signals as it can. Pure appends are found first,
// then lists whose shared ids keep their order, and the rest is a reset. From a, b, c to b, c, d
// the shared b and c keep their order, so a is removed and d inserted; from a, b to b, a the order
// breaks and the model resets. The index must be current on entry, which each way out of here
// ensures.
void MessageListModel::apply(const QList<QJsonObject> &next) {
    LocalDays days;
    QStringList nextIds;
    nextIds.reserve(next.size());
    for (const QJsonObject &m : next) nextIds.append(idOf(m));

    // The usual reload: the same rows, maybe some new ones after them.
    const int kept = int(_ids.size());
    // The size test comes first, since equal would otherwise read past the end of a shorter new
    // list. An empty model counts as an append too, so a first load arrives as one inserted run.
    bool appended = nextIds.size() >= kept && std::equal(_ids.cbegin(), _ids.cend(), nextIds.cbegin());
    if (appended) {
        QSet<QString> added;
        for (int i = kept; appended && i < nextIds.size(); ++i) {
            // An id that is already known or comes twice in the tail rules out the append: it
            // would break the one-row-per-id rule that rowOf relies on during the changes.
            appended = !_rows.contains(nextIds.at(i)) && !added.contains(nextIds.at(i));
            added.insert(nextIds.at(i));
        }
    }

    QHash<QString, int> nextRows;
    bool unique = true;
    if (!appended) {
        nextRows.reserve(next.size());
        for (int i = 0; i < next.size(); ++i) {
            if (nextRows.contains(nextIds.at(i))) unique = false;
            nextRows.insert(nextIds.at(i), i);
        }
    }
    // Both copies show the list as it was before the changes. The removal and insertion loops
    // decide by them while the members change underneath.
    const QHash<QString, int> oldRows = _rows;
    const QStringList oldIds = _ids;
    // The kept ids must come in the same order in both lists for rows to be moved by id.
    bool sameOrder = appended || unique;
    for (int i = 0, last = -1; !appended && sameOrder && i < oldIds.size(); ++i) {
        const int at = nextRows.value(oldIds.at(i), -1);
        if (at < 0) continue;
        // Strictly greater, so an id that the old list held twice also leads to the reset, as its
        // second row meets the same new position again.
        sameOrder = at > last;
        last = at;
    }
    if (!sameOrder) {
        beginResetModel();
        _messages = next;
        _ids = nextIds;
        _days.resize(_messages.size());
        for (int i = 0; i < _messages.size(); ++i) _days[i] = days.of(_messages.at(i));
        // The index is rebuilt before the reset ends, as handlers of that signal may look ids up.
        rebuildIndex();
        endResetModel();
        return;
    }

    // Each row's day label before the reload (2 for a new row), kept in step with the rows.
    QList<char> labelsBefore(_messages.size());
    // Taken before any row moves, since a removal or an insertion can change the label of a row
    // whose record stays the same.
    for (int i = 0; i < _messages.size(); ++i) labelsBefore[i] = dayLabel(i);

    // Gone rows, in runs from the end.
    for (int i = appended ? -1 : int(_messages.size()) - 1; i >= 0;) {
        if (nextRows.contains(oldIds.at(i))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !nextRows.contains(oldIds.at(first - 1))) --first;
        beginRemoveRows({}, first, i);
        _messages.remove(first, i - first + 1);
        _ids.remove(first, i - first + 1);
        _days.remove(first, i - first + 1);
        labelsBefore.remove(first, i - first + 1);
        _indexStale = true;
        endRemoveRows();
        i = first - 1;
    }

    // New rows, in runs; what is left is now in the new list's order.
    for (int i = appended ? kept : 0; i < next.size();) {
        if (!appended && oldRows.contains(nextIds.at(i))) {
            ++i;
            continue;
        }
        int end = i;
        while (end < next.size() && (appended || !oldRows.contains(nextIds.at(end)))) ++end;
        beginInsertRows({}, i, end - 1);
        for (int k = i; k < end; ++k) {
            _messages.insert(k, next.at(k));
            _ids.insert(k, nextIds.at(k));
            _days.insert(k, days.of(next.at(k)));
            labelsBefore.insert(k, 2);
        }
        // A run at the very end moves no other row, so its ids can simply be added to the index. A
        // run further up shifts the rows after it, and the index is left to be rebuilt on demand.
        // Either must be settled before endInsertRows, whose handlers call rowOf.
        if (end == _ids.size() && !_indexStale) {
            for (int k = i; k < end; ++k) _rows.insert(_ids.at(k), k);
        } else {
            _indexStale = true;
        }
        endInsertRows();
        i = end;
    }
    if (_indexStale) rebuildIndex();

    // Changed records, and the kept rows whose day label the reload moved, signalled in runs.
    QList<bool> changed(next.size(), false);
    for (int i = 0; i < next.size(); ++i) {
        // New rows were inserted with their current record. Kept rows still hold the old one up to
        // here, which makes the comparison possible.
        if (labelsBefore.at(i) == 2 || _messages.at(i) == next.at(i)) continue;
        _messages[i] = next.at(i);
        _days[i] = days.of(next.at(i));
        changed[i] = true;
    }
    int runStart = -1;
    // Goes one step past the last row, where rowChanged is false, so a run that reaches the end is
    // signalled as well. A row with an unchanged record is included when its day label came or
    // went, because that changes its height in the view.
    for (int i = 0; i <= next.size(); ++i) {
        const bool rowChanged =
            i < next.size() && (changed[i] || (labelsBefore.at(i) != 2 && bool(labelsBefore.at(i)) != dayLabel(i)));
        if (rowChanged && runStart < 0) runStart = i;
        if (!rowChanged && runStart >= 0) {
            Q_EMIT dataChanged(index(runStart), index(i - 1));
            runStart = -1;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Gestures

MessageGestures::MessageGestures(Callback onOptions, Callback onReply, bool tapOpensOptions, bool arabic,
                                 QObject *parent)
    : QObject(parent), _onOptions(std::move(onOptions)), _onReply(std::move(onReply)),
      _tapOpensOptions(tapOpensOptions), _arabic(arabic) {
    // The animation moves the offset that is drawn, not the raw distance of the drag.
    _glide.setDuration(kGlideMs);
    _glide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _animated = value.toDouble();
        Q_EMIT changed();
    });
}

void MessageGestures::update(Callback onOptions, Callback onReply, bool tapOpensOptions, bool arabic) {
    _onOptions = std::move(onOptions);
    _onReply = std::move(onReply);
    _tapOpensOptions = tapOpensOptions;
    _arabic = arabic;
    // Without a reply callback dragUpdate and finish return at once, so a drag under way would
    // stay open with the bubble off its place. It is ended here and the bubble glides back.
    if (!_onReply && (_dragging || _offset != 0)) {
        _offset = 0;
        _dragging = false;
        rebuild();
    }
}

void MessageGestures::tap() {
    if (_tapOpensOptions && _onOptions) options();
}

void MessageGestures::longPress() {
    if (_onOptions) options();
}

void MessageGestures::dragStart() {
    if (!_onReply) return;
    _dragging = true;
    _offset = 0;
    rebuild();
}

// The raw distance is summed without limits; rebuild cuts it for display. After 30 to the right
// and 50 back it stands at -20, so the bubble rests at 0 until 20 more have been made up.
void MessageGestures::dragUpdate(double dx) {
    if (!_onReply || !_dragging) return;
    _offset += dx;
    rebuild();
}

// The distance is judged before it is cleared, and the gesture is back at rest with its glide
// started before the reply runs, since that callback may change or replace things here. A
// cancelled drag glides back in the same way without replying.
void MessageGestures::finish(bool cancelled) {
    if (!_onReply || !_dragging) return;
    const bool fires = !cancelled && _offset >= kReplyDistance;
    _offset = 0;
    _dragging = false;
    rebuild();
    if (fires) {
        ++_haptics;   // the selection click: no haptic motor on the desktop
        reply();
    }
}

// Keyboard focus is taken from whatever holds it before the options are asked for.
void MessageGestures::options() {
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    if (_onOptions) _onOptions();
}

void MessageGestures::reply() {
    // Copied: the callback may end up replacing this object's values.
    if (Callback onReply = _onReply) onReply();
}

QString MessageGestures::replyActionName() const {
    return _onReply ? t(_arabic, QStringLiteral("Reply to message"), QStringLiteral("رد على الرسالة")) : QString();
}

// While dragging, the bubble follows the pointer directly. Otherwise it glides from where it is
// drawn now to its resting place, so a glide cut short by a new drag or a release goes on without
// a jump. The signal goes out for a real change only, as each one costs the view a layout.
void MessageGestures::rebuild() {
    const double shown = std::clamp(_offset, 0.0, kMaxShown);
    if (_dragging) {
        _glide.stop();
        if (_animated != shown) {
            _animated = shown;
            Q_EMIT changed();
        }
        return;
    }
    if (_animated == shown) {
        _glide.stop();
        return;
    }
    _glide.stop();
    _glide.setStartValue(_animated);
    _glide.setEndValue(shown);
    _glide.start();
}

// ---------------------------------------------------------------------------------------------
// Accessibility: the view lists its rows; a row offers the reply as an action.

class MessageRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds the id and a guarded pointer, not a row number: a client may keep this object while
    // messages are added above it or the view goes away. Every answer looks the row up afresh, and
    // a message that is gone makes the object invalid.
    MessageRowAccessible(MessageListView *view, QString id) : _view(view), _id(std::move(id)) {}

    bool isValid() const override { return _view && _view->_model && row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) s.invalid = true;
        return s;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // rowRect speaks in viewport coordinates and includes the day label; accessibility wants
        // screen coordinates.
        const QRect r = _view->rowRect(row());
        return QRect(_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // Plain text: the service's words are never read as markup here.
    QString text(QAccessible::Text which) const override {
        if (which != QAccessible::Name || !isValid()) return {};
        const MessageRecord m(_view->_model->message(row()));
        if (m.deleted()) return t(_view->arabic(), QStringLiteral("Message deleted"), QStringLiteral("تم حذف الرسالة"));
        // An attachment without words is read out by its file name, as the name would be empty
        // otherwise.
        if (const auto a = m.attachment(); a && m.text().isEmpty()) return a->name();
        return m.text();
    }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        // Asking for the gesture object creates it if there is none. pruneGestures keeps it as
        // long as the row has an accessible interface.
        const QString name = _view->gestures(row())->replyActionName();
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    void doAction(const QString &name) override {
        if (!isValid()) return;
        MessageGestures *g = _view->gestures(row());
        // The name is compared in the language it was offered in. It is empty when a reply is not
        // on offer, and an empty request is turned away first, so the two cannot match by
        // accident.
        if (!name.isEmpty() && name == g->replyActionName()) g->reply();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int row() const { return _view && _view->_model ? _view->_model->rowOf(_id) : -1; }
    const MessageListView *view() const { return _view.data(); }

private:
    QPointer<MessageListView> _view;
    QString _id;
};

class MessageListAccessible : public QAccessibleWidget {
public:
    explicit MessageListAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::List) {}
    MessageListView *view() const { return static_cast<MessageListView *>(widget()); }
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override;
    // By the row's id, without making an interface for every row on the way.
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *row = dynamic_cast<const MessageRowAccessible *>(child);
        return row && row->view() == view() ? row->row() : -1;
    }
};

namespace {

QAccessibleInterface *messageListAccessible(const QString &className, QObject *object) {
    // The class name has to match the full name from the meta-object, namespace included. Null
    // leaves the object to the other factories.
    if (className == QLatin1StringView("zentaro::MessageListView") && object && object->isWidgetType())
        return new MessageListAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The view

namespace {

constexpr int kLongPressMs = 500;
constexpr int kHighlightMs = 3000;

// The reply arrow: a hook bent back to the left.
void paintReplyIcon(QPainter &p, QPointF centre, const QColor &color) {
    // Two strokes meet at the arrow's tip, 9 to the left and 1 above the centre; they are drawn as
    // separate paths so that each is one continuous line.
    QPainterPath path;
    path.moveTo(centre + QPointF(-3, -7));
    path.lineTo(centre + QPointF(-9, -1));
    path.lineTo(centre + QPointF(-3, 5));
    QPainterPath tail;
    tail.moveTo(centre + QPointF(-9, -1));
    tail.lineTo(centre + QPointF(2, -1));
    tail.cubicTo(centre + QPointF(8, -1), centre + QPointF(10, 4), centre + QPointF(9, 8));
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawPath(tail);
}

} // namespace

QAccessibleInterface *MessageListAccessible::child(int index) const {
    MessageListView *v = view();
    if (!v->model() || index < 0 || index >= v->model()->rowCount()) return nullptr;
    const QString id = v->model()->id(index);
    // A row keeps one interface for as long as it is registered, so clients see the same object
    // again. The stored number is checked with QAccessible first, because an interface can be
    // deleted there while the number is still in the hash.
    if (const unsigned known = v->_accessibleRows.value(id); known) {
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(known)) return iface;
    }
    auto *iface = new MessageRowAccessible(v, id);
    v->_accessibleRows.insert(id, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

MessageListView::MessageListView(QWidget *parent) : QAbstractScrollArea(parent) {
    // A function-level static installs the factory once per process, however many lists are
    // created.
    static const bool factory = [] {
        QAccessible::installFactory(&messageListAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("message-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Move events arrive only while a button is down, which is all that swipes need.
    viewport()->setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(48);
    _voiceNotes = std::make_unique<BubbleVoiceNotes>(viewport(), BubbleVoiceNotes::Factory{});
    _highlightTimer.setSingleShot(true);
    _highlightTimer.setInterval(kHighlightMs);
    connect(&_highlightTimer, &QTimer::timeout, this, [this] {
        _highlighted.reset();
        viewport()->update();
    });
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        // Half a second has passed since the press and the list may have changed, so the row is
        // looked up again by id.
        if (!_press || !_model) return;
        const int row = _model->rowOf(_press->id);
        if (row < 0) return;
        // Set before the callback runs, so that the release that follows is not taken as a tap as
        // well.
        _press->longPressed = true;
        gestures(row)->longPress();
    });
    // The animation runs over a fraction from 0 to 1 and not over pixels, because the end position
    // moves while rows on the way are measured.
    _scroll.setStartValue(0.0);
    _scroll.setEndValue(1.0);
    _scroll.setEasingCurve(QEasingCurve::InOutCubic);
    // The scroll value that puts the middle of the row in the middle of the view. A row at 1000
    // with height 100 in a view of 600 gives 1000 + 50 - 300 = 750, then cut to the scroll range.
    // The row is measured first, since its own height counts. If the message has gone, the list
    // stays where it is.
    auto target = [this]() -> int {
        const int row = _model ? _model->rowOf(_jumpId) : -1;
        if (row < 0) return verticalScrollBar()->value();
        measure(row);
        const int vh = viewport()->height();
        const int max = std::max(0, contentHeight() - vh);
        return std::clamp(rowTop(row) + _rows[row].height / 2 - vh / 2, 0, max);
    };
    connect(&_scroll, &QVariantAnimation::valueChanged, this, [this, target](const QVariant &value) {
        // A value reported outside a running jump must not move the list.
        if (_scroll.state() != QAbstractAnimation::Running) return;
        const double t = value.toDouble();
        setScrollValue(int(std::lround(_jumpFrom + (target() - _jumpFrom) * t)));
    });
    connect(&_scroll, &QVariantAnimation::finished, this, [this, target] {
        // The rows measured on the way move the target: settle on it.
        for (int pass = 0; pass < 6; ++pass) {
            const int goal = target();
            if (goal == verticalScrollBar()->value() && !_topsDirty) break;
            setScrollValue(goal);
        }
        highlight(_jumpId);
    });
}

MessageListView::~MessageListView() {
    // The jump stops before the rest is torn down. The accessible rows are registered with
    // QAccessible and not children of the view, so they have to be deleted by hand, and the voice
    // notes go while the viewport still exists.
    _scroll.stop();
    for (const unsigned id : std::as_const(_accessibleRows))
        if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
    _accessibleRows.clear();
    qDeleteAll(_gestures);
    _gestures.clear();
    _voiceNotes.reset();
}

void MessageListView::setModel(MessageListModel *model) {
    // Signals of the former model would otherwise go on changing row heights that now belong to
    // another list.
    if (_model) disconnect(_model, nullptr, this, nullptr);
    _model = model;
    if (_model) {
        connect(_model, &QAbstractItemModel::rowsInserted, this, &MessageListView::onRowsInserted);
        connect(_model, &QAbstractItemModel::rowsRemoved, this, &MessageListView::onRowsRemoved);
        connect(_model, &QAbstractItemModel::dataChanged, this, &MessageListView::onDataChanged);
        connect(_model, &QAbstractItemModel::modelReset, this, &MessageListView::onReset);
        connect(_model, &MessageListModel::reloaded, this, &MessageListView::layoutNow);
        connect(_model, &QObject::destroyed, this, &MessageListView::onReset);
    }
    // Takes over the rows the model already has; with a null model this leaves an empty list.
    onReset();
}

void MessageListView::setInputFor(InputFor inputFor) {
    _inputFor = std::move(inputFor);
    // Other flags can change both the size of a bubble and the callbacks of its gesture, so
    // heights and gestures are renewed.
    invalidateAll();
}

void MessageListView::setArabic(bool arabic) {
    if (_arabic == arabic) return;
    _arabic = arabic;
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    invalidateAll();
}

void MessageListView::setVoiceNoteFactory(BubbleVoiceNotes::Factory factory) {
    // The previous set is destroyed with its widgets, and the layout places the visible voice
    // notes anew through the new factory.
    _voiceNotes = std::make_unique<BubbleVoiceNotes>(viewport(), std::move(factory));
    layoutNow();
}

BubbleInput MessageListView::inputFor(int row) const {
    const QJsonObject &m = _model->message(row);
    BubbleInput in;
    // The callback fills the whole struct, so it has to come first. The record, the language and
    // the highlight are then set by the view, whatever the callback put there.
    if (_inputFor) in = _inputFor(m);
    in.message = m;
    in.arabic = _arabic;
    in.highlighted = _highlighted && *_highlighted == _model->id(row);
    return in;
}

MessageBubble MessageListView::bubble(int row) const {
    return MessageBubble(inputFor(row), viewport()->width(), AppTheme::of(this));
}

// A row that opens a day has its label strip above the bubble. Every place that positions or
// hit-tests a bubble adds this to the row's top.
int MessageListView::bubbleTop(int row) const { return _model && _model->dayLabel(row) ? kDayLabelHeight : 0; }

// Gives the row's height, working it out on first use: label strip, bubble with reactions, and the
// gap to the next row. The count and sum of measured heights must be kept in step with the
// measured flags, as estimate divides one by the other.
int MessageListView::measure(int row) {
    if (viewport()->width() != _measuredWidth) {
        // Another width wraps the text anew; the heights known so far stay as estimates.
        for (Row &each : _rows) each.measured = false;
        _measuredRows = 0;
        _measuredSum = 0;
        _measuredWidth = viewport()->width();
    }
    Row &r = _rows[row];
    if (r.measured) return r.height;
    const int height = bubbleTop(row) + bubble(row).size().height() + kRowGap;
    r.measured = true;
    ++_measuredRows;
    _measuredSum += height;
    // Offsets are thrown away only when the real height differs from the one assumed so far; a
    // good estimate costs nothing further.
    if (height != r.height) _topsDirty = true;
    r.height = height;
    return height;
}

// The average of the rows measured so far, or 72 before there are any: four rows with a sum of 300
// give 75.
int MessageListView::estimate() const { return _measuredRows ? int(_measuredSum / _measuredRows) : 72; }

int MessageListView::measuredRows() const { return _measuredRows; }

// Holds one entry more than there are rows; the last is the end of the content. Heights of 80 and
// 60 give the top pad, then 80 and 140 below it.
void MessageListView::ensureOffsets() {
    if (!_topsDirty && _tops.size() == _rows.size() + 1) return;
    _tops.resize(_rows.size() + 1);
    int y = kTopPad;
    for (size_t i = 0; i < _rows.size(); ++i) {
        _tops[i] = y;
        y += _rows[i].height;
    }
    _tops[_rows.size()] = y;
    _topsDirty = false;
}

int MessageListView::rowTop(int row) {
    ensureOffsets();
    return _tops[row];
}

int MessageListView::contentHeight() {
    ensureOffsets();
    return _tops.back();
}

// Stores the scroll position as a row and a distance into it, so that it survives height changes
// above. With tops at 10 and 90 and the end at 150, a value of 100 becomes row 1 with a distance
// of 10. A value of 3, inside the top pad, becomes row 0 with -7.
void MessageListView::anchorAt(int value) {
    ensureOffsets();
    if (_rows.empty()) {
        _anchorRow = 0;
        _anchorDelta = value;
        return;
    }
    // The last entry is the end of the content and not a row, so the search leaves it out.
    auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, value);
    _anchorRow = std::max(0, int(it - _tops.begin()) - 1);
    _anchorDelta = value - _tops[_anchorRow];
}

// Settles which rows are on screen and where. Heights outside the view may be estimates, so
// measuring a visible row can shift the others; the loop starts again until a pass finds nothing
// left to measure, eight times at most. The bottom pin or the anchor decides the position, never
// the old scroll bar value.
void MessageListView::layoutRows() {
    const int n = int(_rows.size());
    const int vh = viewport()->height();
    _firstVisible = _lastVisible = -1;
    if (n == 0 || !_model) {
        syncScrollBar();
        return;
    }
    int value = 0;
    for (int pass = 0; pass < 8; ++pass) {
        if (_atBottom) {
            // From the newest row up until the viewport is full.
            int filled = 0;
            for (int r = n - 1; r >= 0 && filled < vh; --r) filled += measure(r);
            value = std::max(0, contentHeight() - vh);
        } else {
            _anchorRow = std::clamp(_anchorRow, 0, n - 1);
            const int max = std::max(0, contentHeight() - vh);
            // The anchor may point past the end after rows were removed or shrank, hence the cut
            // to the current range.
            value = std::clamp(rowTop(_anchorRow) + _anchorDelta, 0, max);
            if (value >= max && max > 0 && rowTop(_anchorRow) + _anchorDelta >= max) {
                // Scrolled down to the end: the list is pinned there again.
                _atBottom = true;
            }
        }
        ensureOffsets();
        auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, value);
        const int first = std::max(0, int(it - _tops.begin()) - 1);
        bool changed = false;
        int y = _tops[first];
        int last = first;
        for (int r = first; r < n && y < value + vh; ++r) {
            if (!_rows[r].measured) {
                measure(r);
                changed = true;
            }
            y += _rows[r].height;
            last = r;
        }
        // Nothing new was measured, so the positions used in this pass are final. The eighth pass
        // accepts what it has.
        if (!changed || pass == 7) {
            _firstVisible = first;
            _lastVisible = last;
            break;
        }
        if (!_atBottom) {
            // Keep the row at the top where it was.
            anchorAt(value);
        }
    }
    // Keeps the anchor on the row at the top of the view while the list is pinned, so both
    // describe one position.
    if (_atBottom) anchorAt(value);
    syncScrollBar();

    // The voice notes over the rows on screen.
    _voiceNotes->begin();
    // Uses the same origin as paintEvent, swipe offset included, so the widget moves with its
    // bubble. A voice note scrolled out of view is not placed and so loses its widget in end.
    for (int r = _firstVisible; r >= 0 && r <= _lastVisible; ++r) {
        const BubbleInput in = inputFor(r);
        if (!in.voicePath) continue;
        const MessageBubble b(in, viewport()->width(), AppTheme::of(this));
        if (!b.layout().voiceNote) continue;
        const MessageGestures *g = _gestures.value(_model->id(r));
        const int dx = g ? int(std::lround(g->animatedOffset())) : 0;
        const QPoint origin(dx, _tops[r] + lead() - value + bubbleTop(r));
        _voiceNotes->place(*in.voicePath, b.layout().textColor, b.layout().voiceNote->translated(origin));
    }
    _voiceNotes->end();
}

void MessageListView::syncScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int vh = viewport()->height();
    const int max = std::max(0, contentHeight() - vh);
    int value = max;
    if (!_atBottom && !_rows.empty())
        value = std::clamp(rowTop(std::clamp(_anchorRow, 0, int(_rows.size()) - 1)) + _anchorDelta, 0, max);
    // Changing the range or the value makes the scroll area call scrollContentsBy. The flag marks
    // that as the view's own doing; otherwise it would lay out again from within the layout and
    // end a running jump.
    _syncing = true;
    // The range comes before the value, which the bar would cut to the old range.
    bar->setRange(0, max);
    bar->setPageStep(vh);
    bar->setValue(value);
    _syncing = false;
}

// Turns a pixel value into the anchor and the bottom pin, from which layoutRows works the position
// out again. The final value can differ from the one asked for when rows are measured on the way.
void MessageListView::setScrollValue(int value) {
    const int max = std::max(0, contentHeight() - viewport()->height());
    value = std::clamp(value, 0, max);
    anchorAt(value);
    _atBottom = value >= max;
    layoutRows();
    viewport()->update();
}

void MessageListView::scrollContentsBy(int, int) {
    if (_syncing) return;
    // The user scrolls (wheel, keys, the bar): a running jump ends where it is, with its
    // highlight.
    if (_scroll.state() == QAbstractAnimation::Running) {
        // A jump stopped before its end does not report finished, so the highlight that normally
        // follows it is started here.
        _scroll.stop();
        highlight(_jumpId);
    }
    setScrollValue(verticalScrollBar()->value());
}

// With 250 of content in a view of 600 the rows are drawn 350 lower. Painting adds this and rowAt
// takes it off again; it is 0 once the content fills the view.
int MessageListView::lead() {
    // A conversation shorter than the view sits at its bottom, by the composer.
    return std::max(0, viewport()->height() - contentHeight());
}

// Also reports the jump as finished, even when the user cut it short. A message that has gone by
// now gives neither highlight nor signal. Starting the timer again gives a repeated jump its full
// three seconds.
void MessageListView::highlight(const QString &id) {
    if (!_model || _model->rowOf(id) < 0) return;
    _highlighted = id;
    _highlightTimer.start();
    viewport()->update();
    Q_EMIT jumpFinished(id);
}

void MessageListView::scrollToBottom() {
    _scroll.stop();
    _atBottom = true;
    layoutNow();
}

void MessageListView::layoutNow() {
    layoutRows();
    viewport()->update();
}

// In viewport coordinates, with the day label but without the gap below. It can lie outside the
// view. The row is measured before its top is read, because measuring can move the offsets.
QRect MessageListView::rowRect(int row) {
    if (!_model || row < 0 || row >= int(_rows.size())) return {};
    measure(row);
    return QRect(0, rowTop(row) + lead() - verticalScrollBar()->value(), viewport()->width(),
                 _rows[row].height - kRowGap);
}

QRect MessageListView::bubbleRect(int row) {
    const QRect r = rowRect(row);
    if (r.isNull()) return {};
    const MessageBubble b = bubble(row);
    QRect area = b.layout().bubble;
    // Reaction chips can reach outside the bubble's own box and still have to take presses.
    for (const auto &chip : b.layout().chips) area = area.united(chip.box);
    return area.translated(0, r.top() + bubbleTop(row));
}

// The reverse of rowRect, except that the gap below a row counts as part of it. Points above the
// first row or below the last give -1.
int MessageListView::rowAt(QPoint p) {
    if (_rows.empty()) return -1;
    const int y = p.y() - lead() + verticalScrollBar()->value();
    ensureOffsets();
    if (y < _tops.front() || y >= _tops.back()) return -1;
    auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
    return std::max(0, int(it - _tops.begin()) - 1);
}

// False when the message is not in the list, in which case a running jump goes on undisturbed.
bool MessageListView::jumpToMessage(const QString &id, int durationMs) {
    if (!_model || _model->rowOf(id) < 0) return false;
    _scroll.stop();
    _jumpId = id;
    _jumpFrom = verticalScrollBar()->value();
    // At least one millisecond, so a duration of zero or less still runs the animation and ends in
    // its finished handler.
    _scroll.setDuration(std::max(1, durationMs));
    _scroll.start();
    return true;
}

// Needs a model and a valid row. The object goes into the hash before refreshGestures, which finds
// it there, and is connected after it, so filling in the callbacks causes no layout.
MessageGestures *MessageListView::gestures(int row) {
    const QString id = _model->id(row);
    if (MessageGestures *g = _gestures.value(id)) return g;
    auto *g = new MessageGestures({}, {}, true, _arabic, this);
    _gestures.insert(id, g);
    refreshGestures(row);
    connect(g, &MessageGestures::changed, this, [this] {
        layoutRows();
        viewport()->update();
        // This can drop the very object whose signal is being handled, which is why pruneGestures
        // uses deleteLater.
        pruneGestures();
    });
    return g;
}

void MessageListView::refreshGestures(int row) {
    const QString id = _model->id(row);
    MessageGestures *g = _gestures.value(id);
    if (!g) return;
    const BubbleInput in = inputFor(row);
    const bool deleted = MessageRecord(in.message).deleted();
    // The callbacks can outlive the row's position, a record's content or the view itself. They
    // hold the id and look up the current record when they fire; if anything has gone, nothing is
    // emitted.
    QPointer<MessageListView> self(this);
    auto message = [self, id]() -> std::optional<QJsonObject> {
        if (!self || !self->_model) return std::nullopt;
        const int r = self->_model->rowOf(id);
        if (r < 0) return std::nullopt;
        return self->_model->message(r);
    };
    MessageGestures::Callback options, reply;
    // A deleted message gets neither callback, which turns off its tap, long press and swipe.
    if (in.onOptions && !deleted)
        options = [self, message] {
            if (auto m = message()) Q_EMIT self->optionsRequested(*m);
        };
    if (in.onReply && !deleted)
        reply = [self, message] {
            if (auto m = message()) Q_EMIT self->replyRequested(*m);
        };
    g->update(std::move(options), std::move(reply), true, _arabic);
}

void MessageListView::pruneGestures() {
    // A gesture state at rest is dropped; the next press makes a new one.
    for (auto it = _gestures.begin(); it != _gestures.end();) {
        MessageGestures *g = it.value();
        const bool pressed = _press && _press->id == it.key();
        // An object is kept while its message is pressed, while it moves or is off its place, and
        // while a screen reader may ask it for actions.
        if (!pressed && !g->dragging() && !g->gliding() && g->animatedOffset() == 0 && !_accessibleRows.contains(it.key())) {
            g->deleteLater();
            it = _gestures.erase(it);
        } else {
            ++it;
        }
    }
}

void MessageListView::invalidateAll() {
    for (Row &r : _rows) r.measured = false;
    _measuredRows = 0;
    _measuredSum = 0;
    _topsDirty = true;
    // The callbacks depend on the same flags and language as the bubbles, so gestures in use are
    // renewed too.
    if (_model)
        for (auto it = _gestures.cbegin(); it != _gestures.cend(); ++it)
            if (const int row = _model->rowOf(it.key()); row >= 0) refreshGestures(row);
    layoutNow();
}

void MessageListView::onRowsInserted(const QModelIndex &, int first, int last) {
    const int count = last - first + 1;
    // New rows start with an estimated height and do not count as measured.
    _rows.insert(_rows.begin() + first, size_t(count), Row{estimate(), false});
    _topsDirty = true;
    // The anchor follows its message: with the anchor on row 5, three rows inserted at 2 move it
    // to 8. An insertion at the anchor's own row pushes it down as well. A list pinned to its end
    // needs no shift.
    if (!_atBottom && first <= _anchorRow) _anchorRow += count;
    layoutAfterChange();
}

void MessageListView::onRowsRemoved(const QModelIndex &, int first, int last) {
    for (int r = first; r <= last; ++r)
        if (_rows[r].measured) {
            // Taken out of the average before the rows are erased and their heights lost.
            --_measuredRows;
            _measuredSum -= _rows[r].height;
        }
    _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
    _topsDirty = true;
    const int count = last - first + 1;
    if (!_atBottom) {
        // With the anchor on row 10, removing rows 3 to 5 moves it to 7. If its own row went, the
        // anchor takes the row that closed the gap; past the end, layoutRows cuts it back.
        if (_anchorRow > last) {
            _anchorRow -= count;
        } else if (_anchorRow >= first) {
            _anchorRow = first;
            _anchorDelta = 0;
        }
    }
    // Gone messages lose their gesture, their press and their accessible row.
    for (auto it = _gestures.begin(); it != _gestures.end();) {
        if (_model->rowOf(it.key()) < 0) {
            // Deleted later, since the removal may have been set off by a callback of this same
            // object.
            it.value()->deleteLater();
            it = _gestures.erase(it);
        } else {
            ++it;
        }
    }
    if (_press && _model->rowOf(_press->id) < 0) cancelPress();
    for (auto it = _accessibleRows.begin(); it != _accessibleRows.end();) {
        if (_model->rowOf(it.key()) < 0) {
            if (QAccessible::accessibleInterface(it.value())) QAccessible::deleteAccessibleInterface(it.value());
            it = _accessibleRows.erase(it);
        } else {
            ++it;
        }
    }
    layoutAfterChange();
}

void MessageListView::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) {
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        if (_rows[r].measured) {
            --_measuredRows;
            _measuredSum -= _rows[r].height;
            // The old height stays as the estimate, so the offsets hold until measure finds a
            // different one.
            _rows[r].measured = false;
        }
        refreshGestures(r);
    }
    layoutAfterChange();
}

void MessageListView::layoutAfterChange() {
    // A reload lays out once, when its last change is in.
    if (_model && _model->reloading()) return;
    layoutNow();
}

void MessageListView::onReset() {
    _scroll.stop();
    // Comes before the gestures are deleted, because cancelling a swipe asks for its gesture and
    // could even create one.
    cancelPress();
    qDeleteAll(_gestures);
    _gestures.clear();
    for (const unsigned id : std::as_const(_accessibleRows))
        if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
    _accessibleRows.clear();
    const int n = _model ? _model->rowCount() : 0;
    // The estimate is asked for before the counts below are cleared, so new rows start from the
    // average of the old ones.
    _rows.assign(size_t(n), Row{estimate(), false});
    _measuredRows = 0;
    _measuredSum = 0;
    _topsDirty = true;
    // A reset list opens at its newest message.
    _atBottom = true;
    layoutNow();
}

void MessageListView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height keeps what was measured; a new width is caught by measure.
    layoutNow();
}

void MessageListView::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    const Theme &theme = AppTheme::of(this);
    p.fillRect(viewport()->rect(), theme.scheme.surface);
    if (!_model || _rows.empty()) return;
    if (_topsDirty || _firstVisible < 0) layoutRows();
    // Read after the layout above, which can move the scroll bar.
    const int value = verticalScrollBar()->value();
    const int width = viewport()->width();
    const QFont labelFont = AppTheme::font(theme, TextRole::LabelMedium);
    for (int r = _firstVisible; r >= 0 && r <= _lastVisible && r < int(_rows.size()); ++r) {
        const int top = _tops[r] + lead() - value;
        if (_model->dayLabel(r)) {
            p.setPen(theme.scheme.onSurfaceVariant);
            p.setFont(labelFont);
            p.drawText(QRect(0, top, width, kDayLabelHeight - 4), Qt::AlignCenter,
                       ChatDayLabel::text(_model->message(r).value(QStringLiteral("created")).toDouble(), _arabic));
        }
        const MessageBubble b = bubble(r);
        const MessageGestures *g = _gestures.value(_model->id(r));
        const double dx = g ? g->animatedOffset() : 0;
        const int bubbleY = top + bubbleTop(r);
        if (dx > 0) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(g->iconOpacity());
            // The icon stays near the left edge in both languages while the bubble moves right,
            // away from it; g is set here, as dx would be 0 without it.
            paintReplyIcon(p, QPointF(20, bubbleY + b.layout().bubble.center().y()), theme.scheme.primary);
            p.restore();
        }
        b.paint(p, QPoint(int(std::lround(dx)), bubbleY));
    }
}

// Input: a press on a bubble becomes a tap, a long press or a horizontal swipe.

void MessageListView::mousePressEvent(QMouseEvent *event) {
    // A second press, of whichever button, first ends the one under way.
    cancelPress();
    if (event->button() != Qt::LeftButton || !_model) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (row < 0 || !bubbleRect(row).contains(pos)) {
        // Ignored presses go on to the parent widget.
        event->ignore();
        return;
    }
    const QRect r = rowRect(row);
    const MessageBubble b = bubble(row);
    Press press;
    press.id = _model->id(row);
    press.start = pos;
    press.lastX = event->position().x();
    // The part hit is decided now and kept until the release, relative to the bubble's own corner.
    press.hit = b.hitTest(pos - QPoint(0, r.top() + bubbleTop(row)));
    _press = press;
    // Created after _press is set, which protects it from pruneGestures while the button is down.
    gestures(row);
    if (press.hit.part != MessageBubble::Part::VoiceNote) _longPress.start();
    event->accept();
}

void MessageListView::mouseMoveEvent(QMouseEvent *event) {
    if (!_press || !_model) return;
    const int row = _model->rowOf(_press->id);
    if (row < 0) return;
    MessageGestures *g = gestures(row);
    const QPointF pos = event->position();
    const QPointF moved = pos - QPointF(_press->start);
    if (!_press->horizontal && !_press->vertical && !_press->longPressed) {
        const int slop = QApplication::startDragDistance();
        // The direction is decided once, past the drag distance. At a distance of 10, a move of 12
        // across and 5 down is a swipe; 12 across and 15 down is vertical. Even without a reply on
        // offer the swipe is noted, so that its release is no tap.
        if (std::abs(moved.x()) > slop && std::abs(moved.x()) >= std::abs(moved.y())) {
            _press->horizontal = true;
            _longPress.stop();
            if (g->hasReply()) {
                // The swipe counts from where the press began.
                g->dragStart();
                g->dragUpdate(moved.x());
            }
            // The distance so far is counted already; the next step has to start from here.
            _press->lastX = pos.x();
        } else if (std::abs(moved.y()) > slop) {
            _press->vertical = true;
            _longPress.stop();
        }
        return;
    }
    if (_press->horizontal) {
        g->dragUpdate(pos.x() - _press->lastX);
        _press->lastX = pos.x();
    }
}

void MessageListView::mouseReleaseEvent(QMouseEvent *event) {
    if (!_press || !_model || event->button() != Qt::LeftButton) return;
    const Press press = *_press;
    // Cleared before any callback or signal runs, as those may change the list, and so that
    // pruneGestures can drop the gesture below.
    _press.reset();
    _longPress.stop();
    const int row = _model->rowOf(press.id);
    if (row < 0) return;
    MessageGestures *g = gestures(row);
    if (press.horizontal) {
        g->dragEnd();
    } else if (!press.vertical && !press.longPressed) {
        // A tap: a control inside the bubble takes its own.
        const BubbleInput in = inputFor(row);
        const MessageRecord m(in.message);
        switch (press.hit.part) {
        case MessageBubble::Part::Reaction:
            if (in.onReact && press.hit.reaction >= 0) {
                const MessageBubble b = bubble(row);
                // The reactions can have changed between press and release, so the stored index is
                // checked against the chips of now.
                if (press.hit.reaction < b.layout().chips.size())
                    Q_EMIT reactRequested(in.message, b.layout().chips.at(press.hit.reaction).emoji);
            }
            break;
        case MessageBubble::Part::FileCard:
            if (in.onPreview && m.attachment()) Q_EMIT previewRequested(json::object(in.message, "attachment"));
            break;
        case MessageBubble::Part::AnnouncementAction:
            if (in.announcementAction) Q_EMIT announcementActionRequested(in.message);
            break;
        case MessageBubble::Part::VoiceNote:
            break;
        // The plain bubble and the read mark act as a tap on the message. The controls above keep
        // their tap even when their action is not on offer, so it does not open the options
        // instead.
        default:
            g->tap();
            break;
        }
    }
    pruneGestures();
}

void MessageListView::cancelPress() {
    _longPress.stop();
    if (!_press) return;
    const Press press = *_press;
    _press.reset();
    // Only a horizontal press can have started a drag, which now glides back without a reply.
    if (_model && press.horizontal)
        if (const int row = _model->rowOf(press.id); row >= 0) gestures(row)->dragCancel();
}

void MessageListView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && _press) {
        cancelPress();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool MessageListView::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAt(help->pos());
        QString tip;
        if (row >= 0) {
            const QRect r = rowRect(row);
            tip = bubble(row).toolTipAt(help->pos() - QPoint(0, r.top() + bubbleTop(row)));
        }
        // A tooltip would read markup in its text, so the text is escaped.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip.toHtmlEscaped(), viewport());
        return true;
    }
    // A hidden list may not get the release, which would leave the long press running.
    case QEvent::Hide: cancelPress(); break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MessageListView::changeEvent(QEvent *event) {
    // The same holds when the window loses activation in the middle of a press.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) cancelPress();
    QAbstractScrollArea::changeEvent(event);
}

} // namespace zentaro
