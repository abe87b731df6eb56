// The sign-in screen over a protected store that fails or does not answer: the screen goes on
// without a remembered company and says when a company could not be saved.
#include "support/service_fixture.h"

#include "devservice/signin.h"
#include "zentaro/core/api.h"
#include "zentaro/core/session_store.h"
#include "zentaro/features/company_enrollment.h"
#include "zentaro/main.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QCoroSignal>

#include <memory>

using namespace zentaro;

namespace {

// A store whose every operation fails, or never answers.
class BrokenStore : public ProtectedStore {
public:
    // settle() looks at this once, when an operation starts, so a test must set it before the
    // screen opens.
    bool hang = false;

    // The exception from settle() leaves the coroutine before co_return, so the caller gets a
    // StoreError and not an empty value that would look like "no company remembered".
    QCoro::Task<std::optional<QString>> read(QString) override {
        co_await settle();
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override { co_await settle(); }
    QCoro::Task<void> remove(QString) override { co_await settle(); }

private:
    QCoro::Task<void> settle() {
        if (hang) {
            // A timer that is never started: the operation waits for good.
            co_await qCoro(&_never, &QTimer::timeout);
        }
        // Thrown inside a coroutine, the error is kept in the task and comes out where the caller
        // awaits it.
        throw StoreError(QStringLiteral("Store unavailable"));
    }
    QTimer _never;
};

// The order of the members matters: api is built from fx, and login, which was handed api and
// pending, is declared last so that it is destroyed first.
struct Screen {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    PendingLink pending;
    int signIns = 0;
    std::unique_ptr<Login> login;

    void open() {
        // The last callback captures this Screen to count sign-ins, so the Screen must stay in
        // place while login lives.
        login = std::make_unique<Login>(api, pending, false, [] {}, [this](UserRecord) { ++signIns; });
        login->resize(900, 760);
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    }
    template <typename T>
    T *w(const char *name) const {
        // The lookup needs both the object name and the type to match. A miss ends the program, so
        // callers use the result without a null check.
        T *found = login->findChild<T *>(QString::fromLatin1(name));
        if (!found) qFatal("no widget %s", name);
        return found;
    }
    // isVisible() is true only when the parents are shown too, so open() must come first. A
    // missing widget is fatal here, so a false means the widget exists but is hidden.
    bool shown(const char *name) const { return w<QWidget>(name)->isVisible(); }
};

} // namespace

class LoginOverABrokenStore : public QObject {
    Q_OBJECT

    BrokenStore *store = nullptr;

private Q_SLOTS:
    // Qt Test runs this before each test function, so each starts with a new store whose hang is
    // false. The raw pointer is kept only to set hang; ownership goes to setProtectedStore().
    void init() {
        auto broken = std::make_unique<BrokenStore>();
        store = broken.get();
        setProtectedStore(std::move(broken));
    }
    void failedReadOpensOnTheEntry() {
        Screen s;
        s.open();
        QTRY_VERIFY(!s.shown("company-loading"));
        // Checked without a wait: the entry must already be there at the moment the loading state
        // goes.
        QVERIFY(s.shown("company-entry"));
        QVERIFY(!s.shown("sign-in-block"));
    }

    void failedSaveKeepsTheCandidate() {
        Screen s;
        s.open();
        QTRY_VERIFY(s.shown("company-entry"));
        auto *field = s.w<QLineEdit>("company-link-input");
        QTest::keyClicks(field, QStringLiteral("482913"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(s.shown("company-candidate"));
        // Confirming is what tries to save; the store's write throws and the error text must
        // follow.
        QTest::mouseClick(s.w<QPushButton>("company-confirm"), Qt::LeftButton);
        QTRY_VERIFY(s.shown("company-error"));
        QCOMPARE(s.w<QLabel>("company-error")->text(), QStringLiteral("Unable to save the company. Try again."));
        QVERIFY(s.shown("company-candidate"));
        // The button has to be usable again, or the user could not follow the advice to try again.
        QVERIFY(s.w<QPushButton>("company-confirm")->isEnabled());
        QVERIFY(!s.shown("sign-in-block"));
    }

    void failedRememberDoesNotStopTheSignIn() {
        Screen s;
        s.open();
        QTRY_VERIFY(s.shown("company-entry"));
        // The enrolled company needs no store.
        const auto nova = devservice::signin::enrollingCompany(*s.fx.service);
        QTest::mouseClick(s.w<QPushButton>("login-enroll"), Qt::LeftButton);
        // The enrolment page is waited for first, so the pointer taken next is not null.
        QTRY_VERIFY(s.login->findChild<CompanyEnrollment *>());
        auto *page = s.login->findChild<CompanyEnrollment *>();
        // Each key is the end of a field's object name: "username" fills "enroll-username".
        const QList<QPair<const char *, QString>> values = {
            {"company-code", nova.code},       {"invitation", nova.invitation},
            {"name", QStringLiteral("Rana")},  {"username", QStringLiteral("rana")},
            {"password", QStringLiteral("a long password 1")}, {"confirmation", QStringLiteral("a long password 1")}};
        for (const auto &[key, text] : values)
            QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("enroll-") + QString::fromLatin1(key)), text);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("enroll-submit")), Qt::LeftButton);
        QTRY_VERIFY(s.shown("sign-in-block"));
        auto *password = s.w<QLineEdit>("login-password");
        QTest::keyClicks(password, QStringLiteral("a long password 1"));
        QTest::keyClick(password, Qt::Key_Return);
        // The callback passed in open() raises the count, so exactly one sign-in must get through
        // although the store fails.
        QTRY_COMPARE(s.signIns, 1);
    }

    // Last: the hanging read holds the store's chain for the rest of the program.
    void readThatDoesNotAnswerCountsAsNone() {
        // Set before open(), because a read that has already begun would have thrown instead of
        // waiting.
        store->hang = true;
        // The limit is static and shared by every Login, so it is kept here and put back at the
        // end.
        const auto limit = Login::companyReadLimit;
        Login::companyReadLimit = std::chrono::milliseconds(200);
        Screen s;
        s.open();
        // This has to be seen before the 200 ms run out; after that the screen gives up on the
        // read.
        QVERIFY(s.shown("company-loading"));
        QTRY_VERIFY(s.shown("company-entry"));
        QVERIFY(!s.shown("company-loading"));
        Login::companyReadLimit = limit;
    }
};

QTEST_MAIN(LoginOverABrokenStore)
#include "tst_login_store.moc"
