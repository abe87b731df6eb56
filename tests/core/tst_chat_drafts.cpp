// Drafts and their binding to a text field, on the real protected store. Faults are injected by
// a thin layer over the real store that can refuse writes and counts what reaches it.
#include "support/service_fixture.h"
#include "zentaro/core/api.h"
#include "zentaro/core/chat_drafts.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace zentaro;
using testing::await;

namespace {

// A refusal arrives from the event loop, as the real store's failures do.
QCoro::Task<void> turn() {
    // A single-shot timer of 0 ms fires on the next pass of the event loop. The timer lives in the
    // coroutine frame, so it survives the suspension.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
}

// Forwards to the real store and counts the calls. The counters go up before a refusal is decided,
// so they count attempts, and failWrites affects write and remove but not read.
class FaultyStore : public ProtectedStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        co_return co_await _real->read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        ++writes;
        if (failWrites) {
            // Suspending first makes the exception surface after the caller has returned to the
            // event loop, not inside the call that started the write.
            co_await turn();
            throw StoreError(QStringLiteral("refused"));
        }
        co_await _real->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        ++removes;
        // Deleting a draft is a change too, so the same switch refuses it.
        if (failWrites) {
            co_await turn();
            throw StoreError(QStringLiteral("refused"));
        }
        co_await _real->remove(key);
    }

    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;

private:
    std::unique_ptr<ProtectedStore> _real = makeKeychainStore();
};

// Builds a name shaped like a JSON array with a fresh UUID as its last element. The tests share a
// real store, so a fixed name could pick up values left behind by another test or an aborted run.
QString uniqueName() {
    return QStringLiteral("[\"drafts-v1\",\"test\",\"\",\"") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral("\"]");
}

// Reads the value by its name without going through a ChatDrafts object, so a test sees what was
// really stored and not what a model holds in memory.
std::optional<QString> stored(const QString &name) { return await(SecureSessionStore().read(name)); }

// Waits until every change queued so far has been written.
void settle(ChatDrafts &drafts) {
    // The kind, target and text given here belong to no draft of these tests, so the call changes
    // nothing and is used just for its place behind the earlier changes. Its exception is
    // swallowed because some tests settle after a refused write, whose failure they check in other
    // ways.
    try {
        await(drafts.clearIfMatches(QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("\x01")));
    } catch (...) {
    }
}

// Stores one draft under the name through a model of its own, as an earlier run would have.
void seedDraft(const QString &name, const QString &kind, const QString &target, const QString &label,
               const QString &text) {
    // The save is awaited before the model goes out of scope, so the value is in the store by the
    // time the caller builds its own ChatDrafts.
    ChatDrafts seed(SecureDraftStore{}, name);
    await(seed.save(kind, target, label, text));
}

// The shape in which one draft is stored. In the outer object it sits under kind and target joined
// by a slash, such as "direct/u-sara".
QJsonObject entry(const QString &kind, const QString &target, const QString &name, const QString &text) {
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("target"), target}, {QStringLiteral("name"), name},
            {QStringLiteral("text"), text}};
}

} // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(), so it
// starts with a new FaultyStore whose counters are zero and whose writes succeed.
class TestChatDrafts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void burstOfEditsEndsWithTheLastText();
    void existingKeyKeepsItsPlace();
    void everyStoredEntryIsRead_data();
    void everyStoredEntryIsRead();
    void draftOfAnyTargetSurvivesARestart();
    void emptyTextOfTheOnlyDraftDeletesTheEntry();
    void clearIfMatchesKeepsANewerDraft();
    void twoUsersNeverMix();
    void failedWriteIsReported();
    void damagedValue_data();
    void damagedValue();
    void restoreIntoEmptyField();
    void fieldWithTextIsLeftAlone();
    void unchangedSignalBeforeRestoreKeepsTheDraft();
    void bindingToPlainTextEdit();
    void disposedBindingIsSilent();

private:
    // Not owned: it points into the store handed to setProtectedStore and is valid from init() to
    // cleanup().
    FaultyStore *_store = nullptr;
    QStringList _names;
    // Records the name as it is handed out, so cleanup() removes its value even when the test
    // stops at a failed check.
    QString name() {
        _names << uniqueName();
        return _names.back();
    }
};

void TestChatDrafts::init() {
    auto store = std::make_unique<FaultyStore>();
    // The raw pointer has to be taken before the move below, which leaves the unique_ptr empty.
    _store = store.get();
    setProtectedStore(std::move(store));
}

void TestChatDrafts::cleanup() {
    // Must come before the removals: a test that stopped while writes were being refused would
    // otherwise have its cleanup refused too.
    _store->failWrites = false;
    // exchange() empties the member and hands the old list to the loop, so the next test starts
    // without names.
    for (const QString &n : std::exchange(_names, {})) await(SecureSessionStore().remove(n));
    setProtectedStore(nullptr);
    _store = nullptr;
}

void TestChatDrafts::burstOfEditsEndsWithTheLastText() {
    const QString n = name();
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    int errors = 0;
    // The binding is declared after the field, the counter and the drafts, so it is destroyed
    // before them. Its error callback holds a reference to errors, which therefore has to outlive
    // it.
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QStringLiteral("Sara"); }, [&] { ++errors; },
                         drafts, QStringLiteral("u-sara"));
    // The text has 24 characters and five backspaces leave 19, "hello there, how ar". That makes
    // 29 changes in quick succession, and the one that must remain in the store is the last.
    QTest::keyClicks(&field, QStringLiteral("hello there, how are you"));
    for (int i = 0; i < 5; ++i) QTest::keyClick(&field, Qt::Key_Backspace);
    settle(drafts);
    QCOMPARE(errors, 0);
    QCOMPARE(drafts.text(QStringLiteral("direct"), QStringLiteral("u-sara")), QStringLiteral("hello there, how ar"));
    const auto value = stored(n);
    QVERIFY(value);
    // Compared as parsed objects, so the order of the fields does not matter here;
    // existingKeyKeepsItsPlace covers order.
    QCOMPARE(QJsonDocument::fromJson(value->toUtf8()).object(),
             (QJsonObject{{QStringLiteral("direct/u-sara"),
                           entry(QStringLiteral("direct"), QStringLiteral("u-sara"), QStringLiteral("Sara"),
                                 QStringLiteral("hello there, how ar"))}}));
    // A new object for the same name loads what was stored.
    ChatDrafts again(SecureDraftStore{}, n);
    await(again.ready());
    QCOMPARE(again.text(QStringLiteral("direct"), QStringLiteral("u-sara")), QStringLiteral("hello there, how ar"));
}

void TestChatDrafts::existingKeyKeepsItsPlace() {
    // Stored in an order that sorting would change.
    const QString n = name();
    // "group/z" stands before "direct/a", the reverse of sorted order. The last two entries cannot
    // be drafts: one has a number as its text, the other is a string and not an object.
    const QString value = QStringLiteral(
        "{\"group/z\":{\"kind\":\"group\",\"target\":\"z\",\"name\":\"Zed\",\"text\":\"one\"},"
        "\"direct/a\":{\"kind\":\"direct\",\"target\":\"a\",\"name\":\"Ann\",\"text\":\"two\"},"
        "\"skipped\":{\"text\":5},\"also skipped\":\"text\"}");
    await(SecureSessionStore().write(n, value));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QSignalSpy changes(&drafts, &ChatDrafts::changed);
    await(drafts.ready());
    // Loading announces itself with one signal for the whole value, not one per draft.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(drafts.items().size(), 2);
    QCOMPARE(drafts.items().front().value(QStringLiteral("target")).toString(), QStringLiteral("z"));

    // Saving under an existing key has to replace the text in place, while the new key "direct/b"
    // goes to the end.
    await(drafts.save(QStringLiteral("group"), QStringLiteral("z"), QStringLiteral("Zed"), QStringLiteral("changed")));
    await(drafts.save(QStringLiteral("direct"), QStringLiteral("b"), QStringLiteral("Bo"), QStringLiteral("three")));
    // Compared as raw text, because a QJsonObject sorts its keys and would hide a wrong order. The
    // two entries that were not drafts are gone after the rewrite.
    QCOMPARE(*stored(n),
             QStringLiteral("{\"group/z\":{\"kind\":\"group\",\"target\":\"z\",\"name\":\"Zed\",\"text\":\"changed\"},"
                            "\"direct/a\":{\"kind\":\"direct\",\"target\":\"a\",\"name\":\"Ann\",\"text\":\"two\"},"
                            "\"direct/b\":{\"kind\":\"direct\",\"target\":\"b\",\"name\":\"Bo\",\"text\":\"three\"}}"));
    QStringList targets;
    for (const QJsonObject &item : drafts.items()) targets << item.value(QStringLiteral("target")).toString();
    QCOMPARE(targets, (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("b")}));
}

// Each row gives a stored value with the keys and texts expected from it, in stored order.
void TestChatDrafts::everyStoredEntryIsRead_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("texts");
    const auto draft = [](const QString &text) { return QStringLiteral("{\"text\":\"%1\"}").arg(text); };
    // Qt's lookup of the parsed object misses the second key of this pair.
    const QString smiley = QStringLiteral("group/b\U0001F600\\\"");
    const QString replacement = QStringLiteral("group/b\uFFFD");
    // The emoji is a surrogate pair starting with 0xD83D in UTF-16, which sorts before U+FFFD, yet
    // its code point 0x1F600 is the larger one. The two keys therefore order differently by code
    // unit and by code point.
    QTest::newRow("key above U+FFFF beside one from U+E000")
        << QStringLiteral("{\"%1\":%2,\"%3\":%4}").arg(smiley, draft(QStringLiteral("one")), replacement,
                                                       draft(QStringLiteral("two")))
        << QStringList{QStringLiteral("group/b\U0001F600\""), replacement}
        << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    // Same clash of orders with U+E000, the first code point after the surrogates, and with an
    // escaped line break in the other key.
    QTest::newRow("private-use key")
        << QStringLiteral("{\"direct/\U0001F600\\n\":%1,\"direct/\uE000\":%2}").arg(draft(QStringLiteral("a")),
                                                                                    draft(QStringLiteral("b")))
        << QStringList{QStringLiteral("direct/\U0001F600\n"), QStringLiteral("direct/\uE000")}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // "direct/a" comes first with "old" and again last with "new": the result holds it once, in
    // first place, with "new".
    QTest::newRow("repeated key: first place, last value")
        << QStringLiteral("{\"direct/a\":%1,\"direct/b\":%2,\"direct/a\":%3}").arg(
               draft(QStringLiteral("old")), draft(QStringLiteral("b")), draft(QStringLiteral("new")))
        << QStringList{QStringLiteral("direct/a"), QStringLiteral("direct/b")}
        << QStringList{QStringLiteral("new"), QStringLiteral("b")};
    // Braces, brackets and commas inside strings must not count as structure, and an escaped quote
    // must not end a string. In the second entry the text is an escaped backslash, so the quote
    // after it does end the string.
    QTest::newRow("blanks, nesting and quotes in values")
        << QStringLiteral(" {\r\n \"direct/x\" : {\"text\":\"a \\\"}\\\" ,{\",\"more\":[1,{\"k\":\"]\"}]} ,\t"
                          "\"direct/y\":{\"text\":\"\\\\\"}\n}")
        << QStringList{QStringLiteral("direct/x"), QStringLiteral("direct/y")}
        << QStringList{QStringLiteral("a \"}\" ,{"), QStringLiteral("\\")};
    // A number, a list holding a draft, a null text and a bare string are passed over without an
    // error, and "d" is still read.
    QTest::newRow("entries without a text are left out")
        << QStringLiteral("{\"a\":1,\"b\":[%1],\"c\":{\"text\":null},\"d\":%2,\"e\":\"text\"}").arg(
               draft(QStringLiteral("x")), draft(QStringLiteral("kept")))
        << QStringList{QStringLiteral("d")} << QStringList{QStringLiteral("kept")};
}

void TestChatDrafts::everyStoredEntryIsRead() {
    QFETCH(QString, value);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, texts);
    const QString n = name();
    await(SecureSessionStore().write(n, value));
    ChatDrafts drafts(SecureDraftStore{}, n);
    await(drafts.ready());
    QStringList readKeys;
    QStringList readTexts;
    // Checked twice: decode() shows the keys as well as the texts, and items() below shows that a
    // loaded model holds the same drafts in the same order.
    for (const auto &[key, entry] : ChatDrafts::decode(value)) {
        readKeys << key;
        readTexts << entry.value(QStringLiteral("text")).toString();
    }
    QCOMPARE(readKeys, keys);
    QCOMPARE(readTexts, texts);
    QStringList loaded;
    for (const QJsonObject &item : drafts.items()) loaded << item.value(QStringLiteral("text")).toString();
    QCOMPARE(loaded, texts);
}

void TestChatDrafts::draftOfAnyTargetSurvivesARestart() {
    // Targets come from the service; both are kept and read back after a restart.
    const QString n = name();
    // The same awkward pair as in the data rows, but here the model writes the value itself, so
    // escaping on the way out is tested together with reading.
    const QStringList targets{QStringLiteral("b\U0001F600\""), QStringLiteral("b\uFFFD")};
    {
        // The inner scope destroys the first model, so what is read below can come from the store
        // alone.
        ChatDrafts drafts(SecureDraftStore{}, n);
        for (const QString &target : targets)
            await(drafts.save(QStringLiteral("group"), target, QStringLiteral("G"), QStringLiteral("to ") + target));
    }
    ChatDrafts again(SecureDraftStore{}, n);
    await(again.ready());
    // If the two targets were taken for one key, there would be a single item here.
    QCOMPARE(again.items().size(), 2);
    for (const QString &target : targets)
        QCOMPARE(again.text(QStringLiteral("group"), target), QStringLiteral("to ") + target);
}

void TestChatDrafts::emptyTextOfTheOnlyDraftDeletesTheEntry() {
    const QString n = name();
    ChatDrafts drafts(SecureDraftStore{}, n);
    await(drafts.save(QStringLiteral("group"), QStringLiteral("g1"), QStringLiteral("G"), QStringLiteral("x")));
    QVERIFY(stored(n));
    // Taken after the first save, so the comparison below sees just what the deletion does.
    const int writes = _store->writes;
    await(drafts.save(QStringLiteral("group"), QStringLiteral("g1"), QStringLiteral("G"), QString()));
    QCOMPARE(stored(n), std::optional<QString>());
    QCOMPARE(_store->writes, writes);   // deleted, never written as "{}"
    QVERIFY(drafts.items().isEmpty());
}

void TestChatDrafts::clearIfMatchesKeepsANewerDraft() {
    const QString n = name();
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    DraftBinding binding(&field, QStringLiteral("group"), [] { return QStringLiteral("Team"); }, [] {}, drafts,
                         QStringLiteral("g7"));
    QTest::keyClicks(&field, QStringLiteral("sent text"));
    // The send succeeded while the user typed further.
    auto sent = binding.sent(QStringLiteral("sent text"));
    QTest::keyClicks(&field, QStringLiteral(" and more"));
    await(std::move(sent));
    settle(drafts);
    QCOMPARE(drafts.text(QStringLiteral("group"), QStringLiteral("g7")), QStringLiteral("sent text and more"));
    // Once the field matches what was sent, the draft goes.
    await(binding.sent(QStringLiteral("sent text and more")));
    QCOMPARE(drafts.text(QStringLiteral("group"), QStringLiteral("g7")), QString());
    // It was the only draft under this name, so the stored value is gone as a whole.
    QCOMPARE(stored(n), std::optional<QString>());
}

void TestChatDrafts::twoUsersNeverMix() {
    // The random host keeps the storage names of this run apart from those of earlier runs.
    Api api(QStringLiteral("https://drafts-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            QStringLiteral(".example"));
    ChatDrafts &a = api.draftsFor(QStringLiteral("u-a"));
    ChatDrafts &b = api.draftsFor(QStringLiteral("u-b"));
    QVERIFY(&a != &b);
    // Asking again for the same user has to give the same object, not a second model over the same
    // stored value.
    QCOMPARE(&api.draftsFor(QStringLiteral("u-a")), &a);
    // These names come from the Api and not from name(), so they are added by hand for cleanup()
    // to remove.
    _names << a.storageName() << b.storageName();
    QVERIFY(a.storageName() != b.storageName());
    // Both users save under the same kind and target, so shared storage would show as one text
    // replacing the other.
    await(a.save(QStringLiteral("direct"), QStringLiteral("peer"), QStringLiteral("Peer"), QStringLiteral("from a")));
    await(b.save(QStringLiteral("direct"), QStringLiteral("peer"), QStringLiteral("Peer"), QStringLiteral("from b")));
    // New models read by storage name, so the separation is checked in the store and not just in
    // the memory of a and b.
    ChatDrafts aAgain(SecureDraftStore{}, a.storageName());
    ChatDrafts bAgain(SecureDraftStore{}, b.storageName());
    await(aAgain.ready());
    await(bAgain.ready());
    QCOMPARE(aAgain.text(QStringLiteral("direct"), QStringLiteral("peer")), QStringLiteral("from a"));
    QCOMPARE(bAgain.text(QStringLiteral("direct"), QStringLiteral("peer")), QStringLiteral("from b"));
    QCOMPARE(aAgain.items().size(), 1);
}

void TestChatDrafts::failedWriteIsReported() {
    const QString n = name();
    ChatDrafts drafts(SecureDraftStore{}, n);
    await(drafts.save(QStringLiteral("direct"), QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("kept")));
    QLineEdit field;
    int errors = 0;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QStringLiteral("P"); }, [&] { ++errors; },
                         drafts, QStringLiteral("p"));
    // The restore has to land first: the key typed below is then added to "kept" and gives
    // "kepts".
    QTRY_COMPARE(field.text(), QStringLiteral("kept"));
    _store->failWrites = true;
    QTest::keyClick(&field, Qt::Key_S);
    QTRY_COMPARE(errors, 1);
    // The entry stays changed in memory; the stored value is the last one written.
    QCOMPARE(drafts.text(QStringLiteral("direct"), QStringLiteral("p")), QStringLiteral("kepts"));
    // Lifted before the next key, so that its write gets through.
    _store->failWrites = false;
    QCOMPARE(QJsonDocument::fromJson(stored(n)->toUtf8()).object().value(QStringLiteral("direct/p")).toObject().value(
                 QStringLiteral("text")),
             QJsonValue(QStringLiteral("kept")));
    // A later change that succeeds writes again and reports nothing.
    QTest::keyClick(&field, Qt::Key_T);
    settle(drafts);
    QCOMPARE(errors, 1);
    // The refused "s" is stored along with the "t", because it stayed in memory and the later
    // write carries the full text.
    QCOMPARE(QJsonDocument::fromJson(stored(n)->toUtf8()).object().value(QStringLiteral("direct/p")).toObject().value(
                 QStringLiteral("text")),
             QJsonValue(QStringLiteral("keptst")));
}

// The first value is cut off in the middle; the other two are well formed but are not an object at
// the top level.
void TestChatDrafts::damagedValue_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("not JSON") << QStringLiteral("{\"direct/p\":");
    QTest::newRow("a list") << QStringLiteral("[{\"text\":\"x\"}]");
    QTest::newRow("a text") << QStringLiteral("\"hello\"");
}

void TestChatDrafts::damagedValue() {
    QFETCH(QString, value);
    const QString n = name();
    const QString other = name();
    await(SecureSessionStore().write(n, value));
    // A second, intact value, used at the end to show that the damage under one name leaves
    // another alone.
    await(SecureSessionStore().write(other, QStringLiteral("{}")));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    int errors = 0;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QString(); }, [&] { ++errors; }, drafts,
                         QStringLiteral("p"));
    // The first error comes from the load itself, before a key has been pressed.
    QTRY_COMPARE(errors, 1);
    QVERIFY(testing::failureOf<FormatError>(drafts.ready()));
    // Every later change fails the same way and nothing is written over the stored value.
    const int writes = _store->writes;
    QVERIFY(testing::failureOf<FormatError>(
        drafts.save(QStringLiteral("direct"), QStringLiteral("p"), QString(), QStringLiteral("new"))));
    QVERIFY(testing::failureOf<FormatError>(drafts.clearIfMatches(QStringLiteral("direct"), QStringLiteral("p"), QString())));
    // The edit is reported as a second error, which shows that the binding still passes failures
    // on after the failed load.
    QTest::keyClick(&field, Qt::Key_X);
    QTRY_COMPARE(errors, 2);
    QCOMPARE(_store->writes, writes);
    // Can be compared with zero because init() made a new store for this row. A damaged value must
    // not be deleted either.
    QCOMPARE(_store->removes, 0);
    QCOMPARE(stored(n), std::optional<QString>(value));
    QCOMPARE(stored(other), std::optional<QString>(QStringLiteral("{}")));
}

void TestChatDrafts::restoreIntoEmptyField() {
    const QString n = name();
    seedDraft(n, QStringLiteral("direct"), QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("draft"));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QStringLiteral("P"); }, [] {}, drafts,
                         QStringLiteral("p"));
    QTRY_COMPARE(field.text(), QStringLiteral("draft"));
    // Behind the last of the five characters of "draft", so the user types on at its end.
    QCOMPARE(field.cursorPosition(), 5);
    // Text put in by the restore does not count as the user's edit.
    QVERIFY(!binding.edited());
    const int writes = _store->writes;
    // A signal that leaves the restored text as it is saves nothing.
    Q_EMIT field.textChanged(field.text());
    settle(drafts);
    QCOMPARE(_store->writes, writes);
}

void TestChatDrafts::fieldWithTextIsLeftAlone() {
    const QString n = name();
    seedDraft(n, QStringLiteral("direct"), QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("draft"));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    // Set before the binding exists, so the binding meets a filled field and gets no change signal
    // for this text.
    field.setText(QStringLiteral("typed"));
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QStringLiteral("P"); }, [] {}, drafts,
                         QStringLiteral("p"));
    await(drafts.ready());
    // Gives the event loop one more pass, in which a late restore would still overwrite the field.
    QTest::qWait(0);
    QCOMPARE(field.text(), QStringLiteral("typed"));
    // The text already in the field does not replace the stored draft either; both stay as they
    // were.
    QCOMPARE(drafts.text(QStringLiteral("direct"), QStringLiteral("p")), QStringLiteral("draft"));
}

void TestChatDrafts::unchangedSignalBeforeRestoreKeepsTheDraft() {
    // The field's change signal fires before the drafts are loaded without changing the text
    // (focus, formatting): it must not count as an edit that deletes the stored draft.
    const QString n = name();
    seedDraft(n, QStringLiteral("direct"), QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("draft"));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QStringLiteral("P"); }, [] {}, drafts,
                         QStringLiteral("p"));
    // Emitted right after construction, before the event loop has run. The field is still empty,
    // and saving an empty text would delete the draft.
    Q_EMIT field.textChanged(field.text());
    QTRY_COMPARE(field.text(), QStringLiteral("draft"));
    settle(drafts);
    QVERIFY(stored(n));
    QCOMPARE(drafts.text(QStringLiteral("direct"), QStringLiteral("p")), QStringLiteral("draft"));
}

void TestChatDrafts::bindingToPlainTextEdit() {
    const QString n = name();
    seedDraft(n, QStringLiteral("group"), QStringLiteral("g"), QStringLiteral("G"), QStringLiteral("line one\nline two"));
    ChatDrafts drafts(SecureDraftStore{}, n);
    QPlainTextEdit field;
    DraftBinding binding(&field, QStringLiteral("group"), [] { return QStringLiteral("G"); }, [] {}, drafts,
                         QStringLiteral("g"));
    QTRY_COMPARE(field.toPlainText(), QStringLiteral("line one\nline two"));
    // 8 characters, a line break and 8 more make 17, the end of the text.
    QCOMPARE(field.textCursor().position(), 17);
    // A format change fires textChanged with the same text: nothing is saved.
    const int writes = _store->writes;
    QTextCursor cursor(field.document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    settle(drafts);
    QCOMPARE(_store->writes, writes);
    // Typed at the restored cursor, so it lands behind "line two". It also shows that real edits
    // are still saved after the ignored format change.
    QTest::keyClicks(&field, QStringLiteral("!"));
    settle(drafts);
    QCOMPARE(drafts.text(QStringLiteral("group"), QStringLiteral("g")), QStringLiteral("line one\nline two!"));
}

void TestChatDrafts::disposedBindingIsSilent() {
    const QString n = name();
    ChatDrafts drafts(SecureDraftStore{}, n);
    QLineEdit field;
    int errors = 0;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QString(); }, [&] { ++errors; }, drafts,
                         QStringLiteral("p"));
    // The load must be finished before writes are refused, so the refusal below concerns the typed
    // text.
    await(drafts.ready());
    _store->failWrites = true;
    QTest::keyClick(&field, Qt::Key_A);
    // The write of "a" has been started, but its refusal arrives through the event loop, which has
    // not run yet. The binding is thus gone from the field when the failure comes in.
    binding.dispose();
    QTest::keyClick(&field, Qt::Key_B);
    // Lets the refused write run to its end; without this the error count would be checked too
    // early to prove anything.
    settle(drafts);
    QCOMPARE(errors, 0);
    // "a" was taken over before dispose() and stays in memory. A binding still listening would
    // have made it "ab".
    QCOMPARE(drafts.text(QStringLiteral("direct"), QStringLiteral("p")), QStringLiteral("a"));
}

QTEST_MAIN(TestChatDrafts)
#include "tst_chat_drafts.moc"
