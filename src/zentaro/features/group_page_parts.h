#pragma once

// The pieces that group creation, invitations and the member picker share: the app bar with
// its back button, a column centred at a width, and plain labels.

#include <QPushButton>
#include <QString>

class QLabel;
class QStackedLayout;
class QVBoxLayout;
class QWidget;

namespace zentaro::groupPages {

// A wide button whose icon and text stand together in its middle, the icon on the reading
// start: the style sheet's own label drawing puts them apart on right-to-left screens.
class IconTextButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Adds the app bar (a back button keyed key + "-back", the title keyed key + "-title") on top
// of page's vertical layout; returns the back button.
QPushButton *addAppBar(QWidget *page, QVBoxLayout *layout, const QString &key, const QString &title, bool arabic);

// A page that loads first: the app bar on top of page and under it, filling the rest, a stack
// whose first layer is a centred progress ring keyed key + "-progress". Further layers go into
// the stack with area as their parent.
struct LoadingFrame {
    QPushButton *back;
    QWidget *area;
    QStackedLayout *stack;
};
LoadingFrame addLoadingFrame(QWidget *page, const QString &key, const QString &title, bool arabic);

// A column at most maxWidth wide, centred in holder; holder gets a layout for it.
QVBoxLayout *centredColumn(QWidget *holder, int maxWidth);

// A word-wrapped plain-text label; tone "muted" or "error" colours it.
QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text = {}, const char *tone = nullptr);

// Whether a key press asks to go back (Escape, the back key, Alt+Left).
bool isBackKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace zentaro::groupPages
