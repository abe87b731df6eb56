#pragma once

// The page on which an employee with a broadcast scope writes an announcement: who may be
// reached (everyone, chosen departments with their subdepartments, or chosen people), the
// title and message, up to five files, temporary replies where contacts are protected, a
// confirmation with the number of recipients, and one send with an idempotency request id.

#include "zentaro/core/api.h"
#include "zentaro/core/attachments.h"
#include "zentaro/features/row_tap.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace platform {
class LimitedTextEdit;
}

namespace zentaro {

class StaffAvatarStamps;

// The answer of GET "broadcast-audience", read by its rules.
class BroadcastAudienceRecord {
public:
    static constexpr int kMostAttachments = 5;

    explicit BroadcastAudienceRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString scope() const;            // "none" when missing or not text
    bool contactProtected() const;    // only true counts
    int attachmentLimit() const;      // missing or null 0, at most 5 (a negative one stays)
    qint64 bytesLimit() const;        // missing or null 26,214,400, at most that
    QList<QJsonObject> people() const;
    QSet<QString> departmentIds() const;

    QJsonObject map;
};

// One person of the audience.
class AudiencePersonRecord {
public:
    explicit AudiencePersonRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString id() const;
    QString name() const;
    QString departmentId() const;
    QString departmentPath() const;   // "" when missing

    QJsonObject map;
};

// The department choices: every department of the company tree, depth first, whose id the
// audience allows; each {"id", "name": its full path, "parent_id": its parent's id or null}.
QList<QJsonObject> departmentChoices(const QJsonArray &departments, const QSet<QString> &allowed);

// Whom a choice reaches, in the order of people. "departments" adds, to the selected ids, every
// choice under one of them (only departments of the choice list).
QList<QJsonObject> announcementRecipients(const QString &mode, const QSet<QString> &selected,
                                          const QList<QJsonObject> &people, const QList<QJsonObject> &departments);

// The rows of the choice list: people or departments, with their ticks.
class AudienceChoicesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, DetailRole, PersonRole, DepartmentRole };

    using QAbstractListModel::QAbstractListModel;

    // Rows are people (name, department path, avatar) or departments (full path).
    void setRows(const QList<QJsonObject> &rows, bool departments);
    void setSelected(const QSet<QString> &ids);
    void setLocked(bool locked);
    bool locked() const { return _locked; }
    // The row's name, a blank and its department path, lower-cased, contains the query.
    bool matches(int row, const QString &loweredQuery) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row {
        QString id, name, detail, haystack;
        QJsonObject map;
    };
    QList<Row> _rows;
    bool _departments = false;
    QSet<QString> _selected;
    bool _locked = false;
};

// The rows whose text holds the trimmed query, ignoring case; an empty query shows all.
class AudienceChoicesFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setQuery(const QString &query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _lowered;
};

// A check row: the box, an avatar or a building, the name and (for a person) the path under it.
class AudienceChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 60;
    using Toggle = std::function<void(const QString &id)>;

    AudienceChoiceDelegate(Toggle toggle, QWidget *list);
    ~AudienceChoiceDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    Toggle _toggle;
    std::unique_ptr<StaffAvatarStamps> _avatars;
    RowTap _tap;
};

class AnnouncementCompose : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFormWidth = 740;
    static constexpr int kTitleLimit = 120;
    static constexpr int kMessageLimit = 10'000;

    // Starts loading at once. Pushed on a navigator, it closes with the service's
    // "recipient_count" after a send, with nothing when the user leaves.
    AnnouncementCompose(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~AnnouncementCompose() override;

    // Both GETs at once; a failure leaves an unsendable form with the error line. No retry.
    QCoro::Task<void> load();
    // The file dialog; the file is added when the limits allow.
    QCoro::Task<void> pickAttachment();
    void removeAttachment(int index);
    QList<QJsonObject> recipients() const;
    // Validates, asks for confirmation and sends.
    QCoro::Task<void> send();

    // The controls' steps, also for tests.
    void setMode(const QString &mode);
    void toggle(const QString &id);
    void setQuery(const QString &query);
    void setReplyMinutes(int minutes);

    // The payload of a send as it stands: mode, targets, title, body and, when contacts are
    // protected, the reply minutes.
    JsonBody payload() const;
    // The confirmation's text for a number of recipients.
    static QString confirmationText(bool arabic, qsizetype count, bool contactProtected, int replyMinutes);

    // Tests hand in dialogs for the picker and the preview's "Save a copy".
    void setFiles(AttachmentFiles files) { _files = files; }

    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool picking() const { return _picking; }
    bool canLeave() const { return !_sending; }
    const std::optional<QString> &error() const { return _error; }
    QString mode() const { return _mode; }
    QString scope() const { return _scope; }
    bool contactProtected() const { return _contactProtected; }
    int attachmentLimit() const { return _attachmentLimit; }
    qint64 bytesLimit() const { return _bytesLimit; }
    int fileRevision() const { return _fileRevision; }
    const QList<PickedAttachment> &attachments() const { return _attachments; }
    const QSet<QString> &selected() const { return _selected; }
    const QList<QJsonObject> &people() const { return _people; }
    const QList<QJsonObject> &departments() const { return _departments; }
    QString requestId() const { return _requestId; }
    QString lastPayload() const { return _lastPayload; }

Q_SIGNALS:
    // The user asked to go back, and may.
    void leaveRequested();
    // The send succeeded; the page closes with the count.
    void sent(QVariant recipientCount);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SessionRequest &request();
    void fail(const std::exception_ptr &error);
    void rebuildAttachments();
    void rebuildChoices();
    void refresh();
    void fitMessage();
    void leave();
    QString tr2(const char *english, const char *arabic) const;

    Api &_api;
    const bool _arabic;
    std::function<void()> _exit;

    std::optional<SessionRequest> _request;
    AttachmentFiles _files;
    QList<PickedAttachment> _attachments;
    int _attachmentLimit = 0;
    qint64 _bytesLimit = kAttachmentMaxBytes;
    int _fileRevision = 0;
    bool _picking = false;
    QSet<QString> _selected;
    QList<QJsonObject> _people;
    QList<QJsonObject> _departments;
    QString _mode = QStringLiteral("all");
    QString _scope = QStringLiteral("none");
    QString _query;
    QString _lastPayload;
    QString _requestId;
    bool _loading = true;
    bool _sending = false;
    bool _contactProtected = false;
    int _replyMinutes = 0;
    std::optional<QString> _error;

    QPushButton *_back = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_form = nullptr;
    QLabel *_heading = nullptr;
    QComboBox *_modeBox = nullptr;
    QWidget *_choices = nullptr;
    QLineEdit *_search = nullptr;
    QLabel *_departmentsNote = nullptr;
    QListView *_list = nullptr;
    AudienceChoicesModel *_model = nullptr;
    AudienceChoicesFilter *_filter = nullptr;
    QLabel *_count = nullptr;
    QLineEdit *_title = nullptr;
    QLabel *_titleCounter = nullptr;
    platform::LimitedTextEdit *_message = nullptr;
    QWidget *_attachSection = nullptr;
    QPushButton *_attach = nullptr;
    QProgressBar *_pickProgress = nullptr;
    QVBoxLayout *_attachmentRows = nullptr;
    QLabel *_errorLine = nullptr;
    QWidget *_replies = nullptr;
    QComboBox *_replyBox = nullptr;
    QPushButton *_send = nullptr;
};

} // namespace zentaro
