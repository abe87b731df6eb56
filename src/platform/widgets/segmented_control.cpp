/*
 * Keeps a row of checkable buttons and one selected index in step. Clicks, arrow keys and the
 * setters all end in choose(), whose notify flag is true for clicks and keys alone, so changes
 * made by code stay silent. Buttons and values are parallel lists, and a segment's index is also
 * its id in the exclusive button group.
 */
#include "platform/widgets/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

namespace platform {

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("segmented-control"));
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    // idClicked comes from clicks and not from setChecked(), so the setChecked() inside choose()
    // does not lead back here.
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) { choose(id, true); });
}

int SegmentedControl::addSegment(const QString &label, const QVariant &value, const QString &objectName) {
    auto *button = new QToolButton(this);
    button->setText(label);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    button->installEventFilter(this);
    const int index = int(_buttons.size());
    _buttons.append(button);
    _values.append(value);
    _group->addButton(button, index);
    _layout->addWidget(button);
    // Runs over the whole row again, because the segment that was last until now loses its end
    // mark.
    markEnds();
    if (_selected < 0) choose(index, false);
    return index;
}

void SegmentedControl::setSegmentLabel(int index, const QString &label) {
    if (QToolButton *button = segment(index)) button->setText(label);
}

QVariant SegmentedControl::selectedValue() const {
    return _selected >= 0 ? _values.value(_selected) : QVariant();
}

QToolButton *SegmentedControl::segment(int index) const { return _buttons.value(index, nullptr); }

void SegmentedControl::setSelectedIndex(int index) { choose(index, false); }

// With equal values the first segment wins; an unknown value leaves the selection as it is.
void SegmentedControl::setSelectedValue(const QVariant &value) {
    const int index = int(_values.indexOf(value));
    if (index >= 0) choose(index, false);
}

void SegmentedControl::choose(int index, bool notify) {
    if (index < 0 || index >= count()) return;
    // Checking the button makes the exclusive group uncheck the former one. It is done even for
    // the index already selected, so button and index agree.
    _buttons[index]->setChecked(true);
    if (index == _selected) return;
    // Stored before the signal, so a listener that asks for selectedIndex() gets the new one.
    _selected = index;
    if (notify) Q_EMIT selectionChanged(index);
}

void SegmentedControl::markEnds() {
    // Rounded ends go by what is on screen left and right, which swaps in right to left.
    const bool rtl = isRightToLeft();
    for (int i = 0; i < count(); ++i) {
        QToolButton *button = _buttons[i];
        const bool first = i == 0, last = i == count() - 1;
        // With three segments in right to left, index 0 is marked right and index 2 left; a single
        // segment gets both marks.
        button->setProperty("segment-left", rtl ? last : first);
        button->setProperty("segment-right", rtl ? first : last);
        // A style sheet does not re-evaluate property selectors when a property changes; polishing
        // again applies the new marks.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent *event) {
    // Left and Right follow the reading order: in a right-to-left screen Left is "next".
    int step = 0;
    if (event->key() == Qt::Key_Right) step = isRightToLeft() ? -1 : 1;
    if (event->key() == Qt::Key_Left) step = isRightToLeft() ? 1 : -1;
    if (!step || count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The selection stops at the ends: with three segments and index 2, a step of 1 gives 3,
    // clamped back to 2. An empty row has returned above, as its upper bound of -1 would be
    // invalid for the clamp.
    const int next = std::clamp(_selected + step, 0, count() - 1);
    if (next != _selected) {
        choose(next, true);
        _buttons[next]->setFocus(Qt::TabFocusReason);
    }
    event->accept();
}

void SegmentedControl::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LayoutDirectionChange) markEnds();
    QWidget::changeEvent(event);
}

// Focus sits on the buttons, which would use the arrow keys to move focus themselves. Taking the
// keys here, before the button sees them, turns them into a change of selection.
bool SegmentedControl::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform
