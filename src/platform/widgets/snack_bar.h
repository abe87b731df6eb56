#pragma once

// Snack bars: short messages at the bottom of a window, one at a time. Each window has one
// SnackBarHost; a snack bar shown while another is on screen waits in the queue until the
// current one closes. A bar that stays until dismissed holds the queue, so a newer message
// that must take its place goes through replace(). Texts are plain text, never rich text.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace platform {

struct SnackBarRequest {
    QString text;
    // The text can be selected with the mouse or keyboard and copied.
    bool selectableText = false;
    std::chrono::milliseconds displayTime{4000};
    // Shows a close button and ignores the display time: the bar stays until its action, its
    // close button, a replacement or clearAll ends it.
    bool staysUntilDismissed = false;
    // A button at the end of the bar; pressing it runs onAction and closes the bar.
    QString actionLabel;
    std::function<void()> onAction;
    // Object name of the bar, so tests and other code can find it.
    QString objectName;
};

enum class SnackBarClosedReason {
    Action,    // its action was pressed
    Dismiss,   // its close button (or Escape while it has focus)
    Hide,      // hideCurrent or replace
    Remove,    // clearAll, or the host went away
    Timeout,   // its display time ended
};

class SnackBar : public QFrame {
    Q_OBJECT

public:
    SnackBar(SnackBarRequest request, QWidget *parent = nullptr);

    const SnackBarRequest &request() const { return _request; }
    QString text() const { return _request.text; }
    QLabel *label() const { return _label; }
    QPushButton *actionButton() const { return _action; }   // null without an action
    QToolButton *closeButton() const { return _close; }     // null unless it stays until dismissed

Q_SIGNALS:
    // Emitted once, when the bar leaves the screen (or is dropped from the queue).
    void closed(platform::SnackBarClosedReason reason);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class SnackBarHost;

    SnackBarRequest _request;
    QLabel *_label = nullptr;
    QPushButton *_action = nullptr;
    QToolButton *_close = nullptr;
    bool _closed = false;
};

class SnackBarHost : public QWidget {
    Q_OBJECT

public:
    // The host of context's window, made on first use; null for a null context.
    static SnackBarHost *of(QWidget *context);

    // Queues the bar behind the one on screen (shown at once when none is); returns it.
    SnackBar *show(SnackBarRequest request);
    // Closes the current bar (reason Hide) and shows this one at once, ahead of the queue.
    SnackBar *replace(SnackBarRequest request);
    // Closes the bar on screen (reason Hide); the next queued one follows.
    void hideCurrent();
    // Closes the bar on screen and drops the queue (reason Remove).
    void clearAll();

    SnackBar *current() const { return _current; }
    int queued() const { return int(_queue.size()); }
    // The display timer of the current bar; inactive for a bar that stays until dismissed.
    // Tests read its interval and end it early through expireCurrent().
    const QTimer *displayTimer() const { return _timer; }
    // Ends the current bar's display time now, as its timer would.
    void expireCurrent();

    ~SnackBarHost() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SnackBar;
    explicit SnackBarHost(QWidget *window);
    void close(SnackBar *bar, SnackBarClosedReason reason);
    void showNext();
    void place();

    QPointer<SnackBar> _current;
    std::deque<QPointer<SnackBar>> _queue;
    QTimer *_timer = nullptr;
};

} // namespace platform
