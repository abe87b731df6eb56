#pragma once

// The page on which a company administrator switches two-step verification of their own sign-in
// on and off: the current password gets a setup key for an authenticator, a code from it
// confirms the setup and brings recovery codes, shown once; switching off takes the password and
// a code and signs the administrator out everywhere.

#include "zentaro/core/api.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zentaro {

class SecretText;

class AdminMfa : public QWidget {
    Q_OBJECT

public:
    enum class View { Waiting, Codes, Off, Setup, On };

    AdminMfa(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~AdminMfa() override;

    // Each runs through act: nothing while busy, never fails towards its caller.
    QCoro::Task<void> begin();     // asks for a setup key with the password
    QCoro::Task<void> confirm();   // confirms the setup with a code
    // Asks first; only "Disable" goes on to switch off, which signs out.
    QCoro::Task<void> disable();
    // The recovery codes were saved: they go and the page shows the enabled state.
    void done();

    View view() const;
    bool busy() const { return _busy; }
    bool enabled() const { return _enabled; }
    bool loaded() const { return _loaded; }
    bool saved() const { return _saved; }
    const std::optional<QString> &setupKey() const { return _setupKey; }
    const QStringList &recoveryCodes() const { return _recoveryCodes; }
    const std::optional<QString> &error() const { return _error; }
    // Not while an operation runs, nor while the recovery codes show.
    bool canLeave() const { return !_busy && _recoveryCodes.isEmpty(); }

Q_SIGNALS:
    // The user asked to go back and may; a page pushed on a navigator then closes itself.
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    using Operation = QCoro::Task<void> (AdminMfa::*)();

    // One operation with the shared busy flag and failure handling.
    QCoro::Task<void> act(Operation operation);
    QCoro::Task<void> load();
    QCoro::Task<void> askForKey();
    QCoro::Task<void> sendCode();
    QCoro::Task<void> switchOff();

    // Calls exit only while the session the page was opened in is still this one (or has just
    // expired): a late answer for a gone user signs nobody out.
    void exitForSession();
    void dropKey();
    void dropCodes();
    void refresh();
    void leave();

    Api &_api;
    bool _arabic;
    std::function<void()> _exit;

    SessionRequest _request;
    std::optional<QString> _sessionToken;
    bool _busy = false;
    bool _enabled = false;
    bool _loaded = false;
    bool _saved = false;
    std::optional<QString> _setupKey;
    std::optional<QString> _error;
    QStringList _recoveryCodes;

    QPushButton *_back = nullptr;
    QLabel *_setupText = nullptr;
    QLabel *_enabledText = nullptr;
    QLabel *_codesText = nullptr;
    SecretText *_codes = nullptr;
    QCheckBox *_savedBox = nullptr;
    SecretText *_key = nullptr;
    QLabel *_expires = nullptr;
    QWidget *_passwordBox = nullptr;
    QLineEdit *_password = nullptr;
    QWidget *_codeBox = nullptr;
    QLineEdit *_code = nullptr;
    QPushButton *_beginButton = nullptr;
    QPushButton *_confirmButton = nullptr;
    QPushButton *_disableButton = nullptr;
    QPushButton *_doneButton = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLabel = nullptr;
};

} // namespace zentaro
