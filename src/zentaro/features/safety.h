#pragma once

// The terms-of-use gate that every signed-in user passes before the workspace, and the terms
// text that the gate and the safety page show.

#include "zentaro/core/api.h"

#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace zentaro {

// The support address that the terms and the safety texts name, a build setting.
QString supportEmail();

// The six paragraphs of the terms of use, separated by one empty line.
QString termsOfUse(bool arabic);

// The terms text at 16 px with a line height of 1.65, wrapped to the width it is given.
class TermsText : public QWidget {
    Q_OBJECT

public:
    explicit TermsText(bool arabic, QWidget *parent = nullptr);

    void setArabic(bool arabic);
    QString text() const { return _document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layOut();

    bool _arabic;
    mutable QTextDocument _document;
};

// Shows its child (the workspace) only once the service has the user's acceptance of the
// current terms; until then a terms page with the agreement box. Made by the root for one
// signed-in user: a new user gets a new gate, a change of language keeps this one.
class PolicyGate : public QWidget {
    Q_OBJECT

public:
    // Takes over child. Starts loading the policy state at once.
    PolicyGate(Api &api, bool arabic, std::function<void()> exit, QWidget *child, QWidget *parent = nullptr);
    ~PolicyGate() override;

    void setArabic(bool arabic);

    // Fetches the policy state; never fails towards its caller.
    QCoro::Task<void> load();
    // Stores the acceptance of the version of the last load; never fails towards its caller.
    QCoro::Task<void> accept();

    bool accepted() const { return _accepted; }
    bool busy() const { return _busy; }
    bool agreed() const { return _agreed; }
    const std::optional<QString> &version() const { return _version; }
    // The text of the last failure, in the gate's language.
    std::optional<QString> error() const;
    QWidget *child() const { return _child; }

protected:
    void changeEvent(QEvent *event) override;

private:
    SessionRequest &request();
    // Calls exit for a 401 only while this gate is on screen and its session is still the
    // current one (or has just expired): a late answer for a gone user signs nobody out.
    void exitForExpiredSession();
    void buildTermsPage();
    void refresh();
    void retranslate();

    Api &_api;
    bool _arabic;
    std::function<void()> _exit;
    QPointer<QWidget> _child;

    std::optional<SessionRequest> _request;
    std::optional<QString> _sessionToken;   // the token _request is bound to
    bool _accepted = false;
    bool _busy = false;
    bool _agreed = false;
    std::optional<QString> _version;
    enum class Failure { Load, Save };
    std::optional<Failure> _failure;        // the last failure; its text follows the language

    QStackedLayout *_stack = nullptr;
    QPointer<QWidget> _page;
    QLabel *_title = nullptr;
    QLabel *_heading = nullptr;
    TermsText *_terms = nullptr;
    QPushButton *_privacy = nullptr;
    QCheckBox *_agree = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLabel = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_accept = nullptr;
    QPushButton *_signOut = nullptr;
};

} // namespace zentaro
