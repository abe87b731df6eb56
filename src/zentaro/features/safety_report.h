#pragma once

// Reporting a person, a message or an announcement, and blocking direct messages with one
// person.

#include "zentaro/core/api.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QTextEdit;
class QProgressBar;

namespace zentaro {

// The reasons a report can give, in the order offered.
struct ReportReason {
    QString value;
    QString english;
    QString arabic;
};
const QList<ReportReason> &reportReasons();

// 32 lower-case hexadecimal digits, each drawn from the system's secure random source.
QString newReportRequestId();

// The content of the report dialog: the note, the person (only without a target), the reason,
// the description, the error line and the progress bar. "Cancel" and "Send report" are the
// dialog's buttons.
class ReportDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDescriptionLimit = 2000;   // characters (code points)

    // kind: "person", "direct", "group" or "announcement". Without a target it starts loading
    // the people at once.
    ReportDialog(Api &api, bool arabic, QString kind, std::optional<QString> target, QWidget *parent = nullptr);
    ~ReportDialog() override;

    QCoro::Task<void> loadPeople();
    // Files the report; on success closes its dialog with whether the owner received it.
    QCoro::Task<void> send();

    const QString &kind() const { return _kind; }
    const std::optional<QString> &targetId() const { return _targetId; }
    const std::optional<QString> &reason() const { return _reason; }
    const std::optional<QString> &error() const { return _error; }
    const QList<QJsonObject> &people() const { return _people; }
    bool busy() const { return _busy; }
    // Empty until the first send.
    const QString &requestId() const { return _requestId; }

    // The texts of the dialog.
    static QString title(bool arabic);
    static QString sentText(bool arabic, bool owner);

private:
    SessionRequest &request();
    void refresh();
    void limitDescription();

    Api &_api;
    bool _arabic;
    QString _kind;
    std::optional<SessionRequest> _request;
    QString _requestId;
    std::optional<QString> _targetId;
    std::optional<QString> _reason;
    std::optional<QString> _error;
    QList<QJsonObject> _people;
    bool _busy = false;

    QWidget *_scroll = nullptr;
    QWidget *_body = nullptr;
    QComboBox *_person = nullptr;
    QComboBox *_reasons = nullptr;
    QTextEdit *_description = nullptr;
    QLabel *_counter = nullptr;
    QLabel *_errorLabel = nullptr;
    QProgressBar *_progress = nullptr;
};

// Shows the report dialog over context and completes when it closes; after a send that
// succeeded, a snack bar on context's window says who received the report.
QCoro::Task<void> showSafetyReport(QWidget *context, Api &api, bool arabic, QString kind = QStringLiteral("person"),
                                   std::optional<QString> target = std::nullopt);

// Asks whether to block (or, when blockedNow, unblock) direct messages with peerId and, when
// the user confirms, stores the change. A failure of the request reaches the caller.
QCoro::Task<void> confirmSafetyBlock(QWidget *context, Api &api, bool arabic, QString peerId, bool blockedNow);

} // namespace zentaro
