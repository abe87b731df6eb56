#pragma once

// The workspace's Notifications page: the announcements, reminders and mentions with their
// counts, the notices of the state, and every conversation with unread messages. It draws from
// the workspace's state and redraws on each change.

#include "zentaro/core/glyphs.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace platform {
class CountBadge;
class RefreshControl;
}

namespace zentaro {

class DepartmentChats;
class Workspace;

// Every conversation with unread messages (both kinds, archived included, in the service's
// order), as rows: "id" := "peer_id", "preview" := "body".
QList<QJsonObject> unreadEntries(const QList<QJsonObject> &conversations);

class NotificationsPage : public QWidget {
    Q_OBJECT

public:
    explicit NotificationsPage(Workspace &workspace, QWidget *parent = nullptr);

    DepartmentChats *list() const { return _list; }
    platform::RefreshControl *refresh() const { return _refresh; }
    // Redraws from the workspace's state.
    void refreshView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Row {
        QPushButton *button = nullptr;
        QLabel *title = nullptr;
        QLabel *detail = nullptr;
        platform::CountBadge *badge = nullptr;
        QLabel *chevron = nullptr;
    };
    Row makeRow(const QString &key, Glyph icon, bool chevron);

    QPointer<Workspace> _workspace;
    QLabel *_title;
    QScrollArea *_scroll;
    Row _announcements, _reminders, _mentions;
    QLabel *_unavailable;
    QLabel *_error;
    QProgressBar *_progress;
    DepartmentChats *_list;
    QWidget *_caughtUp;
    QLabel *_caughtUpTitle;
    QLabel *_caughtUpText;
    platform::RefreshControl *_refresh;
};

} // namespace zentaro
