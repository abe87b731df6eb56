// The member picker as the creation page opens it: it works on a copy of the caller's set
// (back keeps it, "Use selection" replaces it, also with nothing ticked), a second click takes
// a person out, the search feeds the directory and departments without eligible people are
// hidden; screenshots in both languages.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/company_directory_view.h"
#include "zentaro/features/create_discussion.h"
#include "zentaro/features/group_member_picker.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using testing::await;

namespace {

struct Bench {
    explicit Bench(bool arabic = false) : api(fx.base()), root(new QWidget), navigator(root) {
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        navigator.resize(640, 720);
        navigator.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        creation = new CreateDiscussion(api, arabic, [] {});
        waiter = std::make_unique<testing::PageWaiter>(navigator.push(creation));
        navigator.show();
        QTRY_VERIFY(!creation->loading());
    }
    // Opens the picker from the creation page's button.
    GroupMemberPicker *open() {
        QTest::mouseClick(creation->findChild<QPushButton *>(QStringLiteral("create-discussion-choose")), Qt::LeftButton);
        auto *picker = qobject_cast<GroupMemberPicker *>(navigator.current());
        return picker;
    }
    QStringList keys(GroupMemberPicker *picker) const {
        QStringList out;
        DirectoryModel *rows = picker->directory()->rows();
        for (int i = 0; i < rows->rowCount(); ++i) out << rows->index(i).data(DirectoryModel::KeyRole).toString();
        return out;
    }
    void click(GroupMemberPicker *picker, const QString &key) {
        CompanyDirectory *directory = picker->directory();
        for (int i = 0; i < directory->rows()->rowCount(); ++i) {
            const QModelIndex index = directory->rows()->index(i);
            if (index.data(DirectoryModel::KeyRole).toString() != key) continue;
            QTest::mouseClick(directory->list()->viewport(), Qt::LeftButton, {}, directory->list()->visualRect(index).center());
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no row ") + key));
    }
    QString useText(GroupMemberPicker *picker) const {
        return picker->findChild<QPushButton *>(QStringLiteral("member-picker-use"))->text();
    }
    testing::ServiceFixture fx;
    Api api;
    QWidget *root;
    platform::Navigator navigator;
    QPointer<CreateDiscussion> creation;
    std::unique_ptr<testing::PageWaiter> waiter;
};

QSet<QString> set(const QStringList &ids) { return QSet<QString>(ids.begin(), ids.end()); }

} // namespace

class TestGroupMemberPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void cleanup() { QTest::qWait(50); }

    void backKeepsTheCallersSet();
    void useSelectionReplacesTheSet();
    void searchAndHiddenDepartments();
    void answerReadsOnlyASet();
    void screenshots();
};

void TestGroupMemberPicker::backKeepsTheCallersSet() {
    Bench b;
    b.creation->setSelected({QStringLiteral("u-omar")});
    for (const char *how : {"button", "escape"}) {
        GroupMemberPicker *picker = b.open();
        QVERIFY(picker);
        QCOMPARE(picker->selected(), set({"u-omar"}));
        QCOMPARE(b.useText(picker), QStringLiteral("Use selection (1)"));
        b.click(picker, QStringLiteral("directory-department-d-eng"));
        b.click(picker, QStringLiteral("directory-person-u-nadia"));
        QCOMPARE(picker->selected(), set({"u-omar", "u-nadia"}));
        QCOMPARE(b.useText(picker), QStringLiteral("Use selection (2)"));
        // The caller's set is untouched while the picker is open.
        QCOMPARE(b.creation->selected(), set({"u-omar"}));
        if (QByteArray(how) == "button") {
            QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("member-picker-back")), Qt::LeftButton);
        } else {
            // Inside a department Escape goes up first, then leaves.
            QTest::keyClick(picker->directory()->list(), Qt::Key_Escape);
            QCOMPARE(b.navigator.current(), picker);
            QTest::keyClick(picker->directory()->list(), Qt::Key_Escape);
        }
        QTRY_COMPARE(b.navigator.current(), b.creation.data());
        QTest::qWait(50);
        QCOMPARE(b.creation->selected(), set({"u-omar"}));
    }
}

void TestGroupMemberPicker::useSelectionReplacesTheSet() {
    Bench b;
    b.creation->setSelected({QStringLiteral("u-omar"), QStringLiteral("u-rania")});
    GroupMemberPicker *picker = b.open();
    b.click(picker, QStringLiteral("directory-department-d-eng"));
    // A second click on a ticked person takes them out.
    b.click(picker, QStringLiteral("directory-person-u-omar"));
    b.click(picker, QStringLiteral("directory-person-u-nadia"));
    b.click(picker, QStringLiteral("directory-person-u-nadia"));
    QVERIFY(picker->directory()->ticked(QStringLiteral("u-rania")));
    QVERIFY(!picker->directory()->ticked(QStringLiteral("u-omar")));
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("member-picker-use")), Qt::LeftButton);
    QTRY_COMPARE(b.navigator.current(), b.creation.data());
    QTRY_COMPARE(b.creation->selected(), set({"u-rania"}));
    QCOMPARE(b.creation->findChild<QLabel *>(QStringLiteral("create-discussion-count"))->text(), QStringLiteral("1 selected"));

    // With nobody ticked the answer is the empty set, which replaces the selection.
    picker = b.open();
    picker->toggle(QStringLiteral("u-rania"));
    QCOMPARE(b.useText(picker), QStringLiteral("Use selection (0)"));
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("member-picker-use")), Qt::LeftButton);
    QTRY_COMPARE(b.navigator.current(), b.creation.data());
    QTRY_VERIFY(b.creation->selected().isEmpty());
}

void TestGroupMemberPicker::searchAndHiddenDepartments() {
    Bench b;
    GroupMemberPicker *picker = b.open();
    // Sara may choose from Engineering and Mobile only: Sales and People & Culture are hidden.
    QCOMPARE(b.keys(picker), QStringList{QStringLiteral("directory-department-d-eng")});
    QLineEdit *search = picker->findChild<QLineEdit *>(QStringLiteral("member-picker-search"));
    QCOMPARE(search->placeholderText(), QStringLiteral("Search people or departments"));
    QTest::keyClicks(search, QStringLiteral("rani"));
    QVERIFY(b.keys(picker).contains(QStringLiteral("directory-person-u-rania")));
    QVERIFY(!b.keys(picker).contains(QStringLiteral("directory-person-u-omar")));
    b.click(picker, QStringLiteral("directory-person-u-rania"));
    QCOMPARE(picker->selected(), set({"u-rania"}));
    QTest::keyClicks(search, QStringLiteral("zzz"));
    QVERIFY(picker->findChild<QLabel *>(QStringLiteral("directory-empty"))->isVisible());
    QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("directory-empty"))->text(), QStringLiteral("No matching people or departments"));
    picker->useSelection();
    QTRY_COMPARE(b.creation->selected(), set({"u-rania"}));
}

void TestGroupMemberPicker::answerReadsOnlyASet() {
    QCOMPARE(GroupMemberPicker::answer(std::nullopt), std::nullopt);
    QCOMPARE(GroupMemberPicker::answer(QVariant(QStringLiteral("u-omar"))), std::nullopt);
    QCOMPARE(GroupMemberPicker::answer(QVariant::fromValue(QSet<QString>{})), std::optional<QSet<QString>>(QSet<QString>{}));
}

void TestGroupMemberPicker::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        // As the program runs in Arabic: the whole application right to left.
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        Bench b(arabic);
        b.creation->setSelected({QStringLiteral("u-omar")});
        GroupMemberPicker *picker = b.open();
        b.click(picker, QStringLiteral("directory-department-d-eng"));
        QTest::qWait(100);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QVERIFY(b.navigator.grab().save(dir + QStringLiteral("/group_member_picker_%1.png").arg(lang)));
        picker->useSelection();
        QTRY_COMPARE(b.navigator.current(), b.creation.data());
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QTEST_MAIN(TestGroupMemberPicker)
#include "tst_group_member_picker.moc"
