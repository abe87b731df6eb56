#pragma once

// The conversation list itself: one painted row per entry (no widget per row), with a divider
// between rows, a tap that opens, and, when the caller gives the actions, the options menu, a
// long press and a left-to-right swipe that delete for me.

#include "zentaro/features/department_chats.h"

#include <QListView>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>

class QMenu;
class QTimer;

namespace zentaro {

class StaffAvatarStamps;

struct ChatCallbacks {
    std::function<void(QJsonObject)> onOpen;
    std::function<void(QJsonObject)> onPin;                  // none: no pin item
    std::function<void(QJsonObject)> onArchive;              // none: no menu
    std::function<QCoro::Task<void>(QJsonObject)> onDelete;  // none: no delete, long press or swipe
};

class DepartmentChats : public QListView {
    Q_OBJECT

public:
    // shrinkWrap: as high as its rows and never scrolling (inside a page that scrolls).
    DepartmentChats(bool arabic, bool shrinkWrap, ChatCallbacks callbacks, QWidget *parent = nullptr);
    ~DepartmentChats() override;

    void setEntries(const QList<QJsonObject> &entries);
    void setArabic(bool arabic);
    DepartmentChatsModel *chats() const { return _model; }
    ChatActions actions() const;

    // The row of id, for tests and the screen.
    QModelIndex indexOf(const QString &id) const;
    QRect menuButtonRect(const QModelIndex &index) const;
    // Opens the row's options menu (what its menu button does); null when the row has none.
    QMenu *openMenu(const QModelIndex &index);
    // How far the row being swiped has moved; 0 when none moves.
    int swipeOffset() const { return _swipeOffset; }
    bool swipeRunning() const { return _swipeRunning; }

    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class ChatRowDelegate;
    QCoro::Task<void> runSwipe(QPersistentModelIndex index);
    void runAction(ChatAction action, const QJsonObject &entry);

    bool _arabic;
    bool _shrinkWrap;
    ChatCallbacks _callbacks;
    DepartmentChatsModel *_model;
    // The avatars as StaffAvatar draws them, one picture per look.
    std::unique_ptr<StaffAvatarStamps> _avatars;
    QTimer *_longPress;
    QPersistentModelIndex _pressed;
    QPoint _pressAt;
    bool _longPressed = false;
    QPersistentModelIndex _swiped;
    int _swipeOffset = 0;
    bool _swipeRunning = false;
    QPointer<QMenu> _menu;
};

} // namespace zentaro
