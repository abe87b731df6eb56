#pragma once

// The pieces the feature pages share: plain labels and the keys that leave a page.

#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QWidget;

namespace zentaro::pages {

// A word-wrapped plain-text label; tone "muted" or "error" colours it.
QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text = {}, const char *tone = nullptr);

// Whether a key press asks to go back (Escape, the back key, Alt+Left).
bool isBackKey(int key, Qt::KeyboardModifiers modifiers);
// Calls leave and takes the event for a key that goes back; false for any other.
bool leaveOnBackKey(QKeyEvent *event, const std::function<void()> &leave);

} // namespace zentaro::pages
