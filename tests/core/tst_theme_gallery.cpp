// Renders a sample of the theme, the brand and the widget kit in English and Arabic, light and
// dark, and writes the pictures under $KORVANE_TEST_OUTPUT/theme for a person to look at.

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/count_badge.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "platform/widgets/segmented_control.h"
#include "platform/widgets/snack_bar.h"
#include "support/page_waiter.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zentaro;

namespace {

// Builds one page of sample widgets, shows it in a real window for each language and theme, and
// saves two pictures per combination: one with a snack bar, one with a bottom sheet. The small
// helpers here create widgets without a parent, and the layouts they are added to hand them to the
// page. The automatic checks cover only that the window appears, that the pictures are saved and
// that the sheet ends; the look itself is left to the viewer.
QLabel *label(const QString &text, const char *role = nullptr, const char *tone = nullptr) {
    auto *l = new QLabel(text);
    // Without this, QLabel guesses the format and would treat text that looks like markup as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    // Roles and tones are dynamic properties, so a misspelt name compiles and raises no error. A
    // null argument leaves the property unset.
    if (role) l->setProperty("role", QString::fromLatin1(role));
    if (tone) l->setProperty("tone", QString::fromLatin1(tone));
    return l;
}

QPushButton *button(const QString &text, ButtonKind kind) {
    auto *b = new QPushButton(text);
    AppTheme::setButtonKind(b, kind);
    return b;
}

// The refresh control is given a function that returns a task; this one finishes at once, as the
// gallery has nothing to load.
QCoro::Task<void> noRefresh() { co_return; }

// One sample screen: a header with the brand, badges and refresh, a form, buttons and a list.
QWidget *sample(bool ar) {
    // Created without a parent: render() hands the page to the navigator.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(new BrandLogo);
    header->addWidget(new BrandWordmark(26));
    header->addStretch();
    auto *icon = new QLabel;
    icon->setPixmap(brandIcon().pixmap(40, 40));
    header->addWidget(icon);
    auto *chats = new QLabel(t(ar, QStringLiteral("Chats"), QStringLiteral("المحادثات")));
    header->addWidget(chats);
    auto *badge = new platform::CountBadge;
    badge->setText(QStringLiteral("3"));
    // A single digit and the wider "99+" below show the badge at two widths.
    header->addWidget(badge);
    auto *many = new platform::CountBadge;
    many->setText(QStringLiteral("99+"));
    header->addWidget(many);
    auto *refresh = new platform::RefreshControl(page, noRefresh, page);
    refresh->setText(t(ar, QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    header->addWidget(refresh->button(page));
    // Until this call the header belongs to no widget. Adding it to the page's column gives the
    // widgets in it their parent.
    column->addLayout(header);

    column->addWidget(label(t(ar, QStringLiteral("Sign in to your company"), QStringLiteral("سجّل الدخول إلى شركتك")), "titleLarge"));
    column->addWidget(label(t(ar, QStringLiteral("Use your employee account. Emoji work too: 👋🏽"),
                              QStringLiteral("استخدم حساب الموظف. الرموز التعبيرية تعمل أيضًا: 👋🏽"))));
    // In Arabic this line mixes right-to-left text with a Latin code, so the picture shows how the
    // two directions are ordered.
    column->addWidget(label(t(ar, QStringLiteral("Company code: 0123456789abcdef"), QStringLiteral("رمز الشركة: 0123456789abcdef")),
                            "bodySmall", "muted"));

    auto *segments = new platform::SegmentedControl;
    segments->addSegment(t(ar, QStringLiteral("Light"), QStringLiteral("فاتح")));
    segments->addSegment(t(ar, QStringLiteral("Dark"), QStringLiteral("داكن")));
    segments->addSegment(t(ar, QStringLiteral("Shared device"), QStringLiteral("جهاز مشترك")));
    // "Dark" is selected in all four pictures, whichever theme is installed; the control is only a
    // sample and switches nothing.
    segments->setSelectedIndex(1);
    // Keeps the control from stretching across the whole window.
    segments->setMaximumWidth(420);
    column->addWidget(segments);

    auto *user = new QLineEdit;
    user->setPlaceholderText(t(ar, QStringLiteral("Username"), QStringLiteral("اسم المستخدم")));
    auto *password = new QLineEdit;
    // The text below is set only so that the picture shows masking characters rather than an empty
    // field.
    password->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("secret"));
    // render() finds the field by this name to give it the focus. It uses the result without a
    // null check, so both places must change together.
    user->setObjectName(QStringLiteral("gallery-username"));
    column->addWidget(user);
    column->addWidget(password);
    auto *checks = new QHBoxLayout;
    auto *shared = new QCheckBox(t(ar, QStringLiteral("This is a shared device"), QStringLiteral("هذا جهاز مشترك")));
    // One box is checked and the other is not, so both states are in the picture.
    shared->setChecked(true);
    checks->addWidget(shared);
    checks->addWidget(new QCheckBox(t(ar, QStringLiteral("Remember me"), QStringLiteral("تذكرني"))));
    checks->addStretch();
    column->addLayout(checks);
    column->addWidget(label(t(ar, QStringLiteral("Wrong username or password"), QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيحة")),
                            "bodyMedium", "error"));

    // One button for each kind used here, then a second filled one that is disabled, to compare it
    // with the enabled one.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button(t(ar, QStringLiteral("Sign in"), QStringLiteral("تسجيل الدخول")), ButtonKind::Filled));
    buttons->addWidget(button(t(ar, QStringLiteral("Change"), QStringLiteral("تغيير")), ButtonKind::Tonal));
    buttons->addWidget(button(t(ar, QStringLiteral("Enroll"), QStringLiteral("تسجيل شركة")), ButtonKind::Raised));
    buttons->addWidget(button(t(ar, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), ButtonKind::Outlined));
    buttons->addWidget(button(t(ar, QStringLiteral("Privacy"), QStringLiteral("الخصوصية")), ButtonKind::Text));
    auto *disabled = button(t(ar, QStringLiteral("Busy"), QStringLiteral("مشغول")), ButtonKind::Filled);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch();
    column->addLayout(buttons);

    auto *progress = new QProgressBar;
    progress->setRange(0, 100);
    // A part-filled bar shows both the filled and the empty colour; its percentage text is hidden
    // below.
    progress->setValue(40);
    progress->setTextVisible(false);
    column->addWidget(progress);

    auto *card = new QFrame;
    card->setProperty("card", true);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->addWidget(label(t(ar, QStringLiteral("Northwind Trading"), QStringLiteral("شركة الشمال للتجارة")), "titleMedium"));
    cardColumn->addWidget(label(t(ar, QStringLiteral("Is this your company?"), QStringLiteral("هل هذه شركتك؟")), "bodyMedium", "muted"));
    column->addWidget(card);

    column->addWidget(AppTheme::divider());
    auto *list = new QListWidget;
    list->addItem(t(ar, QStringLiteral("Sales / North"), QStringLiteral("المبيعات / الشمال")));
    list->addItem(t(ar, QStringLiteral("Support"), QStringLiteral("الدعم")));
    list->addItem(t(ar, QStringLiteral("Engineering"), QStringLiteral("الهندسة")));
    // The middle of the three rows is selected, so the picture has unselected rows above and below
    // it.
    list->setCurrentRow(1);
    list->setMaximumHeight(96);
    column->addWidget(list);
    // Takes the spare height, so the samples stay packed at the top instead of spreading out.
    column->addStretch();
    return page;
}

QString outputDir() {
    // Unset and empty count the same: both fall back to a folder under the system's temporary
    // directory.
    QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/korvane-test-output");
    dir += QStringLiteral("/theme");
    // Creates missing parent folders and accepts an existing one. A failure is not reported here;
    // it shows when a picture cannot be saved.
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestThemeGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row names become part of the file names, for example kit-ar-dark.png and
    // sheet-ar-dark.png. They must stay unique, or one row's pictures would overwrite another's.
    void render_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << false << false;
        QTest::newRow("en-dark") << false << true;
        QTest::newRow("ar-light") << true << false;
        QTest::newRow("ar-dark") << true << true;
    }

    void render() {
        QFETCH(bool, arabic);
        QFETCH(bool, dark);
        // Done before any widget of this row is built, so the page starts out in the right theme,
        // not the one from the previous row.
        AppTheme::install(dark);
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        QWidget window;
        // Child widgets inherit the direction from the window, so sample() needs the language only
        // for its texts.
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(960, 860);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new platform::Navigator(sample(arabic));
        layout->addWidget(navigator);
        window.show();
        // The focus and the pictures need a window that is really on screen; without one the row
        // stops here.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The username field shows the focused look.
        QApplication::setActiveWindow(&window);
        window.findChild<QLineEdit *>(QStringLiteral("gallery-username"))->setFocus();

        platform::SnackBarRequest snack;
        snack.text = t(arabic, QStringLiteral("New message from Layla Haddad"), QStringLiteral("رسالة جديدة من ليلى حداد"));
        snack.actionLabel = t(arabic, QStringLiteral("View"), QStringLiteral("عرض"));
        // Keeps the message from timing out before the picture is taken.
        snack.staysUntilDismissed = true;
        platform::SnackBarHost::of(&window)->show(snack);
        // Runs the event loop briefly, so that pending layout and painting are done before the
        // grab.
        QTest::qWait(20);
        const QString dir = outputDir();
        QVERIFY(window.grab().save(dir + QStringLiteral("/kit-") + name + QStringLiteral(".png")));

        // A bottom sheet over the same screen, with a selectable address in the snack bar.
        platform::SnackBarHost::of(&window)->clearAll();
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(24, 0, 24, 24);
        auto *title = new QLabel(t(arabic, QStringLiteral("Message options"), QStringLiteral("خيارات الرسالة")));
        title->setProperty("role", QStringLiteral("titleMedium"));
        column->addWidget(title);
        for (const auto &[en, ar] : {std::pair{"Reply", "رد"}, std::pair{"Forward", "إعادة توجيه"},
                                     std::pair{"Save", "حفظ"}}) {
            // The pairs hold plain char pointers, so both texts are decoded as UTF-8 here; a
            // Latin-1 conversion would garble the Arabic.
            auto *b = new QPushButton(t(arabic, QString::fromUtf8(en), QString::fromUtf8(ar)));
            AppTheme::setButtonKind(b, ButtonKind::Text);
            column->addWidget(b);
        }
        column->addStretch();
        platform::BottomSheetOptions options;
        options.heightShare = 0.4;
        // The sheet's task ends only when the sheet does, so it is handed to a waiter instead of
        // being awaited, which would block before the picture.
        testing::PageWaiter sheet(platform::BottomSheet::show(navigator, content, options));
        platform::SnackBarRequest address;
        address.text = QStringLiteral("https://service.korvane.example/privacy/#deletion");
        address.selectableText = true;
        platform::SnackBarHost::of(&window)->show(address);
        QTest::qWait(20);
        QVERIFY(window.grab().save(dir + QStringLiteral("/sheet-") + name + QStringLiteral(".png")));
        // The sheet is ended by hand and its result awaited, so its task is over before the window
        // on the stack is destroyed.
        platform::BottomSheet::of(content)->finish();
        QTRY_VERIFY(sheet.result);
    }
};

// Widgets need a full QApplication, so the guiless variant would not do.
QTEST_MAIN(TestThemeGallery)
#include "tst_theme_gallery.moc"
