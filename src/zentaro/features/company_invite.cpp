/*
 * Builds the invitation panel from one JSON record and wraps it in a scrolling modal dialog.
 * show() creates the panel, remembers the window it was called from, fits the scroll area to that
 * window and then waits for the dialog to end. The join code is read once, in the constructor, and
 * whether it is there decides if both the code block and its copy button are built. Both copy
 * buttons lead to copy(), which writes the clipboard, reads it back and reports on the remembered
 * window.
 */
#include "zentaro/features/company_invite.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/qr_code.h"
#include "platform/widgets/snack_bar.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro {

namespace {

// Plain text format matters here: a company name such as "<b>A</b>" is shown as typed instead of
// being read as markup.
QLabel *centred(const QString &text, QWidget *parent, const char *role) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setProperty("role", QByteArray(role));
    return label;
}

} // namespace

// _joinCode is read from the member _link, because the parameter has already been moved from. This
// relies on _link being declared before _joinCode in the class, as members are initialised in
// declaration order.
CompanyInviteDialog::CompanyInviteDialog(QJsonObject link, bool arabic, QWidget *parent)
    : QWidget(parent), _link(std::move(link)), _arabic(arabic), _joinCode(json::optionalText(_link, "join_code")) {
    setObjectName(QStringLiteral("company-invite"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *name = centred(json::text(_link, "company_name"), this, "titleLarge");
    name->setObjectName(QStringLiteral("company-invite-name"));
    layout->addWidget(name);

    if (_joinCode) {
        auto *label = centred(t(arabic, QStringLiteral("Company code"), QStringLiteral("رمز الشركة")), this, "labelLarge");
        label->setObjectName(QStringLiteral("company-invite-code-label"));
        label->setProperty("tone", QByteArray("muted"));
        layout->addWidget(label);
        auto *code = new QLabel(*_joinCode, this);
        code->setObjectName(QStringLiteral("company-invite-code"));
        code->setTextFormat(Qt::PlainText);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A code reads left to right in both languages.
        code->setLayoutDirection(Qt::LeftToRight);
        code->setAlignment(Qt::AlignCenter);
        QFont font = code->font();
        font.setPixelSize(32);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 5);
        code->setFont(font);
        // Size and weight are repeated here because a style sheet takes precedence over setFont().
        // The letter spacing is set on the QFont alone.
        code->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: 700;"));
        layout->addWidget(code);
    }

    // The QR code carries the same "url" text that the link button copies, so scanning and pasting
    // lead to the same place.
    _qr = new platform::QrCodeView(json::text(_link, "url"), kQrSize, kQrMargin, this);
    _qr->setObjectName(QStringLiteral("company-invite-qr"));
    _qr->setAccessibleName(t(arabic, QStringLiteral("Scan to select this company"), QStringLiteral("امسح لاختيار هذه الشركة")));
    layout->addWidget(_qr, 0, Qt::AlignHCenter);

    auto *steps = centred(t(arabic,
                            QStringLiteral("Enter the company code or scan this QR in Korvane, then sign in with your "
                                           "employee account."),
                            QStringLiteral("اكتب رمز الشركة أو امسح هذا الـQR في Korvane، ثم سجّل الدخول بحساب الموظف.")),
                          this, "bodyMedium");
    steps->setObjectName(QStringLiteral("company-invite-steps"));
    layout->addWidget(steps);
    auto *needs = centred(t(arabic, QStringLiteral("An employee account and an approved phone are required."),
                            QStringLiteral("تحتاج حساب موظف وجوالًا معتمدًا من مسؤول الشركة.")),
                          this, "bodySmall");
    needs->setObjectName(QStringLiteral("company-invite-needs"));
    needs->setProperty("tone", QByteArray("muted"));
    layout->addWidget(needs);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const QColor primary = AppTheme::colors(this).primary;
    if (_joinCode) {
        auto *copyCode = new QPushButton(t(arabic, QStringLiteral("Copy code"), QStringLiteral("نسخ الرمز")), this);
        copyCode->setObjectName(QStringLiteral("company-invite-copy-code"));
        copyCode->setProperty("variant", QByteArray("filled"));
        copyCode->setIcon(glyphIcon(Glyph::Copy, AppTheme::colors(this).onPrimary, 18));
        // The button exists only when there is a code, so the dereference has a value. copy()
        // never suspends, so it has finished by the time the task object is dropped at the end of
        // the lambda.
        connect(copyCode, &QPushButton::clicked, this, [this] { auto copying = copy(*_joinCode); });
        buttons->addWidget(copyCode);
    }
    auto *copyLink = new QPushButton(t(arabic, QStringLiteral("Copy link"), QStringLiteral("نسخ الرابط")), this);
    copyLink->setObjectName(QStringLiteral("company-invite-copy-link"));
    copyLink->setProperty("variant", QByteArray("outlined"));
    copyLink->setIcon(glyphIcon(Glyph::Link, primary, 18));
    connect(copyLink, &QPushButton::clicked, this, [this] { auto copying = copy(json::text(_link, "url")); });
    buttons->addWidget(copyLink);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// A null context ends the call before anything is created. The record is taken by value, so the
// coroutine does not depend on the caller's object staying alive.
QCoro::Task<void> CompanyInviteDialog::show(QWidget *context, QJsonObject link, bool arabic) {
    if (!context) co_return;
    auto *content = new CompanyInviteDialog(std::move(link), arabic);
    // Kept now because, once the panel sits inside the dialog, its own window() is no longer the
    // window underneath.
    content->_beneath = context->window();
    content->setFixedWidth(kWidth);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("company-invite-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the panel here, so the panel lives as long as the scroll
    // area does.
    scroll->setWidget(content);
    // Room for the scroll bar when the content does not fit.
    scroll->setFixedWidth(kWidth + 12);
    // As tall as the content, short of the window's height; the rest scrolls.
    const int room = std::max(160, context->window()->height() - 200);
    // With a window 700 high the room is 500: content of 430 gets 430, content of 620 gets 500 and
    // scrolls. A window 300 high would leave 100, which is raised to 160.
    scroll->setFixedHeight(std::min(content->sizeHint().height(), room));

    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("company-invite-dialog");
    options.title = t(arabic, QStringLiteral("Company code"), QStringLiteral("رمز الشركة"));
    options.content = scroll;
    options.buttons = {{t(arabic, QStringLiteral("Close"), QStringLiteral("إغلاق")), QVariant(), false,
                        QStringLiteral("company-invite-close")}};
    // The answer is dropped: Close is the one button and carries an empty value.
    co_await platform::ModalDialog::ask(context, std::move(options));
}

// The clipboard emits its change signals while the text is being set, and a slot on them could
// delete the dialog. The guarded pointer is therefore tested before a member is touched again.
QCoro::Task<void> CompanyInviteDialog::copy(QString text) {
    QPointer<CompanyInviteDialog> self(this);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) co_return;
    clipboard->setText(text, QClipboard::Clipboard);
    // The platform may refuse the text; then nothing says it was copied.
    if (!self || clipboard->text(QClipboard::Clipboard) != text) co_return;
    // _beneath is empty when the panel was built without show() or when that window has gone; the
    // panel's own window is used then. If no snack bar host is found, the text stays on the
    // clipboard and no message appears.
    QWidget *beneath = _beneath ? _beneath.data() : window();
    if (platform::SnackBarHost *host = platform::SnackBarHost::of(beneath)) {
        platform::SnackBarRequest request;
        request.text = t(_arabic, QStringLiteral("Copied"), QStringLiteral("تم النسخ"));
        request.objectName = QStringLiteral("company-invite-copied");
        host->show(std::move(request));
    }
}

} // namespace zentaro
