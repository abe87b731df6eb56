#pragma once

// A plain-text field that accepts at most a number of characters (user-perceived characters,
// so an emoji with its modifiers is one). Typed, pasted, dropped and composed text that would
// pass the limit is refused or cut before it goes in; text set by the program is taken whole.

#include <QPlainTextEdit>

namespace platform {

class LimitedTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LimitedTextEdit(int limit, QWidget *parent = nullptr);

    int limit() const { return _limit; }
    // The characters of the text, as the limit counts them.
    int characterCount() const { return count(toPlainText()); }
    static int count(const QString &text);
    // An input method is composing text (its preedit is not empty).
    bool composing() const { return _composing; }
    // The number of laid-out lines of the text (wrapped lines included), at least 1.
    int lineCount() const;
    // The widget's height that shows the first maxLines laid-out lines (at least one) whole.
    int heightForLines(int maxLines) const;
    // The hint shown while the field is empty, on the side the layout direction reads from
    // (the base class always draws its placeholder on the left).
    QString hint() const { return _hint; }
    void setHint(const QString &hint);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The longest start of text that fits in place of the selection.
    QString fitting(const QString &text) const;
    // Paragraphs start on the side the layout direction reads from.
    void followLayoutDirection();

    const int _limit;
    bool _composing = false;
    QString _hint;
};

} // namespace platform
