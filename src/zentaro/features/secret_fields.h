#pragma once

// Fields that take a secret (a password, a one-time code), and the text that shows one for the
// user to copy into another application (a setup key, recovery codes).

#include <QTextEdit>

class QLineEdit;

namespace zentaro {

// No autocorrection, no suggestions, no learning from what is typed; hidden: shown as dots.
void makeSecretField(QLineEdit *edit, bool hidden);

// Empties the field so that undo cannot bring the text back.
void clearSecretField(QLineEdit *edit);

// Plain text that the mouse and the keyboard can select but not change, in a fixed-width font,
// always left to right, without undo history, and broken anywhere so that a long key shows
// whole within the width it is given; as tall as its text.
class SecretText : public QTextEdit {
    Q_OBJECT

public:
    explicit SecretText(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // An empty text clears it.
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
};

} // namespace zentaro
