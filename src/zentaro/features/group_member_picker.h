#pragma once

// The page on which people are chosen for a discussion group: the company directory by
// department with check boxes and a search. It works on its own copy of the caller's set and
// answers that copy only through "Use selection"; leaving it any other way answers nothing.

#include "platform/widgets/page_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace zentaro {

class CompanyDirectory;

class GroupMemberPicker : public QWidget {
    Q_OBJECT

public:
    GroupMemberPicker(QList<QJsonObject> audience, QJsonArray departments, QSet<QString> initial, bool arabic,
                      QWidget *parent = nullptr);

    // Adds the id, or takes it out when it is already chosen.
    void toggle(const QString &id);
    // Closes the page with the chosen set.
    void useSelection();

    const QSet<QString> &selected() const { return _selected; }
    CompanyDirectory *directory() const { return _directory; }

    // What a closed picker handed back: the set, or none when it was left without it.
    static std::optional<QSet<QString>> answer(const platform::PageResult &result);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void leave();

    bool _arabic;
    QSet<QString> _selected;
    QLineEdit *_search = nullptr;
    CompanyDirectory *_directory = nullptr;
    QPushButton *_use = nullptr;
};

} // namespace zentaro
