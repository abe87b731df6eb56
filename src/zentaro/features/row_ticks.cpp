#include "zentaro/features/row_ticks.h"

#include <QKeyEvent>
#include <QStyleOptionViewItem>

namespace zentaro {

RowTicks::Outcome RowTicks::take(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (!index.flags().testFlag(Qt::ItemIsEnabled)) return Outcome::Passed;
    // The second press of a double click: taken, so the view does not act on it; no tick.
    if (event->type() == QEvent::MouseButtonDblClick) return Outcome::Taken;
    bool tick = _tap.ends(event, index, [&] { return option.rect; });
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        tick = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    return tick ? Outcome::Ticked : Outcome::Passed;
}

} // namespace zentaro
