// The directory as its user handles it: department rows open a level, the header goes back up or
// to all departments, the back key moves up inside a department, a person row selects a copy
// of the record, the picker ticks, a lone message stands centred, and the list starts from its
// top on a new level or query. Screenshots in both languages.
#include "platform/widgets/clamped_label.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/company_directory_view.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;

namespace {

// Kept as raw JSON so that a test can add people or take out a department and hand the result to
// setData.
struct Company {
    QJsonArray departments;
    QList<QJsonObject> employees;
};

// Screen loads one copy for itself. A test that needs other data calls this again, changes its own
// copy and passes it on, as messagesAndNewData() does.
Company fixture() {
    QFile file(QStringLiteral(KORVANE_TEST_DATA "/directory_tree.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("no directory fixture");
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    Company c;
    c.departments = root.value(QStringLiteral("departments")).toArray();
    for (const QJsonValue &v : root.value(QStringLiteral("employees")).toArray()) c.employees.append(v.toObject());
    return c;
}

// A directory shown in its own window, with the people it has reported. The callback holds the
// address of this Screen, so a Screen must stay where it was made. chosen is declared before
// directory and so outlives it.
struct Screen {
    QList<QJsonObject> chosen;
    std::unique_ptr<CompanyDirectory> directory;

    explicit Screen(bool arabic = false, std::optional<QSet<QString>> selected = std::nullopt, bool hideEmpty = false) {
        CompanyDirectoryOptions options;
        options.arabic = arabic;
        options.selected = std::move(selected);
        options.hideEmpty = hideEmpty;
        options.onSelect = [this](QJsonObject person) { chosen << person; };
        directory = std::make_unique<CompanyDirectory>(options);
        directory->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        const Company c = fixture();
        directory->setData(c.employees, c.departments);
        directory->resize(480, 520);
        // The window has to be really on screen: isVisible() is false for children of a hidden
        // window, and click() needs rows that are laid out.
        directory->show();
        // A failure here leaves only this constructor. The test is marked as failed, but its
        // function goes on.
        QVERIFY(QTest::qWaitForWindowExposed(directory.get()));
    }
    QStringList keys() const {
        QStringList out;
        for (int i = 0; i < directory->rows()->rowCount(); ++i) out << directory->rows()->index(i).data(DirectoryModel::KeyRole).toString();
        return out;
    }
    // Sends a real mouse click to the middle of the row, in the viewport's coordinates, so the
    // list's own handling is tested too. It does not scroll, so the row must be in view.
    void click(const QString &key) {
        for (int i = 0; i < directory->rows()->rowCount(); ++i) {
            const QModelIndex index = directory->rows()->index(i);
            if (index.data(DirectoryModel::KeyRole).toString() != key) continue;
            QTest::mouseClick(directory->list()->viewport(), Qt::LeftButton, {}, directory->list()->visualRect(index).center());
            // The click may have opened another level and replaced the rows, so the loop must not
            // go on with them.
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no row ") + key));
    }
    // Finds the child by its object name, so renaming a widget in the directory gives null here.
    QLabel *label(const char *name) const { return directory->findChild<QLabel *>(QLatin1StringView(name)); }
    QToolButton *button(const char *name) const { return directory->findChild<QToolButton *>(QLatin1StringView(name)); }
};

} // namespace

class TestCompanyDirectoryView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests, so the theme is in place before the first Screen is built.
    void initTestCase() { AppTheme::install(false); }
    void levelsByHand();
    void personSelectsACopy();
    void pickerTicksNothingItself();
    void messagesAndNewData();
    void newLevelStartsAtTop();
    void screenshots_data();
    void screenshots();
};

// One walk through the levels, where each step starts from the level the step before it left open.
void TestCompanyDirectoryView::levelsByHand() {
    Screen s;
    QCOMPARE(s.keys(), (QStringList{"directory-department-eng", "directory-department-sales", "directory-department-empty",
                                    "directory-department-unassigned"}));
    // At the top level there is nothing to go back to, so the header is hidden.
    QVERIFY(!s.directory->findChild<QWidget *>(QStringLiteral("directory-header"))->isVisible());
    QCOMPARE(s.directory->rows()->index(0).data(DirectoryModel::DetailRole).toString(), QStringLiteral("3 colleagues"));
    QCOMPARE(s.directory->rows()->index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Engineering"));

    s.click(QStringLiteral("directory-department-eng"));
    QCOMPARE(s.keys(), (QStringList{"directory-department-mobile", "directory-department-web", "directory-person-e1"}));
    QCOMPARE(s.directory->findChild<platform::ClampedLabel *>(QStringLiteral("directory-title"))->text(), QStringLiteral("Engineering"));
    // The path stays hidden in a top department and appears one level deeper, in mobile.
    QVERIFY(!s.directory->findChild<QWidget *>(QStringLiteral("directory-path"))->isVisible());
    QCOMPARE(s.button("directory-back")->toolTip(), QStringLiteral("Back to departments"));
    QCOMPARE(s.button("directory-all")->toolTip(), QStringLiteral("All departments"));

    s.click(QStringLiteral("directory-department-mobile"));
    QCOMPARE(s.keys(), QStringList{"directory-person-e2"});
    QVERIFY(s.directory->findChild<QWidget *>(QStringLiteral("directory-path"))->isVisible());
    // The back key inside a sub-department goes to its parent, not out of the page.
    QTest::keyClick(s.directory.get(), Qt::Key_Escape);
    QCOMPARE(s.directory->openId(), std::optional<QString>(QStringLiteral("eng")));
    s.button("directory-back")->click();
    QCOMPARE(s.directory->openId(), std::nullopt);
    // At the top level the key is not taken: the page around leaves as usual.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event is sent directly because its accepted flag is read afterwards, which keyClick does
    // not allow. A QKeyEvent starts as accepted, so false means that the directory passed it on.
    QApplication::sendEvent(s.directory.get(), &escape);
    QVERIFY(!escape.isAccepted());

    s.click(QStringLiteral("directory-department-eng"));
    s.click(QStringLiteral("directory-department-web"));
    // From web, two levels down, this button goes straight to the top, where back would stop at
    // eng.
    s.button("directory-all")->click();
    QCOMPARE(s.directory->openId(), std::nullopt);

    // The unassigned group: its own title, no path, its people; back returns to the top.
    s.click(QStringLiteral("directory-department-unassigned"));
    QCOMPARE(s.directory->findChild<platform::ClampedLabel *>(QStringLiteral("directory-title"))->text(), QStringLiteral("No department assigned"));
    QVERIFY(!s.directory->findChild<QWidget *>(QStringLiteral("directory-path"))->isVisible());
    QCOMPARE(s.keys(), (QStringList{"directory-person-e5", "directory-person-e6"}));
    s.button("directory-back")->click();
    QCOMPARE(s.directory->openId(), std::nullopt);
}

void TestCompanyDirectoryView::personSelectsACopy() {
    Screen s;
    s.directory->setQuery(QStringLiteral("  LINA "));
    // The spaces and capitals do not matter to the search. Only e4 matches, so e9 of the same
    // department is missing, and the department row stays above its person.
    QCOMPARE(s.keys(), (QStringList{"directory-department-sales", "directory-person-e4"}));
    s.click(QStringLiteral("directory-person-e4"));
    QCOMPARE(s.chosen.size(), 1);
    QCOMPARE(s.chosen.first().value(QStringLiteral("id")).toString(), QStringLiteral("e4"));
    // A department row of a search result opens that department.
    s.click(QStringLiteral("directory-department-sales"));
    QCOMPARE(s.directory->openId(), std::optional<QString>(QStringLiteral("sales")));
    // Opening a department is not a selection: onSelect was not called again, so the count is
    // still 1.
    QCOMPARE(s.chosen.size(), 1);
}

void TestCompanyDirectoryView::pickerTicksNothingItself() {
    Screen s(false, QSet<QString>{QStringLiteral("e1")}, true);
    // hideEmpty: the empty department goes, the unassigned group stays.
    QCOMPARE(s.keys(), (QStringList{"directory-department-eng", "directory-department-sales", "directory-department-unassigned"}));
    s.click(QStringLiteral("directory-department-eng"));
    QVERIFY(s.directory->ticked(QStringLiteral("e1")));
    // The click on a ticked person is only reported through onSelect. Whoever owns the selection
    // decides what it means and hands the new set to setSelected.
    s.click(QStringLiteral("directory-person-e1"));
    QCOMPARE(s.chosen.size(), 1);
    // The directory never changes the selection itself.
    QVERIFY(s.directory->ticked(QStringLiteral("e1")));
    s.directory->setSelected(QSet<QString>{});
    QVERIFY(!s.directory->ticked(QStringLiteral("e1")));
}

void TestCompanyDirectoryView::messagesAndNewData() {
    Screen s;
    // The same label is read to the end of the test, so the directory has to change its text and
    // not replace the widget.
    auto *empty = s.label("directory-empty");
    // Tags in the query check that nothing typed is shown as markup. The label must be set to
    // plain text, since Qt's default guesses the format from the text.
    s.directory->setQuery(QStringLiteral("<b>nobody</b>"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("No matching people or departments"));
    QCOMPARE(empty->textFormat(), Qt::PlainText);
    // The search found nothing, so it has to be cleared before there is a department row to click.
    s.directory->setQuery(QString());
    s.click(QStringLiteral("directory-department-empty"));
    QCOMPARE(empty->text(), QStringLiteral("No employees in this department yet"));
    // The message takes the place of the list instead of standing above an empty one.
    QVERIFY(!s.directory->list()->isVisible());

    // New data without the open department: back to the top level; with it, the level stays.
    Company c = fixture();
    // The empty department is still open and has no row for sales, so the test must go back to the
    // top before the next click.
    s.directory->showTopLevel();
    s.click(QStringLiteral("directory-department-sales"));
    s.directory->setData(c.employees, c.departments);
    QCOMPARE(s.directory->openId(), std::optional<QString>(QStringLiteral("sales")));
    QJsonArray without;
    for (const QJsonValue &d : c.departments)
        if (d.toObject().value(QStringLiteral("id")).toString() != u"sales") without.append(d);
    s.directory->setData(c.employees, without);
    QCOMPARE(s.directory->openId(), std::nullopt);
    // With no data and no search there is a third message, different from the one for a search
    // without results and the one for a department without employees.
    s.directory->setData({}, {});
    QCOMPARE(empty->text(), QStringLiteral("Your company directory is empty"));
}

void TestCompanyDirectoryView::newLevelStartsAtTop() {
    Company c = fixture();
    // Sixty more people join e4 and e9 in sales, so its 62 rows cannot fit in the window of 520
    // pixels and the list has to scroll.
    for (int i = 0; i < 60; ++i)
        c.employees.append(QJsonObject{{"id", QStringLiteral("x%1").arg(i)}, {"name", QStringLiteral("Person %1").arg(i)},
                                       {"role", "employee"}, {"department_id", "sales"}});
    Screen s;
    // Replaces the plain fixture that Screen loaded when it was built.
    s.directory->setData(c.employees, c.departments);
    s.click(QStringLiteral("directory-department-sales"));
    // The list's object name is made of the open department and the query, so without a query it
    // ends in a dash.
    QCOMPARE(s.directory->list()->objectName(), QStringLiteral("directory-level-sales-"));
    QScrollBar *bar = s.directory->list()->verticalScrollBar();
    // The scroll range may be set only once the event loop has laid out the new rows, so this
    // waits for it.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    // Makes sure the list has really moved, or the check for 0 at the end would prove nothing.
    QVERIFY(bar->value() > 0);
    s.directory->setQuery(QStringLiteral("person"));
    QCOMPARE(s.directory->list()->objectName(), QStringLiteral("directory-level-sales-person"));
    // "person" still matches the sixty added names, so the 0 comes from starting again at the top
    // and not from a list too short to scroll.
    QCOMPARE(bar->value(), 0);
}

void TestCompanyDirectoryView::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestCompanyDirectoryView::screenshots() {
    QFETCH(bool, arabic);
    // Pictures are made only when this variable names a folder. Without it the test is skipped, so
    // an ordinary run writes nothing.
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (folder.isEmpty()) QSKIP("no output folder");
    QDir().mkpath(folder);
    const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    Screen top(arabic);
    // The language is part of the file name, so the second row does not overwrite the four
    // pictures of the first.
    QVERIFY(top.directory->grab().save(QDir(folder).filePath(QStringLiteral("directory-top-%1.png").arg(lang))));
    top.click(QStringLiteral("directory-department-eng"));
    // Goes down to a sub-department because only there the header shows the path as well.
    top.click(QStringLiteral("directory-department-mobile"));
    QVERIFY(top.directory->grab().save(QDir(folder).filePath(QStringLiteral("directory-level-%1.png").arg(lang))));
    // A new Screen, so that the search starts at the top level and not inside mobile.
    Screen search(arabic);
    search.directory->setQuery(QStringLiteral("eng"));
    QVERIFY(search.directory->grab().save(QDir(folder).filePath(QStringLiteral("directory-search-%1.png").arg(lang))));
    Screen picker(arabic, QSet<QString>{QStringLiteral("e1")}, true);
    // "a" is in Sara Haddad's name, so the ticked e1 is among the people in the picture.
    picker.directory->setQuery(QStringLiteral("a"));
    QVERIFY(picker.directory->grab().save(QDir(folder).filePath(QStringLiteral("directory-picker-%1.png").arg(lang))));
}

QTEST_MAIN(TestCompanyDirectoryView)
#include "tst_company_directory_view.moc"
