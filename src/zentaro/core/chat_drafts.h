#pragma once

// Per-user message drafts, kept in the protected store, and the binding of a text field to one.

#include "zentaro/core/serial_chain.h"
#include "zentaro/core/session_store.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

namespace zentaro {

// One user's unsent drafts, keyed by kind ("direct" or "group") + "/" + target. Every change
// is notified, then the whole set is written under the storage name; an emptied set deletes it.
class ChatDrafts : public QObject {
    Q_OBJECT

public:
    ChatDrafts(SecureDraftStore store, QString storageName, QObject *parent = nullptr);
    ~ChatDrafts() override;

    QString storageName() const { return _storageName; }

    static QString key(const QString &kind, const QString &target) { return kind + u'/' + target; }

    // The draft's text as loaded so far, or the empty text; does not wait for ready().
    QString text(const QString &kind, const QString &target) const;
    // Copies of every entry {"kind", "target", "name", "text"}, in entry order.
    QList<QJsonObject> items() const;

    // Completes once the stored drafts are loaded (the first call starts the load); a failed
    // load stays failed for the life of the object.
    QCoro::Task<void> ready();

    // Queued behind earlier changes: puts the draft (an existing key keeps its place) or, for
    // an empty text, removes it; notifies; writes. Fails when ready() or the write fails.
    QCoro::Task<void> save(QString kind, QString target, QString name, QString text);
    // Queued likewise: removes the draft only while its text is exactly `text`.
    QCoro::Task<void> clearIfMatches(QString kind, QString target, QString text);

    // The stored form, keys in entry order (a QJsonObject would sort them).
    QString encode() const;
    // Entries of a stored value, in its order; throws FormatError when it is not a JSON object.
    static std::vector<std::pair<QString, QJsonObject>> decode(const QString &stored);

Q_SIGNALS:
    void changed();

private:
    struct Ready;
    struct ReadyAwaiter;

    static QCoro::Task<void> load(QPointer<ChatDrafts> self);
    static QCoro::Task<void> applySave(QPointer<ChatDrafts> self, QString kind, QString target, QString name,
                                       QString text);
    static QCoro::Task<void> applyClear(QPointer<ChatDrafts> self, QString kind, QString target, QString text);
    static QCoro::Task<void> chained(std::shared_ptr<SerialChain> chain, std::function<QCoro::Task<void>()> fn);
    QCoro::Task<void> persist();
    qsizetype indexOf(const QString &key) const;

    SecureDraftStore _store;
    QString _storageName;
    std::vector<std::pair<QString, QJsonObject>> _entries;
    std::shared_ptr<Ready> _ready;
    std::shared_ptr<SerialChain> _mutations = std::make_shared<SerialChain>();
};

// Binds one text field to one draft: restores the draft into an empty field once the drafts
// are loaded, and saves every change of the text at once.
class DraftBinding : public QObject {
    Q_OBJECT

public:
    using NameFunction = std::function<QString()>;
    using ErrorCallback = std::function<void()>;

    DraftBinding(QLineEdit *field, QString kind, NameFunction name, ErrorCallback onError, ChatDrafts &drafts,
                 QString target, QObject *parent = nullptr);
    DraftBinding(QPlainTextEdit *field, QString kind, NameFunction name, ErrorCallback onError, ChatDrafts &drafts,
                 QString target, QObject *parent = nullptr);
    DraftBinding(QTextEdit *field, QString kind, NameFunction name, ErrorCallback onError, ChatDrafts &drafts,
                 QString target, QObject *parent = nullptr);
    ~DraftBinding() override;

    // After a successful send: clears the draft unless the user changed it meanwhile. Never
    // fails; a failure goes to the error callback.
    QCoro::Task<void> sent(QString text);
    // Stops listening; failures after this are silent.
    void dispose();

    bool edited() const { return _edited; }

private:
    struct Field {
        QPointer<QObject> object;
        std::function<QString()> text;
        std::function<void(const QString &)> replace;   // text with the caret at its end
    };

    DraftBinding(Field field, QString kind, NameFunction name, ErrorCallback onError, ChatDrafts &drafts,
                 QString target, QObject *parent);
    void changed();
    void failed();
    static QCoro::Task<void> restore(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts);
    static QCoro::Task<void> saveNow(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts, QString kind,
                                     QString target, QString name, QString text);
    static QCoro::Task<void> clearNow(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts, QString kind,
                                      QString target, QString text);

    QPointer<ChatDrafts> _drafts;
    Field _field;
    QString _kind;
    QString _target;
    NameFunction _name;
    ErrorCallback _onError;
    bool _disposed = false;
    bool _restoring = false;
    bool _edited = false;
    QString _lastText;
    QMetaObject::Connection _connection;
};

} // namespace zentaro
