#pragma once

// The workspace's Chats and Groups pages: the header with its actions, the section heading and
// tabs, the search field, the notices, the archived-view row and the list area (the
// conversations, the company directory or one empty message). The administrator's pages 0 and
// 1 hold only a notice that points to the dashboard. Both draw from the workspace's state and
// redraw on each change.

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace platform {
class RefreshControl;
class SegmentedControl;
}

namespace zentaro {

class CompanyDirectory;
class DepartmentChats;
class PresenceButton;
class Workspace;

// The empty list's message for the section state, and whether "Find a colleague" follows it.
struct ChatEmptyMessage {
    QString text;
    bool findColleague = false;
};
ChatEmptyMessage chatEmptyMessage(const QString &search, bool archived, const QString &chatKind, bool arabic);

// Conversations of both kinds whose "archived" is true.
int archivedCount(const QList<QJsonObject> &conversations);

// The header button that opens the dashboard ("header-dashboard").
QToolButton *dashboardButton(Workspace &workspace, QWidget *parent);

class ChatsPage : public QWidget {
    Q_OBJECT

public:
    explicit ChatsPage(Workspace &workspace, QWidget *parent = nullptr);

    DepartmentChats *list() const { return _list; }
    CompanyDirectory *directory() const { return _directory; }
    platform::RefreshControl *refresh() const { return _refresh; }
    // The entries the list shows (the display list of the section), as last drawn.
    const QList<QJsonObject> &entries() const { return _entries; }
    void refreshView();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<Workspace> _workspace;
    QLabel *_barTitle;
    QPushButton *_account;
    QToolButton *_dashboard;
    QToolButton *_saved;
    PresenceButton *_presence;
    QToolButton *_newGroup;
    QLabel *_notificationsOff;
    QToolButton *_signOut;
    QLabel *_heading;
    platform::SegmentedControl *_tabs;
    QLineEdit *_search;
    QPushButton *_messages;
    QLabel *_error;
    QLabel *_reconnecting;
    QPushButton *_archivedRow;
    QLabel *_archivedIcon;
    QLabel *_archivedText;
    QLabel *_archivedCount;
    QProgressBar *_progress;
    QStackedWidget *_area;
    DepartmentChats *_list;
    CompanyDirectory *_directory;
    QWidget *_empty;
    QLabel *_emptyText;
    QPushButton *_findColleague;
    platform::RefreshControl *_refresh;
    QList<QJsonObject> _entries;
    // What the list was last made from: a redraw with the same lists (shared, not copied) and
    // section skips the 5,000-row rebuild that a poll or a notice would otherwise cost.
    struct ListInputs {
        const void *conversations = nullptr;
        const void *employees = nullptr;
        QList<QJsonObject> drafts;
        QString chatKind;
        bool archived = false;
        QString search;
        bool arabic = false;
        bool operator==(const ListInputs &) const = default;
    };
    std::optional<ListInputs> _listInputs;
    const void *_directoryData = nullptr;
};

class AdminNoticePage : public QWidget {
    Q_OBJECT

public:
    explicit AdminNoticePage(Workspace &workspace, QWidget *parent = nullptr);
    void refreshView();

private:
    QPointer<Workspace> _workspace;
    QLabel *_title;
    QToolButton *_dashboard;
    QLabel *_notice;
    platform::RefreshControl *_refresh;
};

} // namespace zentaro
