#pragma once

// The page on which the signed-in user changes the password; a success signs this device out,
// so that the user signs in again with the new password.

#include "zentaro/core/api.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zentaro {

class ChangePassword : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumLength = 128;

    // employee: the user's "role" is "employee" (a shorter minimum applies).
    ChangePassword(Api &api, bool arabic, bool employee, std::function<void()> exit, QWidget *parent = nullptr);
    ~ChangePassword() override;

    int minimumLength() const { return _employee ? 1 : 12; }

    // The checks of the form, each giving the message under its field or none.
    static std::optional<QString> checkCurrent(bool arabic, const QString &current);
    static std::optional<QString> checkNew(bool arabic, int minimumLength, const QString &current,
                                           const QString &next);
    static std::optional<QString> checkConfirmation(bool arabic, const QString &next, const QString &confirmation);

    // Validates and sends the change; nothing while busy. Never fails towards its caller.
    QCoro::Task<void> submit();

    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // Whether the page may be left now (not while a change runs).
    bool canLeave() const { return !_busy; }

Q_SIGNALS:
    // The user asked to go back (the app bar's button or the keyboard), and may; a page pushed
    // on a navigator then closes itself.
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One password field with its label, its eye button and its message.
    QWidget *field(int index);
    bool validate();
    void setShown(int index, bool shown);
    void refresh();
    void leave();
    // Calls exit only while the session the change was sent in is still this one (or has
    // just expired).
    void exitForSession();

    Api &_api;
    bool _arabic;
    bool _employee;
    std::function<void()> _exit;

    std::optional<SessionRequest> _request;
    std::optional<QString> _sessionToken;
    std::array<bool, 3> _shown{false, false, false};
    bool _busy = false;
    std::optional<QString> _error;

    QPushButton *_back = nullptr;
    std::array<QLineEdit *, 3> _fields{};
    std::array<QLabel *, 3> _messages{};
    std::array<QAction *, 3> _eyes{};
    QLabel *_errorLabel = nullptr;
    QPushButton *_save = nullptr;
    QWidget *_spinner = nullptr;
    QLabel *_title = nullptr;
    QLabel *_rule = nullptr;
    QLabel *_note = nullptr;
    std::array<QLabel *, 3> _labels{};
};

} // namespace zentaro
