#pragma once

// The confirmation of a delete for me: of a one-to-one conversation's history, of a group's
// history, or of a group invitation.

#include <QCoroTask>

class QWidget;

namespace zentaro {

// openAccepted: the group has been joined and is still open; pending: the invitation is still
// unanswered. True only when the user pressed "Delete for me".
QCoro::Task<bool> confirmPersonalChatDelete(QWidget *context, bool openAccepted, bool arabic, bool isGroup, bool pending);

// The dialog's text for the case.
QString personalChatDeleteText(bool openAccepted, bool arabic, bool isGroup, bool pending);

} // namespace zentaro
