#pragma once

// The tick of a check list's row, for a delegate's editorEvent: a left click released on the
// row that was pressed (dragging off a row cancels it), or Space or Select on the current row.

#include "zentaro/features/row_tap.h"

class QEvent;
class QModelIndex;
class QStyleOptionViewItem;

namespace zentaro {

class RowTicks {
public:
    enum class Outcome {
        Passed,   // the view handles the event
        Taken,    // the view must not handle it, and nothing ticks
        Ticked,   // the row ticks; the view must not handle it
    };

    Outcome take(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index);

private:
    RowTap _tap;
};

} // namespace zentaro
