#include "zentaro/features/secret_fields.h"

#include <QLineEdit>

namespace zentaro {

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

} // namespace zentaro
