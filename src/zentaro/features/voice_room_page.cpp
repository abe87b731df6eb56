/*
 * Shows a group's voice room: its state, the shared screen, the participants and the controls for
 * joining, talking, sharing and leaving. build() creates the lasting widgets once; from then on
 * the controller's changed signal leads to rebuild(), which sets them from the room record and the
 * media's live state. Clicks go the other way, through detached coroutines that call the
 * controller, some after a question in a dialog. These check a QPointer after such a wait, since
 * the page may be gone by then. The controller outlives the page: the destructor disconnects it
 * and leaves it to finish.
 */
#include "zentaro/features/voice_room_page.h"

#include "platform/detached.h"
#include "platform/widgets/clamped_label.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/safety_report.h"
#include "zentaro/features/screen_share.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kCardRadius = 16;
constexpr int kAvatar = 40;
constexpr int kMenuButton = 36;

enum class VoiceIcon { Back, Headphones, Equalizer, Join, Microphone, MicrophoneOff, Hand, StopShare, CallEnd, More };

// Draws in a 24 x 24 grid stretched over the box, with each axis scaled by itself, so the box
// should be square. Pen widths scale along, and the painter's state is restored at the end, which
// lets the member delegate call this in the middle of its own painting.
void paintVoiceIcon(QPainter &p, VoiceIcon kind, const QRectF &box, const QColor &color) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case VoiceIcon::Back:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawPolyline(QPolygonF{QPointF(10.5, 6), QPointF(4.5, 12), QPointF(10.5, 18)});
        break;
    case VoiceIcon::Headphones: {
        QPainterPath band;
        band.moveTo(4, 15);
        // arcTo counts in whole degrees, unlike drawArc: from nine o'clock, -180 runs clockwise
        // over the top. The arc begins at (4, 13), so a short line from (4, 15) joins it to the
        // ear piece.
        band.arcTo(QRectF(4, 4, 16, 18), 180, -180);
        p.drawPath(band);
        p.drawRoundedRect(QRectF(3, 13, 4.5, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16.5, 13, 4.5, 7), 1.5, 1.5);
        break;
    }
    case VoiceIcon::Equalizer:
        p.drawLine(QPointF(6, 18), QPointF(6, 10));
        p.drawLine(QPointF(10, 18), QPointF(10, 5));
        p.drawLine(QPointF(14, 18), QPointF(14, 8));
        p.drawLine(QPointF(18, 18), QPointF(18, 12));
        break;
    case VoiceIcon::Join:
        p.drawPolyline(QPolygonF{QPointF(14, 4), QPointF(19, 4), QPointF(19, 20), QPointF(14, 20)});
        p.drawLine(QPointF(4, 12), QPointF(14, 12));
        p.drawPolyline(QPolygonF{QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)});
        break;
    case VoiceIcon::Microphone:
    case VoiceIcon::MicrophoneOff:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.drawArc(QRectF(6, 6, 12, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17), QPointF(12, 21));
        p.drawLine(QPointF(8.5, 21), QPointF(15.5, 21));
        // The muted form is the same microphone with a stroke across it, so both states keep one
        // outline.
        if (kind == VoiceIcon::MicrophoneOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case VoiceIcon::Hand:
        p.drawLine(QPointF(8, 12), QPointF(8, 6));
        p.drawLine(QPointF(11, 11), QPointF(11, 3.5));
        p.drawLine(QPointF(14, 11), QPointF(14, 4.5));
        p.drawLine(QPointF(17, 12), QPointF(17, 7));
        p.drawRoundedRect(QRectF(7, 11, 11, 10), 4, 4);
        break;
    case VoiceIcon::StopShare:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 2, 2);
        p.drawLine(QPointF(9, 20), QPointF(15, 20));
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(9, 7), QPointF(15, 13));
        p.drawLine(QPointF(15, 7), QPointF(9, 13));
        break;
    case VoiceIcon::CallEnd: {
        QPainterPath handset;
        handset.moveTo(3, 14.5);
        handset.cubicTo(QPointF(8, 8), QPointF(16, 8), QPointF(21, 14.5));
        handset.lineTo(18.5, 17);
        handset.lineTo(15.5, 14.5);
        handset.lineTo(15.5, 12.5);
        handset.cubicTo(QPointF(13, 11.5), QPointF(11, 11.5), QPointF(8.5, 12.5));
        handset.lineTo(8.5, 14.5);
        handset.lineTo(5.5, 17);
        handset.closeSubpath();
        p.setBrush(color);
        p.drawPath(handset);
        break;
    }
    case VoiceIcon::More:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Three dots at heights 6, 12 and 18, centred on the grid.
        for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(12, 6 + i * 6), 1.8, 1.8);
        break;
    }
    p.restore();
}

// Renders a mark at the screen's pixel density: size 24 at ratio 2 gives a pixmap of 48 x 48. The
// ratio is set before the painter opens, so that drawing stays in logical units of 0 to 24.
QIcon voiceIcon(VoiceIcon kind, const QColor &color, int size = 24, bool mirrored = false) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (mirrored) {
        // Together these map x to size - x: the tip of the back arrow at 4.5 moves to 19.5, so it
        // points right for Arabic.
        p.translate(size, 0);
        p.scale(-1, 1);
    }
    paintVoiceIcon(p, kind, QRectF(0, 0, size, size), color);
    // The painter must let go of the pixmap before the icon copies it.
    p.end();
    return QIcon(pixmap);
}

QLabel *plainLabel(const QString &key, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    // Names and server messages may contain markup characters; as plain text they show literally
    // instead of being formatted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Lays its children out in rows, centred, and starts a new row when one does not fit.
class WrapRow : public QWidget {
public:
    // A layout asks for heightForWidth() only when the size policy says so; without this flag a
    // second row of buttons would get no height.
    explicit WrapRow(QWidget *parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The buttons arrive without a parent, and this gives them their owner. A child added after
    // the row is on screen would need its own show().
    void add(QWidget *child) {
        child->setParent(this);
        _children.append(child);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the routine that also places the children, so the reported height and the real
    // arrangement cannot drift apart.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        int w = 0;
        // Counts one gap per child, one more than a single row uses, so at this width the children
        // fit side by side.
        for (QWidget *c : _children) w += c->sizeHint().width() + kGap;
        return QSize(w + 2 * kMargin, heightForWidth(w + 2 * kMargin));
    }
    // No minimum width, so the window can shrink and the buttons wrap; 200 stands in until the row
    // has a width.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width() > 0 ? width() : 200)); }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }
    bool event(QEvent *e) override {
        // Arrives when a child's size hint changes, for example as the microphone button's text
        // gets longer. There is no QLayout here to react, so the row must place its children again
        // itself.
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place(width(), true);
        }
        return QWidget::event(e);
    }

private:
    static constexpr int kGap = 10;
    static constexpr int kMargin = 12;

    // Splits the children into rows first, then centres each row, and returns the total height;
    // children move only when apply is set. With width 324 the room is 300: children of 120 and
    // 100 use 230 with their gap, and one of 90 would need 330, so it starts a second row.
    int place(int width, bool apply) const {
        const int room = std::max(1, width - 2 * kMargin);
        QList<QList<QWidget *>> rows{{}};
        int used = 0;
        for (QWidget *c : _children) {
            // A child wider than the row is cut to its width, so it still gets a row of its own.
            const int w = std::min(room, c->sizeHint().width());
            if (!rows.last().isEmpty() && used + kGap + w > room) {
                rows.append(QList<QWidget *>());
                used = 0;
            }
            used += (rows.last().isEmpty() ? 0 : kGap) + w;
            rows.last().append(c);
        }
        int y = kMargin;
        const bool rtl = isRightToLeft();
        for (const QList<QWidget *> &row : rows) {
            int rowWidth = 0;
            int rowHeight = 0;
            for (QWidget *c : row) {
                rowWidth += std::min(room, c->sizeHint().width()) + (c == row.first() ? 0 : kGap);
                rowHeight = std::max(rowHeight, c->sizeHint().height());
            }
            // The first row of 230 in a room of 300 starts at 12 + 35 = 47.
            int x = kMargin + (room - rowWidth) / 2;
            for (QWidget *c : row) {
                const int w = std::min(room, c->sizeHint().width());
                // Right to left mirrors the same position: in a width of 324, a child of 120 at 47
                // goes to 324 - 47 - 120 = 157. Children in a row share the height of the tallest.
                if (apply) c->setGeometry(rtl ? width - x - w : x, y, w, rowHeight);
                x += w + kGap;
            }
            y += rowHeight + kGap;
        }
        // Swaps the gap after the last row for the bottom margin: one row of height 36 gives 12 +
        // 36 + 10 - 10 + 12 = 60.
        return y - kGap + kMargin;
    }

    QList<QWidget *> _children;
};

// Keeps a list view as tall as its rows: the page scrolls, the list does not.
class MemberListView : public QListView {
public:
    using QListView::QListView;
    QSize sizeHint() const override {
        const int rows = model() ? model()->rowCount() : 0;
        // Relies on the delegate giving each row exactly kRowHeight; a row of another height would
        // be cut off or leave empty space, as the list has no scroll bar.
        return QSize(QListView::sizeHint().width(), rows * VoiceMemberDelegate::kRowHeight + 2 * frameWidth());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The member list.

void VoiceMemberModel::setRows(QList<VoiceMemberRow> rows) {
    replaceRows(_rows, std::move(rows), [](const VoiceMemberRow &row) { return row.userId; });
}

// A flat list: a valid parent is a row, and rows have no children.
int VoiceMemberModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant VoiceMemberModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const VoiceMemberRow &row = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        // The delegate paints name and status by hand, so a screen reader gets both from this one
        // text.
        return row.title + QStringLiteral(", ") + row.subtitle;
    case UserIdRole:
        return row.userId;
    case SubtitleRole:
        return row.subtitle;
    case SpeakingRole:
        return row.speaking;
    case HandRole:
        return row.hand;
    // paint(), the click filter and the key filter all ask this role, so the dots are drawn
    // exactly where the menu can be opened.
    case MenuRole:
        return row.menu;
    default:
        return {};
    }
}

QSize VoiceMemberDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width(), kRowHeight);
}

// Expects the card, which is the row less 4 pixels above and below, as both paint() and
// eventFilter() pass it. QRect::right() is the last pixel inside, hence the + 1: a card from 0
// with width 400 puts the button at 399 - 12 - 36 + 1 = 352, leaving 12 pixels to the edge.
QRect VoiceMemberDelegate::menuRect(const QRect &row, bool rightToLeft) {
    const int y = row.top() + (row.height() - kMenuButton) / 2;
    return rightToLeft ? QRect(row.left() + 12, y, kMenuButton, kMenuButton)
                       : QRect(row.right() - 12 - kMenuButton + 1, y, kMenuButton, kMenuButton);
}

QRect VoiceMemberDelegate::handRect(const QRect &row, bool rightToLeft, bool menu) {
    // The hand sits 16 pixels from the edge, or 56 when the menu button, which takes pixels 12 to
    // 48 from the edge, is there as well.
    const int inset = 16 + (menu ? kMenuButton + 4 : 0);
    const int y = row.top() + (row.height() - 22) / 2;
    return rightToLeft ? QRect(row.left() + inset, y, 22, 22) : QRect(row.right() - inset - 22 + 1, y, 22, 22);
}

void VoiceMemberDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *widget = option.widget;
    const ColorScheme &c = AppTheme::colors(widget);
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect row = option.rect;
    // Leaves 8 pixels between neighbouring cards. eventFilter() repeats this adjustment, so the
    // two must change together.
    const QRect card = row.adjusted(0, 4, 0, -4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setPen(Qt::NoPen);
    // A colour scheme may leave the container colours unset; the plainer colour then stands in.
    painter->setBrush(c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface);
    painter->drawRoundedRect(QRectF(card), kCardRadius, kCardRadius);

    // The avatar: an equaliser while the member speaks.
    const bool speaking = index.data(VoiceMemberModel::SpeakingRole).toBool();
    const int ay = card.top() + (card.height() - kAvatar) / 2;
    // The avatar takes the leading side and the marks the trailing one, so the two swap places for
    // right to left.
    const QRect avatar = rtl ? QRect(card.right() - 16 - kAvatar + 1, ay, kAvatar, kAvatar) : QRect(card.left() + 16, ay, kAvatar, kAvatar);
    const QColor container = c.secondaryContainer.isValid() ? c.secondaryContainer : c.secondary;
    const QColor onContainer = c.onSecondaryContainer.isValid() ? c.onSecondaryContainer : c.onSecondary;
    painter->setBrush(speaking ? c.primary : container);
    painter->drawEllipse(avatar);
    const QRectF mark = QRectF(avatar).adjusted(9, 9, -9, -9);
    if (speaking) paintVoiceIcon(*painter, VoiceIcon::Equalizer, mark, c.onPrimary);
    else paintGlyph(*painter, Glyph::Person, mark, onContainer);

    // The trailing marks.
    const bool menu = index.data(VoiceMemberModel::MenuRole).toBool();
    const bool hand = index.data(VoiceMemberModel::HandRole).toBool();
    if (menu) {
        const QRect m = menuRect(card, rtl);
        paintVoiceIcon(*painter, VoiceIcon::More, QRectF(m).adjusted(6, 6, -6, -6), c.onSurfaceVariant);
    }
    if (hand)
        paintVoiceIcon(*painter, VoiceIcon::Hand, handRect(card, rtl, menu), c.tertiary.isValid() ? c.tertiary : c.secondary);

    // The texts, between the avatar and the marks, each on one line.
    const int start = 16 + kAvatar + 14;
    // The space kept free at the trailing edge: 16 with no mark, 56 with the menu, 42 with the
    // hand alone and 82 with both, where 26 is the hand's 22 pixels and a gap of 4.
    const int end = 16 + (menu ? kMenuButton + 4 : 0) + (hand ? 26 : 0);
    // The two insets change sides with the direction; start is 70, the avatar with its margins.
    const QRect texts = card.adjusted(rtl ? end : start, 0, rtl ? -start : -end, 0);
    const QFont nameFont = AppTheme::font(widget, TextRole::TitleSmall);
    const QFont subFont = AppTheme::font(widget, TextRole::BodySmall);
    const QFontMetrics nm(nameFont);
    const QFontMetrics sm(subFont);
    // Centres both lines as one block, with 2 pixels between them.
    const int top = card.top() + (card.height() - nm.height() - 2 - sm.height()) / 2;
    // AlignAbsolute is needed because the side is already chosen from rtl; without it Qt would
    // mirror it a second time.
    const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    painter->setFont(nameFont);
    painter->setPen(c.onSurface);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Shortened with an ellipsis to the free width, so a long name does not run under the trailing
    // marks.
    painter->drawText(QRect(texts.left(), top, texts.width(), nm.height()), side | Qt::TextSingleLine,
                      nm.elidedText(name, Qt::ElideRight, texts.width()));
    painter->setFont(subFont);
    painter->setPen(c.onSurfaceVariant);
    const QString subtitle = index.data(VoiceMemberModel::SubtitleRole).toString();
    painter->drawText(QRect(texts.left(), top + nm.height() + 2, texts.width(), sm.height()), side | Qt::TextSingleLine,
                      sm.elidedText(subtitle, Qt::ElideRight, texts.width()));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// The page.

VoiceRoomPage::VoiceRoomPage(Api &api, QString groupId, QString myId, QString title, bool arabic,
                             VoiceRoomPageOptions options, QWidget *parent)
    : QWidget(parent), _api(&api), _groupId(std::move(groupId)), _myId(std::move(myId)), _title(std::move(title)),
      _arabic(arabic), _capture(options.capture ? options.capture : platform::systemDesktopCapture()), _members(this) {
    setObjectName(QStringLiteral("voice-room"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    // Bound to the token of this moment: a later sign-in never acts in this room.
    SessionRequest request = api.sessionRequests();
    // A factory in the options takes the place of the LiveKit connection. Page and controller
    // share the result, as rebuild() reads speakers, screen and microphone state directly from it.
    _media = options.media ? options.media() : std::make_shared<LiveKitVoiceMedia>();
    // Given no parent here, since it has to live on after the page to finish leaving.
    _controller = new VoiceRoomController(arabic, _groupId, _media, std::move(request), _myId, options.timings);
    // The order counts: rebuild() needs the widgets, and start() comes last so that its first
    // change meets a connected page already showing the initial state.
    build();
    connect(_controller, &VoiceRoomController::changed, this, &VoiceRoomPage::rebuild);
    rebuild();
    platform::detached(_controller->start());
}

VoiceRoomPage::~VoiceRoomPage() {
    // The controller finishes its leave after the page has gone and then deletes itself.
    if (_controller) {
        // Disconnected before dispose(), so that changes signalled while leaving cannot call
        // rebuild() on a page being destroyed.
        QObject::disconnect(_controller, nullptr, this, nullptr);
        _controller->dispose();
    }
}

QString VoiceRoomPage::t(const QString &english, const QString &arabic) const { return zentaro::t(_arabic, english, arabic); }

// Creates the widgets and their fixed texts, and connects the buttons. Whatever depends on the
// room's state, such as visibility, enabling and changing labels, is left to rebuild(), so a new
// state-dependent widget needs a line in both methods.
void VoiceRoomPage::build() {
    const ColorScheme &c = AppTheme::colors(this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("voice-body"));
    body->setMaximumWidth(kMaxWidth);
    // The body takes the width up to kMaxWidth; beyond that the two side stretches share the rest
    // and keep it centred.
    outer->addStretch(0);
    outer->addWidget(body, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The app bar.
    auto *bar = new QWidget(body);
    bar->setObjectName(QStringLiteral("voice-app-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    barRow->setSpacing(8);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("voice-back"));
    _back->setAutoRaise(true);
    _back->setIconSize(QSize(24, 24));
    _back->setIcon(voiceIcon(VoiceIcon::Back, c.onSurface, 24, _arabic));
    _back->setToolTip(t(QStringLiteral("Leave and return"), QStringLiteral("خروج وعودة")));
    // The button has no text, so a screen reader needs the name.
    _back->setAccessibleName(_back->toolTip());
    connect(_back, &QToolButton::clicked, this, &VoiceRoomPage::back);
    barRow->addWidget(_back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _heading = plainLabel(QStringLiteral("voice-title"), bar);
    _heading->setWordWrap(false);
    _heading->setText(t(QStringLiteral("Voice room"), QStringLiteral("الغرفة الصوتية")));
    QFont headingFont = AppTheme::font(this, TextRole::TitleMedium);
    headingFont.setBold(true);
    _heading->setFont(headingFont);
    titles->addWidget(_heading);
    _subtitle = new platform::ClampedLabel(1, bar);
    _subtitle->setObjectName(QStringLiteral("voice-group-title"));
    _subtitle->setText(_title);
    _subtitle->setFont(AppTheme::font(this, TextRole::BodySmall));
    titles->addWidget(_subtitle);
    barRow->addLayout(titles, 1);
    _end = new QPushButton(t(QStringLiteral("End session"), QStringLiteral("إنهاء الجلسة")), bar);
    _end->setObjectName(QStringLiteral("voice-end"));
    AppTheme::setButtonKind(_end, ButtonKind::Text);
    // end() is a coroutine and a slot cannot wait for it; detached lets it run on after the click
    // has returned.
    connect(_end, &QPushButton::clicked, this, [this] { platform::detached(end()); });
    barRow->addWidget(_end);
    column->addWidget(bar);

    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("voice-progress"));
    // An empty range makes the bar an endless busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);

    // The scrolling list.
    _scroll = new QScrollArea(body);
    _scroll->setObjectName(QStringLiteral("voice-list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(_scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 12, 16, 16);
    list->setSpacing(12);
    _scroll->setWidget(content);
    column->addWidget(_scroll, 1);

    // 1. The header card.
    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("voice-header-card"));
    // Selected by object name because QLabel is a QFrame too: a plain QFrame rule would also give
    // the labels inside a background and rounded corners.
    card->setStyleSheet(QStringLiteral("QFrame#voice-header-card { background: %1; border-radius: %2px; }")
                            .arg((c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface).name())
                            .arg(kCardRadius));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(18, 18, 18, 18);
    cardRow->setSpacing(14);
    _headerIcon = new QLabel(card);
    _headerIcon->setObjectName(QStringLiteral("voice-header-icon"));
    _headerIcon->setFixedSize(32, 32);
    cardRow->addWidget(_headerIcon, 0, Qt::AlignTop);
    auto *cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(4);
    _headerTitle = plainLabel(QStringLiteral("voice-header-title"), card);
    QFont big = AppTheme::font(this, TextRole::TitleLarge);
    big.setBold(true);
    _headerTitle->setFont(big);
    _headerLine = plainLabel(QStringLiteral("voice-header-line"), card);
    _headerLine->setProperty("tone", QStringLiteral("muted"));
    cardTexts->addWidget(_headerTitle);
    cardTexts->addWidget(_headerLine);
    cardRow->addLayout(cardTexts, 1);
    list->addWidget(card);

    // 2. The message; 3. voice rooms off.
    _error = plainLabel(QStringLiteral("voice-error"), content);
    _error->setProperty("tone", QStringLiteral("error"));
    list->addWidget(_error);
    _unavailable = plainLabel(QStringLiteral("voice-unavailable"), content);
    _unavailable->setAlignment(Qt::AlignCenter);
    _unavailable->setText(t(QStringLiteral("Voice rooms are not enabled for this workspace yet."),
                            QStringLiteral("الغرف الصوتية لم تُفعّل لهذه الشركة بعد.")));
    list->addWidget(_unavailable);

    // 4. Joining.
    _join = new QPushButton(content);
    _join->setObjectName(QStringLiteral("voice-join"));
    AppTheme::setButtonKind(_join, ButtonKind::Filled);
    _join->setIcon(voiceIcon(VoiceIcon::Join, c.onPrimary, 20, _arabic));
    _join->setIconSize(QSize(20, 20));
    connect(_join, &QPushButton::clicked, this, [this] { platform::detached(_controller->join()); });
    list->addWidget(_join, 0, Qt::AlignHCenter);
    _waiting = plainLabel(QStringLiteral("voice-waiting"), content);
    _waiting->setAlignment(Qt::AlignCenter);
    _waiting->setProperty("tone", QStringLiteral("muted"));
    _waiting->setText(t(QStringLiteral("Waiting for the group owner to start."), QStringLiteral("بانتظار صاحب القروب لبدء الجلسة.")));
    list->addWidget(_waiting);

    // 5. The stage: the shared screen or, in the room, the placeholder.
    auto *stage = new QWidget(content);
    stage->setObjectName(QStringLiteral("voice-stage"));
    // Holds the placeholder made here and the screen panel that rebuild() adds and removes; the
    // two are not shown together.
    _stage = new QVBoxLayout(stage);
    _stage->setContentsMargins(0, 0, 0, 0);
    list->addWidget(stage);
    _placeholder = new QFrame(stage);
    _placeholder->setObjectName(QStringLiteral("voice-placeholder"));
    _placeholder->setStyleSheet(QStringLiteral("QFrame#voice-placeholder { border: 1px solid %1; border-radius: %2px; }")
                                    .arg(c.outlineVariant.name())
                                    .arg(kCardRadius));
    auto *box = new QVBoxLayout(_placeholder);
    box->setContentsMargins(24, 32, 24, 32);
    box->setSpacing(10);
    auto *presenting = new QLabel(_placeholder);
    presenting->setPixmap(glyphIcon(Glyph::ScreenShare, c.primary, 40).pixmap(40, 40));
    presenting->setAlignment(Qt::AlignCenter);
    box->addWidget(presenting);
    auto *space = plainLabel(QStringLiteral("voice-placeholder-title"), _placeholder);
    space->setAlignment(Qt::AlignCenter);
    space->setProperty("role", QStringLiteral("titleMedium"));
    space->setText(t(QStringLiteral("A space to explain and share"), QStringLiteral("مساحة للشرح والمشاركة")));
    box->addWidget(space);
    auto *hint = plainLabel(QStringLiteral("voice-placeholder-hint"), _placeholder);
    hint->setAlignment(Qt::AlignCenter);
    hint->setProperty("tone", QStringLiteral("muted"));
    hint->setText(t(QStringLiteral("Choose a window or screen using Share screen below."),
                    QStringLiteral("اختر نافذة أو شاشة من زر مشاركة الشاشة بالأسفل.")));
    box->addWidget(hint);
    _stage->addWidget(_placeholder);

    // 6, 7. The participants.
    _participants = plainLabel(QStringLiteral("voice-participants"), content);
    _participants->setProperty("role", QStringLiteral("titleMedium"));
    list->addWidget(_participants);
    _memberList = new MemberListView(content);
    _memberList->setObjectName(QStringLiteral("voice-members"));
    _memberList->setModel(&_members);
    // The view does not take ownership of its delegate, so the list is also made its parent.
    _memberList->setItemDelegate(new VoiceMemberDelegate(_memberList));
    _memberList->setFrameShape(QFrame::NoFrame);
    _memberList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _memberList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without selection the view still keeps a current row, which the arrow keys move and the key
    // filter reads.
    _memberList->setSelectionMode(QAbstractItemView::NoSelection);
    _memberList->setUniformItemSizes(true);
    _memberList->setMouseTracking(true);
    _memberList->viewport()->setAutoFillBackground(false);
    _memberList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Two filters are needed: mouse events go to the viewport, key events to the list itself.
    _memberList->viewport()->installEventFilter(this);
    // From the keyboard: the menu key, Return or Space opens the current row's menu.
    _memberList->setFocusPolicy(Qt::StrongFocus);
    _memberList->installEventFilter(this);
    list->addWidget(_memberList);
    // Takes up spare height, so a short page stays at the top instead of spreading out.
    list->addStretch(1);

    // The control bar, in the room.
    auto *controls = new WrapRow(body);
    controls->setObjectName(QStringLiteral("voice-controls"));
    _controls = controls;
    _microphone = new QPushButton;
    _microphone->setObjectName(QStringLiteral("voice-microphone"));
    AppTheme::setButtonKind(_microphone, ButtonKind::Filled);
    connect(_microphone, &QPushButton::clicked, this, [this] { platform::detached(_controller->microphone()); });
    _microphone->setIconSize(QSize(20, 20));
    controls->add(_microphone);
    _hand = new QPushButton;
    _hand->setObjectName(QStringLiteral("voice-hand"));
    AppTheme::setButtonKind(_hand, ButtonKind::Outlined);
    _hand->setIcon(voiceIcon(VoiceIcon::Hand, c.primary, 20));
    connect(_hand, &QPushButton::clicked, this, [this] { platform::detached(_controller->hand()); });
    _hand->setIconSize(QSize(20, 20));
    controls->add(_hand);
    _share = new QPushButton;
    _share->setObjectName(QStringLiteral("voice-share"));
    AppTheme::setButtonKind(_share, ButtonKind::Outlined);
    connect(_share, &QPushButton::clicked, this, [this] { platform::detached(share()); });
    _share->setIconSize(QSize(20, 20));
    controls->add(_share);
    _leave = new QPushButton(t(QStringLiteral("Leave"), QStringLiteral("خروج")));
    _leave->setObjectName(QStringLiteral("voice-leave"));
    AppTheme::setButtonKind(_leave, ButtonKind::Text);
    _leave->setIcon(voiceIcon(VoiceIcon::CallEnd, c.error, 20));
    _leave->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(c.error.name()));
    connect(_leave, &QPushButton::clicked, this, [this] { platform::detached(leaveRoom(false)); });
    _leave->setIconSize(QSize(20, 20));
    controls->add(_leave);
    column->addWidget(controls);
}

// Sets the whole page from the present state and keeps no record of what changed, so it may be
// called at any time and as often as needed. It runs on each change the controller signals, once
// from the constructor, and before the page closes itself.
void VoiceRoomPage::rebuild() {
    if (!_controller) return;
    const ColorScheme &c = AppTheme::colors(this);
    VoiceRoomController &room = *_controller;
    const QJsonObject &record = room.room();
    const bool joined = room.joined();
    const bool busy = room.busy();
    const bool available = json::isTrue(record, "available");
    const bool active = json::isTrue(record, "active");
    const bool canStart = json::isTrue(record, "can_start");

    _progress->setVisible(room.loading() || busy);
    // Ending the session for everyone is offered only to the owner, and only from inside the room;
    // others just have Leave.
    _end->setVisible(joined && room.owner());
    _end->setEnabled(!busy);

    _headerIcon->setPixmap(voiceIcon(joined ? VoiceIcon::Equalizer : VoiceIcon::Headphones, c.primary, 32).pixmap(32, 32));
    _headerTitle->setText(joined ? t(QStringLiteral("You are in the room"), QStringLiteral("أنت داخل الغرفة"))
                                 : t(QStringLiteral("Meet your team here"), QStringLiteral("اجتمع بفريقك هنا")));
    _headerLine->setText(joined ? t(QStringLiteral("You control your microphone and screen sharing."),
                                    QStringLiteral("أنت تتحكم في المايك ومشاركة الشاشة."))
                                : t(QStringLiteral("Join with your microphone off. Only accepted group members can enter."),
                                    QStringLiteral("تدخل والمايك مقفول. الغرفة لأعضاء القروب المقبولين فقط.")));

    _error->setText(room.message().value_or(QString()));
    _error->setVisible(room.message().has_value());
    // Held back while loading, when the record may not say yet whether rooms are available.
    _unavailable->setVisible(!room.loading() && !available);

    // Outside the room there are three cases. An active session gives an enabled "Join room"; no
    // session but the right to start gives an enabled "Start voice session"; neither gives that
    // button disabled, with the waiting line below it.
    const bool outside = !joined && available;
    _join->setVisible(outside);
    _join->setText(active ? t(QStringLiteral("Join room"), QStringLiteral("انضمام للغرفة"))
                          : t(QStringLiteral("Start voice session"), QStringLiteral("بدء جلسة صوتية")));
    _join->setEnabled(!busy && (active || canStart));
    _waiting->setVisible(outside && !active && !canStart);

    // The stage follows the media's shared screen.
    const bool screen = _media->screen() != nullptr;
    if (screen && !_panel) {
        // The panel gets its own share of the media, so its function stays valid even if it
        // outlasts the page.
        std::shared_ptr<VoiceMedia> media = _media;
        _panel = new SharedScreenPanel(_controller, [media] { return media->screen(); }, _arabic);
        _stage->addWidget(_panel);
    } else if (!screen && _panel) {
        // An open full-screen view stays until the user closes it; the panel goes now.
        _panel->hide();
        // Deleted later, not now: this runs from a signal, and code of the panel could still be on
        // the stack. Clearing _panel lets the next shared screen build a new one.
        _panel->deleteLater();
        _panel = nullptr;
    }
    // Runs for a panel just made and for one kept from before, so both show the current
    // presenter's picture and state.
    if (_panel) _panel->rebuild();
    _placeholder->setVisible(!screen && joined);

    const QList<QJsonObject> members = room.members();
    _participants->setText(t(QStringLiteral("Participants ("), QStringLiteral("المشاركون (")) + QString::number(members.size()) +
                           QStringLiteral(")"));
    // Speakers are known by the media's "identity", while presenter and owner are matched by
    // "user_id"; the two keys must not be mixed up.
    const QSet<QString> speakers = _media->speakers();
    const std::optional<QString> presenter = json::optionalText(record, "presenter_id");
    const QString ownerId = json::text(record, "owner_id");
    QList<VoiceMemberRow> rows;
    for (const QJsonObject &m : members) {
        VoiceMemberRow row;
        row.userId = json::text(m, "user_id");
        // A missing id reads as "", which would match an empty _myId; the hasText test keeps such
        // a member from being marked as you. The comparisons below use it for the same reason.
        const bool mine = json::hasText(m, "user_id") && row.userId == _myId;
        row.title = json::text(m, "name") + (mine ? t(QStringLiteral(" (you)"), QStringLiteral(" (أنت)")) : QString());
        // The first match wins, the most current fact first: an owner who shares a screen shows
        // "Sharing screen", and one muted by the host shows that instead of "Group owner".
        if (presenter && json::hasText(m, "user_id") && row.userId == *presenter)
            row.subtitle = t(QStringLiteral("Sharing screen"), QStringLiteral("يشارك الشاشة"));
        else if (json::isNumber(m, "mic_allowed", 0))
            row.subtitle = t(QStringLiteral("Microphone muted by host"), QStringLiteral("المايك مكتوم من المشرف"));
        else if (json::hasText(m, "user_id") && json::hasText(record, "owner_id") && row.userId == ownerId)
            row.subtitle = t(QStringLiteral("Group owner"), QStringLiteral("صاحب القروب"));
        else
            row.subtitle = t(QStringLiteral("Participant"), QStringLiteral("مشارك"));
        row.speaking = json::hasText(m, "identity") && speakers.contains(json::text(m, "identity"));
        row.hand = json::isNumber(m, "hand_raised", 1);
        // The same two conditions as at the start of openMemberMenu(), so the dots do not appear
        // on a row whose menu would refuse to open.
        row.menu = joined && !mine;
        rows.append(row);
    }
    _members.setRows(std::move(rows));
    // The list's height follows from its number of rows. Without this call the layout would keep
    // the old height, and new members would be cut off.
    _memberList->updateGeometry();

    _controls->setVisible(joined);
    // Empty when the member list does not hold this user; the hand then counts as lowered.
    const auto me = room.me();
    _microphone->setEnabled(!busy);
    // Taken from the media and not from the room record, so the button shows the state of the
    // local microphone.
    const bool micOn = _media->microphoneOn();
    _microphone->setText(micOn ? t(QStringLiteral("Mute"), QStringLiteral("كتم المايك"))
                               : t(QStringLiteral("Enable microphone"), QStringLiteral("فتح المايك")));
    _microphone->setIcon(voiceIcon(micOn ? VoiceIcon::Microphone : VoiceIcon::MicrophoneOff, c.onPrimary, 20));
    _hand->setEnabled(!busy);
    _hand->setText(me && json::isNumber(*me, "hand_raised", 1) ? t(QStringLiteral("Lower hand"), QStringLiteral("إنزال اليد"))
                                                               : t(QStringLiteral("Raise hand"), QStringLiteral("رفع اليد")));
    _share->setEnabled(!busy);
    const bool sharing = _media->sharing();
    _share->setText(sharing ? t(QStringLiteral("Stop sharing"), QStringLiteral("إيقاف المشاركة"))
                            : t(QStringLiteral("Share screen"), QStringLiteral("مشاركة الشاشة")));
    _share->setIcon(sharing ? voiceIcon(VoiceIcon::StopShare, c.primary, 20) : glyphIcon(Glyph::ScreenShare, c.primary, 20));
    // The labels above change length, so the row may now need more or fewer lines.
    _controls->updateGeometry();
}

// True when there is nothing to leave, or when leaveRoom() has finished and set _allowPop. A busy
// controller counts as inside, since a join may be under way.
bool VoiceRoomPage::mayClose() const {
    return _allowPop || (!_controller->joined() && !_controller->busy());
}

void VoiceRoomPage::closePage() {
    // Outside a navigator the page has nothing to close it, and the call does nothing.
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void VoiceRoomPage::back() { platform::detached(leaveRoom(true)); }

// The way back for keyboard and mouse. Outside the room the page closes at once; otherwise
// leaveRoom() asks first and closes it afterwards. The arrow in the app bar calls back() directly.
void VoiceRoomPage::requestBack() {
    if (mayClose()) closePage();
    else back();
}

// Asks a yes-or-no question and waits for the answer. The texts come by value because a coroutine
// may outlive the caller's temporaries.
QCoro::Task<bool> VoiceRoomPage::confirm(QString key, QString title, QString text, QString cancel, QString cancelKey,
                                         QString confirmText, QString confirmKey) {
    platform::ModalDialogOptions options;
    options.objectName = std::move(key);
    options.title = std::move(title);
    options.text = std::move(text);
    options.buttons = {
        {std::move(cancel), false, false, std::move(cancelKey)},
        {std::move(confirmText), true, true, std::move(confirmKey)},
    };
    const platform::PageResult answer = co_await platform::ModalDialog::ask(this, std::move(options));
    // Only a boolean true counts as yes. A dialog closed without an answer gives no result and
    // means no, and the type test stops other values from converting to true.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

// Leaves the room after a question, then closes the page when goBack is true; the Leave button
// passes false and keeps the page open, ready to join again. The question is skipped when there is
// neither a room nor a running action to give up.
QCoro::Task<void> VoiceRoomPage::leaveRoom(bool goBack) {
    // 1
    if (_leavingPage) co_return;
    // Set before the first wait, so a second press while the dialog is open does not open another.
    // Each way out that keeps the page must clear it again, or leaving would stay blocked.
    _leavingPage = true;
    QPointer<VoiceRoomPage> self(this);
    // A failure in here is swallowed: the page stays open and the flag is cleared below, so the
    // user can try once more.
    try {
        // 2
        if (_controller->joined() || _controller->busy()) {
            const bool yes = co_await confirm(
                QStringLiteral("voice-leave-dialog"), t(QStringLiteral("Leave the voice room?"), QStringLiteral("الخروج من الغرفة الصوتية؟")),
                t(QStringLiteral("Your microphone and screen sharing will stop. The group text chat stays available."),
                  QStringLiteral("سيتوقف المايك ومشاركة شاشتك. تبقى المحادثة الكتابية في القروب متاحة.")),
                t(QStringLiteral("Stay"), QStringLiteral("البقاء")), QStringLiteral("voice-leave-cancel"),
                t(QStringLiteral("Leave"), QStringLiteral("خروج")), QStringLiteral("voice-leave-confirm"));
            if (!self) co_return;
            if (!yes) {
                _leavingPage = false;
                co_return;
            }
        }
        // 3
        SharedOperation leaving = _controller->leave();
        co_await leaving;
        if (!self) co_return;
        // 4
        if (goBack) {
            // Lets mayClose() agree to the closing, whatever the controller still reports.
            _allowPop = true;
            rebuild();
            // Closes on the next turn of the event loop, so this coroutine ends while the page
            // still exists. With the page as context, the timer does nothing if the page has gone
            // before.
            QTimer::singleShot(0, this, [this] { closePage(); });
        }
    } catch (...) {
    }
    // 5
    if (self) _leavingPage = false;
}

// Stops a running share at once, without a question; otherwise the user picks a window or screen
// first.
QCoro::Task<void> VoiceRoomPage::share() {
    QPointer<VoiceRoomPage> self(this);
    // Watched apart from the page, because the controller has a life of its own and may go earlier
    // or later.
    QPointer<VoiceRoomController> controller(_controller);
    if (_media->sharing()) {
        // No source means stop.
        co_await controller->share(std::nullopt);
        co_return;
    }
    const std::optional<QString> source = co_await ScreenPicker::choose(this, _arabic, _capture);
    // While the picker was open the page may have closed, the user may have cancelled, which gives
    // no source, or the room may have been left. Sharing goes ahead only if none of these
    // happened.
    if (!self || !controller || !source || !controller->joined()) co_return;
    co_await controller->share(*source);
}

QCoro::Task<void> VoiceRoomPage::end() {
    QPointer<VoiceRoomPage> self(this);
    const bool yes = co_await confirm(
        QStringLiteral("voice-end-dialog"), t(QStringLiteral("End the session for everyone?"), QStringLiteral("إنهاء الجلسة للجميع؟")),
        t(QStringLiteral("The group and messages stay available. You can start a new voice session later."),
          QStringLiteral("يبقى القروب والرسائل متاحين. تقدر تبدأ جلسة صوتية جديدة لاحقًا.")),
        t(QStringLiteral("Cancel"), QStringLiteral("إلغاء")), QStringLiteral("voice-end-cancel"),
        t(QStringLiteral("End session"), QStringLiteral("إنهاء الجلسة")), QStringLiteral("voice-end-confirm"));
    // The page must be checked first, as the controller is reached through it.
    if (!self || !yes) co_return;
    co_await _controller->end();
}

// The id is taken by value: the menu it came from closes and is deleted while the report dialog is
// still open.
QCoro::Task<void> VoiceRoomPage::report(QString userId) {
    if (!_api) co_return;
    co_await showSafetyReport(this, *_api, _arabic, QStringLiteral("person"), std::move(userId));
}

// Opens the menu for one participant and returns it, or null when there is none to show. The
// conditions are tested again here, as the row that was clicked may be older than the room's
// state.
QMenu *VoiceRoomPage::openMemberMenu(const QString &userId, const QPoint &globalPos) {
    if (!_controller->joined() || userId == _myId) return nullptr;
    std::optional<QJsonObject> member;
    // Looked up afresh, because the member may have left since the row was drawn; then no menu
    // opens.
    for (const QJsonObject &m : _controller->members())
        if (json::hasText(m, "user_id") && json::text(m, "user_id") == userId) member = m;
    if (!member) return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("voice-member-menu"));
    // The menu deletes itself on closing, so the returned pointer is good only while it is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Muting is for the owner; other members get just the report entry.
    if (_controller->owner()) {
        const bool muted = json::isNumber(*member, "mic_allowed", 0);
        QAction *mic = menu->addAction(muted ? t(QStringLiteral("Allow microphone"), QStringLiteral("السماح بالمايك"))
                                             : t(QStringLiteral("Mute microphone"), QStringLiteral("كتم المايك")));
        // The action carries a fixed word, so the handler does not depend on the translated text.
        // It also keeps the choice that was shown, even if the member's state changes while the
        // menu is open.
        mic->setData(muted ? QStringLiteral("allow") : QStringLiteral("mute"));
    }
    QAction *reportItem = menu->addAction(t(QStringLiteral("Report participant"), QStringLiteral("الإبلاغ عن المشارك")));
    reportItem->setData(QStringLiteral("report"));
    QPointer<VoiceRoomPage> self(this);
    // Holds the id and not the member's record, because the room may be rebuilt while the menu is
    // open.
    connect(menu, &QMenu::triggered, this, [self, userId](QAction *action) {
        if (!self) return;
        const QString value = action->data().toString();
        if (value == u"report") platform::detached(self->report(userId));
        else platform::detached(self->_controller->moderate(userId, value == u"allow"));
    });
    // Returns at once, unlike exec(), so no nested event loop runs and the choice arrives through
    // the signal.
    menu->popup(globalPos);
    return menu;
}

// Opens member menus from mouse and keyboard. Returning true keeps the event from the list; what
// is not handled here goes on to it unchanged.
bool VoiceRoomPage::eventFilter(QObject *watched, QEvent *event) {
    if (_memberList && watched == _memberList->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = _memberList->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() && index.data(VoiceMemberModel::MenuRole).toBool()) {
            // The same 4 pixels as in paint(), so the clickable square lies exactly over the drawn
            // dots. Mouse position and visualRect() are both in viewport coordinates and can be
            // compared directly.
            const QRect row = _memberList->visualRect(index).adjusted(0, 4, 0, -4);
            const QRect button = VoiceMemberDelegate::menuRect(row, isRightToLeft());
            if (button.contains(mouse->position().toPoint())) {
                // Anchored at the button's lower outer corner: on the left for right to left, on
                // the right otherwise.
                openMemberMenu(index.data(VoiceMemberModel::UserIdRole).toString(),
                               _memberList->viewport()->mapToGlobal(isRightToLeft() ? button.bottomLeft() : button.bottomRight()));
                return true;
            }
        }
    }
    if (_memberList && watched == _memberList && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keyboard acts on the current row and needs no position, so the menu opens at that
        // row's button just as after a click.
        const QModelIndex index = _memberList->currentIndex();
        if ((key->key() == Qt::Key_Menu || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Space) &&
            index.isValid() && index.data(VoiceMemberModel::MenuRole).toBool()) {
            const QRect row = _memberList->visualRect(index).adjusted(0, 4, 0, -4);
            const QRect button = VoiceMemberDelegate::menuRect(row, isRightToLeft());
            openMemberMenu(index.data(VoiceMemberModel::UserIdRole).toString(),
                           _memberList->viewport()->mapToGlobal(isRightToLeft() ? button.bottomLeft() : button.bottomRight()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VoiceRoomPage::keyPressEvent(QKeyEvent *event) {
    // Alt must be the only modifier: Ctrl+Alt+Left is passed on. A bare Left key is passed on too.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        requestBack();
        // Accepted, so the key does not travel on to a parent widget and trigger a second step
        // back there.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VoiceRoomPage::mouseReleaseEvent(QMouseEvent *event) {
    // The mouse's back button is the desktop's back gesture.
    if (event->button() == Qt::BackButton) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zentaro
