/*
 * Shows the signed-in user's account and lets them change photo, language and appearance, with
 * rows that lead to other pages. The page holds the last user object from the service in _user;
 * refresh() redraws the widgets from that and the other fields, so the handlers change state first
 * and then call it. load() fills the state, save() patches "me" and takes the answer as the new
 * state, and fail() turns an exception into a way out or a message. The changing coroutines set
 * _busy to keep a second change out, and they hold a QPointer to the page because it may be
 * deleted while they wait.
 */
#include "zentaro/features/account_settings.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/profile_photo.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/change_password.h"
#include "zentaro/features/company_invite.h"
#include "zentaro/features/devices.h"
#include "zentaro/features/safety_page.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/segmented_control.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// Travels through the same sheet result as the avatar ids, so no built-in avatar may have this
// text as its id.
const QString kDevicePhoto = QStringLiteral("device-photo");
// Four tiles of 100 and three gaps of 16 make the avatar grid 448 wide.
constexpr int kTileSide = 100;
constexpr int kTileGap = 16;
constexpr int kTileColumns = 4;

// Plain text is forced because QLabel would otherwise detect markup by itself, and names from the
// service are shown through these labels. A null role leaves the "role" property unset.
QLabel *plainLabel(QWidget *parent, const QString &objectName, const char *role = nullptr) {
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role) label->setProperty("role", QByteArray(role));
    return label;
}

// The glyph is drawn at 22 and centred in a fixed 24 box, so rows with different glyphs keep their
// texts on one line.
QLabel *glyphLabel(QWidget *parent, Glyph glyph) {
    auto *icon = new QLabel(parent);
    icon->setPixmap(glyphIcon(glyph, AppTheme::colors(parent).onSurfaceVariant, 22).pixmap(22, 22));
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// A row that a press acts on (click, Enter or Space): an icon, a title and an optional value
// under it, on a tint while hovered, pressed or focused.
class RowButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // A disabled row paints nothing, even under the mouse. Otherwise a press gives the stronger
    // tint (0.12), while hover or focus gives 0.07, and focus adds the outline. The rectangle is
    // drawn 1 inside the edge so that the 1.5 wide pen, which reaches 0.75 to either side of its
    // path, is not clipped.
    void paintEvent(QPaintEvent *) override {
        const bool focus = hasFocus() && focusPolicy() != Qt::NoFocus;
        if (!isEnabled() || (!underMouse() && !isDown() && !focus)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = AppTheme::colors(this).onSurface;
        tint.setAlphaF(isDown() ? 0.12 : 0.07);
        p.setPen(focus ? QPen(AppTheme::colors(this).primary, 1.5) : Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    // The paint depends on underMouse(), and a plain QAbstractButton does not repaint itself on
    // hover, so entering and leaving each ask for it.
    void enterEvent(QEnterEvent *event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

// Builds a RowButton owned by parent and hands its labels back through the pointers. title must
// not be null; a null value means a row of one line, whose icon is then centred instead of kept at
// the top. The texts stay empty here, since refresh() sets them in the page's language.
QAbstractButton *linkRow(QWidget *parent, const QString &objectName, Glyph glyph, QLabel **title, QLabel **value) {
    auto *row = new RowButton(parent);
    row->setObjectName(objectName);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(16);
    QLabel *icon = glyphLabel(row, glyph);
    // The icon and labels let the mouse through, so a press on them lands on the row itself.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, value ? Qt::AlignTop : Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    *title = plainLabel(row, objectName + QStringLiteral("-title"), "bodyLarge");
    (*title)->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(*title);
    if (value) {
        *value = plainLabel(row, objectName + QStringLiteral("-value"), "bodyMedium");
        (*value)->setProperty("tone", QByteArray("muted"));
        (*value)->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(*value);
    }
    layout->addLayout(texts, 1);
    return row;
}

// One avatar of the sheet: its picture, and a check mark in its lower corner when current.
class AvatarTile : public QAbstractButton {
public:
    // number is the position shown to a screen reader, counted from 1, because the id is no
    // readable name. The 80 wide picture sits at (100 - 80) / 2 = 10 from each edge, which leaves
    // room for the ring that paintEvent draws.
    AvatarTile(const QString &id, int number, bool current, bool arabic, QWidget *parent) : QAbstractButton(parent) {
        setObjectName(id);
        setCheckable(true);
        setChecked(current);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(kTileSide, kTileSide);
        setAccessibleName((arabic ? QStringLiteral("رمز ") : QStringLiteral("Avatar ")) + QString::number(number));
        auto *avatar = new ProfileAvatar(id, 80, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->move((kTileSide - 80) / 2, (kTileSide - 80) / 2);
        // The mark is 26 wide and placed at 100 - 30 = 70, so it ends at 96 and keeps 4 free at
        // the edge; in Arabic it starts at 4 for the same margin on the left.
        if (current) {
            auto *mark = new QLabel(this);
            mark->setObjectName(QStringLiteral("avatar-selected"));
            mark->setPixmap(glyphIcon(Glyph::Verified, AppTheme::colors(this).primary, 26).pixmap(26, 26));
            mark->setFixedSize(26, 26);
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The lower corner at the end of the reading direction.
            mark->move(arabic ? 4 : kTileSide - 30, kTileSide - 30);
            mark->raise();
        }
    }

protected:
    // The ring is full colour for focus and 35 percent for hover alone. Child widgets are painted
    // over their parent, so it has to lie outside the picture: its path runs 6 from the edge and
    // the 2 wide pen ends at 7, while the picture begins at 10.
    void paintEvent(QPaintEvent *) override {
        if (!hasFocus() && !underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring = AppTheme::colors(this).primary;
        if (!hasFocus()) ring.setAlphaF(0.35);
        p.setPen(QPen(ring, 2));
        p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
    }
    void enterEvent(QEnterEvent *event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

// Closes the layer that holds the widget, with the value as a QString. changePhoto() checks for
// exactly that type, so another type here would count as no choice. Outside a modal layer nothing
// happens.
void finishSheet(QWidget *inside, const QString &value) {
    if (platform::ModalLayer *layer = platform::ModalLayer::of(inside)) layer->finish(QVariant(value));
}

// The prepared photo cut into a circle.
QPixmap circlePhoto(const QByteArray &png, int side, qreal ratio) {
    // Bytes that do not decode give a null image, and the result is then a fully transparent
    // pixmap of the usual size.
    QImage image = QImage::fromData(png);
    // The pixmap is made in device pixels and then told its ratio, so the painting below works in
    // logical units: side 180 at ratio 1.5 gives 270 pixels, still drawn as 180. Without the ratio
    // the picture would fill only part of it.
    QPixmap out(int(side * ratio), int(side * ratio));
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    if (image.isNull()) return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    // The image is scaled to the full square without regard to its proportions, so a picture that
    // is not square would come out stretched.
    p.drawImage(QRectF(0, 0, side, side), image);
    return out;
}

// Asks before a device photo is sent.
QCoro::Task<bool> confirmPhoto(QWidget *context, bool arabic, QByteArray png) {
    // The widgets and texts are finished before the only wait, and context is not touched after
    // it, so the caller has to check for itself that its page still exists.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *photo = new QLabel(content);
    photo->setObjectName(QStringLiteral("profile-photo-preview"));
    photo->setPixmap(circlePhoto(png, 180, context->devicePixelRatioF()));
    photo->setFixedSize(180, 180);
    layout->addWidget(photo, 0, Qt::AlignHCenter);
    auto *line = plainLabel(content, QStringLiteral("profile-photo-visibility"), "bodyMedium");
    line->setText(arabic ? QStringLiteral("تظهر لزملائك داخل الشركة.") : QStringLiteral("Visible to people in your company."));
    line->setAlignment(Qt::AlignHCenter);
    layout->addWidget(line);

    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("profile-photo-dialog");
    options.title = arabic ? QStringLiteral("صورة العرض") : QStringLiteral("Profile photo");
    options.content = content;
    options.buttons = {
        {arabic ? QStringLiteral("إلغاء") : QStringLiteral("Cancel"), QVariant(false), false,
         QStringLiteral("profile-photo-cancel")},
        {arabic ? QStringLiteral("حفظ الصورة") : QStringLiteral("Save photo"), QVariant(true), true,
         QStringLiteral("save-profile-photo")},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // Only an explicit true from the save button counts as consent. An empty result or one of
    // another type is a no, just like Cancel.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

// Rethrowing is the way to look inside an exception_ptr. The pointer must hold an exception,
// because rethrowing a null one is undefined; the callers here pass std::current_exception() from
// a catch block. Failures other than ApiFailure give false for whatever status is asked.
bool isStatus(const std::exception_ptr &error, int status) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.status == status;
    } catch (...) {
        return false;
    }
}

// Tells a FormatError from other failures, so that changePhoto() can ask for another picture
// instead of reporting a failed save. As with isStatus(), the pointer must not be null.
bool isFormatFailure(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const FormatError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The sheet reports through finishSheet() alone: either kDevicePhoto or the id of the pressed
// avatar. It changes nothing itself; changePhoto() acts on the answer.
ProfilePhotoSheet::ProfilePhotoSheet(std::optional<QString> current, bool arabic, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profile-photo-sheet"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 4, 24, 16);
    layout->setSpacing(14);
    auto *title = plainLabel(this, QStringLiteral("profile-photo-sheet-title"), "titleLarge");
    title->setText(arabic ? QStringLiteral("اختر صورة العرض") : QStringLiteral("Choose profile photo"));
    layout->addWidget(title);
    auto *device = new QPushButton(arabic ? QStringLiteral("اختيار صورة من الجهاز") : QStringLiteral("Choose from device"), this);
    device->setObjectName(QStringLiteral("pick-profile-photo"));
    device->setProperty("variant", QByteArray("filled"));
    device->setIcon(glyphIcon(Glyph::Photo, AppTheme::colors(this).onPrimary, 18));
    connect(device, &QPushButton::clicked, this, [this] { finishSheet(this, kDevicePhoto); });
    layout->addWidget(device);
    auto *line = plainLabel(this, QStringLiteral("profile-photo-sheet-avatars"), "bodyMedium");
    line->setText(arabic ? QStringLiteral("أو اختر صورة رمزية") : QStringLiteral("Or choose an avatar"));
    line->setProperty("tone", QByteArray("muted"));
    layout->addWidget(line);

    // Only the avatars scroll. The title and the device button stay in place above them, and the
    // area takes the height that is left.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget(scroll);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setSpacing(kTileGap);
    const QStringList ids = builtInAvatarIds();
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids[i];
        // An empty current equals no id, so a user without an avatar sees no tile marked.
        auto *tile = new AvatarTile(id, i + 1, current == id, arabic, holder);
        connect(tile, &QAbstractButton::clicked, this, [this, id] { finishSheet(this, id); });
        // Tiles fill row by row, four to a row: tile 5, counting from 0, goes to row 5 / 4 = 1 and
        // column 5 % 4 = 1.
        grid->addWidget(tile, i / kTileColumns, i % kTileColumns);
    }
    outer->addStretch(1);
    outer->addLayout(grid);
    outer->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
}

// Builds the widgets once, mostly without text, then lets refresh() fill them and load() fetch the
// user. Later changes of language or state only set texts and visibility on these same widgets.
// The callbacks may be empty, and they are tested before each direct call in this class.
AccountSettings::AccountSettings(Api &api, bool arabic, std::function<void(QJsonObject)> onUserChanged,
                                 std::function<void()> exit, std::function<void()> onLogout, QWidget *parent)
    : QWidget(parent), _api(api), _startArabic(arabic), _arabic(arabic), _onUserChanged(std::move(onUserChanged)),
      _exit(std::move(exit)), _onLogout(std::move(onLogout)) {
    setObjectName(QStringLiteral("account-settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("app-bar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 12, 20, 12);
    _title = plainLabel(bar, QStringLiteral("account-title"), "titleLarge");
    _title->setWordWrap(false);
    barLayout->addWidget(_title, 1);
    layout->addWidget(bar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("account-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto *holder = new QWidget(_scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(kColumnWidth);
    auto *body = new QVBoxLayout(column);
    body->setContentsMargins(20, 16, 20, 24);
    body->setSpacing(8);
    // The column takes the width up to kColumnWidth. Past that limit the two stretches share the
    // rest, which centres it in a wide window.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    _scroll->setWidget(holder);
    layout->addWidget(_scroll, 1);

    _loading = new QProgressBar(column);
    _loading->setObjectName(QStringLiteral("account-loading"));
    // An equal minimum and maximum of 0 makes the bar a moving busy indicator, since no amount of
    // progress is known.
    _loading->setRange(0, 0);
    _loading->setTextVisible(false);
    body->addWidget(_loading);

    _profile = new QWidget(column);
    _profile->setObjectName(QStringLiteral("account-profile"));
    auto *profile = new QVBoxLayout(_profile);
    profile->setContentsMargins(0, 0, 0, 0);
    profile->setSpacing(6);
    _avatar = new ProfileAvatar(std::nullopt, 80, _profile);
    _avatar->setObjectName(QStringLiteral("account-avatar"));
    profile->addWidget(_avatar, 0, Qt::AlignHCenter);
    auto *photoRow = new QHBoxLayout;
    photoRow->setSpacing(8);
    photoRow->addStretch(1);
    _choosePhoto = new QPushButton(_profile);
    _choosePhoto->setObjectName(QStringLiteral("account-choose-photo"));
    _choosePhoto->setProperty("variant", QByteArray("text"));
    // The coroutine starts at the call and goes on after the task object is gone, so the handler
    // need not wait for it. It has to catch its own failures, as nobody reads the task.
    connect(_choosePhoto, &QPushButton::clicked, this, [this] { auto changing = changePhoto(false); });
    _removePhoto = new QPushButton(_profile);
    _removePhoto->setObjectName(QStringLiteral("account-remove-photo"));
    _removePhoto->setProperty("variant", QByteArray("text"));
    connect(_removePhoto, &QPushButton::clicked, this, [this] { auto changing = changePhoto(true); });
    photoRow->addWidget(_choosePhoto);
    photoRow->addWidget(_removePhoto);
    photoRow->addStretch(1);
    profile->addLayout(photoRow);

    // information: an icon, the label as title and the value as selectable text.
    auto information = [this, profile](const QString &key, Glyph glyph) {
        // Each call appends to the profile layout, so the order of the calls below is the order on
        // the page. The returned labels are still empty and are kept in fields for refresh().
        auto *row = new QWidget(_profile);
        row->setObjectName(key);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 12, 6);
        rowLayout->setSpacing(16);
        rowLayout->addWidget(glyphLabel(row, glyph), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        Info info{plainLabel(row, key + QStringLiteral("-title"), "bodyLarge"),
                  plainLabel(row, key + QStringLiteral("-value"), "bodyMedium")};
        info.value->setProperty("tone", QByteArray("muted"));
        info.value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(info.title);
        texts->addWidget(info.value);
        rowLayout->addLayout(texts, 1);
        profile->addWidget(row);
        return info;
    };
    _name = information(QStringLiteral("account-name"), Glyph::Person);
    _nameNote = plainLabel(_profile, QStringLiteral("account-name-note"), "bodySmall");
    _nameNote->setProperty("tone", QByteArray("muted"));
    // The left margin puts the note under the texts of the row above it: 12 of row margin, 24 of
    // icon and 16 of spacing make 52.
    _nameNote->setContentsMargins(52, 0, 12, 4);
    profile->addWidget(_nameNote);
    _username = information(QStringLiteral("account-username"), Glyph::Badge);

    // The row exists from the start, but refresh() keeps it hidden until load() has received the
    // company code.
    _companyRow = linkRow(_profile, QStringLiteral("account-company-code"), Glyph::Building, &_companyTitle, &_companyValue);
    // The code reads left to right in both languages.
    _companyValue->setLayoutDirection(Qt::LeftToRight);
    connect(_companyRow, &QAbstractButton::clicked, this, [this] { auto showing = showCompanyCode(); });
    profile->addWidget(_companyRow);

    _department = information(QStringLiteral("account-department"), Glyph::Group);
    _joined = information(QStringLiteral("account-joined"), Glyph::Calendar);

    auto *languageRow = new QHBoxLayout;
    languageRow->setContentsMargins(12, 10, 12, 6);
    languageRow->setSpacing(16);
    languageRow->addWidget(glyphLabel(_profile, Glyph::Language));
    _languageLabel = plainLabel(_profile, QStringLiteral("account-language-label"), "bodyLarge");
    languageRow->addWidget(_languageLabel, 1);
    _language = new QComboBox(_profile);
    _language->setObjectName(QStringLiteral("account-language"));
    // Each language written in its own language, whatever the page's.
    _language->addItem(QStringLiteral("العربية"), QStringLiteral("ar"));
    _language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    _languageLabel->setBuddy(_language);
    // activated comes only from the user's own choice, unlike currentIndexChanged. showLanguage()
    // can therefore set the index from refresh() without starting a save.
    connect(_language, &QComboBox::activated, this, [this](int index) {
        auto changing = changeLanguage(_language->itemData(index).toString());
    });
    languageRow->addWidget(_language);
    profile->addLayout(languageRow);

    _appearanceHeading = plainLabel(_profile, QStringLiteral("account-appearance-heading"), "titleSmall");
    _appearanceHeading->setContentsMargins(12, 12, 12, 0);
    profile->addWidget(_appearanceHeading);
    _appearance = new platform::SegmentedControl(_profile);
    _appearance->setObjectName(QStringLiteral("account-appearance"));
    // The order fixes the meaning of the index: 0 is light and 1 is dark. The handler below and
    // the labels and selection in refresh() rely on it.
    _appearance->addSegment(QString(), int(ThemeMode::Light), QStringLiteral("account-appearance-light"));
    _appearance->addSegment(QString(), int(ThemeMode::Dark), QStringLiteral("account-appearance-dark"));
    connect(_appearance, &platform::SegmentedControl::selectionChanged, this, [this](int index) {
        auto changing = changeAppearance(index == 1 ? ThemeMode::Dark : ThemeMode::Light);
    });
    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->setContentsMargins(12, 0, 12, 6);
    appearanceRow->addWidget(_appearance);
    appearanceRow->addStretch(1);
    profile->addLayout(appearanceRow);
    // The appearance can also change outside this page, so the selected segment is brought up to
    // date here. With this as context the connection ends when the page is deleted.
    connect(&AppearanceController::instance(), &AppearanceController::changed, this, [this] { refresh(); });

    QLabel *devicesTitle = nullptr;
    QLabel *passwordTitle = nullptr;
    QLabel *safetyTitle = nullptr;
    _devices = linkRow(_profile, QStringLiteral("account-devices"), Glyph::Computer, &devicesTitle, nullptr);
    _password = linkRow(_profile, QStringLiteral("account-password"), Glyph::Lock, &passwordTitle, nullptr);
    _safety = linkRow(_profile, QStringLiteral("account-safety"), Glyph::Shield, &safetyTitle, nullptr);
    // The language, role and callbacks are read at the press, not when the row is built, so the
    // opened page gets the values of the loaded user.
    connect(_devices, &QAbstractButton::clicked, this, [this] {
        if (!_busy) push(new MyDevices(_api, _arabic, _exit));
    });
    connect(_password, &QAbstractButton::clicked, this, [this] {
        if (!_busy) push(new ChangePassword(_api, _arabic, employee(), _exit));
    });
    connect(_safety, &QAbstractButton::clicked, this, [this] { push(new SafetyPage(_api, _startArabic, false)); });
    profile->addWidget(_devices);
    profile->addWidget(_password);
    profile->addWidget(_safety);
    // These three titles have no field of their own; each row carries its label as a property. It
    // is stored as QObject *, and refresh() must read it back as that same type before casting to
    // QLabel.
    _devices->setProperty("titleLabel", QVariant::fromValue<QObject *>(devicesTitle));
    _password->setProperty("titleLabel", QVariant::fromValue<QObject *>(passwordTitle));
    _safety->setProperty("titleLabel", QVariant::fromValue<QObject *>(safetyTitle));

    _signOut = new QPushButton(_profile);
    _signOut->setObjectName(QStringLiteral("account-sign-out"));
    _signOut->setIcon(glyphIcon(Glyph::Logout, AppTheme::colors(this).onSecondaryContainer, 18));
    connect(_signOut, &QPushButton::clicked, this, [this] {
        if (!_busy && _onLogout) _onLogout();
    });
    profile->addSpacing(12);
    profile->addWidget(_signOut);
    body->addWidget(_profile);

    _progress = new QProgressBar(column);
    _progress->setObjectName(QStringLiteral("account-progress"));
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    body->addWidget(_progress);
    _errorLabel = plainLabel(column, QStringLiteral("account-error"), "bodyMedium");
    _errorLabel->setProperty("tone", QByteArray("error"));
    body->addWidget(_errorLabel);
    _retry = new QPushButton(column);
    _retry->setObjectName(QStringLiteral("account-retry"));
    connect(_retry, &QPushButton::clicked, this, [this] { auto loading = load(); });
    body->addWidget(_retry, 0, Qt::AlignHCenter);
    body->addStretch(1);

    // This must come after the widgets are made, because refresh() uses them without null checks.
    // It also comes before load(), so the loading bar is already set up while the first request
    // runs.
    refresh();
    auto loading = load();
}

AccountSettings::~AccountSettings() = default;

// False until the user has loaded, so what depends on the role stays off until then.
bool AccountSettings::employee() const { return _user && json::text(*_user, "role") == u"employee"; }

// Made at first use and then shared by the page's requests. The coroutines take a copy into their
// own frame, because this field goes away with the page while they may still be waiting.
SessionRequest &AccountSettings::request() {
    if (!_request) _request = _api.sessionRequests();
    return *_request;
}

// The page's language follows the user's stored one: "ar" gives Arabic, other values give English.
// It is read before the move, which leaves the argument unusable, and the caller must call
// refresh() to show the result.
void AccountSettings::takeUser(QJsonObject user) {
    _arabic = json::text(user, "language") == u"ar";
    _user = std::move(user);
}

// Runs in two steps: the user first, shown at once, then the company code if the user has one. A
// failure in the second step keeps the profile on screen with an error message under it.
QCoro::Task<void> AccountSettings::load() {
    QPointer<AccountSettings> self(this);
    try {
        const SessionRequest get = request();
        const QJsonValue me = co_await get(QStringLiteral("GET"), QStringLiteral("me"), std::nullopt);
        // The page may have been deleted during the wait. Members may be touched only after this
        // check, which is repeated after each request.
        if (!self) co_return;
        if (!me.isObject()) throw TypeError(QStringLiteral("me"));
        takeUser(me.toObject());
        _error.reset();
        refresh();
        const QJsonValue code = _user->value(QLatin1StringView("company_code"));
        // A user with a missing or null code gets no second request, and the company row stays
        // hidden.
        if (code.isUndefined() || code.isNull()) co_return;
        const QJsonValue link = co_await get(QStringLiteral("GET"), QStringLiteral("company-code"), std::nullopt);
        if (!self) co_return;
        if (!link.isObject()) throw TypeError(QStringLiteral("company-code"));
        _companyCode = link.toObject();
        refresh();
    } catch (...) {
        if (self) fail(std::current_exception());
    }
}

// Status 401 leaves through _exit and shows no message; other failures set the message and redraw.
// _exit may delete the page, so nothing here touches a member after it, and callers check their
// own QPointer before they go on.
void AccountSettings::fail(std::exception_ptr error) {
    QPointer<AccountSettings> self(this);
    if (isStatus(error, 401)) {
        if (_exit) _exit();
        return;
    }
    if (!self) return;
    _error = t(QStringLiteral("Could not save. Please try again."), QStringLiteral("تعذّر الحفظ. حاول مرة أخرى."));
    refresh();
}

// Catches nothing itself: a failed request or an answer that is not an object is thrown on to the
// caller, which holds the busy state and handles it. The page shows what the service answered, not
// what was sent.
QCoro::Task<void> AccountSettings::save(JsonBody body) {
    QPointer<AccountSettings> self(this);
    const SessionRequest patch = request();
    const QJsonValue answer = co_await patch(QStringLiteral("PATCH"), QStringLiteral("me"), std::move(body));
    if (!self) co_return;
    if (!answer.isObject()) throw TypeError(QStringLiteral("me"));
    const QJsonObject user = answer.toObject();
    takeUser(user);
    _error.reset();
    refresh();
    // Comes last because the callback runs outside code that may remove the page. It gets the
    // local copy of the user, and no member is used after it.
    if (_onUserChanged) _onUserChanged(user);
}

// The redraw is part of the change, since refresh() sets the progress bar and the enabled controls
// from _busy. Clearing it also puts the appearance control back to the mode in force, which
// matters after a failed change.
void AccountSettings::setBusy(bool busy) {
    _busy = busy;
    refresh();
}

QCoro::Task<void> AccountSettings::changeLanguage(QString code) {
    QPointer<AccountSettings> self(this);
    // The combo box has already moved to the user's choice by now, so a refused or needless change
    // must set it back to the stored language.
    if (_busy || code.isEmpty() || !_user || code == json::text(*_user, "language")) {
        showLanguage();
        co_return;
    }
    // The redraw also puts the stored language back in the box. With Arabic stored and English
    // picked, it shows Arabic until save() has taken the answer, and keeps it if the save fails.
    setBusy(true);
    try {
        JsonBody body;
        body.insert("language", code);
        co_await save(std::move(body));
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    if (!self) co_return;
    setBusy(false);
}

QCoro::Task<void> AccountSettings::changeAppearance(ThemeMode mode) {
    QPointer<AccountSettings> self(this);
    if (_busy) {
        refresh();
        co_return;
    }
    // An older message is cleared before the new attempt, because no save() runs here that would
    // clear it on success.
    _error.reset();
    setBusy(true);
    try {
        co_await AppearanceController::instance().select(mode);
    } catch (...) {
        if (self) fail(std::current_exception());
    }
    if (!self) co_return;
    setBusy(false);
}

// With remove set, the sheet is skipped and the avatar is cleared. Otherwise the user picks in the
// sheet, and the choice leads either to a device photo, which is prepared and confirmed first, or
// straight to a built-in avatar.
QCoro::Task<void> AccountSettings::changePhoto(bool remove) {
    QPointer<AccountSettings> self(this);
    if (_busy || !_user) co_return;
    QString choice;
    if (!remove) {
        auto *sheet = new ProfilePhotoSheet(json::optionalText(*_user, "avatar_id"), _arabic);
        platform::BottomSheetOptions options;
        options.heightShare = 0.65;
        options.objectName = QStringLiteral("profile-photo-bottom-sheet");
        const platform::PageResult result = co_await platform::BottomSheet::show(this, sheet, options);
        // A sheet closed without a choice gives no QString, and the method ends before the busy
        // state is set, so nothing has to be undone.
        if (!self || !result || result->typeId() != QMetaType::QString) co_return;
        choice = result->toString();
    }
    // From here on, each path on which the page survives must reach setBusy(false) at the end, or
    // the controls would stay disabled. The early returns below are taken only when the page is
    // gone.
    setBusy(true);
    try {
        if (remove) {
            JsonBody body;
            body.insert("avatar_id", nullptr);
            co_await save(std::move(body));
        } else if (choice == kDevicePhoto) {
            const std::optional<QByteArray> picked = co_await pickProfilePhoto();
            if (!self) co_return;
            // No picked file, or a no in the dialog, is not an error: nothing is sent and the page
            // just becomes usable again.
            if (picked) {
                const QByteArray png = co_await prepareProfilePhoto(*picked);
                if (!self) co_return;
                const bool confirmed = co_await confirmPhoto(this, _arabic, png);
                if (!self) co_return;
                if (confirmed) {
                    JsonBody body;
                    // A device photo is sent as Base64 text under "avatar", while a built-in one
                    // is sent by its id under "avatar_id".
                    body.insert("avatar", QString::fromLatin1(png.toBase64()));
                    co_await save(std::move(body));
                }
            }
        } else {
            JsonBody body;
            body.insert("avatar_id", choice);
            co_await save(std::move(body));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        // A picture that cannot be read and a request answered with 400 get advice about the file
        // instead of the general message. No redraw is needed here, as setBusy(false) below does
        // it. Other failures go through fail(), so a 401 still leaves the page.
        if (isFormatFailure(error) || isStatus(error, 400)) {
            _error = t(QStringLiteral("Choose a clear photo up to 20 MB. Try JPG or PNG."),
                       QStringLiteral("اختر صورة واضحة بحجم لا يتجاوز ٢٠ ميغابايت. جرّب JPG أو PNG."));
        } else {
            fail(error);
        }
    }
    if (!self) co_return;
    setBusy(false);
}

QCoro::Task<void> AccountSettings::showCompanyCode() {
    // Nothing can be shown before the second request of load() has answered.
    if (!_companyCode) co_return;
    co_await CompanyInviteDialog::show(this, *_companyCode, _arabic);
}

// Takes over a page made with new. Without a navigator around this widget nobody would own it, so
// it is deleted here.
void AccountSettings::push(QWidget *page) {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    auto pushed = navigator->push(page);
}

// Sets the box from the stored language, not from what was last picked. Before the user has
// loaded, and for values other than "ar", it shows English.
void AccountSettings::showLanguage() {
    const QString language = _user ? json::text(*_user, "language", QStringLiteral("en")) : QStringLiteral("en");
    const int index = _language->findData(language == u"ar" ? QStringLiteral("ar") : QStringLiteral("en"));
    if (index >= 0) _language->setCurrentIndex(index);
}

// Redraws the whole page from the fields and can be called at any time after the constructor has
// made the widgets. It starts no request, so handlers may call it freely, even when nothing has
// changed.
void AccountSettings::refresh() {
    setLayoutDirection(_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    _title->setText(t(QStringLiteral("My account"), QStringLiteral("حسابي")));
    const bool shown = _user.has_value();
    // Without a user the page shows either the loading bar or, after a failure, the message with
    // the retry button. Once a user is there the profile stays visible, and a later error appears
    // below it without the retry button.
    _loading->setVisible(!shown && !_error);
    _profile->setVisible(shown);
    _progress->setVisible(_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _retry->setText(t(QStringLiteral("Try again"), QStringLiteral("حاول مرة أخرى")));
    _retry->setVisible(!shown && _error);

    _avatar->setAccessibleName(t(QStringLiteral("Profile photo"), QStringLiteral("الصورة الشخصية")));
    _choosePhoto->setText(t(QStringLiteral("Choose photo"), QStringLiteral("اختيار صورة العرض")));
    _removePhoto->setText(t(QStringLiteral("Remove"), QStringLiteral("إزالة")));
    _name.title->setText(t(QStringLiteral("Name"), QStringLiteral("الاسم")));
    _nameNote->setText(t(QStringLiteral("Your name is managed by your company administrator."),
                         QStringLiteral("الاسم مسجّل بواسطة مسؤول الشركة ولا يمكن تعديله هنا.")));
    _username.title->setText(t(QStringLiteral("Username"), QStringLiteral("اسم المستخدم")));
    _companyTitle->setText(t(QStringLiteral("Company code"), QStringLiteral("رمز الشركة")));
    _department.title->setText(t(QStringLiteral("Department"), QStringLiteral("القسم")));
    _joined.title->setText(t(QStringLiteral("Joined company"), QStringLiteral("تاريخ الانضمام")));
    _languageLabel->setText(t(QStringLiteral("App language"), QStringLiteral("لغة التطبيق")));
    _appearanceHeading->setText(t(QStringLiteral("Appearance"), QStringLiteral("المظهر")));
    _appearance->setSegmentLabel(0, t(QStringLiteral("Light"), QStringLiteral("فاتح")));
    _appearance->setSegmentLabel(1, t(QStringLiteral("Dark"), QStringLiteral("داكن")));
    auto title = [](QAbstractButton *row) { return qobject_cast<QLabel *>(row->property("titleLabel").value<QObject *>()); };
    if (QLabel *l = title(_devices)) l->setText(t(QStringLiteral("My devices"), QStringLiteral("أجهزتي")));
    if (QLabel *l = title(_password)) l->setText(t(QStringLiteral("Change password"), QStringLiteral("تغيير كلمة المرور")));
    if (QLabel *l = title(_safety)) l->setText(t(QStringLiteral("Privacy and safety"), QStringLiteral("الخصوصية والبلاغات")));
    _signOut->setText(t(QStringLiteral("Sign out"), QStringLiteral("تسجيل الخروج")));

    // Texts from the service (a Latin name in an Arabic page) keep to the page's side.
    const Qt::Alignment side = Qt::AlignAbsolute | (_arabic ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    for (QLabel *label : {_name.title, _name.value, _nameNote, _username.title, _username.value, _companyTitle,
                          _companyValue, _department.title, _department.value, _joined.title, _joined.value})
        label->setAlignment(side);

    _choosePhoto->setEnabled(!_busy);
    _removePhoto->setEnabled(!_busy);
    _language->setEnabled(!_busy);
    _appearance->setEnabled(!_busy);
    _devices->setEnabled(!_busy);
    _password->setEnabled(!_busy);
    _signOut->setEnabled(!_busy);
    // While a change runs the control shows the choice being stored.
    if (!_busy) _appearance->setSelectedIndex(AppearanceController::instance().dark() ? 1 : 0);
    // The common texts and states above are set even without a user; the lines below read the
    // user's fields.
    if (!_user) return;

    const QJsonObject &u = *_user;
    const std::optional<QString> avatarId = json::optionalText(u, "avatar_id");
    _avatar->setAvatarId(avatarId);
    // There is something to remove only when the user has an avatar_id.
    _removePhoto->setVisible(avatarId.has_value());
    _name.value->setText(json::text(u, "name"));
    _username.value->setText(json::text(u, "username"));
    _companyRow->setVisible(_companyCode.has_value());
    _companyValue->setText(_companyCode ? json::text(*_companyCode, "join_code") : QString());
    _department.value->setText(json::text(u, "department_name",
                                          t(QStringLiteral("Not assigned"), QStringLiteral("غير محدد"))));
    const QJsonValue joined = u.value(QLatin1StringView("joined_at"));
    // The time counts as recorded only when it is a number, in seconds since the epoch. A missing
    // or null value gives the "Not recorded" text instead of a date.
    _joined.value->setText(joined.isDouble()
                               ? mediumDate(fromEpochSeconds(joined.toDouble()).date(), _arabic)
                               : t(QStringLiteral("Not recorded"), QStringLiteral("غير مسجّل")));
    showLanguage();
    // The devices row is offered to employees only; users with another role do not see it.
    _devices->setVisible(employee());
}

} // namespace zentaro
