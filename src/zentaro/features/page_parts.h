#pragma once

// The pieces the feature pages share: the app bar with its back arrow, plain labels, the thin
// progress line, the error line and the keys that leave a page.

#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zentaro::pages {

struct AppBar {
    QFrame *frame = nullptr;
    QHBoxLayout *row = nullptr;   // the caller adds its own buttons after the title
    QPushButton *back = nullptr;
    QLabel *title = nullptr;
};

// Adds the bar "app-bar" on top of layout: a text back arrow keyed backKey and the title in
// plain text (keyed titleKey when one is given), which takes the room. endMargin is the bar's
// inner margin after its last button.
AppBar addAppBar(QWidget *page, QVBoxLayout *layout, const QString &backKey, const QString &titleKey,
                 const QString &title, bool arabic, int endMargin);

// A word-wrapped plain-text label; tone "muted" or "error" colours it.
QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text = {}, const char *tone = nullptr);

// The indeterminate progress line, 4 pixels at the most.
QProgressBar *progressLine(QWidget *parent, const QString &key);

// Shows the error, or hides the line when there is none.
void showError(QLabel *line, const std::optional<QString> &error);

// Whether a key press asks to go back (Escape, the back key, Alt+Left).
bool isBackKey(int key, Qt::KeyboardModifiers modifiers);
// Calls leave and takes the event for a key that goes back; false for any other.
bool leaveOnBackKey(QKeyEvent *event, const std::function<void()> &leave);

} // namespace zentaro::pages
