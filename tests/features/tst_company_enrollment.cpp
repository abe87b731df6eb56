// The company enrollment page driven by keys and clicks against the stand-in service.
#include "support/service_fixture.h"

#include "devservice/signin.h"
#include "zentaro/core/api.h"
#include "zentaro/features/company_enrollment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace zentaro;
using testing::await;

namespace {

// Drives the enrollment page with synthetic keys and clicks, then checks both ends of the
// exchange: what the page shows and what the service received. A test builds a Page of its own for
// every data row, so requests and results start empty each time. Special answers are scripted
// before submit(), because the click is what sends the request. The outcome comes back through the
// page's finished signal, which the fixture stores, or as a visible error label, and the tests
// wait for one of the two.
const QString kPassword = QStringLiteral("a long password 1");

// Members are built in the order written: the service must run before the Api takes its base
// address and before a company can be taken from it. Destruction goes the other way, so the page
// disappears while the Api it was given and the variable its signal writes to still exist.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    devservice::signin::EnrollingCompany nova = devservice::signin::enrollingCompany(*fx.service);
    // The outer optional tells whether the signal came at all, the inner one what it carried.
    // Unset means still open, set but empty means the user left, and set with an object means the
    // account was created. Tests therefore check p.finished first and *p.finished second.
    std::optional<std::optional<QJsonObject>> finished;
    std::unique_ptr<CompanyEnrollment> page;

    explicit Page(bool arabic = false) {
        page = std::make_unique<CompanyEnrollment>(api, arabic);
        // The page is the context object, so the connection ends with it. The lambda keeps a
        // pointer to this Page, which must stay at its address while the widget lives.
        QObject::connect(page.get(), &CompanyEnrollment::finished, page.get(),
                         [this](std::optional<QJsonObject> result) { finished = std::move(result); });
        page->resize(700, 900);
        page->show();
        // Visibility matters to the checks: a child of an unshown page is not visible, and
        // fieldError() would then report no error whatever the form did. A QVERIFY here would only
        // leave the constructor and let the test body run on, hence qFatal.
        if (!QTest::qWaitForWindowExposed(page.get())) qFatal("page not shown");
    }

    // Finds a field by its object name, so "username" looks up "enroll-username". A missing field
    // ends the whole run, which lets callers use the pointer without a check.
    QLineEdit *field(const char *key) const {
        auto *f = page->findChild<QLineEdit *>(QStringLiteral("enroll-") + QString::fromLatin1(key));
        if (!f) qFatal("no field %s", key);
        return f;
    }
    QLabel *label(const QString &name) const { return page->findChild<QLabel *>(name); }
    // Reads the label named after the field, such as "enroll-username-error". An absent label, a
    // hidden one and an empty one all give an empty string, so old text left in a hidden label
    // does not count as an error.
    QString fieldError(const char *key) const {
        QLabel *l = label(QStringLiteral("enroll-") + QString::fromLatin1(key) + QStringLiteral("-error"));
        return l && l->isVisible() ? l->text() : QString();
    }
    QPushButton *button() const { return page->findChild<QPushButton *>(QStringLiteral("enroll-submit")); }

    // Clears every field before typing, so it can be called again on a form that already holds
    // text. The text goes in as key events rather than through setText(), which takes it along the
    // same route as a user's typing.
    void fill(const QString &code, const QString &invitation, const QString &name, const QString &username,
              const QString &password, const QString &confirmation) {
        const QList<QPair<const char *, QString>> values = {{"company-code", code}, {"invitation", invitation},
                                                             {"name", name},       {"username", username},
                                                             {"password", password}, {"confirmation", confirmation}};
        for (const auto &[key, text] : values) {
            field(key)->clear();
            QTest::keyClicks(field(key), text);
        }
    }
    // These values pass the form's checks together. A test that then changes one field knows that
    // this field alone causes the error it sees.
    void fillValid() { fill(nova.code, nova.invitation, QStringLiteral("Rana Odeh"), QStringLiteral("rana"), kPassword, kPassword); }
    // Field errors can be read as soon as the click returns. The service's answer needs the event
    // loop, so tests that depend on it wait with QTRY_VERIFY.
    void submit() { QTest::mouseClick(button(), Qt::LeftButton); }
    // Counts what has arrived at the service, not what the page meant to send. A check for zero is
    // worth something only after a short wait.
    qsizetype requests() const {
        return fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("company-enrollment")).size();
    }
};

} // namespace

class CompanyEnrollmentPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row spoils a single field of a valid form and names the text expected under it. The
    // rows sit just outside the limits: 63 and 65 for an exact 64, 101 for at most 100, 2 for at
    // least 3 and 11 for at least 12.
    void fieldChecks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        const QString invite = QStringLiteral("5e1d9a7c3b2f4e6a8c0d2f4b6a8e0c2d4f6b8a0c2e4d6f8b0a2c4e6d8f0b2a4c");
        QTest::newRow("empty company code") << "company-code" << "" << "Use 1–128 characters.";
        QTest::newRow("blank company code") << "company-code" << "   " << "Use 1–128 characters.";
        // The invitation is not trimmed before it is measured: 64 characters and one space make
        // 65, and the form refuses them. The limits are equal at both ends, which is why the text
        // reads 64–64.
        QTest::newRow("invitation with a trailing space is 65 long")
            << "invitation" << invite + QStringLiteral(" ") << "Use 64–64 characters.";
        QTest::newRow("short invitation") << "invitation" << invite.left(63) << "Use 64–64 characters.";
        QTest::newRow("name of 101 characters") << "name" << QString(101, u'n') << "Use 1–100 characters.";
        QTest::newRow("user name of two characters") << "username" << "ra" << "Use 3–64 characters.";
        // Six characters are typed, but the blanks are dropped before counting, so the length is 2
        // and falls below 3.
        QTest::newRow("user name of two characters inside blanks") << "username" << "  ra  " << "Use 3–64 characters.";
        // Twelve characters would satisfy the lower limit by length alone. The row fixes that a
        // password of nothing but blanks is still refused, with the same length text.
        QTest::newRow("password of twelve spaces") << "password" << QString(12, u' ') << "Use 12–128 characters.";
        QTest::newRow("password of eleven characters") << "password" << "abcdefghijk" << "Use 12–128 characters.";
        // Both passwords have a permitted length and differ only in the last blank, so this passes
        // only if the two are compared without trimming.
        QTest::newRow("confirmation differing by a trailing space")
            << "confirmation" << kPassword + QStringLiteral(" ") << "Passwords do not match.";
    }
    void fieldChecks() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        Page p;
        // The form starts out valid and only the field under test is replaced, so no other field
        // can hold the request back.
        p.fillValid();
        QLineEdit *f = p.field(key.toLatin1().constData());
        f->clear();
        QTest::keyClicks(f, value);
        // The form checks only on submit.
        QVERIFY(p.fieldError(key.toLatin1().constData()).isEmpty());
        p.submit();
        QCOMPARE(p.fieldError(key.toLatin1().constData()), error);
        // A request sent by mistake needs time to reach the service. Without this pause the count
        // below could be zero merely because nothing had arrived yet.
        QTest::qWait(100);
        QCOMPARE(p.requests(), 0);
        QVERIFY(!p.finished);
    }

    // The first submit runs on an empty form, so the user name fails. The second has a good user
    // name and a wrong confirmation, which shows that each submit also clears errors that no
    // longer hold.
    void arabicFieldTexts() {
        Page p(true);
        QCOMPARE(p.page->layoutDirection(), Qt::RightToLeft);
        p.submit();
        QCOMPARE(p.fieldError("username"), QStringLiteral("استخدم من 3 إلى 64 حرفًا."));
        p.fillValid();
        p.field("confirmation")->clear();
        QTest::keyClicks(p.field("confirmation"), QStringLiteral("something else 1"));
        p.submit();
        QCOMPARE(p.fieldError("confirmation"), QStringLiteral("كلمتا المرور غير متطابقتين."));
        QCOMPARE(p.fieldError("username"), QString());
    }

    void sendsTheTrimmedValuesWithoutAToken() {
        Page p;
        // Blanks surround the company code, the name and the user name, and one leads both
        // passwords. The page has to drop the first kind and keep the second, so one request shows
        // both rules.
        p.fill(QStringLiteral("  0F1E2D3C4B5A6978  "), p.nova.invitation, QStringLiteral("  Rana Odeh "),
               QStringLiteral(" rana "), QStringLiteral(" ") + kPassword, QStringLiteral(" ") + kPassword);
        p.submit();
        QTRY_VERIFY(p.finished);
        const auto requests = p.fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("company-enrollment"));
        QCOMPARE(requests.size(), 1);
        // Enrollment comes before any sign-in, so the request must go out without a session's
        // header.
        QVERIFY(requests.first().header("Authorization").isEmpty());
        const QJsonObject body = requests.first().json();
        QCOMPARE(body.value(QStringLiteral("company_code")).toString(), p.nova.code);
        QCOMPARE(body.value(QStringLiteral("invitation")).toString(), p.nova.invitation);
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("Rana Odeh"));
        QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("rana"));
        // The password goes exactly as typed.
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral(" ") + kPassword);
        // The exact bytes, the keys in their fixed order.
        const QByteArray expected = "{\"company_code\":\"" + p.nova.code.toUtf8() + "\",\"invitation\":\"" +
                                    p.nova.invitation.toUtf8() +
                                    "\",\"name\":\"Rana Odeh\",\"username\":\"rana\",\"password\":\" " +
                                    kPassword.toUtf8() + "\"}";
        // The lookups above ignore the order of keys and would miss an extra one. Comparing the
        // raw body catches both, for example a confirmation sent along with the password.
        QCOMPARE(requests.first().body, expected);
    }

    void handsBackTheServiceCodeAndTheTrimmedUserName() {
        Page p;
        // The service may answer with its own spelling of the company code.
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"),
                             devservice::Answer::ok(QJsonObject{{QStringLiteral("company_code"), QStringLiteral("00000000000000aa")}}));
        // The typed code differs from the scripted one on purpose. The result can hold
        // 00000000000000aa only if it was taken from the answer, while the user name, which the
        // answer lacks, must come from the form with its blanks removed.
        p.fill(QStringLiteral("Nova"), p.nova.invitation, QStringLiteral("Rana Odeh"), QStringLiteral("  rana "), kPassword,
               kPassword);
        p.submit();
        QTRY_VERIFY(p.finished);
        QVERIFY(*p.finished);
        QCOMPARE(p.finished->value().value(QStringLiteral("company_code")).toString(), QStringLiteral("00000000000000aa"));
        QCOMPARE(p.finished->value().value(QStringLiteral("username")).toString(), QStringLiteral("rana"));
        // The secrets are gone from the page.
        QVERIFY(p.field("password")->text().isEmpty());
        QVERIFY(p.field("confirmation")->text().isEmpty());
        QVERIFY(p.field("invitation")->text().isEmpty());
    }

    // All three answers are readable JSON that gives no company code as text: the key is missing,
    // it holds the number 7, or the answer is an array. Enrollment still counts as done in each
    // case.
    void answerWithoutACodeFallsBackToTheCodeSent_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no company_code") << QByteArray(R"({"ok":true})");
        QTest::newRow("company_code not text") << QByteArray(R"({"company_code":7})");
        QTest::newRow("answer not an object") << QByteArray(R"([1,2])");
    }
    void answerWithoutACodeFallsBackToTheCodeSent() {
        QFETCH(QByteArray, answer);
        Page p;
        devservice::Answer odd;
        // The body is set raw because Answer::ok() is given an object elsewhere, and the array row
        // is not one.
        odd.raw = answer;
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"), odd);
        p.fill(QStringLiteral(" 0F1E2D3C4B5A6978"), p.nova.invitation, QStringLiteral("Rana Odeh"), QStringLiteral("rana"),
               kPassword, kPassword);
        p.submit();
        QTRY_VERIFY(p.finished);
        QVERIFY(*p.finished);
        // The code was typed with a leading blank, so equality also shows that the fallback is the
        // trimmed code from the request and not the field's own text.
        QCOMPARE(p.finished->value().value(QStringLiteral("company_code")).toString(), p.nova.code);
    }

    void busyWhileTheRequestRuns() {
        Page p;
        devservice::Answer slow = devservice::Answer::ok(QJsonObject{{QStringLiteral("company_code"), p.nova.code}});
        // The delay keeps the request running while the checks below look at the locked form. An
        // immediate answer could finish the page before Escape is tried.
        slow.delayMs = 600;
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"), slow);
        p.fillValid();
        p.submit();
        QCOMPARE(p.button()->text(), QStringLiteral("Creating…"));
        QVERIFY(!p.button()->isEnabled());
        QVERIFY(!p.field("username")->isEnabled());
        QVERIFY(!p.field("invitation")->isEnabled());
        // Neither the back button nor Escape leaves, and Enter sends nothing more.
        auto *back = p.page->findChild<QToolButton *>(QStringLiteral("enroll-back"));
        QVERIFY(!back->isEnabled());
        QTest::keyClick(p.page.get(), Qt::Key_Escape);
        QTest::keyClick(p.page.get(), Qt::Key_Back);
        // Leaving reports within the event itself, as leavingGivesNothing() relies on, so an empty
        // value right after the two keys already proves they were ignored.
        QVERIFY(!p.finished);
        QTRY_VERIFY(p.finished);
        // An object, not an empty result, shows that the page ended through the answer and not
        // through one of the keys pressed earlier.
        QVERIFY(*p.finished);
        QCOMPARE(p.requests(), 1);
    }

    // The first column is a label that selects a branch in the test, not the text typed. "untyped"
    // and "dropped" use the valid invitation and change the service's answer instead.
    void failuresShowTheirTextAndKeepTheFields_data() {
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<QString>("error");
        QTest::newRow("expired invitation") << "expired" << "This invitation has expired. Ask for a new one.";
        QTest::newRow("wrong invitation") << "wrong" << "This setup invitation is not valid";
        QTest::newRow("service unreachable") << "dropped" << "Unable to reach the service. Check your connection and try again.";
        QTest::newRow("failure answer without an error text") << "untyped"
                                                               << "The service sent an answer that could not be read. Try again.";
    }
    void failuresShowTheirTextAndKeepTheFields() {
        QFETCH(QString, invitation);
        QFETCH(QString, error);
        Page p;
        QString invite = p.nova.invitation;
        if (invitation == u"expired") invite = p.nova.expiredInvitation;
        // Sixty-four characters pass the form's own length check, so the request goes out and the
        // refusal comes from the service.
        if (invitation == u"wrong") invite = QString(64, u'7');
        if (invitation == u"untyped") {
            devservice::Answer odd;
            odd.status = 500;
            // The body is valid JSON but has no error text to show, so the page must fall back to
            // a text of its own.
            odd.raw = QByteArray(R"({"message":"no error key"})");
            p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"), odd);
        }
        if (invitation == u"dropped") {
            devservice::Answer drop;
            drop.drop = true;
            // The network layer may try a dropped request again once.
            p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"), drop, 3);
        }
        p.fill(p.nova.code, invite, QStringLiteral("Rana Odeh"), QStringLiteral("rana"), kPassword, kPassword);
        p.submit();
        auto *line = p.label(QStringLiteral("enroll-error"));
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), error);
        // Plain text keeps any markup in a message visible as characters instead of rendering it.
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(!p.finished);
        // The fields keep their text, so the same invitation can be tried again.
        QCOMPARE(p.field("invitation")->text(), invite);
        QCOMPARE(p.field("password")->text(), kPassword);
        QVERIFY(p.button()->isEnabled());
        QCOMPARE(p.button()->text(), QStringLiteral("Create administrator account"));
    }

    void retryAfterAFailureSucceeds() {
        Page p;
        // The script covers one request only. The second submit meets the service's normal
        // behaviour, which is what lets the retry succeed.
        p.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-enrollment"),
                             devservice::Answer::fail(503, QStringLiteral("Try again later")));
        p.fillValid();
        p.submit();
        QTRY_VERIFY(p.label(QStringLiteral("enroll-error"))->isVisible());
        // Nothing is filled in again here: the retry depends on the failure having kept all fields
        // and enabled the button.
        p.submit();
        QTRY_VERIFY(p.finished);
        QVERIFY(*p.finished);
        QVERIFY(!p.label(QStringLiteral("enroll-error"))->isVisible());
    }

    void leavingGivesNothing() {
        Page p;
        QTest::mouseClick(p.page->findChild<QToolButton *>(QStringLiteral("enroll-back")), Qt::LeftButton);
        // No wait is needed, since going back emits the signal during the click. The next line
        // tells it from a success: the value has arrived, but it is empty.
        QVERIFY(p.finished);
        QVERIFY(!*p.finished);
        QCOMPARE(p.requests(), 0);
    }

    void hiddenFieldsAreObscured() {
        Page p;
        // The invitation is masked like the two passwords, and it is also emptied together with
        // them after a success.
        for (const char *key : {"invitation", "password", "confirmation"})
            QCOMPARE(p.field(key)->echoMode(), QLineEdit::Password);
        for (const char *key : {"company-code", "name", "username"})
            QCOMPARE(p.field(key)->echoMode(), QLineEdit::Normal);
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated moc code has to be included at the end,
// where the class is already defined.
QTEST_MAIN(CompanyEnrollmentPage)
#include "tst_company_enrollment.moc"
