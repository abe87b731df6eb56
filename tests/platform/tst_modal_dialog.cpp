// The awaitable modal dialog: what each way of closing hands back, plain text, refusal of
// dismissal while busy, and a window that goes away under it.
#include "platform/widgets/modal_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using platform::ModalDialog;

namespace {

// Each button is given as label, result value, whether it is the filled one, and object name. The
// markup in the text is deliberate: it has to come out literally, not as bold type.
platform::ModalDialogOptions twoButtons() {
    platform::ModalDialogOptions options;
    options.title = QStringLiteral("Title");
    options.text = QStringLiteral("<b>bold</b> & text");
    options.buttons = {{QStringLiteral("No"), 1, false, QStringLiteral("no")},
                       {QStringLiteral("Yes"), 2, true, QStringLiteral("yes")}};
    return options;
}

// Runs ask() and keeps its result once it resumed.
struct Asked {
    bool done = false;
    platform::PageResult result;
    // Declared last on purpose. The coroutine starts while this member is being initialised and
    // may finish right there, as with a null context; initialisers of `done` and `result` that ran
    // later would overwrite what it stored.
    QCoro::Task<void> task;
    // The lambda captures nothing and gets everything as parameters, since those are copied into
    // the coroutine's frame. Captures would vanish with the temporary lambda while the coroutine
    // is still waiting.
    Asked(QWidget *context, platform::ModalDialogOptions options)
        : task([](Asked *self, QWidget *context, platform::ModalDialogOptions options) -> QCoro::Task<void> {
              // The result is written through a plain pointer, so an Asked must stay where it is
              // and outlive the dialog it opened.
              self->result = co_await ModalDialog::ask(context, std::move(options));
              self->done = true;
          }(this, context, std::move(options))) {}
};

ModalDialog *shown(QWidget &window) {
    // A dialog that exists but is not visible yet counts as absent, so the tests wait until it can
    // take keys and clicks.
    ModalDialog *dialog = window.findChild<ModalDialog *>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

class TestModalDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closing_data();
    void closing();
    void busyOwnerKeepsItOpen();
    void windowGoneGivesNothing();
    void refusedPressKeepsItOpen();
    void busyDisablesTheButtons();
    void widthAndDirection();
};

void TestModalDialog::closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("expected");   // invalid: nothing
    QTest::newRow("the filled button") << "yes" << QVariant(2);
    QTest::newRow("the other button") << "no" << QVariant(1);
    QTest::newRow("Escape gives nothing") << "escape" << QVariant();
    QTest::newRow("the close button gives nothing") << "close" << QVariant();
}

void TestModalDialog::closing() {
    QFETCH(QString, how);
    QFETCH(QVariant, expected);
    QWidget window;
    window.resize(600, 400);
    window.show();
    Asked asked(&window, twoButtons());
    QTRY_VERIFY(shown(window));
    ModalDialog *dialog = shown(window);
    QCOMPARE(dialog->textLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog->textLabel()->text(), QStringLiteral("<b>bold</b> & text"));
    QCOMPARE(dialog->button(1)->property("variant").toString(), QStringLiteral("filled"));
    // For the button rows `how` is also the object name, "yes" or "no", so the last branch serves
    // both.
    if (how == u"escape") QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == u"close") dialog->close();
    else QTest::mouseClick(dialog->findChild<QPushButton *>(how), Qt::LeftButton);
    QTRY_VERIFY(asked.done);
    // Whether there is a result is compared first, because an empty optional must not be
    // dereferenced on the next line.
    QCOMPARE(asked.result.has_value(), expected.isValid());
    if (expected.isValid()) QCOMPARE(*asked.result, expected);
    // Looks for the dialog itself, without the visibility test of shown(): it has to be deleted,
    // not just hidden.
    QTRY_VERIFY(!window.findChild<ModalDialog *>());
}

void TestModalDialog::busyOwnerKeepsItOpen() {
    QWidget window;
    window.show();
    bool busy = true;
    platform::ModalDialogOptions options = twoButtons();
    // Captures the flag by reference, so changing `busy` later takes effect on the open dialog.
    options.mayDismiss = [&] { return !busy; };
    Asked asked(&window, std::move(options));
    QTRY_VERIFY(shown(window));
    QTest::keyClick(shown(window), Qt::Key_Escape);
    shown(window)->reject();
    // Something that must not happen needs time to show itself. The event loop runs for 20 ms, so
    // a dismissal that slipped through would have set `done`.
    QTest::qWait(20);
    QVERIFY(!asked.done);
    QVERIFY(shown(window));
    // The buttons still answer while busy; once idle, Escape dismisses.
    busy = false;
    QTest::keyClick(shown(window), Qt::Key_Escape);
    QTRY_VERIFY(asked.done);
    QVERIFY(!asked.result);
}

void TestModalDialog::windowGoneGivesNothing() {
    auto window = std::make_unique<QWidget>();
    window->show();
    Asked asked(window.get(), twoButtons());
    QTRY_VERIFY(shown(*window));
    // The dialog is a descendant of the window and dies with it. The suspended ask() must still
    // resume, with an empty result.
    window.reset();
    QTRY_VERIFY(asked.done);
    QVERIFY(!asked.result);
    // No window at all: nothing, at once.
    Asked none(nullptr, twoButtons());
    QTRY_VERIFY(none.done);
    QVERIFY(!none.result);
}

void TestModalDialog::refusedPressKeepsItOpen() {
    QWidget window;
    window.show();
    int asks = 0;
    bool allowed = false;
    platform::ModalDialogOptions options = twoButtons();
    // The second button asks this function on each press. While it answers false the press is
    // counted but the dialog stays; once it answers true the same button closes it with its value
    // 2.
    options.buttons[1].allow = [&] {
        ++asks;
        return allowed;
    };
    Asked asked(&window, std::move(options));
    QTRY_VERIFY(shown(window));
    QTest::mouseClick(shown(window)->button(1), Qt::LeftButton);
    QTest::qWait(20);
    QCOMPARE(asks, 1);
    QVERIFY(!asked.done);
    allowed = true;
    QTest::mouseClick(shown(window)->button(1), Qt::LeftButton);
    QTRY_VERIFY(asked.done);
    QCOMPARE(*asked.result, QVariant(2));
}

void TestModalDialog::busyDisablesTheButtons() {
    QWidget window;
    window.show();
    Asked asked(&window, twoButtons());
    QTRY_VERIFY(shown(window));
    ModalDialog *dialog = shown(window);
    // Stricter than mayDismiss above: here the buttons are switched off too, besides Escape and
    // close().
    dialog->setBusy(true);
    QVERIFY(!dialog->button(0)->isEnabled());
    QVERIFY(!dialog->button(1)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    QTest::qWait(20);
    QVERIFY(!asked.done);
    dialog->setBusy(false);
    QVERIFY(dialog->button(1)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(asked.done);
    QVERIFY(!asked.result);
}

void TestModalDialog::widthAndDirection() {
    QWidget window;
    window.show();
    // The direction is set on this child only and not on the window, so the last check shows that
    // the dialog takes it from the widget passed to ask(). The window owns the child.
    auto *context = new QWidget(&window);
    context->setLayoutDirection(Qt::RightToLeft);
    platform::ModalDialogOptions options = twoButtons();
    options.width = 480;
    Asked asked(context, std::move(options));
    QTRY_VERIFY(shown(window));
    QCOMPARE(shown(window)->width(), 480);
    QCOMPARE(shown(window)->layoutDirection(), Qt::RightToLeft);
    // The dialog is closed and awaited before the test returns, since a pending coroutine would
    // otherwise outlive the `asked` it writes to.
    QTest::keyClick(shown(window), Qt::Key_Escape);
    QTRY_VERIFY(asked.done);
}

QTEST_MAIN(TestModalDialog)
#include "tst_modal_dialog.moc"
