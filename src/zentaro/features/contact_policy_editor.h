#pragma once

// An employee's contact protection, edited inside the employee editor. The policy is the
// service's map {"protected", "people", "departments"}: only the listed people and departments
// (with their branches) may start a conversation freely with a protected account. The editor
// shows the policy it is given and hands every change to its owner as a new policy; keys and
// ids it does not know go back untouched.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QToolButton;

namespace zentaro {

class PolicyChoices;
class ToggleSwitch;

class ContactPolicyEditor : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void(QJsonObject)>;

    // employeeId: the edited employee, left out of the people offered; none for a new one.
    ContactPolicyEditor(QJsonObject policy, QList<QJsonObject> employees, QList<QJsonObject> departments,
                        std::optional<QString> employeeId, bool arabic, Changed onChanged, QWidget *parent = nullptr);
    ~ContactPolicyEditor() override;

    // A policy made on the client: not protected, both lists empty.
    static QJsonObject newPolicy();
    // policy with id appended to the list under key unless it holds it already (on), or with the
    // first occurrence of id removed (off); every other key as it was.
    static QJsonObject toggled(const QJsonObject &policy, const QString &key, const QString &id, bool on);

    // Shows policy; the owner hands back each policy it took from onChanged. Open sections stay open.
    void setPolicy(QJsonObject policy);
    const QJsonObject &policy() const { return _policy; }
    // Hands toggled(policy, key, id, on) to the owner; changes nothing here.
    void toggle(const QString &key, const QString &id, bool on);

private:
    QToolButton *section(const QString &name, const QString &title, QListView *list);
    void refresh();

    QJsonObject _policy;
    bool _arabic;
    Changed _onChanged;
    ToggleSwitch *_switch = nullptr;
    QWidget *_details = nullptr;
    PolicyChoices *_people = nullptr;
    PolicyChoices *_departments = nullptr;
};

} // namespace zentaro
