#pragma once

// A tap on a painted row: the left button pressed and released on the same row, the release
// inside the part of the row that takes it.

#include <QEvent>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QRect>

#include <functional>

namespace zentaro {

class RowTap {
public:
    // Remembers a left press on index; true for the release that ends a tap on it inside area.
    bool ends(QEvent *event, const QModelIndex &index, const std::function<QRect()> &area) {
        if (event->type() == QEvent::MouseButtonPress) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) _pressed = index;
            return false;
        }
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool tap = mouse->button() == Qt::LeftButton && _pressed == index &&
                         area().contains(mouse->position().toPoint());
        _pressed = QPersistentModelIndex();
        return tap;
    }

private:
    QPersistentModelIndex _pressed;
};

} // namespace zentaro
