#pragma once

// The one-to-one chat screen: loads the whole conversation, marks it read while it is in front,
// loads again on every live event, on the return to the front and after every write, and sends
// text and files. Everything shown is the last answer; nothing is inserted ahead of it.

#include "zentaro/core/api.h"
#include "zentaro/core/attachments.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace platform {
class FileDialogs;
class RefreshControl;
}

namespace zentaro {

class ChatComposer;
class ContactBanner;
class DraftBinding;
class MessageListModel;
class MessageListView;
class StaffAvatar;
class StaffLabel;

struct ConversationOptions {
    // Whether the application's life-cycle state is read and followed. Off, the state is
    // unknown (in front) until lifecycleChanged is called.
    bool followApplication = true;
    // The file dialogs of the attachment picker; the process's own when null.
    platform::FileDialogs *dialogs = nullptr;
};

class Conversation : public QWidget {
    Q_OBJECT

public:
    // peer: the record the screen opens with; its "id" is the peer's user id. messageId: a
    // message to jump to once, after the first successful load.
    Conversation(Api &api, std::optional<QString> messageId, QString myId, QJsonObject peer, bool arabic,
                 std::function<void()> exit, ConversationOptions options = {}, QWidget *parent = nullptr);
    ~Conversation() override;

    // Single flight: a load asked for while one runs becomes one silent load after it.
    // Never fails.
    QCoro::Task<void> load(bool silent = false);
    // The state change of a successful load: the answer of GET "messages/" + peer id. Throws
    // on an answer of the wrong shape, changing nothing.
    void applyAnswer(const QJsonValue &answer);
    // Reports a failure of this screen.
    void fail(std::exception_ptr error);
    // Marks the conversation read through the last answer's "read_through" while the screen is
    // in front. Never fails.
    QCoro::Task<void> markRead();
    // Sends the trimmed text, or the waiting file with the text as its caption. Never fails.
    QCoro::Task<void> send();
    // The composer's key handler: true when it took the key.
    bool composerKey(QKeyEvent *event);
    // The application came to the front (Qt::ApplicationActive) or went behind.
    void lifecycleChanged(Qt::ApplicationState state);
    // Asks, then opens (60 or 1440 minutes) or ends (0) the peer's temporary reply window.
    // Refused while one runs or a send runs. Never fails.
    QCoro::Task<void> manageReplies(int minutes);
    // Epoch seconds as the local "day/month time", or empty for anything but a number.
    QString expiryLabel(const QJsonValue &value) const;

    // The status line's first part.
    static QString statusText(const QJsonObject &peer, bool arabic);
    // The status text, then " · " and the department path when there is one.
    static QString statusLine(const QJsonObject &peer, bool arabic);

    QString t(const QString &english, const QString &arabic) const { return _arabic ? arabic : english; }

    // The state, as the screen draws it.
    bool blocked() const;
    bool departed() const;
    bool visibleInFront() const;
    QString peerId() const;
    const QJsonObject &peer() const { return _peer; }
    const QList<QJsonObject> &messages() const { return _messages; }
    const std::optional<QJsonObject> &contact() const { return _contact; }
    const std::optional<QJsonObject> &replyTarget() const { return _replyTarget; }
    const std::optional<PickedAttachment> &attachment() const { return _attachment; }
    const QJsonValue &readTarget() const { return _readTarget; }
    const QJsonValue &readThrough() const { return _readThrough; }
    const std::optional<QString> &error() const { return _error; }
    bool sending() const { return _sending; }
    bool firstLoad() const { return _firstLoad; }
    bool refreshing() const { return _refreshing; }
    bool loaded() const { return _loaded; }
    bool loading() const { return _loading; }
    bool reloadPending() const { return _reloadPending; }
    bool marking() const { return _marking; }
    bool reconnecting() const { return _reconnecting; }
    bool jumped() const { return _jumped; }
    bool managing() const { return _managing; }
    // The reply-window timer; null or stopped when none runs.
    const QTimer *replyTimer() const { return _replyTimer; }
    // The line shown in place of an empty list, or empty while there are messages.
    QString emptyText() const;
    // The banners shown, top first.
    QStringList banners() const;

    void setReplyTarget(std::optional<QJsonObject> target);
    void setAttachment(std::optional<PickedAttachment> attachment);
    AttachmentFiles &files();

    ChatComposer *composer() const { return _composer; }
    MessageListView *list() const { return _list; }
    MessageListModel *model() const { return _model; }
    QToolButton *refreshButton() const { return _refreshButton; }

Q_SIGNALS:
    // Any field changed: the screen redraws from the state.
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void changed();
    void redraw();
    void redrawHeader();
    std::optional<QString> presenceBanner() const;
    void scheduleReplyDeadline();
    void endReplyWindow();
    void endGrantedWindow();
    QStringList contactTexts() const;
    // Updates the contact banner from contact and puts it at position at of the banner area.
    void redrawContactBanner(int at);
    void openSupervisor();
    void jumpToMessage(const QString &id);
    QString path(const QString &prefix, const QString &suffix = {}) const;

    Api &_api;
    const std::optional<QString> _messageId;
    const QString _myId;
    const QJsonObject _initialPeer;
    const bool _arabic;
    const std::function<void()> _exit;
    const ConversationOptions _options;

    std::optional<QJsonObject> _replyTarget;
    QJsonValue _readTarget;    // null or undefined: none
    QJsonValue _readThrough;
    bool _marking = false;
    bool _jumped = false;
    QTimer *_replyTimer = nullptr;
    QPointer<DraftBinding> _draftBinding;
    std::optional<AttachmentFiles> _files;
    std::optional<PickedAttachment> _attachment;
    QSet<QString> _loadingFiles;
    QList<QJsonObject> _messages;
    bool _messagesChanged = false;   // not yet handed to the list's model
    QJsonObject _peer;
    bool _sending = false;
    bool _firstLoad = true;
    bool _refreshing = false;
    bool _loaded = false;
    std::optional<QString> _error;
    std::optional<QJsonObject> _contact;
    bool _managing = false;
    // Expiries whose timer fired here; an answer that still reports one as past ends it at once.
    std::optional<double> _endedReplyExpires;
    std::optional<double> _endedOwnReplyExpires;
    std::unique_ptr<LiveSubscription> _liveEvents;
    bool _reconnecting = false;
    bool _loading = false;
    bool _reloadPending = false;
    std::optional<Qt::ApplicationState> _lifecycle;

    StaffAvatar *_avatar = nullptr;
    QLabel *_name = nullptr;
    QLabel *_status = nullptr;
    StaffLabel *_staffLabel = nullptr;
    QWidget *_labelSlot = nullptr;
    platform::RefreshControl *_refresh = nullptr;
    QToolButton *_refreshButton = nullptr;
    QProgressBar *_progress = nullptr;
    QScrollArea *_bannerArea = nullptr;
    QVBoxLayout *_bannerLayout = nullptr;
    QList<QLabel *> _bannerLabels;
    ContactBanner *_contactBanner = nullptr;
    QLabel *_empty = nullptr;
    MessageListModel *_model = nullptr;
    MessageListView *_list = nullptr;
    ChatComposer *_composer = nullptr;
};

} // namespace zentaro
