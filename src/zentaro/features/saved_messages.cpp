/*
 * Shows the user's saved messages as a list of cards and lets them reopen one in its conversation
 * or remove it. Fetched entries land in _items, and rebuild() passes them with the busy keys to
 * the model; the delegate reads them back through roles to measure, paint and hit-test a card.
 * Clicks and Delete return to the page through the delegate's callback, Enter through the view's
 * activation. A removal is a request followed by a reload, so the card stays until a new answer no
 * longer holds it. Opening closes the page with the message's target as its result.
 */
#include "zentaro/features/saved_messages.h"

#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/card_text.h"
#include "zentaro/features/message_entries.h"
#include "zentaro/features/page_parts.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

using cards::boldOf;
using cards::clampedLines;
using cards::drawLines;
using cards::smallOf;

namespace {

// Horizontal inset of the content from the card's edge; the vertical inset is a separate 12 in
// layoutOf().
constexpr int kPadding = 16;
constexpr int kRemoveSide = 36;
// Line limits given to clampedLines() for the message text and the file name, which bound the
// height of a card.
constexpr int kTextLines = 4;
constexpr int kFileLines = 2;

QString removeTip(bool arabic) {
    return t(arabic, QStringLiteral("Remove from saved"), QStringLiteral("إزالة من المحفوظات"));
}
QString openText(bool arabic) {
    return t(arabic, QStringLiteral("Open in conversation"), QStringLiteral("فتح في المحادثة"));
}

} // namespace

// Kind and id together identify an entry, so id "7" of kind "direct" becomes "direct/7" and stays
// apart from a "7" of another kind. Row replacement, BusyRole and unsave() must all use this same
// key, or a busy mark would miss its card.
QString savedKey(const QJsonObject &entry) { return json::text(entry, "kind") + u'/' + json::text(entry, "id"); }

QVariantMap savedTarget(const QJsonObject &entry) { return messageEntryTarget(entry); }

QList<QJsonObject> savedEntries(const QJsonValue &answer) { return messageEntries(answer); }

// ---- the model ----

void SavedMessagesModel::setEntries(QList<QJsonObject> entries) {
    // The key function gives rows their identity by content rather than by position.
    replaceRows(_entries, std::move(entries), [](const QJsonObject &entry) { return savedKey(entry); });
}

// A flat list: a valid parent is a row, and rows have no children.
int SavedMessagesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant SavedMessagesModel::data(const QModelIndex &index, int role) const {
    // A valid index has a row of zero or more, so the upper bound is the one left to test.
    if (!index.isValid() || index.row() >= _entries.size()) return {};
    const QJsonObject &entry = _entries.at(index.row());
    // Without an attachment this is undefined, and toObject() below then yields an empty object,
    // so the file roles need no check of their own.
    const QJsonValue attachment = entry.value(QLatin1StringView("attachment"));
    switch (role) {
    case Qt::DisplayRole:
    case ChatNameRole:
        return json::text(entry, "chat_name");
    case Qt::AccessibleTextRole:
        return json::text(entry, "chat_name") + QStringLiteral(", ") + json::text(entry, "sender_name") +
               QStringLiteral(", ") + messageEntryText(entry);
    case KeyRole:
        return savedKey(entry);
    case SenderRole:
        return json::text(entry, "sender_name");
    case TextRole:
        return messageEntryText(entry);
    case HasFileRole:
        // A missing or null attachment gives false, and layoutOf() then leaves out the file row.
        return attachment.isObject();
    case FileNameRole:
        return json::text(attachment.toObject(), "name");
    case FileMimeRole:
        return json::text(attachment.toObject(), "mime");
    case BusyRole:
        // Looked up by key, so the busy state follows the entry when a reload moves it to another
        // row.
        return busy(savedKey(entry));
    default:
        return {};
    }
}

// ---- the card ----

SavedMessageDelegate::SavedMessageDelegate(bool arabic, Act act, QObject *parent)
    : QStyledItemDelegate(parent), _arabic(arabic), _act(std::move(act)) {}

// The one source of geometry for sizeHint(), paint() and partAt(), so what is drawn and what
// reacts to a click agree. It walks y down the card, adding a section's height and gap if that
// section exists; rectangles of absent sections stay null.
SavedMessageDelegate::Layout SavedMessageDelegate::layoutOf(const QStyleOptionViewItem &option,
                                                            const QModelIndex &index) const {
    Layout l;
    // Neither this bottom nor the one of inner is used: the height grows from the content, which
    // lets sizeHint() run before the row's height is known.
    const QRect outer = option.rect.adjusted(8, 4, -8, -4);
    const QRect inner = outer.adjusted(kPadding, 12, -kPadding, -12);
    // Positions are worked out left to right and mirrored inside option.rect for right-to-left. In
    // a row 400 wide starting at 0, the remove area spans 340 to 375 and mirrors to 24 to 59.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(option.direction, option.rect, logical); };
    const QFontMetrics body(option.font);
    const QFontMetrics bold(boldOf(option.font));
    const QFontMetrics small(smallOf(option.font));
    int y = inner.top();
    // The row is at least as tall as the remove area, and the name is centred in it: a bold height
    // of 20 puts the name 8 below the top.
    const int nameHeight = std::max(kRemoveSide, bold.height());
    l.name = place(QRect(inner.left(), y + (nameHeight - bold.height()) / 2, inner.width() - kRemoveSide - 8, bold.height()));
    // QRect::right() is left + width - 1, so the + 1 makes the area end exactly on the right edge
    // of inner.
    l.remove = place(QRect(inner.right() - kRemoveSide + 1, y, kRemoveSide, kRemoveSide));
    y += nameHeight;
    l.sender = place(QRect(inner.left(), y, inner.width(), small.height()));
    y += small.height() + 4;
    // The wrapped lines are kept in the layout, so paint() draws the very lines that were
    // measured. Empty text takes neither height nor gap.
    l.textLines = clampedLines(index.data(SavedMessagesModel::TextRole).toString(), option.font, inner.width(), kTextLines);
    if (!l.textLines.isEmpty()) {
        l.text = place(QRect(inner.left(), y, inner.width(), int(l.textLines.size()) * body.height()));
        y += l.text.height() + 6;
    }
    if (index.data(SavedMessagesModel::HasFileRole).toBool()) {
        const int nameLeft = inner.left() + FileBadge::kSide + 12;
        l.fileLines = clampedLines(index.data(SavedMessagesModel::FileNameRole).toString(), option.font,
                                   inner.right() - nameLeft, kFileLines);
        // The taller of badge and name sets the row height, and the other is centred in it: for a
        // badge of 40 beside two lines of 18, the name starts 2 lower.
        const int fileHeight = std::max(FileBadge::kSide, int(l.fileLines.size()) * body.height());
        l.badge = place(QRect(inner.left(), y + (fileHeight - FileBadge::kSide) / 2, FileBadge::kSide, FileBadge::kSide));
        const int linesHeight = int(l.fileLines.size()) * body.height();
        l.fileName = place(QRect(nameLeft, y + (fileHeight - linesHeight) / 2, inner.right() - nameLeft, linesHeight));
        y += fileHeight + 6;
    }
    // A label without a hit area of its own; partAt() reports a click on it as Card.
    l.open = place(QRect(inner.left(), y, inner.width(), body.height()));
    y += body.height();
    // Needs no mirroring, since the side margins are equal. y is already one past the last line,
    // so 12 more closes the card.
    l.card = QRect(outer.left(), outer.top(), outer.width(), y + 12 - outer.top());
    return l;
}

QSize SavedMessageDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // The layout wraps text to this rectangle's width, so the height is right only for a row
    // painted at that same width.
    const QStyleOptionViewItem opt = cards::measuring(option);
    // Adds the 4 below the card to match the 4 above. With the row at 0 and a card from 4 to 161,
    // the height is 161 + 1 + 4 = 166.
    return QSize(opt.rect.width(), layoutOf(opt, index).card.bottom() - opt.rect.top() + 1 + 4);
}

void SavedMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ColorScheme &colors = AppTheme::colors(option.widget);
    const Layout l = layoutOf(option, index);
    const bool busy = index.data(SavedMessagesModel::BusyRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    cards::paintCard(*painter, option, l.card);

    const QFont bold = boldOf(option.font);
    const QFontMetrics boldMetrics(bold);
    painter->setFont(bold);
    painter->setPen(colors.onSurface);
    // Elided to the width left beside the bookmark, so a long chat name doesn't run under it.
    drawLines(*painter, l.name, {boldMetrics.elidedText(index.data(SavedMessagesModel::ChatNameRole).toString(),
                                                         Qt::ElideRight, l.name.width())},
              boldMetrics, option.direction);

    QColor mark = colors.primary;
    // Only the bookmark is dimmed, because a busy card can still be opened.
    if (busy) mark.setAlphaF(0.38);
    QRectF icon(0, 0, 22, 22);
    // The 22-wide glyph sits in the middle of the larger 36-wide click area.
    icon.moveCenter(QRectF(l.remove).center());
    paintGlyph(*painter, Glyph::BookmarkFilled, icon, mark);

    const QFont small = smallOf(option.font);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    painter->setPen(colors.onSurfaceVariant);
    drawLines(*painter, l.sender, {smallMetrics.elidedText(index.data(SavedMessagesModel::SenderRole).toString(),
                                                           Qt::ElideRight, l.sender.width())},
              smallMetrics, option.direction);

    const QFontMetrics body(option.font);
    painter->setFont(option.font);
    painter->setPen(colors.onSurface);
    if (!l.textLines.isEmpty()) drawLines(*painter, l.text, l.textLines, body, option.direction);
    // A null badge is how layoutOf() reports an entry without an attachment.
    if (!l.badge.isNull()) {
        FileBadge::paint(*painter, QRectF(l.badge), index.data(SavedMessagesModel::FileNameRole).toString(),
                         index.data(SavedMessagesModel::FileMimeRole).toString());
        drawLines(*painter, l.fileName, l.fileLines, body, option.direction);
    }
    painter->setPen(colors.primary);
    drawLines(*painter, l.open, {openText(_arabic)}, body, option.direction);
    painter->restore();
}

SavedMessageDelegate::Part SavedMessageDelegate::partAt(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                        const QPoint &pos) const {
    const Layout l = layoutOf(option, index);
    // Tested before the card, which contains this area; in the other order a click on the bookmark
    // would open the message.
    if (l.remove.contains(pos)) return Part::Remove;
    if (l.card.contains(pos)) return Part::Card;
    return Part::None;
}

bool SavedMessageDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) {
    // The tip belongs to the bookmark alone, not to the rest of the card.
    return cards::partTip(event, view, partAt(option, index, event->pos()) == Part::Remove, removeTip(_arabic));
}

// Returning true tells the view that the event is used up. On styles that activate on a single
// click, a handled release returning false would make the view emit activated too, and the card
// would open twice.
bool SavedMessageDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Both the mouse position and option.rect are in viewport coordinates, so they compare
        // directly.
        const Part part = partAt(option, index, mouse->position().toPoint());
        if (part == Part::None) return false;
        // The disabled remove button takes the click, so it never opens the card either.
        if (part == Part::Remove && index.data(SavedMessagesModel::BusyRole).toBool()) return true;
        if (_act) _act(index, part);
        return true;
    }
    // The second press of a double click is no second tap (and no activation).
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    // Enter reaches the page as the view's activation; Delete removes the current card.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            // While the card is busy the key is swallowed without effect, so repeated presses
            // start no second removal.
            if (!index.data(SavedMessagesModel::BusyRole).toBool() && _act) _act(index, Part::Remove);
            return true;
        }
    }
    // Other events go back to the view, which keeps its own arrow-key movement and activation.
    return false;
}

// ---- the page ----

QString SavedMessages::failureText(bool arabic) {
    // Called while the base class is still being constructed, so it may depend on nothing but its
    // argument.
    return t(arabic, QStringLiteral("Could not load saved messages. Pull to retry."),
             QStringLiteral("تعذر تحميل المحفوظات. اسحب للمحاولة مجددًا."));
}

SavedMessages::SavedMessages(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : LiveListPage(api, arabic, std::move(exit), failureText(arabic), parent) {
    setObjectName(QStringLiteral("saved-messages-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("saved-back"), QStringLiteral("saved-title"),
                         t(arabic, QStringLiteral("Saved messages"), QStringLiteral("الرسائل المحفوظة")), arabic, 12);
    connect(bar.back, &QPushButton::clicked, this, [this] {
        // Closes without a value, unlike open(), so the caller gets no message to go to.
        if (auto *navigator = platform::Navigator::of(this)) navigator->close(this);
    });
    _refresh = new platform::RefreshControl(this, [this]() -> QCoro::Task<void> { co_await load(); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    bar.row->addWidget(_refresh->button(bar.frame));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 0);
    body->setSpacing(10);
    page->addLayout(body, 1);

    body->addWidget(pages::plainLabel(
        this, QStringLiteral("saved-intro"),
        t(arabic, QStringLiteral("Only you can see this list. Messages stay linked to their conversations."),
          QStringLiteral("هذه القائمة خاصة بك، والرسائل مرتبطة بمحادثاتها الأصلية.")),
        "muted"));

    _progress = pages::progressLine(this, QStringLiteral("saved-progress"));
    body->addWidget(_progress);

    _errorLine = pages::plainLabel(this, QStringLiteral("saved-error"), {}, "error");
    body->addWidget(_errorLine);

    // Holds the empty hint and the list in the same space; rebuild() decides whether the hint
    // shows.
    auto *area = new QWidget(this);
    _empty = new QWidget(area);
    _empty->setObjectName(QStringLiteral("saved-empty"));
    auto *emptyLayout = new QVBoxLayout(_empty);
    // One part of stretch above and two below place the hint a third of the way down the free
    // space rather than in the middle.
    emptyLayout->addStretch(1);
    auto *emptyIcon = new QLabel(_empty);
    emptyIcon->setPixmap(glyphIcon(Glyph::Bookmark, colors.onSurfaceVariant, 48).pixmap(48, 48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto *emptyTitle = new QLabel(t(arabic, QStringLiteral("Keep important messages here"), QStringLiteral("احفظ هنا الرسائل المهمة")), _empty);
    emptyTitle->setObjectName(QStringLiteral("saved-empty-title"));
    emptyTitle->setTextFormat(Qt::PlainText);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setProperty("role", QByteArray("titleMedium"));
    auto *emptyHint = new QLabel(t(arabic, QStringLiteral("Tap a message, then Save message."),
                                   QStringLiteral("اضغط على أي رسالة ثم «حفظ الرسالة».")),
                                 _empty);
    emptyHint->setObjectName(QStringLiteral("saved-empty-hint"));
    emptyHint->setTextFormat(Qt::PlainText);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setProperty("tone", QByteArray("muted"));
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(2);

    _model = new SavedMessagesModel(this);
    _list = pages::cardList(area, QStringLiteral("saved-list"), _model,
                            t(arabic, QStringLiteral("Saved messages"), QStringLiteral("الرسائل المحفوظة")));
    // The view does not take ownership of a delegate, so _list is also passed as its parent to
    // have it deleted along with the list.
    _list->setItemDelegate(new SavedMessageDelegate(
        arabic,
        [this](const QModelIndex &index, SavedMessageDelegate::Part part) {
            const int row = index.row();
            if (row < 0 || row >= _model->entries().size()) return;
            // A copy, because a removal outlasts this call and a reload may replace the model's
            // rows meanwhile.
            const QJsonObject entry = _model->entries().at(row);
            if (part == SavedMessageDelegate::Part::Remove)
                platform::detached(unsave(entry));
            else if (part == SavedMessageDelegate::Part::Card)
                open(entry);
        },
        _list));
    // The keyboard's way to open a card; the delegate leaves Enter alone and answers mouse clicks
    // itself.
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        if (index.row() >= 0 && index.row() < _model->entries().size()) open(_model->entries().at(index.row()));
    });
    pages::layerOver(area, _empty, _list);
    body->addWidget(area, 1);

    // Comes last because rebuild() uses the progress line, error line, model and hint without null
    // checks. In this constructor's body, virtual calls also reach this class's overrides, which
    // they would not from the base constructor.
    start();
}

SavedMessages::~SavedMessages() = default;

QCoro::Task<void> SavedMessages::fetch() {
    // The page can be closed and deleted while the request is pending, so no member may be touched
    // after the wait until this pointer is checked.
    QPointer<SavedMessages> self(this);
    const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), QStringLiteral("saved-messages"));
    if (!self) co_return;
    // Replaces the whole list. A request that throws never gets here, so the earlier entries stay
    // as they were.
    _items = savedEntries(answer);
}

// Empties the page's data only; the cards change when rebuild() next runs.
void SavedMessages::clear() { _items.clear(); }

QCoro::Task<void> SavedMessages::unsave(QJsonObject entry) {
    // The lambda holds its own copy of the entry, and the key marks just this card as busy, so
    // other cards can be removed at the same time.
    return whileBusy(savedKey(entry), [this, entry] { return remove(entry); });
}

// Takes the entry by value, since a reference could dangle once the coroutine is suspended. If the
// request throws, the reload is skipped and the failure passes to whoever awaits the task.
QCoro::Task<void> SavedMessages::remove(QJsonObject entry) {
    QPointer<SavedMessages> self(this);
    // Kind and id go through pathSegment() separately, before the slash is added, so the separator
    // itself is left unchanged.
    const QString path = QStringLiteral("saved-messages/") + pathSegment(json::text(entry, "kind")) + u'/' +
                         pathSegment(json::text(entry, "id"));
    JsonBody body;
    body.insert("saved", false);
    co_await _api.request(QStringLiteral("PATCH"), path, std::move(body));
    // Reloads instead of dropping the row locally, so the list shows what the server holds.
    if (self) co_await load();
}

void SavedMessages::open(const QJsonObject &entry) {
    // The target is built before the close begins, so entry may refer to a row inside the model.
    // With no navigator around the page, nothing happens.
    if (auto *navigator = platform::Navigator::of(this)) navigator->close(this, QVariant(savedTarget(entry)));
}

// Copies the page's state into the widgets and holds none itself, so it can run again after any
// change.
void SavedMessages::rebuild() {
    _progress->setVisible(_loading);
    pages::showError(_errorLine, _error);
    _model->setEntries(_items);
    _model->setBusy(_busy);
    // The hint waits for a finished, successful load; otherwise a first load that is running or
    // has failed would look like an empty list.
    _empty->setVisible(_items.isEmpty() && !_loading && !_error);
}

} // namespace zentaro
