#include "zentaro/features/page_parts.h"

#include <QKeyEvent>
#include <QLabel>

namespace zentaro::pages {

QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text, const char *tone) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (tone) label->setProperty("tone", QByteArray(tone));
    return label;
}

bool isBackKey(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Escape || key == Qt::Key_Back || (key == Qt::Key_Left && modifiers == Qt::AltModifier);
}

bool leaveOnBackKey(QKeyEvent *event, const std::function<void()> &leave) {
    if (!isBackKey(event->key(), event->modifiers())) return false;
    leave();
    event->accept();
    return true;
}

} // namespace zentaro::pages
