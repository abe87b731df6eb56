#pragma once

// Draws one video track of the media connection: the latest frame only, shown whole inside the
// view ("contain") on black. A track of the LiveKit client is read through its video stream;
// frames may also be handed in directly.

#include "zentaro/core/livekit_voice_media.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace livekit {
class VideoStream;
}

namespace zentaro {

class VideoView : public QWidget {
    Q_OBJECT

public:
    explicit VideoView(std::shared_ptr<MediaTrack> track, QWidget *parent = nullptr);
    ~VideoView() override;

    // The track shown: two views of one track answer the same identity.
    const void *identity() const { return _track ? _track->identity() : nullptr; }
    // Replaces the picture; an older frame that was not drawn yet is dropped.
    void showFrame(const QImage &frame);
    QImage frame() const { return _frame; }
    // Where the frame is drawn inside the view.
    QRect frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MediaTrack> _track;
    std::unique_ptr<livekit::VideoStream> _stream;
    QImage _frame;
};

} // namespace zentaro
