#pragma once

// The discussion-group screen and its state: the group record and its voice room, loading with
// its single flight, the expiry and the read mark, the rules that decide what is allowed,
// sending with a request id that stays while the payload is unchanged, and the screen itself.
// The actions on messages and on the membership, the information sheet and the pages the header
// opens are in discussion_group_actions.cpp and group_info_sheet.cpp.

#include "zentaro/core/api.h"
#include "zentaro/core/attachments.h"
#include "zentaro/core/request_ids.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace zentaro {

class ChatComposer;
class DiscussionGroup;
class DraftBinding;
class MentionSuggestions;
class MessageListModel;
class MessageListView;

// What the screen opens that lives elsewhere; left empty, nothing opens.
struct DiscussionGroupActions {
    // The voice room page that openVoice pushes.
    std::function<QWidget *(DiscussionGroup &)> voiceRoomPage;
};

struct DiscussionGroupOptions {
    // Whether the application's life-cycle state is read and followed; off, it stays unknown
    // (in front) until lifecycleChanged is called.
    bool followApplication = true;
    std::chrono::milliseconds voicePoll{5'000};
    DiscussionGroupActions actions;
};

class DiscussionGroup : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString groupId READ groupId CONSTANT)
    Q_PROPERTY(QString myId READ myId CONSTANT)

public:
    static constexpr qint64 kMaxExpiryMs = 2'592'000'000;   // 30 days
    static constexpr int kMaxWidth = 850;

    DiscussionGroup(Api &api, std::optional<QString> messageId, QString groupId, QString myId, bool arabic,
                    std::function<void()> exit, DiscussionGroupOptions options = {}, QWidget *parent = nullptr);
    ~DiscussionGroup() override;

    // Fetches the group once more; single flight with one queued repeat. Never fails.
    QCoro::Task<void> load();
    QCoro::Task<void> loadVoice();
    // The composer's send callback. Never fails.
    QCoro::Task<void> send();
    void fail(std::exception_ptr failure);
    // Scrolls to the message after this frame and highlights it; an unknown id does nothing.
    void jumpToMessage(const QString &id);
    QCoro::Task<void> openVoice();
    void replyTo(const QJsonObject &message);

    // The actions on one message and on the membership. Each refuses silently what the rules do
    // not allow, reloads after a successful write and hands every failure to fail(). They take
    // copies: the record they were given may be replaced by a reload meanwhile.
    QCoro::Task<void> messageOptions(QJsonObject message);
    QCoro::Task<void> react(QJsonObject message, QString emoji);
    // None removes the pin.
    QCoro::Task<void> pin(std::optional<QString> messageId);
    QCoro::Task<void> preview(QJsonObject attachment);
    // "accept", "decline", "close" or "leave".
    QCoro::Task<void> action(QString name);
    QCoro::Task<void> deleteForMe();
    QCoro::Task<void> inviteMembers(std::optional<QString> personId = std::nullopt);
    // The information sheet; nothing while no group is loaded or the invitation is unanswered.
    QCoro::Task<void> showGroupInfo();
    // The shared-content library; a message chosen there is shown after a reload.
    QCoro::Task<void> openLibrary();
    void setAttachment(std::optional<PickedAttachment> attachment);
    // The application came to the front (Qt::ApplicationActive) or went behind.
    void lifecycleChanged(Qt::ApplicationState state);
    // Releases the timers, the subscription and the draft binding; the destructor calls it.
    void dispose();

    // The rules.
    bool writable() const;
    bool owner() const;
    bool showVoice() const;
    bool voiceActive() const;
    bool canOpenVoice() const;
    QString voiceLabel() const { return voiceLabel(_arabic, _voiceError, _voice); }
    static QString voiceLabel(bool arabic, bool voiceError, const std::optional<QJsonObject> &voice);
    // The expiry timer's delay for an open group: ("expires" − "server_time") × 1000 rounded up,
    // clamped to 0 … 30 days; none when either is not a number.
    static std::optional<qint64> expiryDelay(const QJsonObject &group);
    // "Ends d/M/yyyy time" in the language's time format.
    static QString endsText(double expires, bool arabic);

    // The state, as the screen and tests read it.
    const QString &groupId() const { return _groupId; }
    const QString &myId() const { return _myId; }
    bool arabic() const { return _arabic; }
    Api &api() const { return *_api; }
    const std::optional<QJsonObject> &group() const { return _group; }
    const std::optional<QJsonObject> &voice() const { return _voice; }
    const std::optional<QString> &error() const { return _error; }
    bool reconnecting() const { return _reconnecting; }
    bool loading() const { return _loading; }
    bool reloadPending() const { return _reloadPending; }
    bool sending() const { return _sending; }
    bool busy() const { return _busy; }
    void setBusy(bool busy);
    bool voiceLoading() const { return _voiceLoading; }
    bool voiceError() const { return _voiceError; }
    bool openingVoice() const { return _openingVoice; }
    bool jumped() const { return _jumped; }
    std::optional<QString> highlightedId() const;
    const std::optional<QJsonObject> &replyTarget() const { return _replyTarget; }
    const std::optional<PickedAttachment> &attachment() const { return _attachment; }
    const QString &payloadText() const { return _payloadText; }
    const QString &requestId() const { return _requestId; }
    const std::optional<QString> &readThrough() const { return _readThrough; }
    QSet<QString> &loadingFiles() { return _loadingFiles; }
    AttachmentFiles files();
    bool expiryArmed() const { return _expiryArmed; }
    qint64 expiryRemainingMs() const;
    bool disposed() const { return _disposed; }
    ChatComposer *composer() const { return _composer; }
    MessageListView *messageView() const { return _view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

Q_SIGNALS:
    // Any field changed: the screen redraws from the state.
    void stateChanged();

private:
    bool inFront() const;
    bool routeCurrent() const;
    void changed();
    void armExpiry(qint64 ms);
    void expiryStep();
    void expired();
    void buildView();
    void refreshView();
    void refreshMenu();
    QCoro::Task<void> fetch();

    QPointer<Api> _api;
    std::optional<QString> _messageId;
    QString _groupId;
    QString _myId;
    bool _arabic;
    std::function<void()> _exit;
    DiscussionGroupOptions _options;

    std::optional<QJsonObject> _group;
    std::optional<QJsonObject> _voice;
    std::optional<QString> _error;
    bool _reconnecting = false;
    bool _loading = false;
    bool _reloadPending = false;
    bool _sending = false;
    bool _busy = false;
    bool _voiceLoading = false;
    bool _voiceError = false;
    bool _openingVoice = false;
    bool _jumped = false;
    std::optional<QJsonObject> _replyTarget;
    std::optional<PickedAttachment> _attachment;
    quint64 _attachmentSerial = 0;   // changes with every new attachment (or none)
    QString _payloadText;
    QString _requestId;
    std::optional<QString> _readThrough;
    QSet<QString> _loadingFiles;
    std::optional<AttachmentFiles> _files;
    std::unique_ptr<DraftBinding> _draftBinding;
    std::unique_ptr<LiveSubscription> _live;
    QTimer _expiryTimer;
    qint64 _expiryLeftMs = 0;     // what remains after the running step
    bool _expiryArmed = false;
    // The "expires" of the last expiry that fired: an answer repeating it is closed at once.
    std::optional<double> _firedExpiry;
    QTimer _voiceTimer;
    std::optional<Qt::ApplicationState> _lifecycle;
    bool _disposed = false;

    // The screen.
    QToolButton *_back = nullptr;
    QToolButton *_title = nullptr;
    QToolButton *_voiceButton = nullptr;
    QToolButton *_library = nullptr;
    QToolButton *_invite = nullptr;
    QToolButton *_optionsButton = nullptr;
    QMenu *_menu = nullptr;
    QToolButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    QWidget *_voiceStrip = nullptr;
    QLabel *_voiceIcon = nullptr;
    QLabel *_voiceText = nullptr;
    QScrollArea *_infoArea = nullptr;
    QLabel *_ends = nullptr;
    QLabel *_closed = nullptr;
    QLabel *_left = nullptr;
    QWidget *_invitation = nullptr;
    QPushButton *_join = nullptr;
    QPushButton *_decline = nullptr;
    QWidget *_pinned = nullptr;
    QPushButton *_pinnedBody = nullptr;
    QToolButton *_unpin = nullptr;
    QLabel *_reconnectingLine = nullptr;
    QLabel *_errorLine = nullptr;
    QStackedWidget *_messages = nullptr;
    QLabel *_empty = nullptr;
    MessageListModel *_model = nullptr;
    MessageListView *_view = nullptr;
    MentionSuggestions *_mentions = nullptr;
    ChatComposer *_composer = nullptr;
};

} // namespace zentaro
