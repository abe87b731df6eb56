/*
 * Draws attachments as badges and cards, and shows the content of one file on a preview page. The
 * badge and card painters are static and take all they need as arguments, so the widgets and
 * painted list rows can share them. The page picks a viewer from the mime type in content(),
 * records the outcome in _view, and keeps the original bytes for save(). Images and text are
 * prepared during construction, while a PDF settles later through a queued signal and may then be
 * swapped for the failure panel. Saving is a coroutine guarded by _saving, which also switches the
 * save button and its ring.
 */
#include "zentaro/features/attachment_preview.h"

#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_media_player.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

// A picture may claim at most this many pixels before it is decoded (about 160 MB as ARGB).
constexpr qint64 kMaxImagePixels = 40'000'000;

// "a.tar.gz" gives "gz" and "name." gives an empty string. A name without a dot comes back whole,
// and the callers then treat it as the extension.
QString lastPart(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.mid(dot + 1);
}

// A microphone or a video camera, drawn in color inside box.
void drawMark(QPainter &p, const QRectF &box, const QColor &color, FileBadge::Mark mark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    // The marks are designed on a box 44 wide: u is 1 there and 0.5 in a box of 22, so shapes and
    // pen scale together.
    const double u = box.width() / 44.0;
    p.setPen(QPen(color, 2.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (mark == FileBadge::Mark::Microphone) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(c.x() - 4 * u, c.y() - 11 * u, 8 * u, 14 * u), 4 * u, 4 * u);
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: 200 to 340
        // degrees passes through the bottom and forms the cradle. Its lowest point is 7 units
        // below the centre, where the stand drawn next begins.
        p.drawArc(QRectF(c.x() - 8 * u, c.y() - 7 * u, 16 * u, 14 * u), 200 * 16, 140 * 16);
        p.drawLine(QPointF(c.x(), c.y() + 7 * u), QPointF(c.x(), c.y() + 11 * u));
    } else {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(c.x() - 11 * u, c.y() - 7 * u, 15 * u, 14 * u), 3 * u, 3 * u);
        QPainterPath lens;
        // The camera body ends 4 units right of the centre and the lens starts at 5; the 2.2 wide
        // pen closes the gap between them.
        lens.moveTo(c.x() + 5 * u, c.y() - 2 * u);
        lens.lineTo(c.x() + 11 * u, c.y() - 6 * u);
        lens.lineTo(c.x() + 11 * u, c.y() + 6 * u);
        lens.lineTo(c.x() + 5 * u, c.y() + 2 * u);
        lens.closeSubpath();
        p.drawPath(lens);
    }
    p.restore();
}

// The name in at most two lines, the second cut with an ellipsis.
QStringList twoLines(const QFont &font, const QString &text, int width) {
    QStringList lines;
    // A card too narrow for anything but its badge gets no name lines at all, and both the
    // measuring and the painting code accept an empty list.
    if (width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // The width must be set before the line's text length is read, because that is what breaks
        // the text.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
        QTextLine second = layout.createLine();
        if (second.isValid()) {
            second.setLineWidth(width);
            // Takes everything from the start of the second line to the end of the name, not just
            // what fits there, so that the ellipsis appears when more would follow.
            const QString rest = text.mid(second.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
        }
    }
    layout.endLayout();
    // With a positive width the result has at least one line, so an empty name still takes up its
    // row in the card.
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

// Shared by AttachmentCard::heightFor() and paint(); the two must use the same figures or the
// measured height no longer fits what is drawn.
constexpr int kCardPadding = 10;
constexpr int kCardGap = 12;

// A font carries its size in pixels or in points, and pixelSize() is -1 for the latter, so the
// unit in use is the one reduced. 14 pixels become 12 and 10 points become 8.5, with floors of 9
// pixels and 7 points.
QFont smaller(QFont font) {
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(9, font.pixelSize() - 2));
    else
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

// A document outline with a folded corner.
class FileIcon : public QWidget {
public:
    // The size is fixed because paintEvent() draws with absolute coordinates inside a 64 by 64
    // square.
    explicit FileIcon(QWidget *parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::colors(this).onSurfaceVariant, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath page;
        page.moveTo(16, 6);
        page.lineTo(38, 6);
        page.lineTo(50, 18);
        page.lineTo(50, 58);
        page.lineTo(16, 58);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(38, 6), QPointF(38, 18), QPointF(50, 18)}));
    }
};

// The page title on one line, cut with an ellipsis.
class ElidedTitle : public QLabel {
public:
    ElidedTitle(QString text, QWidget *parent) : QLabel(parent), _full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // The label's own text is cut to its width, so its size hint must not influence the
        // layout: Ignored lets the bar decide the width, down to the minimum of 40.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(_full);
        refit();
    }
    QString full() const { return _full; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        refit();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) refit();
    }

private:
    // Cuts from the stored full title each time, never from the shown text, so widening the page
    // brings the hidden part back.
    void refit() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, width()))); }
    QString _full;
};

// A picture fitted inside the view and centred; the wheel zooms (down to half the fitted size)
// and dragging pans.
class ImageView : public QWidget {
public:
    ImageView(QImage image, QWidget *parent) : QWidget(parent), _image(std::move(image)) {
        setObjectName(QStringLiteral("preview-image"));
        setCursor(Qt::OpenHandCursor);
        // Key presses arrive only with focus, and a plain QWidget does not take it by default.
        setFocusPolicy(Qt::StrongFocus);
    }

    double scale() const { return _scale; }
    void zoomBy(double factor) {
        // The scale is relative to the fitted size, not to the picture's pixels. The offset is
        // left alone, so the picture's centre stays where it is while zooming.
        _scale = std::clamp(_scale * factor, 0.5, 8.0);
        update();
    }
    QImage image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitting also enlarges small pictures. A 400 by 200 picture in a 200 by 200 view fits as
        // 200 by 100; at scale 2 it is 400 by 200, and without an offset its corner lies at (-100,
        // 0).
        const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _scale;
        const QPointF topLeft(width() / 2.0 - fitted.width() / 2 + _offset.x(),
                              height() / 2.0 - fitted.height() / 2 + _offset.y());
        p.drawImage(QRectF(topLeft, fitted), _image);
    }
    void wheelEvent(QWheelEvent *event) override {
        zoomBy(event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15);
        event->accept();
    }
    // Equal is accepted because plus shares its key on many layouts. The factors 1.25 and 0.8
    // cancel out, so plus and then minus restores the scale unless a limit was hit. Other keys go
    // to the base class, which passes them up, so Escape still reaches the page.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            zoomBy(1.25);
        else if (event->key() == Qt::Key_Minus)
            zoomBy(0.8);
        else if (event->key() == Qt::Key_0) {
            _scale = 1;
            _offset = {};
            update();
        } else
            QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override {
        _drag = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        // Adds only the movement since the last event and then moves the reference point, so the
        // offset builds up across separate drags.
        _offset += event->position() - _drag;
        _drag = event->position();
        update();
    }
    void mouseReleaseEvent(QMouseEvent *) override { setCursor(Qt::OpenHandCursor); }
    // Goes back to the fitted, centred picture, as the 0 key does.
    void mouseDoubleClickEvent(QMouseEvent *) override {
        _scale = 1;
        _offset = {};
        update();
    }

private:
    QImage _image;
    double _scale = 1;
    QPointF _offset, _drag;
};

// Drawn at 48 pixels and shown by the save button at 24, so the 4 wide strokes appear 2 wide.
QIcon downloadIcon(const QColor &color) {
    QPixmap pixmap(QSize(48, 48));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(24, 8), QPointF(24, 30));
    p.drawPolyline(QPolygonF({QPointF(14, 21), QPointF(24, 31), QPointF(34, 21)}));
    p.drawLine(QPointF(10, 40), QPointF(38, 40));
    return QIcon(pixmap);
}

} // namespace

// Derives the type from the extension alone, ignoring case: "Photo.JPG" gives image/jpeg. An
// unknown extension gives application/octet-stream, for which the preview page has no viewer.
QString attachmentMime(const QString &name) {
    const QString ext = lastPart(name).toLower();
    static const QHash<QString, QString> table{
        {QStringLiteral("png"), QStringLiteral("image/png")},       {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},     {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},       {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")}, {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
    };
    return table.value(ext, QStringLiteral("application/octet-stream"));
}

// ---- FileBadge

FileBadge::FileBadge(QString name, QString mime, QWidget *parent)
    : QWidget(parent), _name(std::move(name)), _mime(std::move(mime)) {
    setObjectName(QStringLiteral("file-badge"));
    // A fixed square, the same side that AttachmentCard reserves for the badge it paints.
    setFixedSize(kSide, kSide);
    setToolTip(QString());
}

// Up to four characters are shown as they are: "report.docx" gives "DOCX", while "notes.pages" has
// five and gives "FILE". A longer name without a dot also ends up as "FILE".
QString FileBadge::label(const QString &name) {
    const QString label = lastPart(name).toUpper();
    return label.size() > 4 ? QStringLiteral("FILE") : label;
}

QColor FileBadge::color(const QString &mime) {
    if (mime == u"application/pdf") return QColor::fromRgba(0xFFB17C56);
    if (mime.startsWith(QStringLiteral("image/"))) return QColor::fromRgba(0xFF408570);
    return QColor::fromRgba(0xFF376EAA);
}

// Only audio and video get a drawn mark; images and documents keep the text label and differ by
// colour.
FileBadge::Mark FileBadge::mark(const QString &mime) {
    if (mime.startsWith(QStringLiteral("audio/"))) return Mark::Microphone;
    if (mime.startsWith(QStringLiteral("video/"))) return Mark::VideoCamera;
    return Mark::Label;
}

// Also called by AttachmentCard::paint() with a painter in use, so font, pen and brush are
// restored at the end. The label takes its family from the painter's current font, which the
// caller chooses.
void FileBadge::paint(QPainter &p, const QRectF &box, const QString &name, const QString &mime) {
    const QColor tint = color(mime);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint;
    fill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.width() * 0.24, box.width() * 0.24);
    const Mark m = mark(mime);
    if (m == Mark::Label) {
        QFont font = p.font();
        font.setBold(true);
        // The text follows the box, at about a quarter of its height and no less than 8 pixels: a
        // box 44 high gives 11.
        font.setPixelSize(std::max(8, int(box.height() * 0.26)));
        p.setFont(font);
        p.setPen(tint);
        // A label reads left to right on every page.
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label(name));
    } else {
        drawMark(p, box, tint, m);
    }
    p.restore();
}

void FileBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setFont(font());
    paint(p, QRectF(rect()), _name, _mime);
}

// ---- AttachmentCard

AttachmentCard::AttachmentCard(QString name, QString mime, qint64 size, QColor color, std::function<void()> onTap,
                               QWidget *parent)
    : QAbstractButton(parent), _name(std::move(name)), _mime(std::move(mime)), _size(size), _color(std::move(color)),
      _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("attachment-card"));
    // A card without a callback is disabled, which stops clicks and makes paintEvent() dim it and
    // leave out the hover fill.
    setEnabled(bool(_onTap));
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(_name);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The name may wrap to a second line, so the height depends on the width; the flag makes
    // layouts ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
}

QString AttachmentCard::sizeText(qint64 size) {
    // The unit is fixed, so small files show small fractions: 512000 bytes give "0.49 MB" and 1024
    // bytes give "0.00 MB".
    return QString::number(double(size) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB");
}

// Repeats the arithmetic of paint() for the same font, width and name: the text beside the badge,
// up to two name lines, a gap of 2 and the size line. The badge sets the minimum height. A change
// to either method has to be made in both.
int AttachmentCard::heightFor(const QFont &font, int width, const QString &name) {
    const int textWidth = width - 2 * kCardPadding - FileBadge::kSide - kCardGap;
    const int lines = int(twoLines(font, name, textWidth).size());
    const int textHeight = lines * QFontMetrics(font).lineSpacing() + 2 + QFontMetrics(smaller(font)).lineSpacing();
    return std::max(FileBadge::kSide, textHeight) + 2 * kCardPadding;
}

void AttachmentCard::paint(QPainter &p, const QRect &box, const QFont &font, const QString &name, const QString &mime,
                           qint64 size, const QColor &color, Qt::LayoutDirection direction) {
    // The direction comes as an argument because a painted list row has no widget of its own to
    // ask. It mirrors the positions of the badge and the text by hand.
    const bool rtl = direction == Qt::RightToLeft;
    const QRect inner = box.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to make the badge end
    // flush with the edge.
    const int badgeX = rtl ? inner.right() - FileBadge::kSide + 1 : inner.left();
    FileBadge::paint(p, QRectF(badgeX, inner.top() + (inner.height() - FileBadge::kSide) / 2, FileBadge::kSide,
                               FileBadge::kSide),
                     name, mime);
    const int textWidth = inner.width() - FileBadge::kSide - kCardGap;
    const int textX = rtl ? inner.left() : inner.left() + FileBadge::kSide + kCardGap;
    const QStringList lines = twoLines(font, name, textWidth);
    const QFont small = smaller(font);
    const int textHeight = int(lines.size()) * QFontMetrics(font).lineSpacing() + 2 + QFontMetrics(small).lineSpacing();
    // In a box lower than the text the block starts at the top edge instead of above it.
    int y = inner.top() + std::max(0, (inner.height() - textHeight) / 2);
    p.save();
    p.setFont(font);
    p.setPen(color);
    // AlignAbsolute stops Qt from mirroring left and right under a right-to-left painter; rtl has
    // already chosen the side, and a second flip would undo it.
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    for (const QString &line : lines) {
        p.drawText(QRect(textX, y, textWidth, QFontMetrics(font).lineSpacing()), align | Qt::TextSingleLine, line);
        y += QFontMetrics(font).lineSpacing();
    }
    y += 2;
    QColor dim = color;
    // Scales the alpha it was given instead of replacing it, so dimming adds up: a disabled card
    // passes 0.6 of an opaque colour and its size line is drawn at 0.42.
    dim.setAlphaF(color.alphaF() * 0.7);
    p.setFont(small);
    p.setPen(dim);
    p.drawText(QRect(textX, y, textWidth, QFontMetrics(small).lineSpacing()), align | Qt::TextSingleLine,
               sizeText(size));
    p.restore();
}

// 280 is only the preferred width; the height is worked out for it, so the hint agrees with
// heightForWidth().
QSize AttachmentCard::sizeHint() const { return {280, heightForWidth(280)}; }

int AttachmentCard::heightForWidth(int width) const { return heightFor(font(), width, _name); }

void AttachmentCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same fill as the mouse, so a card reached with Tab can be seen; a
    // pressed card is filled more strongly.
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
        QColor hover = _color;
        hover.setAlphaF(isDown() ? 0.14 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    QColor color = _color;
    if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.6);
    paint(p, rect(), font(), _name, _mime, _size, color, layoutDirection());
}

// ---- AttachmentPreview

AttachmentPreview::AttachmentPreview(QString name, QString mime, QByteArray bytes, AttachmentFiles files, bool arabic,
                                     QWidget *parent)
    : QWidget(parent), _name(std::move(name)), _mime(std::move(mime)), _bytes(std::move(bytes)), _files(files),
      _arabic(arabic), _documentKey(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    setObjectName(QStringLiteral("attachment-preview"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setAutoFillBackground(true);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("app-bar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 12, 8);
    auto *back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("preview-back"));
    back->setProperty("variant", QByteArray("text"));
    // The arrow is a character, which the layout direction does not mirror, so each language gets
    // its own.
    back->setText(arabic ? QStringLiteral("→") : QStringLiteral("←"));
    back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    connect(back, &QPushButton::clicked, this, &AttachmentPreview::leave);
    auto *title = new ElidedTitle(_name, bar);
    title->setObjectName(QStringLiteral("preview-title"));
    title->setProperty("role", QByteArray("titleLarge"));
    _saveButton = new QToolButton(bar);
    _saveButton->setObjectName(QStringLiteral("preview-save"));
    _saveButton->setAutoRaise(true);
    // The colour is baked into the pixmap here, at construction.
    _saveButton->setIcon(downloadIcon(AppTheme::colors(this).onSurface));
    _saveButton->setIconSize(QSize(24, 24));
    _saveButton->setToolTip(t(arabic, QStringLiteral("Save a copy"), QStringLiteral("حفظ نسخة")));
    _saveButton->setAccessibleName(_saveButton->toolTip());
    connect(_saveButton, &QToolButton::clicked, this, [this] { platform::detached(save()); });
    auto *ring = new platform::ProgressRing(22, bar);
    ring->setObjectName(QStringLiteral("preview-save-ring"));
    ring->setColor(AppTheme::colors(this).primary);
    _saveRing = ring;
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(_saveButton);
    barLayout->addWidget(_saveRing);
    page->addWidget(bar);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("preview-body"));
    auto *bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    page->addWidget(_body, 1);
    // The viewers are created as children of _body, so it has to exist before content() runs.
    // _current remembers the one in place for showFailure() to swap out.
    _current = content();
    bodyLayout->addWidget(_current);
    refreshSaveButton();
}

// Goes by the mime type given to the page, not by the file name. Types outside these lists get the
// panel for unsupported files. The viewer methods set _view themselves, since a picture that
// cannot be decoded ends as "failed" instead.
QWidget *AttachmentPreview::content() {
    if (_mime == u"audio/mp4" || _mime == u"video/mp4" || _mime == u"video/quicktime") {
        _view = QStringLiteral("media");
        return new ChatMediaPlayer(_bytes, _name, _mime.startsWith(QStringLiteral("video/")), _arabic, _body);
    }
    if (_mime == u"application/pdf") return pdfViewer();
    if (_mime == u"image/png" || _mime == u"image/jpeg") return imageViewer();
    if (_mime == u"text/plain" || _mime == u"text/csv") return textViewer();
    return unavailable(true);
}

// True means there is no viewer for the type, false that the content could not be read. Both texts
// point to the save button, which works on the original bytes either way.
QWidget *AttachmentPreview::unavailable(bool unsupported) {
    _view = unsupported ? QStringLiteral("unsupported") : QStringLiteral("failed");
    auto *box = new QWidget(_body);
    box->setObjectName(QStringLiteral("preview-unavailable"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(new FileIcon(box), 0, Qt::AlignHCenter);
    auto *first = new QLabel(
        unsupported ? t(_arabic, QStringLiteral("Preview is not available for this file type yet."),
                        QStringLiteral("المعاينة غير متاحة لهذا النوع من الملفات حاليًا."))
                    : t(_arabic, QStringLiteral("This file could not be previewed."),
                        QStringLiteral("تعذّرت معاينة هذا الملف.")),
        box);
    first->setObjectName(QStringLiteral("preview-unavailable-title"));
    auto *second = new QLabel(t(_arabic, QStringLiteral("You can save a copy using the button above."),
                                QStringLiteral("تقدر تحفظ نسخة من الزر بالأعلى.")),
                              box);
    second->setObjectName(QStringLiteral("preview-unavailable-hint"));
    second->setProperty("tone", QByteArray("muted"));
    first->setProperty("role", QByteArray("titleMedium"));
    for (QLabel *label : {first, second}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return box;
}

// Returns a holder showing only a progress ring. Once the document reports Ready the ring gives
// way to the PDF view; on Error the whole holder is replaced by the failure panel.
QWidget *AttachmentPreview::pdfViewer() {
    _view = QStringLiteral("pdf");
    auto *holder = new QWidget(_body);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *ring = new platform::ProgressRing(40, holder);
    ring->setObjectName(QStringLiteral("preview-loading"));
    ring->setColor(AppTheme::colors(this).primary);
    layout->addWidget(ring, 0, Qt::AlignCenter);

    auto *document = new QPdfDocument(holder);
    document->setObjectName(_documentKey);
    // The buffer reads the page's bytes in place; both go with the holder.
    auto *buffer = new QBuffer(document);
    buffer->setData(_bytes);
    buffer->open(QIODevice::ReadOnly);
    QPointer<QWidget> ringGuard(ring);
    // Several status changes can be queued, and each call reads the document's present status, not
    // the one that triggered it. Two calls may therefore both find Ready; the shared flag lets
    // only the first one add a view.
    auto settled = std::make_shared<bool>(false);
    auto settle = [this, holder, layout, document, ringGuard, settled] {
        const QPdfDocument::Status status = document->status();
        if (*settled || (status != QPdfDocument::Status::Ready && status != QPdfDocument::Status::Error)) return;
        *settled = true;
        if (status == QPdfDocument::Status::Error) {
            // Safe to call from a slot that belongs to the holder, because showFailure() only
            // schedules the holder's deletion.
            showFailure();
            return;
        }
        if (ringGuard) ringGuard->deleteLater();
        auto *view = new QPdfView(holder);
        view->setObjectName(QStringLiteral("preview-pdf"));
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        view->setDocument(document);
        layout->addWidget(view, 1);
    };
    // Queued: the document may report its status inside load(), before this view is in place.
    connect(document, &QPdfDocument::statusChanged, holder, settle, Qt::QueuedConnection);
    // Started after the connection is made, so that no status change of the load is missed.
    document->load(buffer);
    return holder;
}

QWidget *AttachmentPreview::imageViewer() {
    QBuffer buffer;
    buffer.setData(_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so a photo taken sideways is shown upright.
    reader.setAutoTransform(true);
    // Reads the dimensions without decoding the picture. They are multiplied as qint64, since an
    // int could overflow. 8000 by 5000 is exactly 40,000,000 and passes; 8001 by 5000 is refused,
    // as is a picture whose size cannot be read.
    const QSize claimed = reader.size();
    // A small file may claim a huge picture: it is refused before anything is allocated.
    if (!claimed.isValid() || qint64(claimed.width()) * claimed.height() > kMaxImagePixels) return unavailable(false);
    const QImage image = reader.read();
    if (image.isNull()) return unavailable(false);
    // Set only on success, as unavailable() has already recorded "failed" on the returns above.
    _view = QStringLiteral("image");
    return new ImageView(image, _body);
}

QWidget *AttachmentPreview::textViewer() {
    _view = QStringLiteral("text");
    // Malformed sequences become U+FFFD; never an error.
    QString text = QString::fromUtf8(_bytes);
    const bool cut = text.size() > kTextLimit;
    // Limits what the editor has to lay out. Only this decoded copy is shortened; _bytes stays
    // whole, so save() still writes the full file.
    if (cut) text.truncate(kTextLimit);
    auto *holder = new QWidget(_body);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *edit = new QPlainTextEdit(holder);
    edit->setObjectName(QStringLiteral("preview-text"));
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Comes after setReadOnly(), which sets interaction flags of its own. Keyboard selection lets
    // the text be copied without a mouse.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Each line takes its own direction from its first strong character.
    QTextOption option = edit->document()->defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    edit->document()->setDefaultTextOption(option);
    edit->setPlainText(text);
    layout->addWidget(edit, 1);
    if (cut) {
        auto *note = new QLabel(t(_arabic, QStringLiteral("Showing the first 100,000 characters. Save a copy to read the full file."),
                                  QStringLiteral("تُعرض أول ١٠٠٬٠٠٠ حرف. احفظ نسخة لقراءة الملف كاملًا.")),
                                holder);
        note->setObjectName(QStringLiteral("preview-text-note"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setProperty("tone", QByteArray("muted"));
        note->setContentsMargins(16, 10, 16, 12);
        layout->addWidget(note);
    }
    return holder;
}

// Swaps the current viewer for the failure panel after the page is already on show. The new panel
// is created first, because replaceWidget() needs both widgets and finds the old one in the
// layout.
void AttachmentPreview::showFailure() {
    QWidget *old = _current;
    _current = unavailable(false);
    // The layout hands back the old widget's item, which is ours to free.
    delete _body->layout()->replaceWidget(old, _current);
    // Leaving the layout does not hide the old widget: it is still a visible child of _body and
    // would overlap the panel until it is deleted. The deletion is deferred because this runs
    // inside a slot called on the old widget's behalf.
    old->hide();
    old->deleteLater();
}

QCoro::Task<void> AttachmentPreview::save() {
    // A second call during a save returns at once, so one page runs one save at a time.
    if (_saving) co_return;
    QPointer<AttachmentPreview> self(this);
    _saving = true;
    refreshSaveButton();
    // Copied because the messages are chosen after the wait, when the page and its members may be
    // gone.
    const bool arabic = _arabic;
    std::optional<QString> message;
    try {
        // A result of false leaves the message unset, so the button comes back without any notice;
        // an exception leads to the error text.
        const bool saved = co_await _files.save(_name, _bytes);
        if (saved) message = t(arabic, QStringLiteral("File saved"), QStringLiteral("تم حفظ الملف"));
    } catch (...) {
        message = t(arabic, QStringLiteral("Could not save the file. Try again."),
                    QStringLiteral("تعذّر حفظ الملف. حاول مرة أخرى."));
    }
    // Must precede any use of a member: the page can be closed while the save is running, and then
    // there is nothing left to update.
    if (!self) co_return;
    if (message) {
        // Without a snack bar host around the page the message is dropped, but the button below is
        // still restored.
        if (auto *host = platform::SnackBarHost::of(this)) {
            platform::SnackBarRequest request;
            request.text = *message;
            request.objectName = QStringLiteral("preview-save-snack");
            host->show(std::move(request));
        }
    }
    _saving = false;
    refreshSaveButton();
}

// The ring takes the button's place while a save runs. Called once by the constructor for the
// first state and after each change of _saving.
void AttachmentPreview::refreshSaveButton() {
    _saveButton->setVisible(!_saving);
    _saveButton->setEnabled(!_saving);
    _saveRing->setVisible(_saving);
}

// Inside a navigator the page is closed directly; the signal is sent only when there is none, so a
// host without a navigator has to listen for it.
void AttachmentPreview::leave() {
    if (auto *navigator = platform::Navigator::of(this)) {
        navigator->close(this);
        return;
    }
    Q_EMIT leaveRequested();
}

void AttachmentPreview::keyPressEvent(QKeyEvent *event) {
    // Alt must be the only modifier with the left arrow, so combinations such as Ctrl+Alt+Left
    // pass on to the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
