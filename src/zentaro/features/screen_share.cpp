/*
 * Reads desktop sources into a list the user picks from, and shows a shared track on a 16:9 stage
 * or over the whole window. A read runs as a coroutine: it takes a generation number, suspends on
 * the capture, then fills the model and lets showState() choose between spinner, notice and list.
 * A picked row's id travels as a signal to the dialog and out of choose(). On the viewing side,
 * both stages fetch the current track from the same function whenever the controller reports a
 * change and pass it to showTrackIn(). While the full-window view is open, the small stage gives
 * up its content.
 */
#include "zentaro/features/screen_share.h"

#include "platform/detached.h"
#include "platform/widgets/layer_dialog.h"
#include "platform/widgets/progress_ring.h"
#include "platform/widgets/segmented_control.h"
#include "platform/widgets/zoom_pan_view.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/video_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

using platform::DesktopSource;
using platform::DesktopSourceKind;

namespace {

constexpr int kPadding = 24;
constexpr int kBoxRadius = 16;
// The operands are floating point on purpose: 16 / 9 in integers would be 1 and make the stage
// square.
constexpr double kAspect = 16.0 / 9.0;

// PlainText keeps QLabel from guessing that a text is markup. Wrapping is on by default here; the
// single-line titles of the two stages switch it off again.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The picker's content: 700 x 420 where the window has room, smaller in a small window.
class PickerContent : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return ScreenPicker::kContentSize; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The source list.

void DesktopSourceModel::setSources(QList<DesktopSource> sources) {
    // The sources and their pictures are two parallel lists read by the same row number. Both
    // change between begin and end of the reset, so a view doesn't read a row that exists in one
    // list and not yet in the other.
    beginResetModel();
    _sources = std::move(sources);
    _thumbnails.clear();
    for (const DesktopSource &source : _sources) {
        QImage image;
        // A source without picture bytes, or with bytes that don't decode, still adds an entry.
        // Skipping it would shift the pictures of all later rows by one.
        if (!source.thumbnail.isEmpty()) image.loadFromData(source.thumbnail);
        // Pictures are kept small whatever the source list handed over.
        _thumbnails.append(platform::fitWithin(image, platform::DesktopCapture::kThumbnailSize));
    }
    endResetModel();
}

// The list is flat: a valid parent is a row, and rows have no children.
int DesktopSourceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_sources.size()); }

QVariant DesktopSourceModel::data(const QModelIndex &index, int role) const {
    // Guards both lists at once, since they have the same length after setSources().
    if (!index.isValid() || index.row() >= _sources.size()) return {};
    const DesktopSource &source = _sources[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return source.name;
    case IdRole:
        return source.id;
    case ThumbnailRole:
        return _thumbnails[index.row()];
    default:
        return {};
    }
}

// QRect::right() is the last pixel inside the rectangle, hence the + 1. For a row from x = 0 with
// width 400, right() is 399 and the box starts at 399 - 12 - 84 + 1 = 304, covering 304 to 387 and
// leaving 12 pixels free. Left to right it starts at 12, the mirror image.
QRect DesktopSourceDelegate::thumbnailBox(const QRect &row, bool rightToLeft) {
    const int top = row.top() + (row.height() - kThumbnail.height()) / 2;
    const int left = rightToLeft ? row.right() - 12 - kThumbnail.width() + 1 : row.left() + 12;
    return QRect(QPoint(left, top), kThumbnail);
}

// Breaks the name with QTextLayout for the first line and leaves the second to elidedText(). No
// room at all gives an empty list, and paint() then draws no name.
QStringList DesktopSourceDelegate::nameLines(const QString &name, const QFont &font, int width) {
    QStringList lines;
    if (width <= 0) return lines;
    // A line feed in a window title would otherwise reach the line layout; as a space it lets the
    // name flow as one paragraph.
    const QString text = QString(name).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        // An invalid line means the text is used up, so a short name gives one line. Setting the
        // width is what fixes how much text the line takes, and therefore where the next one
        // starts.
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (i == 1) {
            // The second line holds the rest, cut with an ellipsis.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The height is the same for every row whatever its name or picture; the picker's
// setUniformItemSizes(true) depends on that.
QSize DesktopSourceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width(), kRowHeight);
}

void DesktopSourceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ColorScheme &colors = AppTheme::colors(qobject_cast<const QWidget *>(option.widget));
    const bool rtl = option.direction == Qt::RightToLeft;
    // Taking 2 pixels off above and below leaves a gap of 4 between the highlights of neighbouring
    // rows. A 74 pixel row becomes 70, so the 54 pixel thumbnail box sits 8 below its top.
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The list has selection turned off, so hover and keyboard focus are what marks a row.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.surfaceContainerHigh);
        painter->drawRoundedRect(row, 12, 12);
    }

    // Thumbnail, whole inside its box, or a window icon.
    const QRect box = thumbnailBox(row, rtl);
    const QImage thumbnail = index.data(DesktopSourceModel::ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        // Scales by the tighter side and centres the result. A 160 x 90 picture would need 96
        // pixels of width at full height, so it becomes 84 x 47. Pictures smaller than the box are
        // enlarged the same way.
        const QSize size = thumbnail.size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.center() - QPoint(size.width() / 2, size.height() / 2), size);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, thumbnail);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.surfaceContainer);
        painter->drawRoundedRect(box, 8, 8);
        paintGlyph(*painter, Glyph::Window, QRectF(box.center() - QPointF(14, 14), QSizeF(28, 28)), colors.onSurfaceVariant);
    }

    // Share icon at the end, the name between.
    const QRectF share(rtl ? row.left() + 12 : row.right() - 12 - 24, row.center().y() - 12, 24, 24);
    paintGlyph(*painter, Glyph::ScreenShare, share, colors.primary);
    // QRectF::right() is the true edge, unlike QRect::right(). In a row 400 wide starting at 0,
    // left to right: the thumbnail ends at 95, so the text starts at 111; the icon starts at 399 -
    // 12 - 24 = 363, so the text ends at 351. Right to left gives 48 to 288, again 240 pixels.
    const int textLeft = rtl ? int(share.right()) + 12 : box.right() + 16;
    const int textRight = rtl ? box.left() - 16 : int(share.left()) - 12;
    const QFont font = AppTheme::font(qobject_cast<const QWidget *>(option.widget), TextRole::BodyLarge);
    const QStringList lines = nameLines(index.data(Qt::DisplayRole).toString(), font, textRight - textLeft);
    const QFontMetrics metrics(font);
    // Centres the block of lines, not the first line: with a line height of 20, one line starts 10
    // above the middle and two lines start 20 above it.
    int y = row.center().y() - int(lines.size()) * metrics.height() / 2;
    painter->setFont(font);
    painter->setPen(colors.onSurface);
    // Absolute sides: the painter of a right-to-left list mirrors Left and Right itself.
    for (const QString &line : lines) {
        painter->drawText(QRect(textLeft, y, textRight - textLeft, metrics.height()),
                          Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.height();
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// The picker.

QCoro::Task<std::optional<QString>> ScreenPicker::choose(QWidget *context, bool arabic,
                                                         std::shared_ptr<platform::DesktopCapture> capture) {
    // Translates the picker's two signals into the dialog's result and stays suspended until the
    // dialog has finished. The dialog is looked up when a signal arrives, because it doesn't exist
    // before show() below.
    auto *picker = new ScreenPicker(arabic, std::move(capture));
    QObject::connect(picker, &ScreenPicker::chosen, picker, [picker](const QString &id) {
        if (auto *dialog = platform::LayerDialog::of(picker)) dialog->finish(id);
    });
    QObject::connect(picker, &ScreenPicker::cancelled, picker, [picker] {
        if (auto *dialog = platform::LayerDialog::of(picker)) dialog->finish(std::nullopt);
    });
    platform::LayerDialogOptions options;
    options.objectName = QStringLiteral("screen-picker-dialog");
    const platform::PageResult result = co_await platform::LayerDialog::show(context, picker, options);
    // Cancelling finishes the dialog with no value, so anything that doesn't carry a string counts
    // as no choice.
    if (!result || !result->canConvert<QString>()) co_return std::nullopt;
    co_return result->toString();
}

ScreenPicker::ScreenPicker(bool arabic, std::shared_ptr<platform::DesktopCapture> capture, QWidget *parent)
    : QWidget(parent), _arabic(arabic), _capture(std::move(capture)), _model(this) {
    setObjectName(QStringLiteral("screen-picker"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);
    const bool a = arabic;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(16);

    auto *title = plainLabel(t(a, QStringLiteral("Choose what to share"), QStringLiteral("اختر ما تريد مشاركته")), this);
    title->setObjectName(QStringLiteral("screen-picker-title"));
    title->setProperty("role", QStringLiteral("headlineSmall"));
    outer->addWidget(title);

    auto *content = new PickerContent(this);
    content->setObjectName(QStringLiteral("screen-picker-content"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->setMinimumSize(240, 160);
    // With the expanding policy and the minimum above, the content shrinks with a small window
    // down to 240 x 160 but doesn't grow past its preferred size.
    content->setMaximumSize(kContentSize);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _kinds = new platform::SegmentedControl(content);
    _kinds->setObjectName(QStringLiteral("screen-kind"));
    // Each segment carries the enum value as its number, which the selection handler casts back.
    // The icons below go by position instead, so the window segment has to be added first.
    _kinds->addSegment(t(a, QStringLiteral("A window"), QStringLiteral("نافذة محددة")), int(DesktopSourceKind::Window),
                       QStringLiteral("screen-kind-window"));
    _kinds->addSegment(t(a, QStringLiteral("Entire screen"), QStringLiteral("الشاشة كاملة")), int(DesktopSourceKind::Screen),
                       QStringLiteral("screen-kind-screen"));
    _kinds->segment(0)->setIcon(glyphIcon(Glyph::Window, colors.onSurface, 18));
    _kinds->segment(1)->setIcon(glyphIcon(Glyph::Desktop, colors.onSurface, 18));
    for (int i = 0; i < 2; ++i) _kinds->segment(i)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(_kinds, &platform::SegmentedControl::selectionChanged, this,
            [this](int) { setType(DesktopSourceKind(_kinds->selectedValue().toInt())); });
    column->addWidget(_kinds, 0, Qt::AlignHCenter);

    _warning = plainLabel(t(a, QStringLiteral("Everything visible on this screen will be shared, including notifications."),
                            QStringLiteral("كل ما يظهر على هذه الشاشة سيُعرض للمشاركين، بما فيه الإشعارات.")),
                          content);
    _warning->setObjectName(QStringLiteral("screen-warning"));
    _warning->setProperty("tone", QStringLiteral("muted"));
    _warning->setAlignment(Qt::AlignCenter);
    // Hidden until showState() finds that the kind is a whole screen.
    _warning->hide();
    column->addWidget(_warning);

    // Three pages share one place: spinner, notice and list. Their order has no meaning, since
    // showState() selects them by widget.
    auto *states = new QWidget(content);
    _states = new QStackedLayout(states);
    auto *spinnerPage = new QWidget(states);
    auto *spinnerRow = new QVBoxLayout(spinnerPage);
    auto *ring = new platform::ProgressRing(36, spinnerPage);
    ring->setObjectName(QStringLiteral("screen-loading"));
    spinnerRow->addWidget(ring, 0, Qt::AlignCenter);
    _spinner = spinnerPage;
    _states->addWidget(spinnerPage);

    _notice = plainLabel(QString(), states);
    _notice->setObjectName(QStringLiteral("screen-notice"));
    _notice->setAlignment(Qt::AlignCenter);
    _notice->setProperty("tone", QStringLiteral("muted"));
    _states->addWidget(_notice);

    _list = new QListView(states);
    _list->setObjectName(QStringLiteral("screen-sources"));
    // The model is a member, so it is destroyed before QWidget deletes the list as a child. The
    // view copes with that by dropping a model that reports its destruction.
    _list->setModel(&_model);
    _list->setItemDelegate(new DesktopSourceDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setUniformItemSizes(true);
    _list->viewport()->setAutoFillBackground(false);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    // One click is already the choice; there is no confirm button. The activated signal adds the
    // keyboard's way to choose the current row.
    auto pick = [this](const QModelIndex &index) {
        if (index.isValid()) Q_EMIT chosen(index.data(DesktopSourceModel::IdRole).toString());
    };
    connect(_list, &QListView::clicked, this, pick);
    connect(_list, &QListView::activated, this, pick);
    _states->addWidget(_list);
    column->addWidget(states, 1);
    outer->addWidget(content, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *refresh = new QPushButton(t(a, QStringLiteral("Refresh"), QStringLiteral("تحديث")), this);
    refresh->setObjectName(QStringLiteral("screen-refresh"));
    AppTheme::setButtonKind(refresh, ButtonKind::Text);
    // A slot can't await, so the read runs detached. It may outlive the picker, which is why
    // load() checks for that after it resumes.
    connect(refresh, &QPushButton::clicked, this, [this] { platform::detached(load()); });
    auto *cancel = new QPushButton(t(a, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), this);
    cancel->setObjectName(QStringLiteral("screen-cancel"));
    AppTheme::setButtonKind(cancel, ButtonKind::Text);
    connect(cancel, &QPushButton::clicked, this, &ScreenPicker::cancelled);
    buttons->addWidget(refresh);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    // Has to come after all widgets are built: load() runs up to its first suspension at once, and
    // on the way showState() already uses the warning and the pages.
    platform::detached(load());
}

// Takes the larger of the two hints on each axis. With the margins on both sides that is at least
// 748 x 468.
QSize ScreenPicker::sizeHint() const { return QWidget::sizeHint().expandedTo(kContentSize + QSize(2 * kPadding, 2 * kPadding)); }

// The kind is stored before the read starts because load() copies it at its beginning. Switching
// during a read is fine: the new read makes the old answer stale.
void ScreenPicker::setType(DesktopSourceKind type) {
    _type = type;
    _kinds->setSelectedValue(int(type));
    platform::detached(load());
}

QCoro::Task<void> ScreenPicker::load() {
    // Each read takes the next number. If read 1 is waiting for windows and the user switches to
    // screens, read 2 starts; when answer 1 arrives, 1 no longer equals 2 and it is dropped. The
    // loading flag then stays set until read 2 answers.
    const int generation = ++_generation;
    QPointer<ScreenPicker> self(this);
    // Copies of the capture and the kind live in the coroutine, so the wait doesn't depend on
    // members of a picker that may be deleted meanwhile.
    std::shared_ptr<platform::DesktopCapture> capture = _capture;
    const DesktopSourceKind type = _type;
    _loading = true;
    showState();
    QList<DesktopSource> sources;
    bool failed = false;
    try {
        // A missing capture takes the same path as a refused one and ends in the notice. The catch
        // covers every exception, so none leaves the detached task.
        if (!capture) throw platform::DesktopCaptureRefused();
        sources = co_await capture->sources(type);
    } catch (...) {
        failed = true;
    }
    // A newer read (another kind, "Refresh") or a closed picker drops this answer.
    if (!self || generation != self->_generation) co_return;
    _loading = false;
    _failed = failed;
    // A failure empties the list too, so rows of an earlier read can't come back. The model and
    // both flags must be set before showState(), which decides from them.
    _model.setSources(failed ? QList<DesktopSource>{} : std::move(sources));
    showState();
}

void ScreenPicker::showState() {
    // Follows the kind alone, so the warning appears as soon as whole screens are chosen, even
    // while they are still loading.
    _warning->setVisible(_type == DesktopSourceKind::Screen);
    if (_loading) {
        _states->setCurrentWidget(_spinner);
        return;
    }
    // Failure is tested before emptiness for the text, because a failed read also leaves no rows.
    if (_failed || _model.rowCount() == 0) {
        _notice->setText(_failed ? t(_arabic, QStringLiteral("Allow screen recording in system settings, then try again."),
                                     QStringLiteral("اسمح بتسجيل الشاشة من إعدادات النظام ثم حاول مجددًا."))
                                 : t(_arabic, QStringLiteral("No windows found. Open a window and refresh."),
                                     QStringLiteral("ما ظهرت نوافذ. افتح نافذة واضغط تحديث.")));
        _states->setCurrentWidget(_notice);
        return;
    }
    _states->setCurrentWidget(_list);
}

// ---------------------------------------------------------------------------------------------
// The stage.

void showTrackIn(platform::ZoomPanView *zoom, std::shared_ptr<MediaTrack> track) {
    // Null means nothing is shared and takes the video view off the stage.
    if (!track) {
        zoom->setContent(nullptr);
        return;
    }
    // The comparison uses the track's identity, not the pointer, so another MediaTrack object for
    // the same track keeps the view. An empty stage, or one holding something other than a
    // VideoView, gives null here and gets a new view.
    auto *current = qobject_cast<VideoView *>(zoom->content());
    if (current && current->identity() == track->identity()) return;
    zoom->setContent(new VideoView(std::move(track)));
}

SharedScreenPanel::SharedScreenPanel(VoiceRoomController *controller, ScreenViewFunction screenView, bool arabic,
                                     QWidget *parent)
    : QWidget(parent), _controller(controller), _screenView(std::move(screenView)), _arabic(arabic) {
    setObjectName(QStringLiteral("shared-screen"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Tells layouts that the height follows from the width, which heightForWidth() then supplies.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const ColorScheme &colors = AppTheme::colors(this);

    _title = plainLabel(t(arabic, QStringLiteral("Shared screen"), QStringLiteral("الشاشة المشتركة")), this);
    _title->setObjectName(QStringLiteral("shared-screen-title"));
    _title->setProperty("role", QStringLiteral("titleMedium"));
    _title->setWordWrap(false);
    _expand = new QToolButton(this);
    _expand->setObjectName(QStringLiteral("screen-expand"));
    _expand->setAutoRaise(true);
    _expand->setIcon(glyphIcon(Glyph::Fullscreen, colors.onSurface, 22));
    _expand->setIconSize(QSize(22, 22));
    _expand->setToolTip(t(arabic, QStringLiteral("Full screen"), QStringLiteral("تكبير الشاشة")));
    _expand->setAccessibleName(_expand->toolTip());
    connect(_expand, &QToolButton::clicked, this, [this] { platform::detached(expand()); });

    // The panel has no layout; its three children are placed in resizeEvent(). The first rebuild()
    // comes last because it needs both the button and the zoom view.
    _zoom = new platform::ZoomPanView(this);
    if (_controller) connect(_controller, &VoiceRoomController::changed, this, &SharedScreenPanel::rebuild);
    rebuild();
}

int SharedScreenPanel::heightForWidth(int width) const {
    const int header = std::max(_title->sizeHint().height(), _expand->sizeHint().height());
    // Header, gap of 8 and a 16:9 box: a width of 640 gives 360 for the box, so 368 plus the
    // header. boxRect() and resizeEvent() measure the header the same way, and the three have to
    // agree for the box to fit.
    return header + 8 + int(std::lround(width / kAspect));
}

QSize SharedScreenPanel::sizeHint() const { return QSize(640, heightForWidth(640)); }

QRect SharedScreenPanel::boxRect() const {
    const int header = std::max(_title->sizeHint().height(), _expand->sizeHint().height());
    const int top = header + 8;
    // 16:9 inside what the panel was given.
    int boxWidth = width();
    int boxHeight = int(std::lround(boxWidth / kAspect));
    if (boxHeight > height() - top) {
        boxHeight = std::max(0, height() - top);
        boxWidth = int(std::lround(boxHeight * kAspect));
    }
    return QRect((width() - boxWidth) / 2, top, boxWidth, boxHeight);
}

void SharedScreenPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int header = std::max(_title->sizeHint().height(), _expand->sizeHint().height());
    const QSize button = _expand->sizeHint();
    const bool rtl = isRightToLeft();
    // setGeometry() isn't mirrored by the layout direction, so the button's side and the title's
    // offset are swapped by hand.
    _expand->setGeometry(rtl ? 0 : width() - button.width(), (header - button.height()) / 2, button.width(), button.height());
    _title->setGeometry(rtl ? button.width() + 8 : 0, 0, width() - button.width() - 8, header);
    const QRect box = boxRect();
    _zoom->setGeometry(box);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box.size())), kBoxRadius, kBoxRadius);
    // Rounding drawn by the panel doesn't clip a child, so the zoom view needs a mask of its own.
    // A mask is in the child's coordinates, hence the path from 0, 0 and not from the box's
    // position.
    _zoom->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void SharedScreenPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Same rectangle and radius as the mask, so the smooth black corners lie under the mask's hard
    // pixel edge.
    painter.drawRoundedRect(QRectF(boxRect()), kBoxRadius, kBoxRadius);
}

void SharedScreenPanel::rebuild() {
    // Matches the check at the start of expand(): a second full-screen view can't be requested
    // while one is open.
    _expand->setEnabled(!_expanded);
    // While the full-screen view is open the box stays empty: the view shows the screen there.
    if (_expanded) {
        _zoom->setContent(nullptr);
        return;
    }
    // An unset function counts as nothing shared.
    showTrackIn(_zoom, _screenView ? _screenView() : nullptr);
}

// The flag is set first because rebuild() decides by it. On the way back the box is empty, so
// rebuild() creates a new video view, on a zoom that has just been reset.
void SharedScreenPanel::setExpanded(bool expanded) {
    _expanded = expanded;
    if (!expanded) _zoom->reset();
    rebuild();
}

QCoro::Task<void> SharedScreenPanel::expand() {
    if (_expanded) co_return;
    // Fetched before the wait and kept in the coroutine, since the panel may be gone afterwards
    // and could no longer be asked for it.
    std::function<void(bool)> frameSwitch = DesktopFrameScope::fullscreenControl(this);
    QPointer<SharedScreenPanel> self(this);
    // Empties the small stage before the full-screen view builds its own video view of the track.
    setExpanded(true);
    if (frameSwitch) frameSwitch(true);
    try {
        auto *view = new FullscreenScreen(_controller, _screenView, _arabic);
        QObject::connect(view, &FullscreenScreen::closeRequested, view, [view] {
            if (auto *dialog = platform::LayerDialog::of(view)) dialog->finish(std::nullopt);
        });
        platform::LayerDialogOptions options;
        options.fullWindow = true;
        // Escape closes it; there is no outside to tap.
        options.dismissible = true;
        options.background = Qt::black;
        options.objectName = QStringLiteral("screen-fullscreen");
        co_await platform::LayerDialog::show(this, view, options);
    } catch (...) {
    }
    // Also when the page dropped the panel meanwhile: the frame gets its header and dock back.
    if (frameSwitch) frameSwitch(false);
    // Only this step needs the panel itself, so only this one is skipped when it was deleted
    // during the wait.
    if (self) self->setExpanded(false);
}

// ---------------------------------------------------------------------------------------------
// The full-screen view.

FullscreenScreen::FullscreenScreen(VoiceRoomController *controller, ScreenViewFunction screenView, bool arabic,
                                   QWidget *parent)
    : QWidget(parent), _controller(controller), _screenView(std::move(screenView)), _arabic(arabic) {
    setObjectName(QStringLiteral("screen-fullscreen-view"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::ButtonText, Qt::white);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    // The title's side gets the wider margin; a layout's margins are not mirrored.
    top->setContentsMargins(arabic ? 8 : 16, 8, arabic ? 16 : 8, 8);
    auto *title = plainLabel(t(arabic, QStringLiteral("Shared screen"), QStringLiteral("الشاشة المشتركة")), this);
    title->setObjectName(QStringLiteral("screen-fullscreen-title"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    // Fixed white, independent of the theme's colours, because expand() opens this view on black.
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setWordWrap(false);
    _collapse = new QToolButton(this);
    _collapse->setObjectName(QStringLiteral("screen-collapse"));
    _collapse->setAutoRaise(true);
    _collapse->setIcon(glyphIcon(Glyph::FullscreenExit, Qt::white, 22));
    _collapse->setIconSize(QSize(22, 22));
    _collapse->setToolTip(t(arabic, QStringLiteral("Exit full screen"), QStringLiteral("تصغير الشاشة")));
    _collapse->setAccessibleName(_collapse->toolTip());
    connect(_collapse, &QToolButton::clicked, this, &FullscreenScreen::closeRequested);
    top->addWidget(title, 1);
    top->addWidget(_collapse);
    column->addLayout(top);

    auto *body = new QWidget(this);
    _body = new QStackedLayout(body);
    _ended = plainLabel(t(arabic, QStringLiteral("Screen sharing has ended"), QStringLiteral("انتهت مشاركة الشاشة")), body);
    _ended->setObjectName(QStringLiteral("screen-ended"));
    _ended->setAlignment(Qt::AlignCenter);
    _ended->setStyleSheet(QStringLiteral("color: white;"));
    _body->addWidget(_ended);
    _zoom = new platform::ZoomPanView(body);
    _body->addWidget(_zoom);
    column->addWidget(body, 1);

    // The view stays open when sharing ends and shows the ended text; a later change that brings a
    // track puts the picture back.
    if (_controller) connect(_controller, &VoiceRoomController::changed, this, &FullscreenScreen::rebuild);
    rebuild();
}

void FullscreenScreen::rebuild() {
    // A controller that has ended shares nothing any more.
    const bool live = _controller && !_controller->disposed();
    std::shared_ptr<MediaTrack> track = live && _screenView ? _screenView() : nullptr;
    // Passes a copy of the shared pointer, so the track can still be tested when the page is
    // chosen.
    showTrackIn(_zoom, track);
    _body->setCurrentWidget(track ? static_cast<QWidget *>(_zoom) : _ended);
}

void FullscreenScreen::keyPressEvent(QKeyEvent *event) {
    // Escape takes the same path as the collapse button. Accepting the event keeps it from
    // travelling on to the parent widgets; other keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullscreenScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Key events go to the focused widget, so without this Escape wouldn't reach keyPressEvent()
    // until the user had clicked into the view.
    setFocus(Qt::PopupFocusReason);
}

} // namespace zentaro
