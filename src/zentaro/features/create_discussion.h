#pragma once

// The page on which an employee with a group scope starts a time-limited discussion group: a
// topic, a duration of 1 to 30 days and people chosen by department, confirmed in a dialog and
// sent once as POST "groups". It closes with the new group's id (a text), or with nothing when
// the user goes back (never while the request runs).

#include "zentaro/core/api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace zentaro {

class CreateDiscussion : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxTopic = 120;
    static constexpr int kMaxDays = 30;
    static constexpr int kMaxWidth = 650;

    // Starts loading the audience and the departments.
    CreateDiscussion(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);

    // GET "group-audience" and "departments" together; never retried by the page.
    QCoro::Task<void> load();
    // Pushes the member picker and takes its answer as the selection.
    QCoro::Task<void> choose();
    // Validates, confirms and sends; nothing while a creation runs.
    QCoro::Task<void> create();

    // The body {"title", "days", "people"} from the form: the topic trimmed, the ids sorted by
    // their UTF-16 code units.
    static JsonBody payload(const QString &topic, int days, const QSet<QString> &people);

    void setDays(int days);
    void setSelected(QSet<QString> selected);

    bool loading() const { return _loading; }
    bool creating() const { return _creating; }
    int days() const { return _days; }
    const QSet<QString> &selected() const { return _selected; }
    const QList<QJsonObject> &audience() const { return _audience; }
    const std::optional<QString> &notice() const { return _notice; }
    const QString &requestId() const { return _requestId; }
    const QByteArray &sentPayload() const { return _sentPayload; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fail(const std::exception_ptr &failure);
    void refresh();
    void leave();
    void topicEdited(const QString &text);

    Api &_api;
    bool _arabic;
    std::function<void()> _exit;

    QSet<QString> _selected;
    QList<QJsonObject> _audience;
    QJsonArray _departments;
    int _days = 1;
    bool _loading = true;
    bool _creating = false;
    bool _waiting = false;   // the picker or the confirmation is open
    std::optional<QString> _notice;
    QByteArray _sentPayload;
    QString _requestId;
    QString _acceptedTopic;

    QPushButton *_back = nullptr;
    QStackedLayout *_stack = nullptr;
    QLineEdit *_topic = nullptr;
    QLabel *_counter = nullptr;
    QComboBox *_duration = nullptr;
    QPushButton *_choose = nullptr;
    QLabel *_count = nullptr;
    QLabel *_noticeLine = nullptr;
    QPushButton *_create = nullptr;
};

} // namespace zentaro
