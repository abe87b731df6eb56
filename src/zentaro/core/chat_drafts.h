#pragma once

#include <QObject>
#include <QString>

namespace zentaro {

// Per-user text drafts, keyed by conversation kind and target.
class ChatDrafts : public QObject {
    Q_OBJECT

public:
    ChatDrafts(QString storageName, QObject *parent = nullptr)
        : QObject(parent), _storageName(std::move(storageName)) {}

    QString storageName() const { return _storageName; }

private:
    QString _storageName;
};

} // namespace zentaro
