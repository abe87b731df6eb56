/*
 * Keeps user input in a plain-text field within a limit counted in graphemes, and measures and
 * paints the field to suit its reading direction. Key presses, input-method commits and pasted or
 * dropped data pass through fitting(), which counts the document as it would stand once the
 * insertion has replaced the selection. A key press that does not fit whole is dropped, while
 * committed and pasted text is cut to the part that fits. Line counts and heights are read from
 * the document's current layout, so they follow wrapping.
 */
#include "platform/widgets/limited_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace platform {

LimitedTextEdit::LimitedTextEdit(int limit, QWidget *parent) : QPlainTextEdit(parent), _limit(limit) {
    // A change event arrives only when the direction changes later, so the starting direction is
    // applied here.
    followLayoutDirection();
}

void LimitedTextEdit::followLayoutDirection() {
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(layoutDirection());
    // The plain-text layout takes "left" literally, so the side is spelt out.
    option.setAlignment(Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    document()->setDefaultTextOption(option);
}

void LimitedTextEdit::changeEvent(QEvent *event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) followLayoutDirection();
}

int LimitedTextEdit::count(const QString &text) {
    if (text.isEmpty()) return 0;
    // Each boundary after the start closes one grapheme: "e" followed by a combining accent is two
    // QChars but one boundary, and adds 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

int LimitedTextEdit::lineCount() const {
    int lines = 0;
    // A block without laid-out lines counts as one, so a paragraph wrapped to 3 lines followed by
    // such a block gives 4.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    return std::max(1, lines);
}

void LimitedTextEdit::setHint(const QString &hint) {
    if (_hint == hint) return;
    _hint = hint;
    setAccessibleDescription(hint);
    viewport()->update();
}

void LimitedTextEdit::paintEvent(QPaintEvent *event) {
    QPlainTextEdit::paintEvent(event);
    // Preedit text is not part of the document, which still reads as empty during composition, so
    // _composing has to hide the hint then.
    if (_hint.isEmpty() || !document()->isEmpty() || _composing) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = int(document()->documentMargin());
    const QRect box = viewport()->rect().adjusted(margin, margin, -margin, -margin).translated(contentOffset().toPoint());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.drawText(box, int(Qt::AlignTop | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft)) | Qt::TextWordWrap,
                     _hint);
}

int LimitedTextEdit::heightForLines(int maxLines) const {
    // Line by line, since a line of Arabic or emoji can be taller than the widget's font.
    qreal lines = 0;
    int counted = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && counted < maxLines; block = block.next()) {
        const QTextLayout *layout = block.layout();
        const int n = layout ? layout->lineCount() : 0;
        // A block with no laid-out lines has no height to read, so it is taken as one line of the
        // widget's font.
        if (n == 0) {
            lines += fontMetrics().lineSpacing();
            ++counted;
        }
        // With maxLines 3 and two paragraphs wrapped to 2 and 4 lines, both lines of the first and
        // one of the second are added.
        for (int i = 0; i < n && counted < maxLines; ++i, ++counted) lines += layout->lineAt(i).height();
    }
    // A maxLines of zero or less skips the loop and still yields one line.
    if (counted == 0) lines = fontMetrics().lineSpacing();
    // What lies between the widget's edge and its viewport, such as the frame, is added back
    // because the result is the height of the whole widget.
    const int around = height() - viewport()->height();
    return int(std::ceil(lines + 2 * document()->documentMargin())) + around;
}

QString LimitedTextEdit::fitting(const QString &text) const {
    const QTextCursor cursor = textCursor();
    const QString all = toPlainText();
    // The selection is left out because the insertion replaces it: with a limit of 10 and 9
    // characters of which 4 are selected, 5 more fit. Cursor positions index this string directly,
    // as each paragraph break is one "\n" in it.
    const QString before = all.left(cursor.selectionStart());
    const QString after = all.mid(cursor.selectionEnd());
    if (count(before + text + after) <= _limit) return text;
    // Grapheme by grapheme: a mark may join the character before it, so the whole is counted.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int fits = 0;
    // With a limit of 5, "abcd" in the field and "xyz" coming in, the first step counts 5 and
    // fits, the second counts 6 and stops, so "x" is returned. If not even the first grapheme
    // fits, the result is empty.
    for (int end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (count(before + text.left(end) + after) > _limit) break;
        fits = end;
    }
    return text.left(fits);
}

void LimitedTextEdit::keyPressEvent(QKeyEvent *event) {
    QString inserted;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A line break is one "\n" whatever modifier came with it (never a line separator).
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(event);
        // The refused key is still accepted, so it does not travel on to a parent widget that
        // might act on Return.
        if (fitting(QStringLiteral("\n")).isEmpty()) {
            event->accept();
            return;
        }
        insertPlainText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    }
    const QString text = event->text();
    // Control and Meta combinations are commands, and keys such as Backspace carry no printable
    // text, so these reach the base class even when the field is full.
    const bool printable = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == u'\t') &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (printable) inserted = text;
    if (!inserted.isEmpty() && !isReadOnly() && fitting(inserted) != inserted) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedTextEdit::inputMethodEvent(QInputMethodEvent *event) {
    // Updated before the base class handles the event, so the new state is in place for whatever
    // that handling sets off.
    _composing = !event->preeditString().isEmpty();
    if (!event->commitString().isEmpty() && !isReadOnly()) {
        const QString fit = fitting(event->commitString());
        if (fit != event->commitString()) {
            // Only the commit string is replaced; the preedit, its attributes and the replacement
            // range are carried over, so a composition that goes on after the commit is kept.
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(fit, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&cut);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText() || isReadOnly()) return;
    const QString fit = fitting(source->text());
    // Inserting an empty string would still remove the selection, so the field is left as it was
    // when nothing fits.
    if (fit.isEmpty()) return;
    insertPlainText(fit);
    ensureCursorVisible();
}

} // namespace platform
