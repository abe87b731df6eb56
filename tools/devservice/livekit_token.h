#pragma once

// Access tokens for a real LiveKit server, signed with its API key and secret (HS256).

#include <QString>
#include <QStringList>

namespace devservice {

struct LiveKitServer {
    QString url;     // ws:// or wss:// address of the server
    QString key;
    QString secret;
    bool configured() const { return !url.isEmpty() && !key.isEmpty() && !secret.isEmpty(); }
};

// The server that tests are given: KORVANE_TEST_LIVEKIT_URL, _KEY and _SECRET; unset, none.
LiveKitServer testLiveKitServer();

// A token to join `room` as `identity` (display name `name`), valid for `seconds`. With
// `canPublishSources` empty, every source may be published.
QString liveKitToken(const LiveKitServer &server, const QString &room, const QString &identity,
                     const QString &name, int seconds = 3600, const QStringList &canPublishSources = {});

} // namespace devservice
