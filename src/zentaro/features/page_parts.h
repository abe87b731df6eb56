#pragma once

// The pieces the feature pages share: the app bar with its back arrow, plain labels, the thin
// progress line, the error line, the keys that leave a page, the list of painted cards and the
// live stream that reloads a page.

#include "zentaro/core/single_flight.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAbstractItemModel;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zentaro {

class Api;
class LiveSubscription;

namespace pages {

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

// A list of painted cards of model: no selection, no editing, per-pixel scrolling, rows laid
// out batchSize at a time.
QListView *cardList(QWidget *parent, const QString &key, QAbstractItemModel *model, const QString &accessibleName,
                    int batchSize = 40);
// Puts empty over list in area (both its children); the mouse goes through empty to the list.
void layerOver(QWidget *area, QWidget *empty, QListView *list);

// Follows the live stream while page lives: each event calls reload, a failure of the stream
// reaches fail.
std::unique_ptr<LiveSubscription> followLive(QWidget *page, Api &api, std::function<void()> reload,
                                             std::function<void(std::exception_ptr)> fail);

// A SingleFlight load that runs step while page lives, and nothing once it is gone.
template <typename Page>
SingleFlight::Load whileAlive(Page *page, QCoro::Task<void> (Page::*step)()) {
    return [self = QPointer<Page>(page), step]() -> QCoro::Task<void> {
        if (!self) return []() -> QCoro::Task<void> { co_return; }();
        return (self.data()->*step)();
    };
}

} // namespace pages

} // namespace zentaro
