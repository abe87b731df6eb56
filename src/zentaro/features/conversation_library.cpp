/*
 * Builds the page of one conversation's shared content and the cards in its list. An answer from
 * the API becomes _items, which is sorted into _tabs; rebuild() then filters the current tab by
 * the query and hands the rows to the model. The delegate works out one geometry per card and uses
 * it for measuring, painting, tooltips and hit-testing, and a click comes back to the page as a
 * row and a part. From there a file is downloaded and previewed, a link is opened or copied, or
 * the page closes with a message id. Work that waits on the network checks that its widget still
 * exists before going on.
 */
#include "zentaro/features/conversation_library.h"

#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "platform/widgets/segmented_control.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/host_links.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/card_text.h"
#include "zentaro/features/page_parts.h"
#include "zentaro/features/message_records.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zentaro {

using cards::boldOf;
using cards::clampedLines;
using cards::drawLines;
using cards::smallOf;

namespace {

constexpr int kPadding = 14;
constexpr int kGap = 12;
constexpr int kButtonHeight = 34;
constexpr int kCopySide = 34;
constexpr int kTitleLines = 2;

QString copyTip(bool arabic) { return t(arabic, QStringLiteral("Copy link"), QStringLiteral("نسخ الرابط")); }
QString viewText(bool arabic) { return t(arabic, QStringLiteral("View message"), QStringLiteral("عرض الرسالة")); }

} // namespace

// ---- the card ----

LibraryItemDelegate::LibraryItemDelegate(bool arabic, Act act, QObject *parent)
    : QStyledItemDelegate(parent), _arabic(arabic), _act(std::move(act)) {}

// The one source of a card's geometry: sizeHint(), paint() and partAt() all call it, so a changed
// offset moves the drawing and the click areas together. Positions are worked out as if left to
// right and mirrored at the end by place().
LibraryItemDelegate::Layout LibraryItemDelegate::layoutOf(const QStyleOptionViewItem &option,
                                                          const QModelIndex &index) const {
    const QRect row = option.rect.adjusted(kPadding, 6, -kPadding, -6);
    // Mirrors within option.rect when the direction is right to left. The results are final screen
    // positions, so callers must not mirror them again.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(option.direction, option.rect, logical); };
    const QFontMetrics title(boldOf(option.font));
    const QFontMetrics small(smallOf(option.font));
    const int textLeft = row.left() + FileBadge::kSide + kGap;
    // A view narrower than the badge and padding would give a negative width; 0 keeps the
    // rectangles and the title's line breaking in range.
    const int textWidth = std::max(0, row.right() - textLeft);
    // Most titles fit on one line, which the advance alone tells without laying the text out.
    const QString titleText = index.data().toString();
    // The floor of 1 reserves a line's height even if clamping yields no line. The font, width and
    // line limit must be those paint() uses, or the title would be drawn with more lines than were
    // reserved.
    const int titleLines =
        title.horizontalAdvance(titleText) <= textWidth
            ? 1
            : std::max<int>(1, int(clampedLines(titleText, boldOf(option.font), textWidth, kTitleLines).size()));
    // The 4 is the gap between title and subtitle and comes back in l.subtitle. With a title line
    // of 20 and a small line of 16, two title lines give 2 * 20 + 4 + 16 = 60, and one gives 40.
    const int textHeight = titleLines * title.height() + 4 + small.height();
    // The taller of badge and text sets the height, and 12 adds 6 pixels of padding above and
    // below it.
    const int tileHeight = std::max(FileBadge::kSide, textHeight) + 12;
    Layout l;
    l.tile = place(QRect(row.left(), row.top(), row.width(), tileHeight));
    // Centres the badge in the padded height: if the text is 20 pixels taller, the badge starts 10
    // lower. The text block is centred the same way, so the taller of the two has an offset of 0.
    l.badge = place(QRect(row.left(), row.top() + 6 + (tileHeight - 12 - FileBadge::kSide) / 2, FileBadge::kSide,
                          FileBadge::kSide));
    const int textTop = row.top() + 6 + (tileHeight - 12 - textHeight) / 2;
    l.title = place(QRect(textLeft, textTop, textWidth, titleLines * title.height()));
    l.subtitle = place(QRect(textLeft, textTop + titleLines * title.height() + 4, textWidth, small.height()));
    const int buttonsTop = row.top() + tileHeight + 2;
    const int viewWidth = QFontMetrics(option.font).horizontalAdvance(viewText(_arabic)) + 24;
    // QRect::right() is the last pixel inside, hence the + 1. With right() at 285 and a width of
    // 100 the button covers 186 to 285, and the copy button covers 148 to 181, which leaves 4
    // pixels between them.
    l.view = place(QRect(row.right() - viewWidth + 1, buttonsTop, viewWidth, kButtonHeight));
    // For a file row l.copy stays a null rectangle, which is how partAt() knows that there is no
    // copy button.
    if (index.data(LibraryItemsModel::LinkRole).toBool())
        l.copy = place(QRect(row.right() - viewWidth - 4 - kCopySide + 1, buttonsTop, kCopySide, kButtonHeight));
    return l;
}

// The title's wrapping depends on the width, so the height is only right for the width that
// cards::measuring() supplies. The view button is the lowest part. For a tile 52 high in a row
// starting at 0, the button runs from 60 to 93, and 93 - 0 + 1 + 8 gives a height of 102.
QSize LibraryItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QStyleOptionViewItem opt = cards::measuring(option);
    return QSize(opt.rect.width(), layoutOf(opt, index).view.bottom() - opt.rect.top() + 1 + 8);
}

// A busy row dims its badge or icon, title and subtitle, but not its buttons: editorEvent() still
// accepts Copy and View while the tile itself takes no clicks.
void LibraryItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *widget = option.widget;
    const ColorScheme &colors = AppTheme::colors(widget);
    const Layout l = layoutOf(option, index);
    const bool busy = index.data(LibraryItemsModel::BusyRole).toBool();
    const bool link = index.data(LibraryItemsModel::LinkRole).toBool();
    // Scales the alpha the colour already has instead of replacing it, so a translucent colour
    // stays lighter than an opaque one.
    const auto dim = [busy](QColor c) {
        if (busy) c.setAlphaF(c.alphaF() * 0.38);
        return c;
    };

    // The view paints its rows with the same painter, so the pen, brush, font, opacity and
    // antialiasing set below must be undone by restore() before the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(6, 3, -6, -3);
    painter->setPen(QPen(colors.outlineVariant, 1));
    painter->setBrush(colors.surfaceContainerLow);
    painter->drawRoundedRect(card, 12, 12);
    // The view reports the mouse for the whole row, yet only the tile is tinted. A busy tile gets
    // no tint because a click on it does nothing.
    if (option.state.testFlag(QStyle::State_MouseOver) && !busy) {
        painter->setPen(Qt::NoPen);
        QColor hover = colors.onSurface;
        hover.setAlphaF(0.05);
        painter->setBrush(hover);
        painter->drawRoundedRect(QRectF(l.tile), 10, 10);
    }

    if (link) {
        QRectF icon(0, 0, 28, 28);
        icon.moveCenter(QRectF(l.badge).center());
        paintGlyph(*painter, Glyph::Link, icon, dim(colors.primary));
    } else {
        // FileBadge picks its own colours, so dim() can't reach them and the painter's opacity is
        // used instead. It must return to 1.0 afterwards: text already dimmed to 0.38 would
        // otherwise end up near 0.14, and the button would fade too.
        painter->setOpacity(busy ? 0.38 : 1.0);
        FileBadge::paint(*painter, QRectF(l.badge), index.data(LibraryItemsModel::NameRole).toString(),
                         index.data(LibraryItemsModel::MimeRole).toString());
        painter->setOpacity(1.0);
    }

    const QFont titleFont = boldOf(option.font);
    painter->setFont(titleFont);
    painter->setPen(dim(colors.onSurface));
    // Breaks the text again with the font and limit of layoutOf(), at the width of the title
    // rectangle, so the lines fit the height reserved there.
    drawLines(*painter, l.title, clampedLines(index.data().toString(), titleFont, l.title.width(), kTitleLines),
              QFontMetrics(titleFont), option.direction);

    const QFont small = smallOf(option.font);
    // A link row shows only the host, since its title is already the full address; a file row
    // shows its size.
    QString subtitle;
    if (link)
        subtitle = QUrl(index.data(LibraryItemsModel::UrlRole).toString()).host();
    else
        subtitle = kilobytesText(index.data(LibraryItemsModel::SizeRole).toLongLong());
    painter->setFont(small);
    painter->setPen(dim(colors.onSurfaceVariant));
    const QFontMetrics smallMetrics(small);
    drawLines(*painter, l.subtitle, {smallMetrics.elidedText(subtitle, Qt::ElideRight, l.subtitle.width())},
              smallMetrics, option.direction);

    if (link) {
        QRectF icon(0, 0, 20, 20);
        icon.moveCenter(QRectF(l.copy).center());
        paintGlyph(*painter, Glyph::Copy, icon, colors.onSurfaceVariant);
    }
    painter->setFont(boldOf(option.font));
    painter->setPen(colors.primary);
    // The width was measured in the regular font while the text is drawn bold; the 24 extra pixels
    // and TextDontClip keep wider letters from being cut.
    painter->drawText(l.view, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, viewText(_arabic));
    painter->restore();
}

// Returns None for the card's margins, the strip between tile and buttons, and the free space
// beside the buttons, so clicks there start nothing. The position must be in the same coordinates
// as option.rect.
LibraryItemDelegate::Part LibraryItemDelegate::partAt(const QStyleOptionViewItem &option, const QModelIndex &index,
                                                      const QPoint &pos) const {
    const Layout l = layoutOf(option, index);
    if (!l.copy.isNull() && l.copy.contains(pos)) return Part::Copy;
    if (l.view.contains(pos)) return Part::View;
    if (l.tile.contains(pos)) return Part::Tile;
    return Part::None;
}

// Only the copy button has a tooltip, as it shows an icon without words. On a file row partAt()
// can't return Copy, so no tip appears.
bool LibraryItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
    return cards::partTip(event, view, partAt(option, index, event->pos()) == Part::Copy, copyTip(_arabic));
}

// Acts on the release of the left button. Returning true tells the view that the event is used up;
// false leaves it to the view's own handling.
bool LibraryItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const Part part = partAt(option, index, mouse->position().toPoint());
        if (part == Part::None) return false;
        // Swallowed instead of passed on, so a second tap during a download neither starts another
        // one nor reaches the view. Only the tile is blocked.
        if (part == Part::Tile && index.data(LibraryItemsModel::BusyRole).toBool()) return true;
        if (_act) _act(index, part);
        return true;
    }
    // The second press of a double click is no second tap (and no activation).
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return false;
}

// ---- the page ----

QString ConversationLibrary::failureText(bool arabic) {
    return t(arabic, QStringLiteral("Could not open content. It may no longer be available. Pull to retry."),
             QStringLiteral("تعذر فتح المحتوى، قد يكون غير متاح الآن. اسحب للمحاولة مجددًا."));
}

// failureText() is static and takes the language as an argument, so it can be handed to the base
// constructor before any member of this class exists.
ConversationLibrary::ConversationLibrary(Api &api, QString kind, QString targetId, bool arabic,
                                         std::function<void()> exit, AttachmentFiles files, QWidget *parent)
    : LiveListPage(api, arabic, std::move(exit), failureText(arabic), parent), _kind(std::move(kind)),
      _targetId(std::move(targetId)), _files(files) {
    setObjectName(QStringLiteral("conversation-library"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    const pages::AppBar bar =
        pages::addAppBar(this, page, QStringLiteral("library-back"), QStringLiteral("library-title"),
                         t(arabic, QStringLiteral("Shared content"), QStringLiteral("محتوى المحادثة")), arabic, 12);
    connect(bar.back, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    _refresh = new platform::RefreshControl(this, [this]() -> QCoro::Task<void> { co_await load(); }, this);
    _refresh->setText(t(arabic, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    bar.row->addWidget(_refresh->button(bar.frame));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 0);
    body->setSpacing(10);
    page->addLayout(body, 1);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("library-search"));
    _search->setPlaceholderText(t(arabic, QStringLiteral("Search shared content"), QStringLiteral("ابحث في محتوى المحادثة")));
    _search->setClearButtonEnabled(true);
    _search->addAction(glyphIcon(Glyph::Search, colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, &ConversationLibrary::setQuery);
    body->addWidget(_search);

    // The segments start without labels; rebuild() fills them in with their counts. It addresses
    // them by position, so the order here must stay media, files, links, and the values must be
    // names that setTab() accepts.
    _tabsControl = new platform::SegmentedControl(this);
    _tabsControl->setObjectName(QStringLiteral("library-tabs"));
    _tabsControl->addSegment({}, QStringLiteral("media"), QStringLiteral("library-tab-media"));
    _tabsControl->addSegment({}, QStringLiteral("files"), QStringLiteral("library-tab-files"));
    _tabsControl->addSegment({}, QStringLiteral("links"), QStringLiteral("library-tab-links"));
    connect(_tabsControl, &platform::SegmentedControl::selectionChanged, this,
            [this] { setTab(_tabsControl->selectedValue().toString()); });
    body->addWidget(_tabsControl);

    _progress = pages::progressLine(this, QStringLiteral("library-progress"));
    body->addWidget(_progress);

    _errorLine = pages::plainLabel(this, QStringLiteral("library-error"), {}, "error");
    body->addWidget(_errorLine);

    // The empty text and the list share this area, one over the other, and rebuild() decides
    // whether the text is visible.
    auto *area = new QWidget(this);
    _empty = new QLabel(t(arabic, QStringLiteral("No shared items here yet"), QStringLiteral("لا توجد عناصر هنا حاليًا")), area);
    _empty->setObjectName(QStringLiteral("library-empty"));
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("tone", QByteArray("muted"));
    _model = new LibraryItemsModel(this);
    _list = pages::cardList(area, QStringLiteral("library-list"), _model,
                            t(arabic, QStringLiteral("Shared content"), QStringLiteral("محتوى المحادثة")),
                            ConversationLibrary::kLayoutBatch);
    // A view does not take ownership of its delegate, so the delegate gets _list as its parent and
    // is deleted with it.
    _list->setItemDelegate(new LibraryItemDelegate(
        arabic,
        [this](const QModelIndex &index, LibraryItemDelegate::Part part) {
            const int row = index.row();
            // The index is checked against the current items before it is used to read from them.
            if (row < 0 || row >= _model->items().size()) return;
            // A copy, not a reference: the action may lead to a rebuild that replaces the model's
            // rows while the item is still in use.
            const LibraryItem item = _model->items().at(row);
            // Whether a tile opens a link or a file depends on the model's mode, not on the single
            // row. View works for both, because a link's record is a copy of its message and keeps
            // its id.
            switch (part) {
            case LibraryItemDelegate::Part::Tile:
                if (_model->links())
                    platform::detached(openLink(item.url()));
                else
                    platform::detached(preview(item.record));
                break;
            case LibraryItemDelegate::Part::Copy:
                copyLink(item.url());
                break;
            case LibraryItemDelegate::Part::View:
                leave(item.id());
                break;
            case LibraryItemDelegate::Part::None:
                break;
            }
        },
        _list));
    // Enter on the current row: the tile's own action.
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) {
        const int row = index.row();
        // Keyboard activation does not pass through the delegate's editorEvent(), so the busy
        // check has to be made here as well.
        if (row < 0 || row >= _model->items().size() || index.data(LibraryItemsModel::BusyRole).toBool()) return;
        const LibraryItem item = _model->items().at(row);
        if (_model->links())
            platform::detached(openLink(item.url()));
        else
            platform::detached(preview(item.record));
    });
    pages::layerOver(area, _empty, _list);
    body->addWidget(area, 1);

    // Must stay last: loading leads to rebuild(), which uses the tabs, labels, model and list
    // created above without null checks.
    start();
}

ConversationLibrary::~ConversationLibrary() = default;

// Any kind other than "group" is requested as a direct conversation. Failures are not caught here
// but reach whoever awaits this task.
QCoro::Task<void> ConversationLibrary::fetch() {
    // The page may be destroyed while the request runs, so after the co_await no member may be
    // touched until self has been tested.
    QPointer<ConversationLibrary> self(this);
    const QString path = _kind == u"group" ? QStringLiteral("groups/") + pathSegment(_targetId)
                                          : QStringLiteral("messages/") + pathSegment(_targetId);
    const QJsonValue answer = co_await _api.request(QStringLiteral("GET"), path);
    if (!self) co_return;
    // Parsed into a local first: if the answer has the wrong shape this throws, and the items and
    // tabs shown so far stay as they were.
    QList<QJsonObject> items = libraryMessages(answer);
    _items = std::move(items);
    // _tabs is derived from _items, so both change together, here and in clear().
    _tabs = libraryTabs(_items);
}

// Drops the loaded data but keeps the query and the chosen tab. The widgets show the change only
// after the next rebuild().
void ConversationLibrary::clear() {
    _items.clear();
    _tabs = {};
}

// The busy mark is keyed by the message's id, the same key the model looks up for BusyRole. The
// lambda is not a coroutine itself; previewLibraryFile() copies its arguments, apart from the Api
// reference, so the captured item need not outlive the call.
QCoro::Task<void> ConversationLibrary::preview(QJsonObject item) {
    return whileBusy(json::text(item, "id"), [this, item] {
        return previewLibraryFile(QPointer<QWidget>(this), _api, item, _kind, _targetId, _arabic, _files);
    });
}

// A refusal by the host is turned into an exception, so that it and a thrown failure both end in
// the single fail() call. If the page is gone by then, the failure is dropped.
QCoro::Task<void> ConversationLibrary::openLink(QString url) {
    QPointer<ConversationLibrary> self(this);
    std::exception_ptr failure;
    try {
        const bool opened = co_await HostLinks::open(url);
        if (!opened) throw PlatformError(QStringLiteral("link_unavailable"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure) fail(failure);
}

void ConversationLibrary::copyLink(const QString &url) {
    // Plain text only: a link from a message must never reach the clipboard as markup.
    auto *data = new QMimeData;
    data->setText(url);
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    platform::SnackBarRequest request;
    request.text = t(_arabic, QStringLiteral("Link copied"), QStringLiteral("تم نسخ الرابط"));
    request.objectName = QStringLiteral("library-copied");
    // Without a snack bar host the link is still copied; only the message is missing.
    if (auto *host = platform::SnackBarHost::of(this)) host->show(std::move(request));
}

// Called both by the search field and by code. For setQuery("cat") on an empty field, _query is
// stored first, then setText() emits textChanged, the nested call finds the query equal and
// returns, and the list is rebuilt once. While the user types, the field already matches, so
// setText() is skipped and the cursor stays in place.
void ConversationLibrary::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    if (_search->text() != query) _search->setText(query);
    rebuild();
}

void ConversationLibrary::setTab(const QString &tab) {
    // An unknown name is ignored. If it were stored, LibraryTabs::of() would show the media rows
    // under it.
    if (tab != u"media" && tab != u"files" && tab != u"links") return;
    _tab = tab;
    // Brings the control in line when the tab was changed from code and not by a click.
    _tabsControl->setSelectedValue(tab);
    rebuild();
}

// Sets the whole visible state from the stored fields, so it can be called after any change and
// more than once. The counts are those of the full tabs: with 12 files of which 3 match the query,
// the label says 12 and the list shows 3.
void ConversationLibrary::rebuild() {
    const auto label = [](const QString &text, qsizetype count) {
        return text + QStringLiteral(" (") + QString::number(count) + u')';
    };
    _tabsControl->setSegmentLabel(0, label(t(_arabic, QStringLiteral("Photos"), QStringLiteral("صور")), _tabs.media.size()));
    _tabsControl->setSegmentLabel(1, label(t(_arabic, QStringLiteral("Files"), QStringLiteral("ملفات")), _tabs.files.size()));
    _tabsControl->setSegmentLabel(2, label(t(_arabic, QStringLiteral("Links"), QStringLiteral("روابط")), _tabs.links.size()));
    _progress->setVisible(_loading);
    pages::showError(_errorLine, _error);
    _model->setItems(searchLibrary(_tabs.of(_tab), _query), _tab == u"links");
    _model->setBusy(_busy);
    // Read after setItems(), so it counts the new rows. A search without matches shows the text
    // too, but loading or an error hides it, since an empty list then doesn't prove that there is
    // nothing.
    _empty->setVisible(_model->rowCount() == 0 && !_loading && !_error);
}

// With an id the page closes with that id as its result; the back button passes nullopt and closes
// without one. Outside a navigator nothing happens.
void ConversationLibrary::leave(std::optional<QString> messageId) {
    if (auto *navigator = platform::Navigator::of(this))
        navigator->close(this, messageId ? platform::PageResult(QVariant(*messageId)) : std::nullopt);
}

QCoro::Task<void> previewLibraryFile(QPointer<QWidget> context, Api &api, QJsonObject item, QString kind,
                                     QString targetId, bool arabic, AttachmentFiles files) {
    // The file is addressed by the attachment's own "message_id", not by the record's "id", which
    // preview() uses for the busy mark.
    const QJsonObject attachment = json::object(item, "attachment");
    const QString messageId = pathSegment(json::text(attachment, "message_id"));
    const QString path = kind == u"group"
                             ? QStringLiteral("groups/") + pathSegment(targetId) + QStringLiteral("/files/") + messageId
                             : QStringLiteral("files/") + messageId;
    const QJsonValue answer = co_await api.request(QStringLiteral("GET"), path);
    const QJsonObject map = answer.toObject();
    const QJsonValue data = map.value(QLatin1StringView("data"));
    // toObject() gives an empty object for anything else, so reading "data" above is harmless and
    // one test here covers both a wrong answer and a missing or non-text "data".
    if (!answer.isObject() || !data.isString()) throw TypeError(QStringLiteral("wrong_shape"));
    const QByteArray base64 = data.toString().toLatin1();
    // Checked before decoding, so an oversized answer is never held twice.
    if (base64.size() > kDownloadMaxBase64) throw FormatError(QStringLiteral("file_size"));
    // By default Qt skips characters that are not base64; this option makes a damaged answer fail
    // instead of giving altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatError(QStringLiteral("base64"));
    // The exact limit on the real bytes, whatever the text length allowed; a file of exactly
    // 26'214'400 bytes still passes.
    if (decoded.decoded.size() > ConversationLibrary::kPreviewLimit) throw FormatError(QStringLiteral("file_size"));
    // If the widget went away during the download, the task ends quietly, without a failure and
    // without a preview.
    if (!context) co_return;
    platform::Navigator *navigator = platform::Navigator::of(context);
    if (!navigator) co_return;
    // Name and type come from the download's answer, not from the item in the list. Because the
    // push is awaited, a row marked busy by preview() stays so until the preview closes.
    co_await navigator->push(new AttachmentPreview(json::text(map, "name"), json::text(map, "mime"), decoded.decoded,
                                                   files, arabic));
}

} // namespace zentaro
