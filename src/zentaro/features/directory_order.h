#pragma once

// The administrator's page that arranges the order in which the company directory lists its
// employees, or one level of its departments (the main departments or the direct
// subdepartments of one). Rows move by their drag handle or by their arrows; one request saves
// the order of the level, and the page closes with true.

#include "zentaro/core/api.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace zentaro {

// The rows of the level on show, keyed "order-<id>".
class DirectoryOrderModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void setRows(QList<QJsonObject> rows);
    // One row from `from` to its final place `to`, announced as a move.
    void moveRow(int from, int to);
    const QList<QJsonObject> &rows() const { return _rows; }
    int rowOfKey(const QString &key) const;

private:
    QList<QJsonObject> _rows;
};

class DirectoryOrderList;

class DirectoryOrderScreen : public QWidget {
    Q_OBJECT

public:
    DirectoryOrderScreen(SessionRequest request, QList<QJsonObject> items, bool departments, bool arabic,
                         std::function<void()> exit, QWidget *parent = nullptr);
    ~DirectoryOrderScreen() override;

    // The rows of the current level, in their working order.
    QList<QJsonObject> visible() const;
    // Moves one visible row; newIndex is its final place in the visible list.
    void move(int oldIndex, int newIndex);
    // Sends the order of the visible rows.
    QCoro::Task<void> save();
    // Departments: arrange the direct subdepartments of `id` (null: the main departments).
    void chooseLevel(std::optional<QString> id);

    const QList<QJsonObject> &rows() const { return _rows; }
    // Every record the page was given, of every level.
    const QList<QJsonObject> &items() const { return _items; }
    const std::optional<QString> &level() const { return _level; }
    const std::optional<QString> &error() const { return _error; }
    bool saving() const { return _saving; }
    bool changed() const { return _changed; }
    bool canLeave() const { return !_saving; }
    DirectoryOrderModel *model() const { return _model; }
    DirectoryOrderList *list() const { return _list; }

Q_SIGNALS:
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool atLevel(const QJsonObject &row) const;
    void leave();
    void refresh();

    SessionRequest _request;
    QList<QJsonObject> _items;
    bool _departments;
    bool _arabic;
    std::function<void()> _exit;

    QList<QJsonObject> _rows;
    std::optional<QString> _level;
    std::optional<QString> _error;
    bool _saving = false;
    bool _changed = false;

    DirectoryOrderModel *_model = nullptr;
    DirectoryOrderList *_list = nullptr;
    QPushButton *_back = nullptr;
    QComboBox *_levels = nullptr;
    QLabel *_levelNote = nullptr;
    QLabel *_errorLabel = nullptr;
    QPushButton *_saveButton = nullptr;
};

// The painted rows: a drag handle at the start (the only place a drag starts, at once on
// press), the name, and "Move up" / "Move down" at the end.
class DirectoryOrderList : public QListView {
    Q_OBJECT

public:
    DirectoryOrderList(DirectoryOrderScreen *screen, bool arabic, QWidget *parent = nullptr);

    QRect handleRect(int row) const;
    QRect upRect(int row) const;
    QRect downRect(int row) const;
    // The row a drag is over and where it would land, or -1.
    int dragRow() const { return _dragRow; }
    int dropIndex() const { return _dropIndex; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class DirectoryOrderDelegate;
    int finalIndexAt(const QPoint &point) const;

    DirectoryOrderScreen *_screen;
    bool _arabic;
    int _dragRow = -1;
    int _dropIndex = -1;
};

} // namespace zentaro
