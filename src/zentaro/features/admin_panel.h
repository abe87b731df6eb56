#pragma once

// The company administrator's panel: employees, departments and the phone requests that wait
// for approval, in three sections over one painted list. It loads the three lists together when
// it opens and again every 10 s while it is on top, and opens the administrator's pages and the
// dialogs of its rows. It brings no app bar of its own.

#include "zentaro/core/api.h"
#include "zentaro/core/departments.h"
#include "zentaro/features/keyed_rows.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace platform {
class ModalDialog;
}

namespace zentaro {

class AdminPanel;
class StaffAvatarStamps;

// The search form of a text: lower case (locale-independent), Arabic vowel marks, the
// superscript alef and tatweel removed, the hamza and madda forms of alef made bare, alef
// maksura made yeh, blanks trimmed.
QString searchKey(const QString &text);
// Whether every term of the query (split at runs of white space) occurs in the normalised
// fields joined by spaces. A blank query matches everything.
bool matchesSearch(const QString &query, const QStringList &fields);

// The normalised terms of a query, and the match of terms against a text already normalised:
// what matchesSearch does, in two steps, so that each record is normalised once per load.
QStringList searchTerms(const QString &query);
bool matchesTerms(const QStringList &terms, const QString &key);

// An employee's department text: its department_path, else the path of its department_id in
// the tree, else empty.
QString employeeDepartmentText(const QJsonObject &employee, const DepartmentTree &tree);

// One row of the panel's list.
struct AdminRow {
    enum Kind { Intro, Empty, NoResults, Employee, Department, PhoneRequest };
    Kind kind = Employee;
    QString key;           // kind and id: stays across reloads
    QString text;          // the text of Intro, Empty and NoResults rows
    QJsonObject record;    // employee or phone request
    const DepartmentNode *node = nullptr;   // department rows: a node of the panel's tree
    int load = 0;          // the load the record came with: rows of one load compare by key

    bool operator==(const AdminRow &other) const;
};

class AdminRowsModel : public KeyedListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RecordRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Rows keep their place by key; when the keys are the same as before, only the rows whose
    // content changed are reported. Without keepPlace, other keys reset the model: a new search
    // changes many runs of rows at once, which one reset lays out faster.
    // tree: the tree that the department rows point into; the model keeps it alive.
    void setRows(QList<AdminRow> rows, bool keepPlace, const DepartmentTree &tree);
    const QList<AdminRow> &rows() const { return _rows; }
    int indexOf(const QString &key) const;

private:
    QList<AdminRow> _rows;
    DepartmentTree _tree;
};

// Paints the rows and finds which of a row's buttons a point is on.
class AdminRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { None, Row, Reset, Phone, Delete, Edit, AddSubdepartment, Approve, Reject };

    explicit AdminRowDelegate(AdminPanel *panel);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where a part of a row is, inside the row's rectangle.
    // node: a department row's node, which sets its indentation.
    QRect partRect(const QRect &row, AdminRow::Kind kind, Part part, Qt::LayoutDirection direction,
                   const DepartmentNode *node = nullptr) const;
    Part partAt(const QRect &row, AdminRow::Kind kind, const QPoint &pos, Qt::LayoutDirection direction,
                const DepartmentNode *node = nullptr) const;
    // A department row's height: its name, parent path and head lines, then its buttons.
    int departmentHeight(const DepartmentNode *node) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintEmployee(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const;
    void paintDepartment(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const;
    void paintPhoneRequest(QPainter *p, const QStyleOptionViewItem &option, const AdminRow &row) const;
    QRect departmentPartRect(const QRect &row, Part part, Qt::LayoutDirection direction, const DepartmentNode *node) const;
    QRect requestPartRect(const QRect &row, Part part, Qt::LayoutDirection direction) const;

    AdminPanel *_panel;
};

// What the panel takes from its surroundings; the product uses the defaults.
struct AdminPanelOptions {
    std::chrono::milliseconds refreshInterval{10'000};
};

class AdminPanel : public QWidget {
    Q_OBJECT

public:
    enum class Section { Employees, Departments, Requests };

    AdminPanel(Api &api, bool arabic, std::function<void()> exit, AdminPanelOptions options = {},
               QWidget *parent = nullptr);
    ~AdminPanel() override;

    // One load of the three lists; returns at once while one runs.
    QCoro::Task<void> load();
    // The failure sink of every request of the panel: 401 signs out, anything else is the notice.
    void fail(std::exception_ptr error);
    // Asks first, then DELETE path (employees/<id> or departments/<id>) and a reload.
    QCoro::Task<void> remove(QString path);
    // Opens a dialog built by builder over the panel and resumes once it has closed and gone.
    template <typename T>
    QCoro::Task<T> editorDialog(std::function<QCoro::Task<T>(QWidget *context)> builder);

    // The employee editor (none: a new employee), then a reload when it saved.
    QCoro::Task<void> edit(std::optional<QJsonObject> employee = std::nullopt);
    // The password reset of one employee; the panel is busy while it is open.
    QCoro::Task<void> resetPassword(QJsonObject employee);
    // The devices page of one employee.
    QCoro::Task<void> openDevices(QJsonObject employee);
    QCoro::Task<void> openSecurity();
    QCoro::Task<void> openReports();

    // The department dialog: with node it edits that department, else adds one under parent.
    QCoro::Task<void> addDepartment(const DepartmentNode *node = nullptr, std::optional<QString> parent = std::nullopt);
    // Approves or rejects one phone request.
    QCoro::Task<void> respondToPhone(QJsonObject record, bool approve);
    // GET company-link, then the company's invitation dialog.
    QCoro::Task<void> showCompanyLink();
    // The directory order of the section on show, then a reload when it changed.
    QCoro::Task<void> arrangeDirectory();

    void showSection(Section section);
    Section section() const;
    // "No matching results. Try another name."
    QString noSearchResults() const;

    // The state, as the screen and tests read it.
    bool arabic() const { return _arabic; }
    QString t(const QString &english, const QString &arabicText) const { return _arabic ? arabicText : english; }
    const QList<QJsonObject> &employees() const { return _employees; }
    const QList<QJsonObject> &departments() const { return _departments; }
    const QList<QJsonObject> &requests() const { return _requests; }
    const DepartmentTree &tree() const { return _tree; }
    // The names of a department's own heads (broadcast_scope "department"), in list order.
    QStringList departmentHeads(const QString &id) const { return _heads.value(id); }
    bool loading() const { return _loading; }
    bool loadRunning() const { return _loadRunning; }
    bool busy() const { return _busy; }
    const std::optional<QString> &notice() const { return _notice; }
    QLineEdit *employeeSearch() const { return _employeeSearch; }
    QLineEdit *departmentSearch() const { return _departmentSearch; }
    QListView *list() const { return _list; }
    AdminRowsModel *rows() const { return _model; }
    AdminRowDelegate *delegate() const { return _delegate; }
    StaffAvatarStamps *avatars() const { return _avatars.get(); }
    // Where a row's part is on the list's viewport (empty when the row is not laid out).
    QRect partRect(const QString &key, AdminRowDelegate::Part part) const;
    // Whether the refresh tick would load now: not busy, and nothing open above the panel.
    bool mayRefresh() const;

    // A part of a row was pressed.
    void act(const AdminRow &row, AdminRowDelegate::Part part);
    // Set while a password-reset dialog is open or a phone request is being answered.
    void setBusy(bool busy);

private:
    template <typename T>
    static QCoro::Task<T> closedDialog(QCoro::Task<T> dialog);
    SessionRequest &request();
    void tick();
    void refreshView(bool keepPlace = true);
    void rebuildKeys(DepartmentTree tree);
    QList<AdminRow> sectionRows();
    QWidget *makeSearchBox(QLineEdit *&field, QToolButton *&clear, QLabel *&count, const QString &key);
    void updateSearchBox(QLineEdit *field, QToolButton *clear, QLabel *count, int shown, int total);
    // Runs an operation of a row or a control that nobody waits for.
    void start(QCoro::Task<void> task);

    Api &_api;
    const bool _arabic;
    std::function<void()> _exit;
    AdminPanelOptions _options;

    std::optional<SessionRequest> _request;
    QList<QJsonObject> _employees;
    QList<QJsonObject> _departments;
    QList<QJsonObject> _requests;
    QTimer _refreshTimer;
    bool _loadRunning = false;
    bool _busy = false;
    bool _showRequests = false;
    bool _loading = true;
    bool _showDepartments = false;
    std::optional<QString> _notice;

    // Made once per load: the tree of departments and the search form of every record.
    DepartmentTree _tree;
    QStringList _employeeKeys;
    QHash<const DepartmentNode *, QString> _departmentKeys;
    QHash<QString, QStringList> _heads;
    QStringList _employeeRowKeys;
    int _loads = 0;

    QPushButton *_employeesChip = nullptr;
    QPushButton *_departmentsChip = nullptr;
    QPushButton *_requestsChip = nullptr;
    QPushButton *_add = nullptr;
    QPushButton *_arrange = nullptr;
    QPushButton *_companyCode = nullptr;
    QPushButton *_security = nullptr;
    QToolButton *_menu = nullptr;
    QWidget *_employeeBox = nullptr;
    QLineEdit *_employeeSearch = nullptr;
    QToolButton *_employeeClear = nullptr;
    QLabel *_employeeCount = nullptr;
    QWidget *_departmentBox = nullptr;
    QLineEdit *_departmentSearch = nullptr;
    QToolButton *_departmentClear = nullptr;
    QLabel *_departmentCount = nullptr;
    QLabel *_noticeLine = nullptr;
    QProgressBar *_progress = nullptr;
    QListView *_list = nullptr;
    AdminRowsModel *_model = nullptr;
    AdminRowDelegate *_delegate = nullptr;
    std::unique_ptr<StaffAvatarStamps> _avatars;
};

template <typename T>
QCoro::Task<T> AdminPanel::editorDialog(std::function<QCoro::Task<T>(QWidget *context)> builder) {
    // The builder runs now; only its task crosses the waits.
    return closedDialog<T>(builder(this));
}

template <typename T>
QCoro::Task<T> AdminPanel::closedDialog(QCoro::Task<T> dialog) {
    T result = co_await std::move(dialog);
    // The dialogs resume their caller from the event loop once closed; one more turn lets the
    // dialog's deferred deletion run before the caller disposes what the dialog used.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return result;
}

} // namespace zentaro
