#pragma once

// Decides, after each reload of the conversation list, which conversations have new incoming
// messages to alert about: those whose incoming alert count grew since the previous reload.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zentaro {

class MessageAlerts {
public:
    // conversations: the ConversationRecord maps of the latest reload. openPeerId: the peer of
    // the conversation open in front, if any. The first call only records the counts; counts are
    // recorded also while alerts are not enabled, and a conversation that left the list is
    // forgotten.
    QList<QJsonObject> consume(const QList<QJsonObject> &conversations, const std::optional<QString> &openPeerId,
                               bool enabled);

private:
    std::optional<QHash<QString, qint64>> _previous;
};

} // namespace zentaro
