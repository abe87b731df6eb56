#pragma once

// The voice room's screen sharing pieces: the picker in which the user chooses one window or
// one whole screen to share, the stage that shows the screen someone shares, and the same view
// over the whole window.

#include "platform/capture/desktop_capture.h"
#include "zentaro/core/voice_room.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace platform {
class LayerDialog;
class SegmentedControl;
class ZoomPanView;
} // namespace platform

namespace zentaro {

class VideoView;

// The desktop sources of one kind as a list.
class DesktopSourceModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, ThumbnailRole };
    using QAbstractListModel::QAbstractListModel;
    void setSources(QList<platform::DesktopSource> sources);
    const QList<platform::DesktopSource> &sources() const { return _sources; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<platform::DesktopSource> _sources;
    QList<QImage> _thumbnails;   // decoded once; null where there is none or it is unreadable
};

// Paints a source row: the thumbnail (84 x 54, whole) or a window icon, the name on at most two
// lines cut with an ellipsis, and a share icon at the end.
class DesktopSourceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr QSize kThumbnail{84, 54};
    static constexpr int kRowHeight = 74;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The rectangle the thumbnail's box takes in a row.
    static QRect thumbnailBox(const QRect &row, bool rightToLeft);
    // The name as drawn: at most two lines, the last one cut.
    static QStringList nameLines(const QString &name, const QFont &font, int width);
};

// Chooses one window or one whole screen to share; its result is the source's id.
class ScreenPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kContentSize{700, 420};

    // Shows the picker as a dialog over context's window; nothing when cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> choose(QWidget *context, bool arabic,
                                                      std::shared_ptr<platform::DesktopCapture> capture);

    ScreenPicker(bool arabic, std::shared_ptr<platform::DesktopCapture> capture, QWidget *parent = nullptr);

    platform::DesktopSourceKind type() const { return _type; }
    // Reads the sources of the present kind again; an answer to an older read is dropped.
    QCoro::Task<void> load();
    bool loading() const { return _loading; }
    DesktopSourceModel &model() { return _model; }
    QListView *list() const { return _list; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(const QString &id);
    void cancelled();

private:
    void setType(platform::DesktopSourceKind type);
    void showState();

    bool _arabic;
    std::shared_ptr<platform::DesktopCapture> _capture;
    platform::DesktopSourceKind _type = platform::DesktopSourceKind::Window;
    DesktopSourceModel _model;
    bool _loading = false;
    bool _failed = false;
    int _generation = 0;

    platform::SegmentedControl *_kinds = nullptr;
    QLabel *_warning = nullptr;
    QStackedLayout *_states = nullptr;
    QWidget *_spinner = nullptr;
    QLabel *_notice = nullptr;
    QListView *_list = nullptr;
};

// What the stage shows: the track of the shared screen, or null when none is shared.
using ScreenViewFunction = std::function<std::shared_ptr<MediaTrack>()>;

// The shared screen on the voice-room page, with the button that shows it over the whole window.
class SharedScreenPanel : public QWidget {
    Q_OBJECT

public:
    SharedScreenPanel(VoiceRoomController *controller, ScreenViewFunction screenView, bool arabic,
                      QWidget *parent = nullptr);

    bool expanded() const { return _expanded; }
    // Shows the full-screen view and waits until it has closed.
    QCoro::Task<void> expand();
    // Builds the stage again from what screenView gives now.
    void rebuild();

    QToolButton *expandButton() const { return _expand; }
    platform::ZoomPanView *zoomView() const { return _zoom; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setExpanded(bool expanded);
    QRect boxRect() const;

    QPointer<VoiceRoomController> _controller;
    ScreenViewFunction _screenView;
    bool _arabic;
    bool _expanded = false;
    QToolButton *_expand = nullptr;
    QLabel *_title = nullptr;
    platform::ZoomPanView *_zoom = nullptr;
};

// The shared screen over the whole window; rebuilt on every notification of the controller.
class FullscreenScreen : public QWidget {
    Q_OBJECT

public:
    FullscreenScreen(VoiceRoomController *controller, ScreenViewFunction screenView, bool arabic,
                     QWidget *parent = nullptr);

    void rebuild();
    QToolButton *collapseButton() const { return _collapse; }
    platform::ZoomPanView *zoomView() const { return _zoom; }
    QLabel *endedText() const { return _ended; }

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<VoiceRoomController> _controller;
    ScreenViewFunction _screenView;
    bool _arabic;
    QToolButton *_collapse = nullptr;
    QStackedLayout *_body = nullptr;
    QLabel *_ended = nullptr;
    platform::ZoomPanView *_zoom = nullptr;
};

// Keeps a zoom view's content a video view of track: the view stays while the track is the
// same one, so zoom and the latest frame survive rebuilds.
void showTrackIn(platform::ZoomPanView *zoom, std::shared_ptr<MediaTrack> track);

} // namespace zentaro
