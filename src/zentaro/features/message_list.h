#pragma once

// The message list of both chat screens: a model of the loaded messages (oldest first) whose
// rows keep their identity by id across reloads, the swipe-to-reply and options gestures of one
// bubble, and a view that measures only the rows it shows and paints them without a widget per
// row.

#include "zentaro/features/message_bubble.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zentaro {

class MessageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { MessageRole = Qt::UserRole + 1, IdRole, DayLabelRole };

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the list. Rows whose "id" stays keep their place in the model (no reset): gone
    // rows are removed, new ones inserted, changed ones signalled. Only a list whose kept ids
    // changed order, or that holds an id twice, is reset.
    void setMessages(const QList<QJsonObject> &messages);
    // True while setMessages signals its changes; reloaded follows the last of them.
    bool reloading() const { return _reloading; }

    const QList<QJsonObject> &messages() const { return _messages; }
    const QJsonObject &message(int row) const { return _messages.at(row); }
    bool dayLabel(int row) const { return row == 0 || _days.at(row) != _days.at(row - 1); }
    QString id(int row) const;
    // The row of an id, or -1.
    int rowOf(const QString &id) const;

Q_SIGNALS:
    void reloaded();

private:
    void apply(const QList<QJsonObject> &messages);
    void rebuildIndex() const;

    QList<QJsonObject> _messages;
    QStringList _ids;
    QList<qint64> _days;   // each row's local day (Julian day number)
    // Id to row; while a reload moves rows it may lag, and rowOf catches it up on demand.
    mutable QHash<QString, int> _rows;
    mutable bool _indexStale = false;
    bool _reloading = false;
};

// Options and swipe-to-reply over one bubble. The drag's offset is the sum of the horizontal
// movement (to the right positive, in either reading direction), not clamped; what is drawn is
// that sum clamped to 0..72, reached along a 180 ms ease-out glide, or at once while dragging.
class MessageGestures : public QObject {
    Q_OBJECT

public:
    static constexpr double kReplyDistance = 56;
    static constexpr double kMaxShown = 72;
    static constexpr int kGlideMs = 180;

    using Callback = std::function<void()>;

    MessageGestures(Callback onOptions, Callback onReply, bool tapOpensOptions, bool arabic,
                    QObject *parent = nullptr);

    // The update step: new values from the bubble. A reply of none ends a running swipe.
    void update(Callback onOptions, Callback onReply, bool tapOpensOptions, bool arabic);

    bool hasOptions() const { return bool(_onOptions); }
    bool hasReply() const { return bool(_onReply); }
    bool arabic() const { return _arabic; }

    // Input.
    void tap();
    void longPress();
    void dragStart();
    void dragUpdate(double dx);
    void dragEnd() { finish(false); }
    void dragCancel() { finish(true); }

    void finish(bool cancelled);
    void options();
    void reply();

    double offset() const { return _offset; }
    bool dragging() const { return _dragging; }
    // The offset drawn now, and the reply icon's opacity.
    double animatedOffset() const { return _animated; }
    double iconOpacity() const { return std::min(1.0, _animated / kReplyDistance); }
    bool gliding() const { return _glide.state() == QAbstractAnimation::Running; }
    // The label of the accessibility action, or empty when there is no reply.
    QString replyActionName() const;
    // How many selection clicks were given (the desktop has no haptic motor).
    int hapticClicks() const { return _haptics; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    Callback _onOptions, _onReply;
    bool _tapOpensOptions = true;
    bool _arabic = false;
    double _offset = 0;
    bool _dragging = false;
    double _animated = 0;
    int _haptics = 0;
    QVariantAnimation _glide;
};

class MessageListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kRowGap = 6;
    static constexpr int kDayLabelHeight = 32;
    static constexpr int kTopPad = 8;
    // How long a jump scrolls: the one-to-one chat, the group.
    static constexpr int kDirectJumpMs = 250;
    static constexpr int kGroupJumpMs = 300;

    // The bubble of one message as the screen hands it over (mine, group, callbacks, voice path);
    // the view fills in the width and the highlight.
    using InputFor = std::function<BubbleInput(const QJsonObject &message)>;

    explicit MessageListView(QWidget *parent = nullptr);
    ~MessageListView() override;

    void setModel(MessageListModel *model);
    MessageListModel *model() const { return _model; }
    void setInputFor(InputFor inputFor);
    void setArabic(bool arabic);
    bool arabic() const { return _arabic; }
    void setVoiceNoteFactory(BubbleVoiceNotes::Factory factory);
    BubbleVoiceNotes &voiceNotes() { return *_voiceNotes; }

    // Scrolls the message into the middle of the view in durationMs, then highlights it for
    // 3 s; a new jump moves the highlight and starts its 3 s again. An id the model does not
    // hold does nothing and gives false.
    bool jumpToMessage(const QString &id, int durationMs);
    std::optional<QString> highlightedId() const { return _highlighted; }
    bool scrolling() const { return _scroll.state() == QAbstractAnimation::Running; }

    // Where a row stands in the viewport's coordinates (measuring it), and the row at a point.
    QRect rowRect(int row);
    QRect bubbleRect(int row);
    int rowAt(QPoint viewportPoint);
    bool atBottom() const { return _atBottom; }
    void scrollToBottom();
    // The rows measured so far and those on screen at the last layout.
    int measuredRows() const;
    QPair<int, int> visibleRows() const { return {_firstVisible, _lastVisible}; }
    // The gesture state of a row's bubble, made on first use.
    MessageGestures *gestures(int row);
    // Lays out and places the voice notes now, as a paint would.
    void layoutNow();

Q_SIGNALS:
    void optionsRequested(const QJsonObject &message);
    void replyRequested(const QJsonObject &message);
    void previewRequested(const QJsonObject &attachment);
    void reactRequested(const QJsonObject &message, const QString &emoji);
    void announcementActionRequested(const QJsonObject &message);
    void jumpFinished(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class MessageRowAccessible;
    friend class MessageListAccessible;
    struct Row {
        int height = 0;
        bool measured = false;
    };

    BubbleInput inputFor(int row) const;
    MessageBubble bubble(int row) const;
    int measure(int row);
    int estimate() const;
    void ensureOffsets();
    int rowTop(int row);
    int contentHeight();
    int lead();
    void highlight(const QString &id);
    void layoutRows();
    void syncScrollBar();
    void setScrollValue(int value);
    void anchorAt(int value);
    int bubbleTop(int row) const;
    void invalidateAll();
    void cancelPress();
    void pruneGestures();
    void refreshGestures(int row);
    void onRowsInserted(const QModelIndex &, int first, int last);
    void onRowsRemoved(const QModelIndex &, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onReset();
    void layoutAfterChange();

    QPointer<MessageListModel> _model;
    InputFor _inputFor;
    bool _arabic = false;
    std::vector<Row> _rows;
    std::vector<int> _tops;        // prefix sums of the heights, one past the last row too
    bool _topsDirty = true;
    qint64 _measuredSum = 0;
    int _measuredRows = 0;
    int _measuredWidth = -1;   // the viewport's width that the measured heights belong to
    QHash<QString, unsigned> _accessibleRows;  // message id to its accessible interface's id
    // The scroll position: pinned to the newest message, or a row and how far its top lies
    // above the viewport's top.
    bool _atBottom = true;
    int _anchorRow = 0;
    int _anchorDelta = 0;
    bool _syncing = false;
    int _firstVisible = -1, _lastVisible = -1;
    std::unique_ptr<BubbleVoiceNotes> _voiceNotes;
    QHash<QString, MessageGestures *> _gestures;
    std::optional<QString> _highlighted;
    QTimer _highlightTimer;
    QVariantAnimation _scroll;
    QString _jumpId;
    int _jumpFrom = 0;
    // The press under way.
    struct Press {
        QString id;
        QPoint start;
        MessageBubble::Hit hit;
        bool horizontal = false;
        bool vertical = false;
        bool longPressed = false;
        double lastX = 0;
    };
    std::optional<Press> _press;
    QTimer _longPress;
};

} // namespace zentaro
