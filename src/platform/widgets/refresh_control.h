#pragma once

// The desktop's "pull to refresh" for a list: a refresh action (a tool button to place in a
// header, and F5 anywhere inside the list's screen) that runs the caller's refresh and shows
// it busy meanwhile. A refresh asked for while one runs is ignored.

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

class QAction;
class QToolButton;
class QWidget;

namespace platform {

class RefreshControl : public QObject {
    Q_OBJECT

public:
    using Refresh = std::function<QCoro::Task<void>()>;

    // scope: the screen whose F5 refreshes (the action is added to it with a
    // widget-with-children shortcut). The refresh must not throw.
    RefreshControl(QWidget *scope, Refresh refresh, QObject *parent = nullptr);

    // The action ("refresh-action"): F5 and the button trigger it.
    QAction *action() const { return _action; }
    // A tool button for the action ("refresh-button"), made on first call, owned by parent.
    QToolButton *button(QWidget *parent);
    // The tooltip and accessible text, in the screen's language.
    void setText(const QString &text);

    bool refreshing() const { return _running; }
    // Starts a refresh unless one runs; returns whether it started.
    bool trigger();

Q_SIGNALS:
    void refreshingChanged(bool refreshing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> run();

    QPointer<QWidget> _scope;
    Refresh _refresh;
    QAction *_action = nullptr;
    QPointer<QToolButton> _button;
    bool _running = false;
};

} // namespace platform
