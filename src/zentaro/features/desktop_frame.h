#pragma once

// The desktop frame around the signed-in application: a brand header across the top and a side
// dock with the user and the four workspace pages, on windows at least 760 wide. Also the
// navigation value that carries the workspace's page and unread total to the frame, and the
// scope through which pages learn whether the frame is in effect around them.

#include "zentaro/main.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace platform {
class ClampedLabel;
}

namespace zentaro {

class BrandWordmark;
class StaffAvatar;
class DesktopDockItem;

// The workspace's dock page (0 Chats, 1 Groups, 2 Notifications, 3 Account) and unread total.
class DesktopNavigation : public QObject {
    Q_OBJECT

public:
    struct Value {
        int selected = 0;
        int unread = 0;
        bool operator==(const Value &) const = default;
    };

    explicit DesktopNavigation(QObject *parent = nullptr) : DesktopNavigation(Value{0, 0}, parent) {}
    DesktopNavigation(Value value, QObject *parent);

    Value value() const { return _value; }
    // Notifies only when the value differs field by field.
    void setValue(Value value);

    // The workspace's page selection while a workspace lives; empty otherwise.
    std::function<void(int)> select;
    // Whose select it is: a workspace that goes clears only its own.
    const void *selectOwner = nullptr;

Q_SIGNALS:
    void changed();

private:
    Value _value;
};

// The unread total as a badge reads it: nothing at 0, the number below 100, "99+" from 100.
QString unreadBadgeText(qint64 unread);

class DesktopFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 760;
    static constexpr int kWideWidth = 1050;
    static constexpr int kHeaderHeight = 74;

    // Takes over child (the navigator), which is never re-parented afterwards.
    DesktopFrame(QWidget *child, DesktopNavigation &navigation, UserRecord user, bool arabic,
                 std::function<void(int)> onSelectDock, QWidget *parent = nullptr);
    ~DesktopFrame() override;

    QWidget *child() const { return _child; }
    // Whether header and side dock are in effect (the window is wide enough).
    bool inEffect() const { return _inEffect; }
    bool fullscreen() const { return _fullscreen; }
    // Hides or shows header and dock while the frame is in effect; nothing when unchanged.
    void setFullscreen(bool value);

    void setUser(UserRecord user);
    void setArabic(bool arabic);

    QWidget *header() const { return _header; }
    QWidget *dock() const { return _dock; }
    DesktopDockItem *item(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The frame came into effect or stepped aside.
    void activeChanged(bool active);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void arrange();
    void refreshUser();
    void refreshItems();
    void repaintColors();

    QPointer<QWidget> _child;
    QPointer<DesktopNavigation> _navigation;   // the root's, which may go first
    UserRecord _user;
    bool _arabic;
    std::function<void(int)> _onSelectDock;
    bool _fullscreen = false;
    bool _inEffect = false;

    QWidget *_header = nullptr;
    BrandWordmark *_wordmark = nullptr;
    QWidget *_dock = nullptr;
    QScrollArea *_dockScroll = nullptr;
    StaffAvatar *_avatar = nullptr;
    platform::ClampedLabel *_name = nullptr;
    platform::ClampedLabel *_company = nullptr;
    QList<DesktopDockItem *> _items;
};

// What a page asks of the frame around it.
struct DesktopFrameScope {
    DesktopFrameScope() = delete;

    // The frame in effect around widget, or null.
    static DesktopFrame *of(const QWidget *widget);
    static bool active(const QWidget *widget) { return of(widget) != nullptr; }
    // The frame's setFullscreen, or empty when no frame is in effect around widget. The call
    // does nothing once the frame has gone.
    static std::function<void(bool)> fullscreenControl(const QWidget *widget);
    // Calls changed(active) whenever the frame's being in effect around widget flips, from the
    // frame's own changes and from widget's moves in the tree; once at first with the present
    // answer. Ends with widget.
    static void follow(QWidget *widget, std::function<void(bool)> changed);
};

// One item of the side dock: icon with the badge, and the label.
class DesktopDockItem : public QWidget {
    Q_OBJECT

public:
    DesktopDockItem(int index, QWidget *parent = nullptr);

    int index() const { return _index; }
    QString label() const { return _label; }
    bool selected() const { return _selected; }
    QString badgeText() const { return _badge; }
    void setState(const QString &label, bool selected, const QString &badge);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int _index;
    QString _label;
    QString _badge;
    bool _selected = false;
    bool _pressed = false;
    bool _hovered = false;
};

} // namespace zentaro
