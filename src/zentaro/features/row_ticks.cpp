#include "zentaro/features/row_ticks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionViewItem>

namespace zentaro {

RowTicks::Outcome RowTicks::take(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (!index.flags().testFlag(Qt::ItemIsEnabled)) return Outcome::Passed;
    bool tick = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) _pressed = index;
        return Outcome::Passed;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        tick = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint()) &&
               _pressed.isValid() && QModelIndex(_pressed) == index;
        _pressed = QPersistentModelIndex();
        break;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click is a second tick, taken on its release.
        return Outcome::Taken;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        tick = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default:
        break;
    }
    return tick ? Outcome::Ticked : Outcome::Passed;
}

} // namespace zentaro
