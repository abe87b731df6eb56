#pragma once

// A media connection for tests of the voice session and its page: its connect succeeds, fails
// or hangs by script; it drops its connection, grants the screen-share right or not, shows a
// remote screen and names speakers when told.

#include "zentaro/core/livekit_voice_media.h"

#include <QStringList>

namespace testing {

class SimulatedVoiceMedia : public zentaro::VoiceMedia {
    Q_OBJECT
public:
    enum class Connect { Succeed, Fail, Hang };

    bool connected() const override { return _connected; }
    bool microphoneOn() const override { return _connected && _microphone; }
    bool sharing() const override { return _connected && _sharing; }
    QCoro::Task<void> connect(QString url, QString token) override;
    zentaro::SharedOperation disconnect() override;
    QCoro::Task<void> microphone(bool on) override;
    QCoro::Task<void> share(std::optional<QString> sourceId) override;
    std::shared_ptr<zentaro::MediaTrack> screen() const override { return _connected ? _remoteScreen : nullptr; }
    QSet<QString> speakers() const override { return _connected ? _speakers : QSet<QString>{}; }

    // Script.
    Connect connectMode = Connect::Succeed;
    bool grantsScreenShare = true;
    void releaseConnect() { _held = false; }      // a hanging connect goes on (and succeeds)
    void dropConnection();                          // the server connection is lost
    void stopSharingFromOutside();                  // sharing ends without the session asking
    void showRemoteScreen(bool shown);
    void setSpeakers(const QSet<QString> &identities);

    // What it was asked, in order: "connect <url>", "disconnect", "microphone on", "share <id>", …
    QStringList calls;
    QString lastToken;

private:
    bool _connected = false;
    bool _microphone = false;
    bool _sharing = false;
    bool _held = false;
    bool _cancelled = false;
    QSet<QString> _speakers;
    std::shared_ptr<zentaro::MediaTrack> _remoteScreen;
};

} // namespace testing
