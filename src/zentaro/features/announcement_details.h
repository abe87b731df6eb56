#pragma once

// The page of one announcement: loads it (and marks it read for a recipient), pins it for the
// user alone, opens its files in the preview, lets a recipient report it, and shows its sender
// the receipts.

#include "zentaro/core/api.h"
#include "zentaro/core/attachments.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace zentaro {

// The recipients of the sender's details answer, with the subtitle of the announcement's
// receipt kind.
class AnnouncementRecipientsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SubtitleRole = Qt::UserRole + 1, DoneRole };

    using QAbstractListModel::QAbstractListModel;

    void setRecipients(QList<QJsonObject> recipients, bool viewReceipts, bool arabic);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<QJsonObject> _rows;
    bool _view = false;
    bool _arabic = false;
};

// One recipient row: a double check or a clock, the name and the subtitle.
class AnnouncementRecipientDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 60;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class AnnouncementDetails : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kFileMaxBytes = 26'214'400;

    // What the report action does: the safety report dialog for kind "announcement".
    using Report = std::function<QCoro::Task<void>(QWidget *context, Api &api, bool arabic, QString kind,
                                                    QString target)>;

    // Starts loading at once and follows the live stream.
    AnnouncementDetails(Api &api, QString id, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~AnnouncementDetails() override;

    // Fetches (and marks read); a load asked for while one runs is dropped.
    QCoro::Task<void> load();
    void fail(const std::exception_ptr &error);
    QCoro::Task<void> togglePin();
    QCoro::Task<void> openFile(QString fileId);
    QCoro::Task<void> report();

    // Tests and the connection to the safety dialog replace the report action.
    void setReport(Report report) { _report = std::move(report); }

    const std::optional<QJsonObject> &announcement() const { return _announcement; }
    const std::optional<QString> &error() const { return _error; }
    bool loading() const { return _loading; }
    bool pinning() const { return _pinning; }
    bool openingFile() const { return _openingFile; }
    AnnouncementRecipientsModel *recipients() const { return _recipients; }

    // Tests hand in dialogs for the preview's "Save a copy".
    void setFiles(AttachmentFiles files) { _files = files; }

Q_SIGNALS:
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void leave();

    Api &_api;
    const QString _id;
    const bool _arabic;
    std::function<void()> _exit;
    Report _report;

    std::optional<QJsonObject> _announcement;
    std::optional<QString> _error;
    bool _pinning = false;
    bool _loading = false;
    bool _openingFile = false;
    AttachmentFiles _files;
    std::unique_ptr<LiveSubscription> _subscription;

    QToolButton *_reportButton = nullptr;
    QToolButton *_refreshButton = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QLabel *_centreError = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    QPointer<QWidget> _card;
    QProgressBar *_fileProgress = nullptr;
    QPushButton *_pinButton = nullptr;
    QWidget *_receipts = nullptr;
    QLabel *_summary = nullptr;
    QLabel *_note = nullptr;
    QListView *_recipientList = nullptr;
    AnnouncementRecipientsModel *_recipients = nullptr;
    QLabel *_errorLine = nullptr;
};

// The page's report action: the safety report dialog for the announcement.
QCoro::Task<void> reportAnnouncement(QWidget *context, Api &api, bool arabic, QString kind, QString target);

} // namespace zentaro
