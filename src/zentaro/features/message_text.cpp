#include "zentaro/features/message_text.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <cmath>

namespace zentaro {

namespace {

bool emojiCodePoint(char32_t c) { return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0x20E3; }

} // namespace

MessageText::MessageText(QString text, QFont font) : _text(std::move(text)), _font(std::move(font)) {}

QList<MessageText::Grapheme> MessageText::graphemes(const QString &text) {
    QList<Grapheme> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end <= start) continue;
        const QString piece = text.mid(start, end - start);
        out.append(Grapheme{start, end - start, emoji(piece), piece.trimmed().isEmpty()});
        start = end;
    }
    return out;
}

bool MessageText::emoji(const QString &grapheme) {
    for (const char32_t c : grapheme.toUcs4())
        if (emojiCodePoint(c)) return true;
    return false;
}

bool MessageText::emojiOnly(const QString &text) {
    int count = 0;
    for (const Grapheme &g : graphemes(text)) {
        if (g.blank) continue;
        if (!g.emoji || ++count > 3) return false;
    }
    return count >= 1;
}

QSizeF MessageText::layout(qreal maxWidth) {
    const QList<Grapheme> pieces = graphemes(_text);
    int nonBlank = 0;
    bool allEmoji = true;
    for (const Grapheme &g : pieces) {
        if (g.blank) continue;
        ++nonBlank;
        allEmoji = allEmoji && g.emoji;
    }
    const bool only = allEmoji && nonBlank >= 1 && nonBlank <= 3;
    _runs.clear();
    _emojiPixels = 0;
    QFont emojiFont = _font;
    QStringList families = _font.families();
    if (families.isEmpty()) families.append(_font.family());
    families.prepend(QStringLiteral("Noto Color Emoji"));
    emojiFont.setFamilies(families);
    emojiFont.setPixelSize(only ? kEmojiOnlyPixels : kEmojiPixels);
    for (const Grapheme &g : pieces) {
        if (!g.emoji) continue;
        _emojiPixels = emojiFont.pixelSize();
        QTextLayout::FormatRange run;
        run.start = int(g.start);
        run.length = int(g.length);
        run.format.setFont(emojiFont);
        _runs.append(run);
    }

    // A text that runs right to left is laid out again at its widest line's width, so that its
    // lines end at the right of the text's own box rather than of the whole width.
    const qreal natural = lay(maxWidth);
    if (natural < maxWidth && _text.isRightToLeft()) lay(std::max<qreal>(1, std::ceil(natural)));
    return _size;
}

qreal MessageText::lay(qreal lineWidth) {
    // QTextLayout does not break at a newline: the sender's line breaks become line separators
    // (one character each, so the emoji runs keep their places).
    QString shown = _text;
    shown.replace(u'\n', QChar::LineSeparator);
    _layout = std::make_shared<QTextLayout>(shown, _font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each message takes its own direction from its first strong character.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    _layout->setTextOption(option);
    _layout->setFormats(_runs);
    _layout->setCacheEnabled(true);
    const qreal emojiLine = _emojiPixels * kEmojiLineHeight;
    qreal y = 0, width = 0;
    _layout->beginLayout();
    for (;;) {
        QTextLine line = _layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        const qreal height = std::max(line.height(), emojiLine);
        // The glyphs sit in the middle of a line made taller for its emoji.
        line.setPosition(QPointF(0, y + (height - line.height()) / 2));
        y += height;
        width = std::max(width, line.naturalTextWidth());
    }
    _layout->endLayout();
    _size = QSizeF(std::ceil(std::min(width, lineWidth)), std::ceil(y));
    return width;
}

void MessageText::paint(QPainter &painter, QPointF topLeft, const QColor &color) const {
    if (!_layout) return;
    painter.save();
    painter.setPen(color);
    _layout->draw(&painter, topLeft);
    painter.restore();
}

} // namespace zentaro
