#pragma once

// The questions both chat screens ask about one message: the options sheet, the edit dialog
// and the delete confirmation. They only ask; the screen sends, reloads and reports.

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace zentaro {

inline constexpr int kMessageTextLimit = 10'000;

// The six reactions of the sheet's emoji row, in order.
QStringList messageReactions();

// The options sheet over context's window: "react:" + an emoji, "reply", "attachment", "remind",
// "save", "report", "copy", "forward", "pin", "edit" or "delete"; none when dismissed.
QCoro::Task<std::optional<QString>> showMessageOptions(QWidget *context, bool arabic, bool canPin, bool canRemind,
                                                       bool canSave, bool hasAttachment, bool mine, bool saved,
                                                       bool writable);

// The edit dialog: the new text trimmed (also when unchanged), none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> editMessage(QWidget *context, QString text, bool arabic);

// True only when "Delete" was pressed.
QCoro::Task<bool> confirmMessageDelete(QWidget *context, bool arabic);

} // namespace zentaro
