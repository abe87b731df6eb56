#pragma once

// A row of mutually exclusive segments (one always selected). Built from checkable buttons
// in a layout, so it mirrors by itself in right-to-left screens; Left/Right keys move the
// selection in reading order. Style: platform--SegmentedControl QToolButton { ... } with
// :checked, and the properties "segment-left" / "segment-right" (true on the button at that end
// on screen, so they swap in right to left).

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace platform {

class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    // Appends a segment; objectName (optional) names its button. The first one added is
    // selected. Returns the segment's index.
    int addSegment(const QString &label, const QVariant &value = {}, const QString &objectName = {});
    void setSegmentLabel(int index, const QString &label);

    int count() const { return int(_buttons.size()); }
    int selectedIndex() const { return _selected; }
    QVariant selectedValue() const;
    QToolButton *segment(int index) const;

    // Selects without emitting selectionChanged (the caller knows).
    void setSelectedIndex(int index);
    // Selects the segment whose value equals value, if any.
    void setSelectedValue(const QVariant &value);

Q_SIGNALS:
    // The user chose another segment.
    void selectionChanged(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void choose(int index, bool notify);
    void markEnds();

    QHBoxLayout *_layout = nullptr;
    QButtonGroup *_group = nullptr;
    QList<QToolButton *> _buttons;
    QList<QVariant> _values;
    int _selected = -1;
};

} // namespace platform
