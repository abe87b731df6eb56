#pragma once

// The page on which a group's owner invites further people: new colleagues, or those who
// declined or left ("Invite again" preselects one of them while the service still lists them).
// It closes with the number of people invited (an int), or with nothing when the user goes back
// (never while the request runs).

#include "zentaro/core/api.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace zentaro {

// The chosen people of the audience, in the audience's order: one row each with "Remove".
class ChosenPeopleModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    // Rows keep their place by id; only the rows that came or went are reported.
    void setPeople(QList<QJsonObject> people);
    const QList<QJsonObject> &people() const { return _people; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QJsonObject> _people;
};

// The list of chosen people, painted; a press on a row's close mark, or Delete, removes it.
class ChosenPeopleList : public QListView {
    Q_OBJECT

public:
    explicit ChosenPeopleList(bool arabic, QWidget *parent = nullptr);
    ChosenPeopleModel *people() const { return _model; }
    // Where the close mark of the row with the id is, in viewport coordinates (empty when none).
    QRect removeRect(const QString &id) const;
    static QRect removeRectIn(const QRect &row, bool rtl);

Q_SIGNALS:
    void removeRequested(const QString &id);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool _arabic;
    ChosenPeopleModel *_model;
};

class DiscussionInvites : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 650;

    // personId: the person to preselect ("Invite again"), or none. Starts loading.
    DiscussionInvites(Api &api, QString groupId, std::optional<QString> personId, bool arabic, std::function<void()> exit,
                      QWidget *parent = nullptr);

    // GET "groups/<id>/invite-audience" and "departments" together; the selection starts anew.
    QCoro::Task<void> load();
    // Pushes the member picker and takes its answer as the selection.
    QCoro::Task<void> choose();
    // Sends the invitations; nothing while sending or with nobody chosen.
    QCoro::Task<void> send();
    void remove(const QString &id);

    // The notice for a failure of loading or sending (none: the session ended).
    static std::optional<QString> failureText(const std::exception_ptr &failure, bool arabic);
    // The ids sorted by their UTF-16 code units.
    static QStringList sortedPeople(const QSet<QString> &people);

    void setSelected(QSet<QString> selected);

    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    const QSet<QString> &selected() const { return _selected; }
    const QList<QJsonObject> &audience() const { return _audience; }
    const std::optional<QString> &notice() const { return _notice; }
    const QString &requestId() const { return _requestId; }
    ChosenPeopleList *chosenList() const { return _list; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fail(const std::exception_ptr &failure);
    void refresh();
    void leave();

    Api &_api;
    QString _groupId;
    std::optional<QString> _personId;
    bool _arabic;
    std::function<void()> _exit;

    QList<QJsonObject> _audience;
    QJsonArray _departments;
    QSet<QString> _selected;
    bool _loading = true;
    bool _sending = false;
    bool _choosing = false;
    int _loadGeneration = 0;
    std::optional<QString> _notice;
    QByteArray _sentPayload;
    QString _requestId;

    QPushButton *_back = nullptr;
    QStackedLayout *_stack = nullptr;
    QPushButton *_choose = nullptr;
    ChosenPeopleList *_list = nullptr;
    QLabel *_empty = nullptr;
    QLabel *_noticeLine = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_send = nullptr;
};

} // namespace zentaro
