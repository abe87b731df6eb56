/*
 * Sets up line edits that take a secret and a read-only view that shows one. The view manages its
 * own height: a new text, a resize and the layout's size signal lead to fitHeight(), which fixes
 * the height to the wrapped text. sizeHint() reports that height together with the width of the
 * longest unwrapped line.
 */
#include "zentaro/features/secret_fields.h"

#include "zentaro/core/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTextDocument>

#include <cmath>

namespace zentaro {

// May be called again to switch one field between hidden and shown: the hints are built from
// scratch, so ImhHiddenText does not linger.
void makeSecretField(QLineEdit *edit, bool hidden) {
    Qt::InputMethodHints hints = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (hidden) hints |= Qt::ImhHiddenText;
    edit->setInputMethodHints(hints);
    edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

void clearSecretField(QLineEdit *edit) {
    // setText, not clear: clear keeps the old text in the field's undo history.
    edit->setText(QString());
}

SecretText::SecretText(QWidget *parent) : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setLayoutDirection(Qt::LeftToRight);
    // A text on the card that holds it, not an input field.
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(AppTheme::pixelSize(AppTheme::current(), TextRole::TitleMedium));
    setFont(mono);
    document()->setDocumentMargin(0);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    // AlignAbsolute keeps Qt from mirroring the left edge in a right-to-left interface.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAnywhere);
    document()->setDefaultTextOption(option);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SecretText::fitHeight);
    fitHeight();
}

void SecretText::setText(const QString &text) {
    setPlainText(text);
    // The width hint depends on the text, and fitHeight() announces nothing when the height stays
    // the same.
    updateGeometry();
    fitHeight();
}

QSize SecretText::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : toPlainText().split(u'\n')) widest = qMax(widest, metrics.horizontalAdvance(line));
    // Room for the cursor's width, so that the widest line is not broken.
    return {widest + 2 * frameWidth() + cursorWidth() + 2, height()};
}

QSize SecretText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Four characters wide at least, so a narrow layout wraps the text further instead of being
    // pushed wider.
    return {metrics.averageCharWidth() * 4, metrics.height()};
}

void SecretText::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void SecretText::fitHeight() {
    // Rounded up, so 33.2 becomes 34 and the last line is not cut.
    const int lines = int(std::ceil(document()->size().height()));
    const int wanted = qMax(lines, QFontMetrics(font()).height()) + 2 * frameWidth();
    // Setting the height causes a resize, which calls this method again; the comparison ends that
    // circle.
    if (wanted != minimumHeight() || wanted != maximumHeight()) setFixedHeight(wanted);
}

} // namespace zentaro
