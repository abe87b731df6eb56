// The company invitation dialog: the code block and "Copy code" only with a join code, exactly
// the code or the link on the clipboard with "Copied" beneath the dialog, the QR code's modules
// as the encoder's matrix at its size and margin, and a link too long for a code.
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/qr_code.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/company_invite.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentaro;

namespace {

// Opens the invitation dialog over a temporary window, finds its parts by object name and then
// tests the QR drawing beneath it on its own. The dialog runs as a coroutine: show() hands back a
// task while the dialog is still open, so the tests look for it among the application's top-level
// windows and end it themselves. The drawing is checked in stages, from the encoder's matrix to
// the painted pixels and on to the text an outside reader decodes. The dialog cases take their
// link from record() and vary it from there.
const QString kUrl = QStringLiteral("korvane://join?company=a1b2c3d4e5f60718");

// An undefined join code leaves the key out, while null is written as null. Tests can therefore
// tell a missing key from an empty one.
QJsonObject record(const QJsonValue &joinCode) {
    // The name carries tags so that a label treating it as rich text would be noticed: the tags
    // would vanish from view.
    QJsonObject link{{QStringLiteral("company_name"), QStringLiteral("Demo <b>Company</b>")},
                     {QStringLiteral("url"), kUrl}};
    if (!joinCode.isUndefined()) link.insert(QStringLiteral("join_code"), joinCode);
    return link;
}

// The dialog shown over a window of its own.
struct Shown {
    QWidget window;
    Shown(QJsonObject link, bool arabic) {
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(900, 900);
        window.show();
        // The task is kept in a member for as long as the dialog is used. The wait that follows is
        // needed because find() gives null until the dialog is visible.
        showing = CompanyInviteDialog::show(&window, std::move(link), arabic);
        QVERIFY(QTest::qWaitFor([this] { return dialog() != nullptr; }, 5000));
    }
    // Ends a dialog the test left open and gives the event loop a moment to finish it. This
    // happens in the destructor's body, before the members go, so the window is still there while
    // the dialog closes.
    ~Shown() {
        if (platform::ModalDialog *d = dialog()) d->finish(std::nullopt);
        QTest::qWait(10);
    }
    // Searches afresh on every call instead of keeping a pointer, so it gives null once the dialog
    // has closed. The visibility test skips a closed dialog of the same name that has not been
    // deleted yet.
    platform::ModalDialog *dialog() const {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"company-invite-dialog" && w->isVisible()) return qobject_cast<platform::ModalDialog *>(w);
        return nullptr;
    }
    // Null means either no dialog or no such child. The tests for hidden parts use exactly this
    // null as their answer.
    template <typename T>
    T *find(const QString &name) const {
        return dialog() ? dialog()->findChild<T *>(name) : nullptr;
    }
    QCoro::Task<void> showing;
};

} // namespace

class TestCompanyInvite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void codeBlockOnlyWithJoinCode_data();
    void codeBlockOnlyWithJoinCode();
    void copiesExactlyItsText_data();
    void copiesExactlyItsText();
    void closeEndsTheDialog();
    void qrModulesAreTheEncodersMatrix_data();
    void qrModulesAreTheEncodersMatrix();
    void qrAtFractionalRatiosDecodesAndHasNoSeams_data();
    void qrAtFractionalRatiosDecodesAndHasNoSeams();
    void linkTooLongForACode();
    void screenshots();
};

// Only a code given as text shows the block. Null, a missing key and the bare number 482913 all
// leave it out, so the number is not converted to text.
void TestCompanyInvite::codeBlockOnlyWithJoinCode_data() {
    QTest::addColumn<QJsonValue>("joinCode");
    QTest::addColumn<bool>("shown");
    QTest::newRow("with a code") << QJsonValue(QStringLiteral("482913")) << true;
    QTest::newRow("code null") << QJsonValue() << false;
    QTest::newRow("code missing") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("code not text") << QJsonValue(482913) << false;
}

void TestCompanyInvite::codeBlockOnlyWithJoinCode() {
    QFETCH(QJsonValue, joinCode);
    QFETCH(bool, shown);
    for (bool arabic : {false, true}) {
        Shown s(record(joinCode), arabic);
        QCOMPARE(s.dialog()->windowTitle(), arabic ? QStringLiteral("رمز الشركة") : QStringLiteral("Company code"));
        auto *name = s.find<QLabel>(QStringLiteral("company-invite-name"));
        QVERIFY(name);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), QStringLiteral("Demo <b>Company</b>"));
        auto *code = s.find<QLabel>(QStringLiteral("company-invite-code"));
        // Label and copy button must agree with the row in both directions: present with a code,
        // and not even created without one.
        QCOMPARE(code != nullptr, shown);
        QCOMPARE(s.find<QPushButton>(QStringLiteral("company-invite-copy-code")) != nullptr, shown);
        QVERIFY(s.find<QPushButton>(QStringLiteral("company-invite-copy-link")));
        // A filled matrix means the link was encoded. It is expected in every row, because the QR
        // code depends on the link and not on the join code.
        QVERIFY(s.find<platform::QrCodeView>(QStringLiteral("company-invite-qr"))->matrix());
        QVERIFY(s.find<QLabel>(QStringLiteral("company-invite-steps"))->isVisible());
        QVERIFY(s.find<QLabel>(QStringLiteral("company-invite-needs"))->isVisible());
        // In three of the four rows there is no label to look into, and the comparison above has
        // already confirmed that this is right.
        if (code) {
            QCOMPARE(code->text(), QStringLiteral("482913"));
            QVERIFY(code->textInteractionFlags() & Qt::TextSelectableByMouse);
            // Left to right in the Arabic dialog too.
            QCOMPARE(code->layoutDirection(), Qt::LeftToRight);
        }
    }
}

void TestCompanyInvite::copiesExactlyItsText_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Copy code") << "company-invite-copy-code" << "482913";
    QTest::newRow("Copy link") << "company-invite-copy-link" << kUrl;
}

void TestCompanyInvite::copiesExactlyItsText() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    for (bool arabic : {false, true}) {
        // A known text goes onto the clipboard first. Otherwise the Arabic round could pass on
        // what the English round had copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Shown s(record(QStringLiteral("482913")), arabic);
        platform::SnackBarHost *host = platform::SnackBarHost::of(&s.window);
        // Clearing first makes sure that the message awaited below comes from this click.
        host->clearAll();
        QTest::mouseClick(s.find<QPushButton>(button), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return host->current() != nullptr; }, 3000));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(host->current()->text(), arabic ? QStringLiteral("تم النسخ") : QStringLiteral("Copied"));
        // The dialog stays open.
        QVERIFY(s.dialog());
        host->clearAll();
    }
}

void TestCompanyInvite::closeEndsTheDialog() {
    QWidget window;
    window.resize(800, 800);
    window.show();
    bool closed = false;
    // The closure has a name because a coroutine lambda reads its captures from the closure
    // object, not from its own frame. Called as a temporary, it would resume after the wait with
    // dangling references.
    auto run = [&]() -> QCoro::Task<void> {
        co_await CompanyInviteDialog::show(&window, record(QStringLiteral("482913")), false);
        // The flag is set only once the dialog's task completes, so it shows that the caller
        // continues, which a vanished window alone would not.
        closed = true;
    };
    auto running = run();
    platform::ModalDialog *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"company-invite-dialog" && w->isVisible()) dialog = qobject_cast<platform::ModalDialog *>(w);
        return dialog != nullptr;
    }, 5000));
    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("company-invite-close"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return closed; }, 3000));
}

// The texts differ in length and script, so the matrix can differ in size and the modules in
// width. The pixel arithmetic of the test has to hold for each.
void TestCompanyInvite::qrModulesAreTheEncodersMatrix_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("company link") << kUrl;
    QTest::newRow("a longer link") << QStringLiteral("korvane://join?company=0f1e2d3c4b5a6978&note=") + QString(120, u'x');
    QTest::newRow("Arabic text") << QStringLiteral("شركة العرض");
}

void TestCompanyInvite::qrModulesAreTheEncodersMatrix() {
    QFETCH(QString, text);
    const std::optional<platform::QrMatrix> expected = platform::encodeQr(text);
    QVERIFY(expected);
    // The smallest version for level L: version 1 is 21 modules, each version adds 4.
    QVERIFY(expected->side >= 21 && (expected->side - 21) % 4 == 0);
    platform::QrCodeView view(text, CompanyInviteDialog::kQrSize, CompanyInviteDialog::kQrMargin);
    QCOMPARE(view.size(), QSize(216, 216));
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // grab() delivers device pixels, so this size also confirms a ratio of 1. The coordinates
    // below rely on it.
    QCOMPARE(image.size(), QSize(216, 216));
    // The margins take 32 of the 216 pixels and the modules share the remaining 184. With a side
    // of 25 a module is 7.36 pixels wide, so edges fall between pixels.
    const double module = (216.0 - 2 * 16) / expected->side;
    for (int row = 0; row < expected->side; ++row)
        for (int column = 0; column < expected->side; ++column) {
            // The centre is sampled because it stays clear of rounded edges. With 7.36 pixels per
            // module, column 0 is read at x = 19 (19.68 cut down) and column 1 at x = 27.
            const QPoint centre(int(16 + (column + 0.5) * module), int(16 + (row + 0.5) * module));
            const bool dark = qGray(image.pixel(centre)) < 128;
            if (dark != expected->dark(row, column))
                QFAIL(qPrintable(QStringLiteral("module %1,%2 differs").arg(row).arg(column)));
        }
    // The margin is blank white on every side.
    for (int i = 0; i < 216; ++i)
        for (const QPoint p : {QPoint(i, 8), QPoint(i, 207), QPoint(8, i), QPoint(207, i)})
            QCOMPARE(image.pixel(p), qRgb(255, 255, 255));
    // Neighbouring dark modules leave no light seam between them.
    for (int row = 0; row < expected->side; ++row)
        for (int column = 0; column + 1 < expected->side; ++column)
            if (expected->dark(row, column) && expected->dark(row, column + 1)) {
                // This is the first pixel of the right-hand module, and the one before it belongs
                // to the left. With a side of 25 and column 0 these are 23 and 22, the place where
                // a gap would show.
                const int seam = int(16 + (column + 1) * module);
                const int y = int(16 + (row + 0.5) * module);
                QVERIFY(qGray(image.pixel(seam, y)) < 128 && qGray(image.pixel(seam - 1, y)) < 128);
            }
}

// The ratios turn 216 logical pixels into 216, 270 and 324 device pixels. The fractional ones make
// module edges fall unevenly.
void TestCompanyInvite::qrAtFractionalRatiosDecodesAndHasNoSeams_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << qreal(1.0);
    QTest::newRow("1.25") << qreal(1.25);
    QTest::newRow("1.5") << qreal(1.5);
}

void TestCompanyInvite::qrAtFractionalRatiosDecodesAndHasNoSeams() {
    QFETCH(qreal, ratio);
    const std::optional<platform::QrMatrix> matrix = platform::encodeQr(kUrl);
    QVERIFY(matrix);
    const int size = CompanyInviteDialog::kQrSize;
    const int margin = CompanyInviteDialog::kQrMargin;
    const int device = int(std::lround(size * ratio));
    QImage image(device, device, QImage::Format_RGB32);
    // The ratio is set before the painter opens, so that the painter works in logical pixels while
    // the image stores device pixels.
    image.setDevicePixelRatio(ratio);
    // Red is neither of the two permitted colours, so a pixel that was missed or blended stands
    // out in the check below.
    image.fill(Qt::red);
    {
        // The painter lives in a block of its own and ends there, so the drawing is finished
        // before any pixel is read.
        QPainter painter(&image);
        platform::paintQr(painter, matrix, size, margin, ratio);
    }
    // Every device pixel is painted, black or white, and every module's square is all of one.
    auto edge = [&](int i) { return int(std::lround((margin + (size - 2.0 * margin) * i / matrix->side) * ratio)); };
    for (int y = 0; y < device; ++y)
        for (int x = 0; x < device; ++x) {
            const QRgb c = image.pixel(x, y);
            if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255)) QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is neither").arg(x).arg(y)));
        }
    for (int row = 0; row < matrix->side; ++row)
        for (int column = 0; column < matrix->side; ++column) {
            const QRgb want = matrix->dark(row, column) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // Each module covers the pixels from its own edge up to, but not including, the next
            // one, so neighbours neither overlap nor leave a gap. With a side of 25 and a ratio of
            // 1.25 the edges are 20, 29, 38 and 48, giving widths of 9, 9 and 10.
            for (int y = edge(row); y < edge(row + 1); ++y)
                for (int x = edge(column); x < edge(column + 1); ++x)
                    if (image.pixel(x, y) != want) QFAIL(qPrintable(QStringLiteral("module %1,%2 has a seam").arg(row).arg(column)));
        }
    // And a reader gets the link back.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without the reader the test fails instead of being skipped, so a setup that cannot decode
    // the code does not count as a pass.
    if (zbar.isEmpty()) QFAIL("zbarimg (zbar-tools) is not installed");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    QImage padded(device + 80, device + 80, QImage::Format_RGB32);
    padded.fill(Qt::white);
    // The painter is a temporary and ends with this statement, which leaves the image free to be
    // saved on the next line.
    QPainter(&padded).drawImage(40, 40, image.copy());
    QVERIFY(padded.save(file));
    QProcess reader;
    // Raw output prints the decoded text without its type in front. Only the line break at the end
    // is left, and the comparison trims it.
    reader.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    QVERIFY(reader.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), kUrl);
}

void TestCompanyInvite::linkTooLongForACode() {
    // More bytes than the largest code holds at level L.
    QJsonObject link = record(QStringLiteral("482913"));
    // insert() replaces the short link. The new one has 23 + 3000 = 3023 bytes, while the largest
    // QR code holds 2953 at level L.
    link.insert(QStringLiteral("url"), QStringLiteral("korvane://join?company=") + QString(3000, u'a'));
    QVERIFY(!platform::encodeQr(link.value(QStringLiteral("url")).toString()));
    Shown s(link, false);
    auto *qr = s.find<platform::QrCodeView>(QStringLiteral("company-invite-qr"));
    // The view is still there but has no matrix, so the dialog must cope with a link that cannot
    // be drawn.
    QVERIFY(qr && !qr->matrix());
    const QImage image = qr->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The middle of a 216 pixel view would lie inside the code. This pixel alone could also be a
    // light module, so it adds to the matrix check above and does not replace it.
    QCOMPARE(image.pixel(108, 108), qRgb(255, 255, 255));
    QVERIFY(s.find<QPushButton>(QStringLiteral("company-invite-copy-link")));
    QVERIFY(s.find<QPushButton>(QStringLiteral("company-invite-copy-code")));
}

void TestCompanyInvite::screenshots() {
    // Pictures go to the directory named in the environment, or to the temporary directory when
    // the variable is unset. They are not compared with anything: the test fails only if one
    // cannot be made or saved.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool arabic : {false, true})
        for (bool withCode : {true, false}) {
            // Null stands for the dialog without a code, which gives four pictures, for example
            // company_invite_code_ar.png and company_invite_link_en.png.
            QJsonObject link = record(withCode ? QJsonValue(QStringLiteral("482913")) : QJsonValue());
            link.insert(QStringLiteral("company_name"), QStringLiteral("Demo Company"));
            Shown s(link, arabic);
            QTest::qWait(30);
            QVERIFY(s.dialog()->grab().save(
                dir + QStringLiteral("/company_invite_%1_%2.png").arg(withCode ? "code" : "link", arabic ? "ar" : "en")));
        }
}

QTEST_MAIN(TestCompanyInvite)
#include "tst_company_invite.moc"
