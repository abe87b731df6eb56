#pragma once

// The screen of one discussion group's voice room: the room in every state of the session
// (outside, joining, in the room, presenting), the controls that fit the user's role, the
// questions before leaving and before ending the session, and reports of members.

#include "platform/capture/desktop_capture.h"
#include "zentaro/core/api.h"
#include "zentaro/core/voice_room.h"
#include "zentaro/features/keyed_rows.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace platform {
class ClampedLabel;
}

namespace zentaro {

class SharedScreenPanel;

// One member row as the list paints it.
struct VoiceMemberRow {
    QString userId;
    QString title;      // the name, with " (you)" on the user's own row
    QString subtitle;
    bool speaking = false;
    bool hand = false;
    bool menu = false;  // the member menu is offered
};

class VoiceMemberModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { UserIdRole = Qt::UserRole + 1, SubtitleRole, SpeakingRole, HandRole, MenuRole };
    using KeyedListModel::KeyedListModel;
    void setRows(QList<VoiceMemberRow> rows);
    const QList<VoiceMemberRow> &rows() const { return _rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<VoiceMemberRow> _rows;
};

// Paints a member card: the avatar (an equaliser while the member speaks), the name, the
// subtitle, a raised hand and the menu button.
class VoiceMemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 76;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the menu button sits in a row.
    static QRect menuRect(const QRect &row, bool rightToLeft);
    static QRect handRect(const QRect &row, bool rightToLeft, bool menu);
};

struct VoiceRoomPageOptions {
    // The media connection the page owns; a LiveKit connection when empty.
    std::function<std::shared_ptr<VoiceMedia>()> media;
    // The source list of the screen picker; the system's when empty.
    std::shared_ptr<platform::DesktopCapture> capture;
    VoiceRoomTimings timings;
};

class VoiceRoomPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString groupId READ groupId CONSTANT)

public:
    static constexpr int kMaxWidth = 1120;

    VoiceRoomPage(Api &api, QString groupId, QString myId, QString title, bool arabic,
                  VoiceRoomPageOptions options = {}, QWidget *parent = nullptr);
    // Disposes the controller, which leaves the room and closes the media on its own time.
    ~VoiceRoomPage() override;

    // The back button: leave (asking when in the room), then close the page.
    void back();
    // The navigator's back request: closes at once when allowed, else runs back().
    void requestBack();
    // Leaves with confirmation; goBack closes the page afterwards. Never fails.
    QCoro::Task<void> leaveRoom(bool goBack = false);
    // Stops sharing, or chooses a source and shares it. Never fails.
    QCoro::Task<void> share();
    // Asks, then ends the session for everyone. Never fails.
    QCoro::Task<void> end();
    QCoro::Task<void> report(QString userId);
    // Builds the member menu for userId and shows it at globalPos; null when no menu is offered.
    QMenu *openMemberMenu(const QString &userId, const QPoint &globalPos);

    const QString &groupId() const { return _groupId; }
    VoiceRoomController *controller() const { return _controller; }
    VoiceMedia &media() const { return *_media; }
    bool leavingPage() const { return _leavingPage; }
    bool allowPop() const { return _allowPop; }
    // Whether a back request would close the page without asking.
    bool mayClose() const;
    VoiceMemberModel &members() { return _members; }
    QListView *memberList() const { return _memberList; }
    SharedScreenPanel *screenPanel() const { return _panel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString t(const QString &english, const QString &arabic) const;
    void build();
    void rebuild();
    void closePage();
    QCoro::Task<bool> confirm(QString key, QString title, QString text, QString cancel, QString cancelKey,
                              QString confirmText, QString confirmKey);

    QPointer<Api> _api;
    QString _groupId;
    QString _myId;
    QString _title;
    bool _arabic;
    std::shared_ptr<platform::DesktopCapture> _capture;
    std::shared_ptr<VoiceMedia> _media;
    VoiceRoomController *_controller = nullptr;
    bool _leavingPage = false;
    bool _allowPop = false;
    VoiceMemberModel _members;

    QToolButton *_back = nullptr;
    QLabel *_heading = nullptr;
    platform::ClampedLabel *_subtitle = nullptr;
    QPushButton *_end = nullptr;
    QProgressBar *_progress = nullptr;
    QScrollArea *_scroll = nullptr;
    QLabel *_headerIcon = nullptr;
    QLabel *_headerTitle = nullptr;
    QLabel *_headerLine = nullptr;
    QLabel *_error = nullptr;
    QLabel *_unavailable = nullptr;
    QPushButton *_join = nullptr;
    QLabel *_waiting = nullptr;
    QVBoxLayout *_stage = nullptr;
    SharedScreenPanel *_panel = nullptr;
    QWidget *_placeholder = nullptr;
    QLabel *_participants = nullptr;
    QListView *_memberList = nullptr;
    QWidget *_controls = nullptr;
    QPushButton *_microphone = nullptr;
    QPushButton *_hand = nullptr;
    QPushButton *_share = nullptr;
    QPushButton *_leave = nullptr;
};

} // namespace zentaro
