#pragma once

// The player of a voice message inside a message bubble: a round play button, a slider, the
// time and the speed. Nothing is fetched before the first press.

#include "zentaro/features/voice_note_controller.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace platform {
class Navigator;
}

namespace zentaro {

class Api;
class VoiceNoteButton;
class VoiceNoteSlider;

class InlineVoiceNote : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 270;

    // Downloads `path` ("files/<id>" or "groups/<group>/files/<id>") with the session of the
    // token that the api holds now; a later sign-in makes the note fail, never sign out.
    InlineVoiceNote(Api &api, QString path, bool arabic, QColor color, QWidget *parent = nullptr);
    // Over a controller of the caller's (tests).
    InlineVoiceNote(std::unique_ptr<VoiceNoteController> controller, bool arabic, QColor color,
                    QWidget *parent = nullptr);
    ~InlineVoiceNote() override;

    VoiceNoteController &controller() const { return *_controller; }

    // "1.5" at 1.5, else the whole number, then "×".
    static QString speedText(double speed);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void watchNavigator();
    void pauseWhenCovered();

    std::unique_ptr<VoiceNoteController> _controller;
    const bool _arabic;
    const QColor _color;
    QPointer<platform::Navigator> _navigator;
    QMetaObject::Connection _navigatorConnection;
    bool _pauseQueued = false;
    bool _refocus = false;

    VoiceNoteButton *_button = nullptr;
    VoiceNoteSlider *_slider = nullptr;
    QWidget *_mark = nullptr;
    QLabel *_time = nullptr;
    QPushButton *_speed = nullptr;
    QLabel *_failure = nullptr;
};

} // namespace zentaro
