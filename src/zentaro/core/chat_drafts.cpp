/*
 * Keeps a user's drafts in an ordered list in memory and mirrors the whole list to the store as
 * one JSON object. Changes pass one at a time through the _mutations chain; each waits for the
 * single load behind ready(), alters the list, emits changed() and then calls persist().
 * DraftBinding sits on top: it fills an empty field after the load and turns later edits into
 * save() calls. The coroutines that can outlive either object are static and hold QPointers, which
 * they test again after waiting.
 */
#include "zentaro/core/chat_drafts.h"

#include "zentaro/core/json_members.h"

#include "platform/resume_later.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace zentaro {

namespace {

const QString kKind = QStringLiteral("kind");
const QString kTarget = QStringLiteral("target");
const QString kName = QStringLiteral("name");
const QString kText = QStringLiteral("text");

// One JSON value as compact text, scalars included.
QString jsonText(const QJsonValue &value) {
    // QJsonDocument takes only an array or an object at its top, so the value is wrapped in a list
    // and the two brackets are cut off again: ["hi"] becomes "hi", with its quotes and escapes
    // intact.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// A task that is already complete, for persist(), which is no coroutine and must return one.
QCoro::Task<void> nothing() { co_return; }

} // namespace

// The load's outcome, shared with the coroutines that wait for it.
struct ChatDrafts::Ready {
    bool started = false;
    bool done = false;
    // Set before finish() and kept, so later calls of ready() rethrow the same failure without
    // another read.
    std::exception_ptr failure;
    std::vector<std::coroutine_handle<>> waiters;

    // done is set before the waiters are handed on, so a new call of ready() no longer queues. The
    // list is emptied by the exchange, so no handle can be resumed twice.
    void finish() {
        done = true;
        for (auto handle : std::exchange(waiters, {})) platform::resumeLater(handle);
    }
};

// Holds a plain pointer: the waiting coroutine keeps the state alive itself.
struct ChatDrafts::ReadyAwaiter {
    Ready *state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

ChatDrafts::ChatDrafts(SecureDraftStore store, QString storageName, QObject *parent)
    : QObject(parent), _store(std::move(store)), _storageName(std::move(storageName)),
      _ready(std::make_shared<Ready>()) {}

ChatDrafts::~ChatDrafts() = default;

qsizetype ChatDrafts::indexOf(const QString &key) const {
    const auto it = std::find_if(_entries.begin(), _entries.end(), [&](const auto &e) { return e.first == key; });
    return it == _entries.end() ? -1 : it - _entries.begin();
}

QString ChatDrafts::text(const QString &kind, const QString &target) const {
    const qsizetype i = indexOf(key(kind, target));
    return i < 0 ? QString() : _entries[i].second.value(kText).toString();
}

QList<QJsonObject> ChatDrafts::items() const {
    QList<QJsonObject> out;
    out.reserve(qsizetype(_entries.size()));
    for (const auto &entry : _entries) out.append(entry.second);
    return out;
}

// Written by hand to keep the order: the four known members first, then any others the stored
// entry had, so that they survive a rewrite. One entry looks like
// {"direct/7":{"kind":"direct","target":"7","name":"N","text":"hi"}}.
QString ChatDrafts::encode() const {
    QStringList parts;
    for (const auto &[key, entry] : _entries) {
        QStringList fields;
        for (const QString &k : {kKind, kTarget, kName, kText})
            if (entry.contains(k)) fields.append(jsonText(k) + u':' + jsonText(entry.value(k)));
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (it.key() != kKind && it.key() != kTarget && it.key() != kName && it.key() != kText)
                fields.append(jsonText(it.key()) + u':' + jsonText(it.value()));
        parts.append(jsonText(key) + QStringLiteral(":{") + fields.join(u',') + u'}');
    }
    return u'{' + parts.join(u',') + u'}';
}

// The text is parsed once to validate it and walked again for the order of its members. An entry
// that is not an object or has no string under "text" is skipped, and so is missing from the next
// write; the rest keep the key they were stored with.
std::vector<std::pair<QString, QJsonObject>> ChatDrafts::decode(const QString &stored) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) throw FormatError(QStringLiteral("Invalid drafts"));
    std::vector<std::pair<QString, QJsonObject>> entries;
    for (const auto &[key, value] : json::membersInOrder(stored)) {
        if (!value.isObject() || !value.toObject().value(kText).isString()) continue;
        entries.emplace_back(key, value.toObject());
    }
    return entries;
}

QCoro::Task<void> ChatDrafts::ready() {
    // This copy keeps the outcome alive if the object is deleted during the wait; after it only
    // state is used, not this.
    const std::shared_ptr<Ready> state = _ready;
    if (!state->started) {
        // Set before load() runs, so that a second caller joins the wait instead of starting
        // another read. The task starts at once and goes on when its handle is dropped; without a
        // store that keeps data it is finished before done is tested below.
        state->started = true;
        auto loading = load(QPointer<ChatDrafts>(this));
    }
    if (!state->done) co_await ReadyAwaiter{state.get()};
    if (state->failure) std::rethrow_exception(state->failure);
}

QCoro::Task<void> ChatDrafts::load(QPointer<ChatDrafts> self) {
    const std::shared_ptr<Ready> state = self->_ready;
    try {
        if (self->_store.keepsData()) {
            const std::optional<QString> stored = co_await self->_store.read(self->_storageName);
            if (self && stored) {
                // decode() throws before the assignment, so a bad stored value leaves the list as
                // it was. Listeners hear of the loaded drafts before finish() releases the
                // waiters.
                self->_entries = decode(*stored);
                Q_EMIT self->changed();
            }
        }
    } catch (...) {
        // Stored rather than thrown, because finish() has to run on failure too; otherwise the
        // coroutines in waiters would stay suspended.
        state->failure = std::current_exception();
    }
    state->finish();
}

// The coroutine owns its copy of chain, so the queue outlives a ChatDrafts deleted while changes
// are still waiting.
QCoro::Task<void> ChatDrafts::chained(std::shared_ptr<SerialChain> chain, std::function<QCoro::Task<void>()> fn) {
    co_await chain->run(std::move(fn));
}

QCoro::Task<void> ChatDrafts::save(QString kind, QString target, QString name, QString text) {
    QPointer<ChatDrafts> self(this);
    return chained(_mutations, [self, kind, target, name, text] { return applySave(self, kind, target, name, text); });
}

QCoro::Task<void> ChatDrafts::clearIfMatches(QString kind, QString target, QString text) {
    QPointer<ChatDrafts> self(this);
    return chained(_mutations, [self, kind, target, text] { return applyClear(self, kind, target, text); });
}

QCoro::Task<void> ChatDrafts::applySave(QPointer<ChatDrafts> self, QString kind, QString target, QString name,
                                        QString text) {
    if (!self) co_return;
    // The load replaces the whole list, so a change made before it would be lost. If the load
    // failed this throws, and the stored value is not overwritten by a set that lacks its drafts.
    co_await self->ready();
    if (!self) co_return;
    const QString k = key(kind, target);
    const qsizetype i = self->indexOf(k);
    if (!text.isEmpty()) {
        const QJsonObject entry{{kKind, kind}, {kTarget, target}, {kName, name}, {kText, text}};
        if (i >= 0) self->_entries[i].second = entry;
        else self->_entries.emplace_back(k, entry);
    } else if (i >= 0) {
        self->_entries.erase(self->_entries.begin() + i);
    }
    // Emitted even when an empty text found nothing to remove. A slot may delete the object, hence
    // the test that follows. If the write then fails, the list in memory keeps the change.
    Q_EMIT self->changed();
    if (!self) co_return;
    co_await self->persist();
}

QCoro::Task<void> ChatDrafts::applyClear(QPointer<ChatDrafts> self, QString kind, QString target, QString text) {
    if (!self) co_return;
    co_await self->ready();
    if (!self) co_return;
    const qsizetype i = self->indexOf(key(kind, target));
    // If "hi" was sent and the user has since typed "hi there", the saved text differs and the
    // newer draft stays. In that case, as with a missing draft, there is neither a signal nor a
    // write.
    if (i < 0 || self->_entries[i].second.value(kText).toString() != text) co_return;
    self->_entries.erase(self->_entries.begin() + i);
    Q_EMIT self->changed();
    if (!self) co_return;
    co_await self->persist();
}

QCoro::Task<void> ChatDrafts::persist() {
    if (!_store.keepsData()) return nothing();
    // An empty list removes the stored value instead of writing "{}".
    if (_entries.empty()) return _store.remove(_storageName);
    return _store.write(_storageName, encode());
}

// ---------------------------------------------------------------------------------------------

DraftBinding::DraftBinding(Field field, QString kind, NameFunction name, ErrorCallback onError, ChatDrafts &drafts,
                           QString target, QObject *parent)
    : QObject(parent), _drafts(&drafts), _field(std::move(field)), _kind(std::move(kind)),
      _target(std::move(target)), _name(std::move(name)), _onError(std::move(onError)) {
    // A change signal that does not change the text (formatting, a restore of the same
    // value) must never count as an edit, so the last text starts as the field's own.
    _lastText = _field.object ? _field.text() : QString();
}

DraftBinding::DraftBinding(QLineEdit *field, QString kind, NameFunction name, ErrorCallback onError,
                           ChatDrafts &drafts, QString target, QObject *parent)
    : DraftBinding(Field{field,
                         [f = QPointer<QLineEdit>(field)] { return f ? f->text() : QString(); },
                         [f = QPointer<QLineEdit>(field)](const QString &text) {
                             if (!f) return;
                             f->setText(text);
                             f->setCursorPosition(int(text.size()));
                         }},
                   std::move(kind), std::move(name), std::move(onError), drafts, std::move(target), parent) {
    // Connected before restore() starts, so an edit made while the drafts load sets _edited and
    // stops the restore. If they are loaded already, the field can be filled before the
    // constructor returns.
    _connection = connect(field, &QLineEdit::textChanged, this, &DraftBinding::changed);
    auto restoring = restore(QPointer<DraftBinding>(this), _drafts);
}

DraftBinding::DraftBinding(QPlainTextEdit *field, QString kind, NameFunction name, ErrorCallback onError,
                           ChatDrafts &drafts, QString target, QObject *parent)
    : DraftBinding(Field{field,
                         [f = QPointer<QPlainTextEdit>(field)] { return f ? f->toPlainText() : QString(); },
                         [f = QPointer<QPlainTextEdit>(field)](const QString &text) {
                             if (!f) return;
                             f->setPlainText(text);
                             // setPlainText() leaves the caret at the start.
                             f->moveCursor(QTextCursor::End);
                         }},
                   std::move(kind), std::move(name), std::move(onError), drafts, std::move(target), parent) {
    _connection = connect(field, &QPlainTextEdit::textChanged, this, &DraftBinding::changed);
    auto restoring = restore(QPointer<DraftBinding>(this), _drafts);
}

DraftBinding::DraftBinding(QTextEdit *field, QString kind, NameFunction name, ErrorCallback onError,
                           ChatDrafts &drafts, QString target, QObject *parent)
    : DraftBinding(Field{field,
                         [f = QPointer<QTextEdit>(field)] { return f ? f->toPlainText() : QString(); },
                         [f = QPointer<QTextEdit>(field)](const QString &text) {
                             if (!f) return;
                             f->setPlainText(text);
                             f->moveCursor(QTextCursor::End);
                         }},
                   std::move(kind), std::move(name), std::move(onError), drafts, std::move(target), parent) {
    // QTextEdit also emits this for formatting; changed() compares the plain text and drops such
    // signals.
    _connection = connect(field, &QTextEdit::textChanged, this, &DraftBinding::changed);
    auto restoring = restore(QPointer<DraftBinding>(this), _drafts);
}

DraftBinding::~DraftBinding() { dispose(); }

// Also ends a restore that is still waiting, through _disposed. Saves already begun run on, and a
// second call, as from the destructor, changes nothing.
void DraftBinding::dispose() {
    _disposed = true;
    disconnect(_connection);
}

void DraftBinding::failed() {
    if (!_disposed && _onError) _onError();
}

void DraftBinding::changed() {
    if (_disposed || _restoring || !_field.object) return;
    const QString text = _field.text();
    if (text == _lastText) return;
    // Not reset afterwards, so a field the user has typed in and emptied again is not refilled by
    // a late restore.
    _edited = true;
    _lastText = text;
    // The values are copied into the coroutine, so the save goes on if the binding is deleted. An
    // emptied field passes an empty text, which removes the draft.
    auto saving = saveNow(QPointer<DraftBinding>(this), _drafts, _kind, _target, _name ? _name() : QString(), text);
}

QCoro::Task<void> DraftBinding::restore(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts) {
    if (!drafts) co_return;
    try {
        co_await drafts->ready();
    } catch (...) {
        if (self) self->failed();
        co_return;
    }
    // Everything may have changed during the wait: either object or the field can be gone, or the
    // user may have begun typing. Text put into the field by other code is likewise left alone by
    // the next test.
    if (!self || !drafts || self->_disposed || self->_edited || !self->_field.object) co_return;
    if (!self->_field.text().isEmpty()) co_return;
    const QString text = drafts->text(self->_kind, self->_target);
    if (text.isEmpty()) co_return;
    // replace() emits the field's change signal before it returns; the flag keeps changed() from
    // saving the restored text and marking it as an edit.
    self->_restoring = true;
    self->_field.replace(text);
    self->_restoring = false;
    // The restored text is not an edit: a later signal that leaves it unchanged saves nothing.
    self->_lastText = text;
}

QCoro::Task<void> DraftBinding::saveNow(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts, QString kind,
                                        QString target, QString name, QString text) {
    if (!drafts) co_return;
    try {
        co_await drafts->save(kind, target, name, text);
    } catch (...) {
        // changed() drops this task, so an exception leaving it would reach nobody; the error
        // callback is told instead.
        if (self) self->failed();
    }
}

QCoro::Task<void> DraftBinding::clearNow(QPointer<DraftBinding> self, QPointer<ChatDrafts> drafts, QString kind,
                                         QString target, QString text) {
    if (!drafts) co_return;
    try {
        co_await drafts->clearIfMatches(kind, target, text);
    } catch (...) {
        if (self) self->failed();
    }
}

// The members are copied into clearNow() at the call, so the clearing goes on if the binding is
// destroyed right after the send.
QCoro::Task<void> DraftBinding::sent(QString text) {
    return clearNow(QPointer<DraftBinding>(this), _drafts, _kind, _target, std::move(text));
}

} // namespace zentaro
