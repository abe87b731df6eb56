#pragma once

// The text of a message, laid out as plain text with emoji sizing: each grapheme is its own
// run; emoji graphemes are drawn at 34 px when the text is one to three of them alone, else at
// 22 px, with a line height of 1.25; every other grapheme keeps the bubble's font. Painted, not a
// widget: a list draws many of them.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace zentaro {

class MessageText {
public:
    static constexpr int kEmojiOnlyPixels = 34;
    static constexpr int kEmojiPixels = 22;
    static constexpr double kEmojiLineHeight = 1.25;

    struct Grapheme {
        qsizetype start = 0;
        qsizetype length = 0;
        bool emoji = false;
        bool blank = false;
    };

    // font: the bubble's text font (18 px).
    MessageText(QString text, QFont font);

    // The text's user-perceived characters, in order.
    static QList<Grapheme> graphemes(const QString &text);
    // True when any code point is 0x1F000 or above, in 0x2600..0x27BF, or the keycap 0x20E3.
    static bool emoji(const QString &grapheme);
    // One to three non-blank graphemes, all of them emoji.
    static bool emojiOnly(const QString &text);

    // Lays the text out within maxWidth; the size it takes.
    QSizeF layout(qreal maxWidth);
    QSizeF size() const { return _size; }
    void paint(QPainter &painter, QPointF topLeft, const QColor &color) const;

    const QString &text() const { return _text; }
    // The pixel size each emoji grapheme is drawn at (0 when the text has none).
    int emojiPixelSize() const { return _emojiPixels; }
    // The formats of the laid-out runs: one per emoji grapheme.
    const QList<QTextLayout::FormatRange> &emojiRuns() const { return _runs; }

private:
    // One pass of line breaking at lineWidth; the widest line's natural width.
    qreal lay(qreal lineWidth);

    QString _text;
    QFont _font;
    int _emojiPixels = 0;
    QList<QTextLayout::FormatRange> _runs;
    std::shared_ptr<QTextLayout> _layout;
    QSizeF _size;
};

} // namespace zentaro
