#pragma once

// The signed-in user's account page: the profile as the service holds it (photo or avatar,
// name, username, company code, department, date of joining), the profile photo or built-in
// avatar, the application language and the appearance, and the ways to the devices, the
// password, the privacy and safety page and the company invitation; and "Sign out". Every
// change of the profile is one PATCH me with one key, whose answer goes up at once.

#include "zentaro/core/api.h"
#include "zentaro/core/appearance.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace platform {
class SegmentedControl;
}

namespace zentaro {

class ProfileAvatar;

// The built-in avatars' sheet: "device-photo" for the device's own photo, or an avatar id.
class ProfilePhotoSheet : public QWidget {
    Q_OBJECT

public:
    ProfilePhotoSheet(std::optional<QString> current, bool arabic, QWidget *parent = nullptr);
};

class AccountSettings : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 520;

    // Starts loading at once.
    AccountSettings(Api &api, bool arabic, std::function<void(QJsonObject)> onUserChanged,
                    std::function<void()> exit, std::function<void()> onLogout, QWidget *parent = nullptr);
    ~AccountSettings() override;

    // GET me, then GET company-code when the user has a company code. Never fails.
    QCoro::Task<void> load();
    // The failure sink: 401 signs out, anything else the page's failure text.
    void fail(std::exception_ptr error);
    // One PATCH me; the answer becomes the user and goes up while the page stands.
    QCoro::Task<void> save(JsonBody body);
    QCoro::Task<void> changeLanguage(QString code);
    QCoro::Task<void> changeAppearance(ThemeMode mode);
    // The photo sheet (or, with remove, no avatar at all), then the change.
    QCoro::Task<void> changePhoto(bool remove = false);
    // The company invitation dialog over the page.
    QCoro::Task<void> showCompanyCode();

    QString t(const QString &english, const QString &arabic) const { return _arabic ? arabic : english; }

    const std::optional<QJsonObject> &user() const { return _user; }
    const std::optional<QJsonObject> &companyCode() const { return _companyCode; }
    bool arabic() const { return _arabic; }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    bool employee() const;

private:
    SessionRequest &request();
    void setBusy(bool busy);
    void takeUser(QJsonObject user);
    void refresh();
    void push(QWidget *page);
    // The language selector back at the user's language.
    void showLanguage();

    Api &_api;
    const bool _startArabic;   // the component's flag, which the safety page takes
    bool _arabic;
    std::function<void(QJsonObject)> _onUserChanged;
    std::function<void()> _exit;
    std::function<void()> _onLogout;
    std::optional<SessionRequest> _request;
    std::optional<QJsonObject> _user;
    std::optional<QJsonObject> _companyCode;
    bool _busy = false;
    std::optional<QString> _error;

    QLabel *_title = nullptr;
    QScrollArea *_scroll = nullptr;
    QProgressBar *_loading = nullptr;
    QWidget *_profile = nullptr;   // everything shown once the user is there
    ProfileAvatar *_avatar = nullptr;
    QPushButton *_choosePhoto = nullptr;
    QPushButton *_removePhoto = nullptr;
    struct Info {
        QLabel *title;
        QLabel *value;
    };
    Info _name{}, _username{}, _department{}, _joined{};
    QLabel *_nameNote = nullptr;
    QAbstractButton *_companyRow = nullptr;
    QLabel *_companyTitle = nullptr;
    QLabel *_companyValue = nullptr;
    QLabel *_languageLabel = nullptr;
    QComboBox *_language = nullptr;
    QLabel *_appearanceHeading = nullptr;
    platform::SegmentedControl *_appearance = nullptr;
    QAbstractButton *_devices = nullptr;
    QAbstractButton *_password = nullptr;
    QAbstractButton *_safety = nullptr;
    QPushButton *_signOut = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLabel = nullptr;
    QPushButton *_retry = nullptr;
};

} // namespace zentaro
