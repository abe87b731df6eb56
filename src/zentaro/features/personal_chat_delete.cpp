/*
 * Asks the user to confirm a delete for me and reports the answer; the deleting itself is left to
 * the caller. The flags pick one of four texts, the text goes into a modal dialog with two
 * buttons, and the dialog's result is reduced to a bool.
 */
#include "zentaro/features/personal_chat_delete.h"

#include "platform/widgets/modal_dialog.h"
#include "zentaro/core/texts.h"

#include <QPointer>

namespace zentaro {

// The order of the checks decides. A pending group invitation comes first, so it wins even when
// openAccepted is also true. A one-to-one chat comes next and ignores both openAccepted and
// pending. What remains is a group already answered: openAccepted adds that the user stays in it
// and sees new messages, otherwise just the history is mentioned.
QString personalChatDeleteText(bool openAccepted, bool arabic, bool isGroup, bool pending) {
    if (isGroup && pending)
        return t(arabic,
                 QStringLiteral("Removes this invitation from your account and declines it. Other members keep their group "
                                "and messages."),
                 QStringLiteral("تُحذف الدعوة من حسابك ويُرفض الانضمام. يبقى القروب ورسائله لدى بقية الأعضاء."));
    if (!isGroup)
        return t(arabic,
                 QStringLiteral("Removes this history from your account on all your devices. The other person keeps their "
                                "copy. New messages will appear again."),
                 QStringLiteral("يُحذف هذا السجل من حسابك على كل أجهزتك. تبقى نسخة الطرف الآخر، وتظهر الرسائل الجديدة عند "
                                "وصولها."));
    if (openAccepted)
        return t(arabic,
                 QStringLiteral("Removes the current history from your account on all your devices. You stay in the group, "
                                "and new messages will appear again. Other members keep their history."),
                 QStringLiteral("يُحذف السجل الحالي من حسابك على كل أجهزتك. تبقى عضوًا في القروب، وتظهر الرسائل الجديدة "
                                "عند وصولها. يبقى سجل بقية الأعضاء."));
    return t(arabic,
             QStringLiteral("Removes this group history from your account on all your devices. Other members keep their "
                            "history."),
             QStringLiteral("يُحذف سجل القروب من حسابك على كل أجهزتك. يبقى سجل بقية الأعضاء."));
}

QCoro::Task<bool> confirmPersonalChatDelete(QWidget *context, bool openAccepted, bool arabic, bool isGroup, bool pending) {
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("personal-chat-delete");
    options.title = t(arabic, QStringLiteral("Delete conversation for you?"), QStringLiteral("حذف المحادثة لديك؟"));
    options.text = personalChatDeleteText(openAccepted, arabic, isGroup, pending);
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("personal-chat-delete-cancel")},
        {t(arabic, QStringLiteral("Delete for me"), QStringLiteral("حذف لدي")), true, true,
         QStringLiteral("personal-chat-delete-confirm")},
    };
    const platform::PageResult result = co_await platform::ModalDialog::ask(context, std::move(options));
    // Anything but a bool that is true counts as no: an empty result, a value of another type, or
    // false. The type check keeps toBool from turning, say, a non-zero number into consent.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace zentaro
