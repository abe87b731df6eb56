#pragma once

// The company invitation dialog: how an employee joins the company on a new device. The
// company's name, its code (when it has one), a QR code of its company link, two short
// instructions and buttons that copy the code or the link. It sends no request and returns
// nothing; the caller fetched the record first.

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace platform {
class QrCodeView;
}

namespace zentaro {

class CompanyInviteDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kQrSize = 216;
    static constexpr int kQrMargin = 16;

    // link: "company_name", "join_code" (text, or missing or null for none) and "url".
    CompanyInviteDialog(QJsonObject link, bool arabic, QWidget *parent = nullptr);

    // Shows the dialog over context's window; resumes once it closed. Its snack bars go to
    // context's window, beneath the dialog.
    static QCoro::Task<void> show(QWidget *context, QJsonObject link, bool arabic);

    // Puts text on the clipboard and, once it is there and the dialog still stands, shows
    // "Copied" beneath the dialog.
    QCoro::Task<void> copy(QString text);

    const std::optional<QString> &joinCode() const { return _joinCode; }
    platform::QrCodeView *qrCode() const { return _qr; }

private:
    QJsonObject _link;
    bool _arabic;
    std::optional<QString> _joinCode;
    QPointer<QWidget> _beneath;   // the window whose snack bars show "Copied"
    platform::QrCodeView *_qr = nullptr;
};

} // namespace zentaro
