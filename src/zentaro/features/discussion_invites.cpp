/*
 * Lets the user pick people from the audience the server allows, shows them as a list with remove
 * marks and posts the invitations. load() fetches the audience and the departments, choose() hands
 * them to the picker and takes back the selection, and send() posts it and closes the page with
 * the number invited. The fields hold the state and refresh() derives the controls from them, so a
 * change to a field shows only after that call. The list merely reports the id to remove; the page
 * edits the selection and gives the model new rows to merge. Failures become a notice, except a
 * 401, which calls the exit callback.
 */
#include "zentaro/features/discussion_invites.h"

#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_glyphs.h"
#include "zentaro/features/group_member_picker.h"
#include "zentaro/features/group_page_parts.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace zentaro {

namespace {

constexpr int kRowHeight = 48;
// Side of the square that reacts to a click; the painted cross inside it is smaller.
constexpr int kMark = 36;

// The send arrow, pointing the way the text reads.
QIcon sendIcon(const QColor &color, bool rtl) {
    if (!rtl) return chatGlyphIcon(ChatGlyph::Send, color);
    QIcon icon;
    addPaintedPixmaps(icon, 24, [&](QPainter &p, const QRectF &box) {
        // Mirrors the glyph within its 24 unit box: x becomes 24 - x, so 4 lands on 20. Without
        // the shift the scaled glyph would fall left of the box and not be seen.
        p.translate(24, 0);
        p.scale(-1, 1);
        paintChatGlyph(p, ChatGlyph::Send, box, color);
    });
    return icon;
}

QString removeText(bool arabic) { return t(arabic, QStringLiteral("Remove"), QStringLiteral("إزالة")); }

// Paints a row as a person glyph, the name and a remove cross. The cross is only a drawing;
// ChosenPeopleList does the hit testing with the same rectangle. The list is both the delegate's
// parent and the source of direction, colours and enabled state.
class ChosenPersonDelegate : public QStyledItemDelegate {
public:
    ChosenPersonDelegate(QListView *list) : QStyledItemDelegate(list), _list(list) {}

    // The height is the same for all rows, whatever the name or font.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, kRowHeight}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const ColorScheme &c = AppTheme::colors(_list);
        const bool rtl = _list->layoutDirection() == Qt::RightToLeft;
        const bool enabled = _list->isEnabled();
        const QRect row = option.rect;
        p->save();
        // Selection is switched off in this list, so this tint is what shows the keyboard user
        // which row Delete would remove.
        if (option.state & QStyle::State_HasFocus) {
            QColor focus = c.onSurface;
            focus.setAlphaF(0.08);
            p->fillRect(row, focus);
        }
        // QRect::right() is left + width - 1, hence the + 1. In a row from 0 to 299 the mirrored
        // icon covers 268 to 291 and leaves 8 pixels at the edge, as in the left to right case.
        const QRect icon = rtl ? QRect(row.right() - 8 - 24 + 1, row.center().y() - 12, 24, 24)
                               : QRect(row.left() + 8, row.center().y() - 12, 24, 24);
        paintGlyph(*p, Glyph::Person, icon, c.onSurfaceVariant);
        const QRect mark = ChosenPeopleList::removeRectIn(row, rtl);
        QColor markColor = c.onSurfaceVariant;
        if (!enabled) markColor.setAlphaF(0.38);
        // Eight pixels off each side leave a 20 pixel cross inside the 36 pixel target.
        paintChatGlyph(*p, ChatGlyph::Close, mark.adjusted(8, 8, -8, -8), markColor);
        const int start = 8 + 24 + 16;
        // A row 300 wide leaves 300 - 48 - 36 - 16 = 200 for the name. A very narrow row would
        // give a negative width, so it stops at 0.
        const int width = std::max(0, row.width() - start - kMark - 16);
        const QRect text = rtl ? QRect(row.right() - start - width + 1, row.top(), width, row.height())
                               : QRect(row.left() + start, row.top(), width, row.height());
        QFont f = AppTheme::font(_list, TextRole::BodyLarge);
        p->setFont(f);
        p->setPen(c.onSurface);
        // Turns line breaks and runs of spaces into single spaces, so that the name fits on one
        // line before it is shortened.
        const QString name = index.data(Qt::DisplayRole).toString().simplified();
        p->drawText(text, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                    QFontMetrics(f).elidedText(name, Qt::ElideRight, width));
        p->restore();
    }

private:
    QListView *_list;
};

} // namespace

// Changes the rows into the new list with single removals, inserts and updates where it can, since
// a reset would make the view lose its current row. It drops the people who left, checks the order
// of the rest and then fills in the gaps. Rows are matched by id.
void ChosenPeopleModel::setPeople(QList<QJsonObject> people) {
    auto idAt = [](const QList<QJsonObject> &list, qsizetype i) { return json::text(list[i], "id"); };
    QSet<QString> next;
    for (qsizetype i = 0; i < people.size(); ++i) next.insert(idAt(people, i));
    // Goes from the end, so a removal does not shift the rows still to be visited.
    for (qsizetype i = _people.size() - 1; i >= 0; --i)
        if (!next.contains(idAt(_people, i))) {
            beginRemoveRows({}, int(i), int(i));
            _people.removeAt(i);
            endRemoveRows();
        }
    // What is left must come in the new order; when the audience was reordered, start over.
    qsizetype kept = 0;
    // Counts how many remaining rows occur in the new list in the same order. Rows A, C against A,
    // B, C give 2 and can be merged; rows C, A give 1 and lead to the reset.
    for (qsizetype i = 0; i < people.size() && kept < _people.size(); ++i)
        if (idAt(_people, kept) == idAt(people, i)) ++kept;
    if (kept < _people.size()) {
        beginResetModel();
        _people = std::move(people);
        endResetModel();
        return;
    }
    // Rows before i already match the new list. Going from A, C to A, B, C, the second step
    // inserts B, and C, now at 2, matches in the third.
    for (qsizetype i = 0; i < people.size(); ++i) {
        if (i < _people.size() && idAt(_people, i) == idAt(people, i)) {
            // The id matches but other values may differ, and the view hears of the row only then.
            if (_people[i] != people[i]) {
                _people[i] = people[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        _people.insert(i, people[i]);
        endInsertRows();
    }
}

// A flat list: rows exist only under the invalid root index, and a row has no children.
int ChosenPeopleModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_people.size()); }

QVariant ChosenPeopleModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _people.size()) return {};
    const QJsonObject &person = _people[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return json::text(person, "name");
    // The list reads the id through this role when it asks for a removal.
    case IdRole: return json::text(person, "id");
    default: return {};
    }
}

// The list owns its model and delegate. It never changes the rows by itself: a click or key only
// emits removeRequested with the person's id.
ChosenPeopleList::ChosenPeopleList(bool arabic, QWidget *parent) : QListView(parent), _arabic(arabic) {
    setObjectName(QStringLiteral("invites-chosen"));
    _model = new ChosenPeopleModel(this);
    setModel(_model);
    setItemDelegate(new ChosenPersonDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Rows cannot be selected, but the current index still moves with the arrow keys, and
    // keyPressEvent() relies on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleDescription(t(arabic, QStringLiteral("Delete removes the person"), QStringLiteral("زر الحذف يزيل الشخص")));
}

// The one place that defines the remove area, used for painting, clicks and tooltips, so that they
// cannot drift apart. In a row from 0 to 299 it covers 260 to 295, leaving 4 pixels at the edge;
// right to left it starts at 4.
QRect ChosenPeopleList::removeRectIn(const QRect &row, bool rtl) {
    const int top = row.center().y() - kMark / 2;
    return rtl ? QRect(row.left() + 4, top, kMark, kMark) : QRect(row.right() - 4 - kMark + 1, top, kMark, kMark);
}

// Searches the rows for the id and answers in viewport coordinates. An id that is not listed gives
// an empty rectangle.
QRect ChosenPeopleList::removeRect(const QString &id) const {
    for (int i = 0; i < _model->rowCount(); ++i)
        if (_model->index(i).data(ChosenPeopleModel::IdRole).toString() == id)
            return removeRectIn(visualRect(_model->index(i)), layoutDirection() == Qt::RightToLeft);
    return {};
}

// The place of the release decides, not that of the press. Releases outside the mark, or of
// another button, go to the base class.
void ChosenPeopleList::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() &&
        removeRectIn(visualRect(index), layoutDirection() == Qt::RightToLeft).contains(event->position().toPoint())) {
        event->accept();
        // The connected page may delete this very row during the signal, so the index must not be
        // used afterwards.
        Q_EMIT removeRequested(index.data(ChosenPeopleModel::IdRole).toString());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

// Gives the keyboard the same removal as the mark, acting on the current row. Without a current
// row the key goes to the base class.
void ChosenPeopleList::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && currentIndex().isValid()) {
        event->accept();
        Q_EMIT removeRequested(currentIndex().data(ChosenPeopleModel::IdRole).toString());
        return;
    }
    QListView::keyPressEvent(event);
}

// The mark is painted and not a widget, so its tooltip has to be worked out from the position.
bool ChosenPeopleList::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && removeRectIn(visualRect(index), layoutDirection() == Qt::RightToLeft).contains(help->pos()))
            QToolTip::showText(help->globalPos(), removeText(_arabic), viewport());
        else
            QToolTip::hideText();
        // Returned off the mark as well, which keeps the base class from handling the tooltip
        // event.
        return true;
    }
    return QListView::viewportEvent(event);
}

// ---------------------------------------------------------------------------------------------

std::optional<QString> DiscussionInvites::failureText(const std::exception_ptr &failure, bool arabic) {
    // Stays 0 for anything other than an ApiFailure, and 0 falls through to the general text.
    int status = 0;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it is the way to get at the
        // type and status.
        std::rethrow_exception(failure);
    } catch (const ApiFailure &f) {
        status = f.status;
    } catch (...) {
    }
    switch (status) {
    // No text is the signal for fail() to call the exit callback instead of showing a notice.
    case 401: return std::nullopt;
    case 403:
        return t(arabic, QStringLiteral("Your permission or the eligible members changed. Reopen invitations to refresh the list."),
                 QStringLiteral("تغيّرت صلاحيتك أو قائمة المسموح بدعوتهم. أعد فتح الدعوات لتحديث القائمة."));
    case 409:
        return t(arabic, QStringLiteral("The group is closed or this request changed. Reopen invitations."),
                 QStringLiteral("القروب مغلق أو تغيّر الطلب. أعد فتح الدعوات."));
    case 429: return t(arabic, QStringLiteral("Too many invitations. Try again later."), QStringLiteral("بلغت حد الدعوات. حاول لاحقًا."));
    default:
        return t(arabic, QStringLiteral("Could not complete the request. You can try again."),
                 QStringLiteral("تعذر إكمال الطلب. يمكنك إعادة المحاولة."));
    }
}

// A QSet has no fixed order, so equal selections could come out differently. Sorting makes them
// identical, which the comparison in send() depends on.
QStringList DiscussionInvites::sortedPeople(const QSet<QString> &people) {
    QStringList ids(people.begin(), people.end());
    // QString's operator< compares UTF-16 code units.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Builds the controls once and starts the first load. The Api is kept as a reference and has to
// outlive the page.
DiscussionInvites::DiscussionInvites(Api &api, QString groupId, std::optional<QString> personId, bool arabic,
                                     std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _groupId(std::move(groupId)), _personId(std::move(personId)), _arabic(arabic),
      _exit(std::move(exit)) {
    setObjectName(QStringLiteral("discussion-invites-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);
    const groupPages::LoadingFrame frame = groupPages::addLoadingFrame(
        this, QStringLiteral("invites"), t(arabic, QStringLiteral("Invite to group"), QStringLiteral("دعوة إلى القروب")),
        arabic);
    _back = frame.back;
    _stack = frame.stack;
    QWidget *area = frame.area;
    connect(_back, &QPushButton::clicked, this, &DiscussionInvites::leave);

    auto *holder = new QWidget(area);
    holder->setObjectName(QStringLiteral("invites-form"));
    QVBoxLayout *column = groupPages::centredColumn(holder, kMaxWidth);
    // The children are created under the widget that carries the layout, which need not be the
    // holder itself.
    QWidget *parentColumn = column->parentWidget();
    // refresh() shows this form by index 1 and the loading view by index 0, so the order in the
    // stack matters.
    _stack->addWidget(holder);

    column->addWidget(groupPages::plainLabel(
        parentColumn, QStringLiteral("invites-note"),
        t(arabic,
          QStringLiteral("Invite new people or invite again those who declined or left. Each person chooses whether to join. "
                         "Existing members and messages stay in place."),
          QStringLiteral("ادعُ أشخاصًا جددًا أو أعد دعوة من رفض أو غادر. الانضمام بموافقة كل شخص، وتبقى عضوية البقية ورسائلهم كما هي.")),
        "muted"));

    _choose = new groupPages::IconTextButton(parentColumn);
    _choose->setObjectName(QStringLiteral("invites-choose"));
    AppTheme::setButtonKind(_choose, ButtonKind::Outlined);
    _choose->setIcon(glyphIcon(Glyph::PersonAdd, colors.primary));
    // The task object is dropped when the lambda returns, but a QCoro task keeps running. That is
    // why the coroutines here guard the page with a QPointer.
    connect(_choose, &QPushButton::clicked, this, [this] { auto picking = choose(); });
    column->addWidget(_choose, 0, Qt::AlignLeading);

    _list = new ChosenPeopleList(arabic, parentColumn);
    connect(_list, &ChosenPeopleList::removeRequested, this, &DiscussionInvites::remove);
    // The list takes the height while it shows; without it the spacer above the button does.
    column->addWidget(_list, 100);

    _empty = groupPages::plainLabel(
        parentColumn, QStringLiteral("invites-empty"),
        t(arabic, QStringLiteral("Everyone eligible is already a member or has a pending invitation."),
          QStringLiteral("كل الأشخاص المسموح بدعوتهم أعضاء حاليون أو لديهم دعوة معلّقة.")),
        "muted");
    column->addWidget(_empty);
    _noticeLine = groupPages::plainLabel(parentColumn, QStringLiteral("invites-notice"), {}, "error");
    column->addWidget(_noticeLine);
    _retry = new QPushButton(t(arabic, QStringLiteral("Retry"), QStringLiteral("إعادة المحاولة")), parentColumn);
    _retry->setObjectName(QStringLiteral("invites-retry"));
    AppTheme::setButtonKind(_retry, ButtonKind::Text);
    connect(_retry, &QPushButton::clicked, this, [this] { auto loading = load(); });
    column->addWidget(_retry, 0, Qt::AlignLeading);
    column->addStretch(1);

    _send = new groupPages::IconTextButton(parentColumn);
    _send->setObjectName(QStringLiteral("invites-send"));
    AppTheme::setButtonKind(_send, ButtonKind::Filled);
    _send->setIcon(sendIcon(colors.onPrimary, arabic));
    _send->setMinimumHeight(44);
    connect(_send, &QPushButton::clicked, this, [this] { auto sending = send(); });
    column->addWidget(_send);

    refresh();
    // A QCoro task runs at once up to its first suspension, so the page already shows as loading
    // when the constructor returns.
    auto loading = load();
}

// Fetches both lists and replaces the audience, departments and selection together, only when both
// answers are good. After a failure the former values stay and a notice is set.
QCoro::Task<void> DiscussionInvites::load() {
    QPointer<DiscussionInvites> self(this);
    // Each call takes a new number, so an older load that finishes late can tell that it has been
    // overtaken.
    const int generation = ++_loadGeneration;
    _loading = true;
    _notice.reset();
    refresh();
    // Both requests are started before either is awaited, so they run side by side.
    auto audience = _api.request(QStringLiteral("GET"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/invite-audience"));
    auto departments = _api.request(QStringLiteral("GET"), QStringLiteral("departments"));
    // Both are awaited; the first failure is the one shown.
    std::exception_ptr failure;
    QJsonValue answers[2];
    QCoro::Task<QJsonValue> *tasks[2] = {&audience, &departments};
    // Only local variables are touched in this loop, because the page may be destroyed between the
    // two awaits.
    for (int i = 0; i < 2; ++i) {
        try {
            answers[i] = co_await std::move(*tasks[i]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    // An overtaken load leaves without clearing _loading, which by then belongs to the newer one.
    if (!self || generation != _loadGeneration) co_return;
    // An answer of the wrong shape is turned into a failure here, so it takes the same path as a
    // failed request and gets the general text.
    if (!failure && (!answers[0].isArray() || !answers[1].isArray()))
        failure = std::make_exception_ptr(TypeError(QStringLiteral("the audience and departments are lists")));
    if (failure) {
        fail(failure);
        // fail() may have called the exit callback, and the page may not have survived that.
        if (!self) co_return;
    } else {
        _audience = json::objects(answers[0].toArray());
        _departments = answers[1].toArray();
        _selected.clear();
        // The person given at construction is preselected only when the audience contains them;
        // otherwise the selection starts empty.
        if (_personId && std::any_of(_audience.cbegin(), _audience.cend(),
                                     [this](const QJsonObject &p) { return json::text(p, "id") == *_personId; }))
            _selected.insert(*_personId);
    }
    _loading = false;
    refresh();
}

// Opens the picker with the current selection and waits for it to close. _choosing blocks a second
// picker and send() in the meantime.
QCoro::Task<void> DiscussionInvites::choose() {
    if (_sending || _choosing || _loading) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    QPointer<DiscussionInvites> self(this);
    _choosing = true;
    const platform::PageResult result =
        co_await navigator->push(new GroupMemberPicker(_audience, _departments, _selected, _arabic));
    if (!self) co_return;
    _choosing = false;
    // Without an answer from the picker the former selection stays; an answer replaces it as a
    // whole.
    if (std::optional<QSet<QString>> chosen = GroupMemberPicker::answer(result)) _selected = std::move(*chosen);
    refresh();
}

// Posts the selection and, on success, closes the page with the number of people invited. On
// failure the page stays with its selection, so the same button serves for the next try.
QCoro::Task<void> DiscussionInvites::send() {
    if (_sending || _choosing || _selected.isEmpty()) co_return;
    QPointer<DiscussionInvites> self(this);
    const QStringList people = sortedPeople(_selected);
    QByteArray text;
    JsonValue(people).write(text);
    // The request id changes only with the people. If a, b fails and is sent again, the text is
    // equal and the id is kept; with c added, a new id is made.
    if (text != _sentPayload) {
        _sentPayload = text;
        _requestId = groupRequestId();
    }
    _sending = true;
    _notice.reset();
    refresh();
    const JsonBody body{{"people", people}, {"request_id", _requestId}};
    try {
        const QJsonValue answer = co_await _api.request(
            QStringLiteral("POST"), QStringLiteral("groups/") + pathSegment(_groupId) + QStringLiteral("/invitations"), body);
        if (!self) co_return;
        // An answer that is not an object yields an undefined value here, fails the list check and
        // ends in the catch like other failures.
        const QJsonValue invited = answer.toObject().value(QLatin1StringView("invited"));
        if (!invited.isArray()) throw TypeError(QStringLiteral("invited is not a list"));
        _sending = false;
        // The result counts the entries the server returned, not the people selected. It is capped
        // so that the conversion to int cannot overflow.
        if (platform::Navigator *navigator = platform::Navigator::of(this))
            navigator->close(this, QVariant(int(std::min<qsizetype>(invited.toArray().size(), INT_MAX))));
        co_return;
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
        // The exit callback may have destroyed the page, so the fields below are touched only
        // after this check.
        if (!self) co_return;
    }
    _sending = false;
    // fail() only stores the notice; this call shows it and enables the controls again.
    refresh();
}

// Ignored during a send, so the list on screen remains the one that was posted. An id that is not
// selected changes nothing.
void DiscussionInvites::remove(const QString &id) {
    if (_sending) return;
    _selected.remove(id);
    refresh();
}

// The ids should come from the audience: refresh() lists only people found there, while the count
// and send() use the whole set.
void DiscussionInvites::setSelected(QSet<QString> selected) {
    _selected = std::move(selected);
    refresh();
}

// Stores the text for the next refresh(), or calls the exit callback when there is none. Callers
// have to check that the page still exists afterwards.
void DiscussionInvites::fail(const std::exception_ptr &failure) {
    const std::optional<QString> text = failureText(failure, _arabic);
    if (!text) {
        if (_exit) _exit();
        return;
    }
    _notice = text;
}

// Derives all changing controls from the fields. It keeps no state of its own, so it can be called
// at any time once the constructor has built them.
void DiscussionInvites::refresh() {
    _stack->setCurrentIndex(_loading ? 0 : 1);
    const QString n = QString::number(_selected.size());
    _choose->setText(t(_arabic, QStringLiteral("Choose people (") + n + u')', QStringLiteral("اختيار الأشخاص (") + n + u')'));
    _choose->setVisible(!_audience.isEmpty());
    _choose->setEnabled(!_sending);
    QList<QJsonObject> chosen;
    // Goes through the audience and not the set, which gives the rows a stable order. That lets
    // setPeople() merge them instead of resetting the list.
    for (const QJsonObject &person : std::as_const(_audience))
        if (_selected.contains(json::text(person, "id"))) chosen.append(person);
    _list->people()->setPeople(std::move(chosen));
    _list->setVisible(_list->people()->rowCount() > 0);
    _list->setEnabled(!_sending);
    // An empty audience together with a notice means that loading failed, so the claim that
    // everyone is already invited is held back.
    _empty->setVisible(_audience.isEmpty() && !_notice);
    _noticeLine->setText(_notice.value_or(QString()));
    _noticeLine->setVisible(_notice.has_value());
    // Offered only while there is no audience. After a failed send the audience is still there,
    // and the send button itself repeats the request.
    _retry->setVisible(_audience.isEmpty() && _notice.has_value());
    _send->setEnabled(!_sending && !_selected.isEmpty());
    _send->setText(_sending ? t(_arabic, QStringLiteral("Sending…"), QStringLiteral("جارٍ الإرسال…"))
                            : t(_arabic, QStringLiteral("Send invitations"), QStringLiteral("إرسال الدعوات")));
    // Matches the check in leave(): the page is not to be left while invitations are on their way.
    _back->setEnabled(!_sending);
}

// Closes without a result, so DiscussionGroup::inviteMembers() shows no count. The back button and
// the back key both come through here.
void DiscussionInvites::leave() {
    if (_sending) return;
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void DiscussionInvites::keyPressEvent(QKeyEvent *event) {
    if (groupPages::isBackKey(event->key(), event->modifiers())) {
        leave();
        // Accepted even when leave() refused during a send, so the key does not travel on to a
        // parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
