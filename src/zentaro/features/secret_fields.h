#pragma once

// Line edits that hold a secret (a password, a one-time code).

class QLineEdit;

namespace zentaro {

// No autocorrection, no suggestions, no learning from what is typed; hidden: shown as dots.
void makeSecretField(QLineEdit *edit, bool hidden);

// Empties the field so that undo cannot bring the text back.
void clearSecretField(QLineEdit *edit);

} // namespace zentaro
