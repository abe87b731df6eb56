/*
 * The input area of a chat stacks a reply strip, an attachment strip and a row with the text field
 * and its buttons. The composer keeps no message logic: user actions go out through callbacks, and
 * the owner's answer comes back through the setters, which store the value and call the rebuild
 * methods that derive the widgets from it. Picking a file and recording a voice note add their own
 * flags, and both end in onAttach. A callback or an awaited dialog may destroy the composer, so
 * code that continues afterwards tests a QPointer first. Keys reach the composer before the field
 * through an event filter.
 */
#include "zentaro/features/chat_composer.h"

#include "platform/detached.h"
#include "platform/widgets/clamped_label.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand_colors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_glyphs.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zentaro {

namespace {

// The side of the attach and send buttons, and also the least height of the text field, so that
// the row lines up.
constexpr int kActionSide = 48;
constexpr int kThumbSide = 44;
constexpr int kMaxLines = 4;

// The round send button in the brand's highlight, with a small ring in place of its mark while
// the screen sends or a file is being picked.
class SendButton : public QAbstractButton {
public:
    explicit SendButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("composer-send"));
        setFixedSize(kActionSide, kActionSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        _ring = new platform::ProgressRing(20, this);
        _ring->setObjectName(QStringLiteral("composer-send-progress"));
        // The ring is placed by hand at (48 - 20) / 2 = 14 from each edge, which works because the
        // button's size is fixed.
        _ring->move((kActionSide - 20) / 2, (kActionSide - 20) / 2);
        _ring->hide();
    }
    // The ring's visibility is the only record of the busy state; paintEvent() reads it back
    // through busy().
    void setBusy(bool busy) {
        _ring->setVisible(busy);
        update();
    }
    // isVisible() is also false while the button itself or a parent is hidden, so this answers
    // what is on screen and not what was last set.
    bool busy() const { return _ring->isVisible(); }
    platform::ProgressRing *ring() const { return _ring; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &scheme = AppTheme::colors(this);
        const BrandColors &brand = BrandColors::of(this);
        QColor fill = brand.highlight, ink = brand.onHighlight;
        if (!isEnabled()) {
            fill = scheme.onSurface;
            fill.setAlphaF(0.12);
            ink = scheme.onSurface;
            ink.setAlphaF(0.38);
        }
        // The ring gets its colour while the button paints, so it follows the theme and the
        // enabled state without a separate update.
        _ring->setColor(ink);
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(scheme.onSurface, 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // The ring takes the place of the arrow, so only the circle and the focus outline are
        // drawn beneath it.
        if (busy()) return;
        // The insets of 13 leave a box of 22 in the middle of the 48 wide button.
        QRectF box = QRectF(rect()).adjusted(13, 13, -13, -13);
        // The arrow points along the reading direction.
        if (layoutDirection() == Qt::RightToLeft) {
            // The flip maps x to 48 - x. The box from 13 to 35 lands on itself, so the arrow turns
            // round without moving.
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        paintChatGlyph(p, ChatGlyph::Send, box, ink);
    }

private:
    platform::ProgressRing *_ring;
};

// A square of the picture filling side x side, cropped to its middle; null when the bytes are no
// picture. Decoded at the size it is shown, never at the picture's own.
QPixmap thumbnail(const QByteArray &bytes, int side, qreal ratio) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // With a side of 44 and a ratio of 1.5 this gives 66 pixels. A picture of 4000 x 3000 is then
    // decoded at 88 x 66, and the crop below removes 11 columns on the left and 11 on the right.
    const int pixels = int(std::ceil(side * ratio));
    if (full.isValid() && !full.isEmpty())
        reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // The decoded image may not have the requested size, since some formats do not tell their size
    // beforehand and a rotation stored in the picture swaps its sides. Scaling again makes both
    // sides cover the square before the crop.
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - pixels) / 2, (image.height() - pixels) / 2, pixels, pixels);
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the 66 pixels count as 44 logical units again and keep their full
    // sharpness on a dense screen.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// The attachment strip's leading square: the thumbnail, or the image mark when there is none.
class Thumbnail : public QWidget {
public:
    Thumbnail(const QByteArray &bytes, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-attachment-thumbnail"));
        setFixedSize(kThumbSide, kThumbSide);
        // The picture is decoded once, here, at the pixel ratio of this moment; painting only
        // draws the stored pixmap.
        _pixmap = thumbnail(bytes, kThumbSide, devicePixelRatioF());
    }
    bool decoded() const { return !_pixmap.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        const ColorScheme &scheme = AppTheme::colors(this);
        if (!_pixmap.isNull()) {
            p.drawPixmap(rect(), _pixmap);
            return;
        }
        p.fillRect(rect(), scheme.surfaceContainerHighest);
        paintChatGlyph(p, ChatGlyph::Image, QRectF(rect()).adjusted(10, 10, -10, -10), scheme.onSurfaceVariant);
    }

private:
    QPixmap _pixmap;
};

// The attachment strip: a row that opens the preview on a click anywhere but its close button.
class AttachmentStrip : public QWidget {
public:
    AttachmentStrip(std::function<void()> onTap, QWidget *parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("composer-attachment"));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the strip when the pointer enters or leaves; paintEvent() depends on
        // that for its hover wash.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
            _onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Releasing outside the strip does not count as a click, so a press can be called off by
        // dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
        event->accept();
    }
    // Accepting the press makes Qt deliver the matching release to this widget. QWidget's own
    // handler ignores it, and the parent would then get both.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void paintEvent(QPaintEvent *) override {
        if (!underMouse() && !hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &scheme = AppTheme::colors(this);
        QColor wash = scheme.onSurface;
        wash.setAlphaF(0.06);
        p.setPen(hasFocus() ? QPen(scheme.primary, 2) : Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }

private:
    std::function<void()> _onTap;
};

// The button shows only an icon, so the tooltip also serves as its accessible name. The icon's
// colour is taken from the parent's theme when the button is made.
QToolButton *closeButton(const QString &name, const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(chatGlyphIcon(ChatGlyph::Close, AppTheme::colors(parent).onSurfaceVariant, 20));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ChatComposer::ChatComposer(bool enabled, bool sending, bool arabic, AttachmentFiles files,
                           std::optional<PickedAttachment> attachment, std::optional<QJsonObject> replyTo,
                           AttachCallback onAttach, std::function<void()> onSend, std::function<void()> onCancelReply,
                           KeyHandler onKey, QWidget *parent, HoldVoiceButton::RecorderFactory recorders,
                           std::chrono::milliseconds voiceTick)
    : QFrame(parent), _enabled(enabled), _sending(sending), _arabic(arabic), _files(files),
      _attachment(std::move(attachment)), _replyTo(std::move(replyTo)), _onAttach(std::move(onAttach)),
      _onSend(std::move(onSend)), _onCancelReply(std::move(onCancelReply)), _onKey(std::move(onKey)) {
    setObjectName(QStringLiteral("chat-composer"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &scheme = AppTheme::colors(this);

    // The three parts are all created here and later only shown, hidden or refilled, so the
    // rebuild methods can rely on every widget being there.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);

    // 1. The reply strip.
    _replyStrip = new QWidget(this);
    _replyStrip->setObjectName(QStringLiteral("composer-reply"));
    auto *replyRow = new QHBoxLayout(_replyStrip);
    replyRow->setContentsMargins(6, 2, 0, 2);
    replyRow->setSpacing(10);
    auto *replyIcon = new QLabel(_replyStrip);
    QPixmap replyMark = chatGlyphIcon(ChatGlyph::Reply, scheme.primary, 20).pixmap(20, 20);
    // The arrow points along the reading direction.
    if (arabic) replyMark = QPixmap::fromImage(replyMark.toImage().mirrored(true, false));
    replyIcon->setPixmap(replyMark);
    replyRow->addWidget(replyIcon, 0, Qt::AlignTop);
    auto *replyText = new QVBoxLayout;
    replyText->setSpacing(0);
    _replyTitle = new QLabel(_replyStrip);
    _replyTitle->setObjectName(QStringLiteral("composer-reply-title"));
    _replyTitle->setTextFormat(Qt::PlainText);
    _replyTitle->setProperty("role", QStringLiteral("labelLarge"));
    _replyTitle->setProperty("tone", QStringLiteral("primary"));
    _replyBody = new platform::ClampedLabel(2, _replyStrip);
    _replyBody->setObjectName(QStringLiteral("composer-reply-body"));
    _replyBody->setForegroundRole(QPalette::PlaceholderText);
    replyText->addWidget(_replyTitle);
    replyText->addWidget(_replyBody);
    replyRow->addLayout(replyText, 1);
    _cancelReply = closeButton(QStringLiteral("composer-cancel-reply"),
                               t(arabic, QStringLiteral("Cancel reply"), QStringLiteral("إلغاء الرد")), _replyStrip);
    connect(_cancelReply, &QToolButton::clicked, this, [this] {
        if (_onCancelReply) _onCancelReply();
    });
    replyRow->addWidget(_cancelReply, 0, Qt::AlignVCenter);
    column->addWidget(_replyStrip);

    // 2. The attachment strip.
    _attachmentStrip = new AttachmentStrip([this] { openPreview(); }, this);
    auto *fileRow = new QHBoxLayout(_attachmentStrip);
    fileRow->setContentsMargins(6, 4, 0, 4);
    fileRow->setSpacing(10);
    auto *fileText = new QVBoxLayout;
    fileText->setSpacing(0);
    _attachmentName = new platform::ClampedLabel(2, _attachmentStrip);
    _attachmentName->setObjectName(QStringLiteral("composer-attachment-name"));
    _attachmentSize = new QLabel(_attachmentStrip);
    _attachmentSize->setObjectName(QStringLiteral("composer-attachment-size"));
    _attachmentSize->setTextFormat(Qt::PlainText);
    _attachmentSize->setProperty("role", QStringLiteral("bodySmall"));
    _attachmentSize->setProperty("tone", QStringLiteral("muted"));
    fileText->addWidget(_attachmentName);
    fileText->addWidget(_attachmentSize);
    _attachmentLeading = new QWidget(_attachmentStrip);
    _attachmentLeading->setFixedSize(kThumbSide, kThumbSide);
    // The square lets the mouse through, so a click on the thumbnail or the badge reaches the
    // strip and opens the preview.
    _attachmentLeading->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout installs itself on its parent widget, which owns it; rebuildAttachment() finds it
    // again through layout().
    new QHBoxLayout(_attachmentLeading);
    _attachmentLeading->layout()->setContentsMargins(0, 0, 0, 0);
    fileRow->addWidget(_attachmentLeading, 0, Qt::AlignVCenter);
    fileRow->addLayout(fileText, 1);
    _removeAttachment =
        closeButton(QStringLiteral("composer-remove-attachment"),
                    t(arabic, QStringLiteral("Remove attachment"), QStringLiteral("إزالة المرفق")), _attachmentStrip);
    connect(_removeAttachment, &QToolButton::clicked, this, [this] {
        // An empty optional asks the owner to drop the attachment. The strip stays until the owner
        // answers with setAttachment().
        if (_onAttach) _onAttach(std::nullopt);
    });
    fileRow->addWidget(_removeAttachment, 0, Qt::AlignVCenter);
    column->addWidget(_attachmentStrip);

    // 3. The input row, aligned to its bottom edge.
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *inputBox = new QWidget(this);
    // The field and the recording line share one place, and rebuild() chooses which of them is
    // visible. The typed text therefore survives a recording.
    _input = new QStackedLayout(inputBox);
    _field = new platform::LimitedTextEdit(kTextLimit, inputBox);
    _field->setObjectName(QStringLiteral("composer-field"));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 4px 4px; }"));
    _field->setTabChangesFocus(true);
    _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The filter lets eventFilter() see the field's keys before the field does, which is how Enter
    // can send instead of breaking the line.
    _field->installEventFilter(this);
    _input->addWidget(_field);
    _recordingLine = new QLabel(inputBox);
    _recordingLine->setObjectName(QStringLiteral("composer-recording"));
    _recordingLine->setTextFormat(Qt::PlainText);
    _recordingLine->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    _recordingLine->setContentsMargins(8, 0, 8, 0);
    _input->addWidget(_recordingLine);
    row->addWidget(inputBox, 1, Qt::AlignBottom);

    _attach = new QToolButton(this);
    _attach->setObjectName(QStringLiteral("composer-attach"));
    const QString attachTip =
        t(arabic, QStringLiteral("Attach file · up to 25 MB"), QStringLiteral("إرفاق ملف · حتى ٢٥ ميجابايت"));
    _attach->setToolTip(attachTip);
    _attach->setAccessibleName(attachTip);
    QIcon clip = chatGlyphIcon(ChatGlyph::PaperClip, scheme.onSurfaceVariant, 24);
    QColor faded = scheme.onSurface;
    faded.setAlphaF(0.38);
    // Without pixmaps for the disabled state Qt would derive its own greyed version. Every
    // available size is added, so the faded clip is as sharp as the normal one.
    for (const QSize &size : chatGlyphIcon(ChatGlyph::PaperClip, faded, 24).availableSizes())
        clip.addPixmap(chatGlyphIcon(ChatGlyph::PaperClip, faded, 24).pixmap(size), QIcon::Disabled);
    _attach->setIcon(clip);
    _attach->setIconSize(QSize(24, 24));
    _attach->setFixedSize(kActionSide, kActionSide);
    _attach->setCursor(Qt::PointingHandCursor);
    connect(_attach, &QToolButton::clicked, this, &ChatComposer::choose);
    row->addWidget(_attach, 0, Qt::AlignBottom);

    auto *send = new SendButton(this);
    const QString sendTip = t(arabic, QStringLiteral("Send message"), QStringLiteral("إرسال رسالة"));
    send->setToolTip(sendTip);
    send->setAccessibleName(sendTip);
    connect(send, &QAbstractButton::clicked, this, [this] {
        if (available() && _onSend) _onSend();
    });
    // The member has a more general type because SendButton exists only in this file; rebuild()
    // casts it back to reach setBusy().
    _send = send;
    row->addWidget(_send, 0, Qt::AlignBottom);

    // The voice button reports through two callbacks: a finished recording goes to recorded(), and
    // the running state with its seconds goes to recordingState().
    _voice = new HoldVoiceButton(
        _enabled && !_sending, arabic, [this](PickedAttachment file) { recorded(std::move(file)); },
        [this](bool recording, int seconds, bool cancelling) { recordingState(recording, seconds, cancelling); }, this,
        std::move(recorders), voiceTick);
    row->addWidget(_voice, 0, Qt::AlignBottom);
    column->addLayout(row);

    // The action button follows every edit; the height follows the laid-out lines.
    connect(_field, &QPlainTextEdit::textChanged, this, &ChatComposer::rebuild);
    connect(_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatComposer::fitField);
    // The starting state has to be applied here, because setInputEnabled() and setSending() return
    // early when their value does not change.
    rebuildReply();
    rebuildAttachment();
    rebuild();
    fitField();
}

ChatComposer::~ChatComposer() {
    // Set first, so that whatever still calls rebuild(), fitField() or the recording callbacks
    // during destruction returns at once. Removing the filter keeps the field's last events away
    // from this object.
    _disposed = true;
    if (_field) _field->removeEventFilter(this);
}

void ChatComposer::setInputEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // The strips do not depend on _enabled, so only the input row is rebuilt.
    rebuild();
}

void ChatComposer::setSending(bool sending) {
    if (_sending == sending) return;
    _sending = sending;
    // Sending also locks the close buttons of both strips, hence all three rebuilds.
    rebuildReply();
    rebuildAttachment();
    rebuild();
}

void ChatComposer::setAttachment(std::optional<PickedAttachment> attachment) {
    _attachment = std::move(attachment);
    // The strip shows the file, while the hint and the choice between voice and send depend on
    // whether there is one, so both rebuilds are needed.
    rebuildAttachment();
    rebuild();
}

void ChatComposer::setReplyTo(std::optional<QJsonObject> replyTo) {
    _replyTo = std::move(replyTo);
    rebuildReply();
}

void ChatComposer::rebuildReply() {
    _replyStrip->setVisible(bool(_replyTo));
    _cancelReply->setEnabled(!_sending);
    // The labels keep their old text when there is no reply; they are hidden with the strip and
    // filled anew for the next one.
    if (!_replyTo) return;
    const QString sender = json::text(*_replyTo, "sender_name");
    _replyTitle->setText(sender.isEmpty() ? t(_arabic, QStringLiteral("Reply"), QStringLiteral("رد")) : sender);
    _replyBody->setText(json::text(*_replyTo, "body"));
}

void ChatComposer::rebuildAttachment() {
    // The old square is deleted on every call, also when the attachment is gone, so a removed
    // picture does not stay in memory as a thumbnail. Only direct children are collected, because
    // deleting a widget already deletes those inside it.
    _attachmentStrip->setVisible(bool(_attachment));
    _removeAttachment->setEnabled(!_sending);
    // The leading square: a thumbnail for a picture, else the badge of the file's type.
    qDeleteAll(_attachmentLeading->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (!_attachment) return;
    const QString mime = attachmentMime(_attachment->name);
    QWidget *leading = nullptr;
    // The choice rests on the type derived from the file name. A file named as a picture whose
    // bytes cannot be decoded still gets a Thumbnail, which then paints the image mark.
    if (mime.startsWith(u"image/")) {
        leading = new Thumbnail(_attachment->data, _attachmentLeading);
    } else {
        leading = new FileBadge(_attachment->name, mime, _attachmentLeading);
        leading->setObjectName(QStringLiteral("composer-attachment-badge"));
    }
    _attachmentLeading->layout()->addWidget(leading);
    _attachmentName->setText(_attachment->name);
    _attachmentSize->setText(attachmentSubtitle(_attachment->data.size(), _arabic));
    _attachmentStrip->setAccessibleName(_attachment->name + QStringLiteral(", ") + _attachmentSize->text());
}

// Runs on every edit and on each change of state, and derives the whole input row anew. It keeps
// no memory of the previous state, so callers only have to set their member first.
void ChatComposer::rebuild() {
    if (_disposed) return;
    const bool blank = _field->toPlainText().trimmed().isEmpty();
    // Text of spaces alone counts as blank. With neither text nor attachment the voice button is
    // offered; an attachment without a caption already brings up the send button.
    const bool voice = blank && !_attachment;

    _field->setEnabled(_enabled);
    // Being disabled outranks the attachment: a composer that is read only says so even when a
    // file is attached.
    _field->setHint(!_enabled      ? t(_arabic, QStringLiteral("Read only"), QStringLiteral("للقراءة فقط"))
                               : _attachment ? t(_arabic, QStringLiteral("Add a caption…"), QStringLiteral("أضف تعليقًا…"))
                                             : t(_arabic, QStringLiteral("Write a message…"), QStringLiteral("اكتب رسالة…")));

    _input->setCurrentWidget(_recording ? static_cast<QWidget *>(_recordingLine) : _field);
    if (_recording) {
        _recordingLine->setText(recordingText(_seconds, _cancelling, _arabic));
        _recordingLine->setProperty("tone", _cancelling ? QStringLiteral("error") : QStringLiteral("primary"));
        // Style sheet rules that depend on a property are not evaluated again when it changes.
        // Unpolishing and polishing the label applies the colour for the new tone.
        _recordingLine->style()->unpolish(_recordingLine);
        _recordingLine->style()->polish(_recordingLine);
    }
    _attach->setVisible(!_recording);
    _attach->setEnabled(available());

    // The voice button stays while it records, whatever the text does meanwhile.
    const bool showVoice = voice || _recording;
    _voice->setVisible(showVoice);
    // A recording cannot be started while a file is being picked, since both would deliver an
    // attachment.
    _voice->setEnabled(_enabled && !_sending && !_picking);
    _send->setVisible(!showVoice);
    _send->setEnabled(available());
    static_cast<SendButton *>(_send)->setBusy(_sending || _picking);
}

void ChatComposer::fitField() {
    if (_disposed) return;
    // The height is that of four lines, and at least 48, whatever the text; typing changes only
    // the scroll bar policy below.
    const int fixed = std::max(_field->heightForLines(kMaxLines), kActionSide);
    // Only a changed height is applied, because a resize of the field brings this method back
    // through eventFilter(). The box around the field gets the same height, so the row does not
    // jump when the recording line takes its place.
    if (_field->minimumHeight() != fixed || _field->maximumHeight() != fixed) {
        _field->setFixedHeight(fixed);
        _field->parentWidget()->setFixedHeight(fixed);
    }
    _field->setVerticalScrollBarPolicy(_field->lineCount() > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool ChatComposer::eventFilter(QObject *watched, QEvent *event) {
    // The filter runs before the field has handled the event, so the fit is put off to the next
    // turn of the event loop. With the composer as its context, the call is dropped if the
    // composer is destroyed first.
    if (watched == _field && !_disposed && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Wrapping follows the width, and the margins around the text are known once shown.
        QTimer::singleShot(0, this, &ChatComposer::fitField);
        return false;
    }
    if (watched != _field || _disposed || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The owner's handler sees presses and releases before anything else; when it returns true,
    // neither the composer nor the field gets the key.
    if (_onKey && _onKey(key)) return true;
    if (event->type() != QEvent::KeyPress) return false;
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // An input method that is composing takes its own Enter.
    if (_field->composing()) return false;
    // The keypad's Enter carries KeypadModifier, which is not a held key.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    // A plain Enter is consumed even when submit() does nothing, for instance while the composer
    // is not available, so no stray line break enters the text. With any modifier held, Enter is
    // left to the field.
    if (held == Qt::NoModifier) {
        submit();
        return true;
    }
    if (held == Qt::ShiftModifier) return false;   // the field breaks the line
    return false;
}

void ChatComposer::submit() {
    // onSend carries no text: the typed message stays in the field, and nothing here clears it.
    if (!available() || !_onSend) return;
    _onSend();
}

// A click handler cannot await, so the coroutine is handed to detached() to run on its own.
void ChatComposer::choose() { platform::detached(pick(QStringLiteral("files"))); }

QCoro::Task<void> ChatComposer::pick(QString kind) {
    Q_UNUSED(kind);
    // 1.
    if (!available()) co_return;
    // Taken before the await: once the dialog returns, this pointer is the only way to tell
    // whether the members may still be used.
    const QPointer<ChatComposer> self(this);
    // 2.
    _picking = true;
    // Shows the picking state before the dialog opens, with the voice button disabled and the send
    // button set to busy.
    rebuild();
    bool failed = false;
    std::optional<PickedAttachment> file;
    // 3.
    // A copy: the dialog may outlive the composer.
    AttachmentFiles files = _files;
    try {
        // An empty result without an exception means that nothing was chosen. That is no failure,
        // so it passes the steps below without a message.
        file = co_await files.pick();
    } catch (...) {
        failed = true;
    }
    if (!self || _disposed) co_return;
    // 4.
    if (file) {
        // An empty file is refused like one that is too large, while a file of exactly
        // kAttachmentMaxBytes is accepted. A refused file never reaches onAttach.
        if (file->data.isEmpty() || file->data.size() > kAttachmentMaxBytes)
            failed = true;
        else if (_onAttach)
            _onAttach(std::move(*file));
    }
    // Tested a second time because onAttach runs the owner's code, which may have destroyed the
    // composer.
    if (!self || _disposed) co_return;
    // 5.
    if (failed) {
        // The message needs a host for snack bars around the composer; without one the failure
        // passes silently and the composer just becomes usable again.
        if (platform::SnackBarHost *host = platform::SnackBarHost::of(this)) {
            platform::SnackBarRequest request;
            request.text = t(_arabic, QStringLiteral("Choose a supported file up to 25 MB. Check camera or photo permissions."),
                             QStringLiteral("اختر ملفًا مدعومًا حتى ٢٥ ميجابايت، وتأكد من إذن الكاميرا أو الصور."));
            request.objectName = QStringLiteral("composer-pick-snack");
            host->show(std::move(request));
        }
    }
    // 6.
    _picking = false;
    // The early returns after _picking was set happen only when the composer is gone, so a living
    // one comes through here and gets its buttons back.
    rebuild();
}

// Opened from the strip by mouse or keyboard. The type is derived from the name in the same way as
// for the strip's square.
void ChatComposer::openPreview() {
    if (!_attachment) return;
    const QString mime = attachmentMime(_attachment->name);
    auto *preview = new AttachmentPreview(_attachment->name, mime, _attachment->data, _files, _arabic);
    if (platform::Navigator *navigator = platform::Navigator::of(this)) {
        // The small coroutine waits for the page and drops its result, which turns the task into
        // the void one given to detached(). The page's task is a parameter and not a capture,
        // because parameters move into the coroutine's frame while captures would vanish with the
        // temporary lambda.
        platform::detached([](QCoro::Task<platform::PageResult> page) -> QCoro::Task<void> {
            co_await std::move(page);
        }(navigator->push(preview)));
        return;
    }
    // Without a navigator the preview is a window of its own.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // Leaving closes the window, and closing deletes it. The preview has no parent here, so
    // nothing else would free it.
    connect(preview, &AttachmentPreview::leaveRequested, preview, &QWidget::close);
    preview->resize(window() ? window()->size() : QSize(760, 620));
    preview->show();
}

// The state is stored before rebuild() reads it, so each report of the voice button also refreshes
// the time or the cancel text on the recording line.
void ChatComposer::recordingState(bool recording, int seconds, bool cancelling) {
    if (_disposed) return;
    _recording = recording;
    _seconds = seconds;
    _cancelling = cancelling;
    rebuild();
}

void ChatComposer::recorded(PickedAttachment file) {
    if (_disposed) return;
    const QPointer<ChatComposer> self(this);
    // The recording is attached first, so that the owner already has it when onSend asks for the
    // message to go out. No second tap is needed for a voice note.
    if (_onAttach) _onAttach(std::move(file));
    // onAttach may have destroyed the composer, and then _onSend is gone as well.
    if (self && _onSend) _onSend();
}

QString ChatComposer::recordingText(int seconds, bool cancelling, bool arabic) {
    // While the user is about to cancel, the elapsed time is left out and only the warning is
    // shown.
    if (cancelling) return t(arabic, QStringLiteral("Release to cancel"), QStringLiteral("ارفع إصبعك للإلغاء"));
    const int s = std::max(0, seconds);
    // 75 seconds give "1:15" and 5 give "0:05". Minutes are not turned into hours, so 3600 seconds
    // read "60:00"; a negative count was raised to 0 above.
    return QStringLiteral("%1:%2 · ").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')) +
           t(arabic, QStringLiteral("Slide to cancel"), QStringLiteral("اسحب جانبًا للإلغاء"));
}

QString ChatComposer::attachmentSubtitle(qint64 bytes, bool arabic) {
    // One MB is 1024 x 1024 bytes here: 1572864 bytes read "1.50 MB", and a file of 1000 bytes
    // reads "0.00 MB".
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB · ") +
           t(arabic, QStringLiteral("Preview"), QStringLiteral("معاينة"));
}

void ChatComposer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = AppTheme::colors(this);
    p.setPen(QPen(scheme.outlineVariant, 1));
    p.setBrush(scheme.surface);
    // The inset of half a pixel puts the one pixel outline in the middle of the edge pixels, so
    // the straight sides stay crisp and nothing is cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

} // namespace zentaro
