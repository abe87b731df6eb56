#pragma once

// An awaitable modal dialog over its window: a title, plain text (or a content widget of the
// caller's) and a row of buttons, each closing the dialog with its value. Escape and the
// window's close button close it with nothing, unless the owner refuses while it is busy.
// It takes the layout direction of the widget it is asked from.

#include "platform/widgets/page_result.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace platform {

struct DialogButton {
    QString text;
    QVariant value;
    bool filled = false;    // the main action
    QString objectName;
    // Asked first on a press; false keeps the dialog open (and hands back nothing yet).
    std::function<bool()> allow;
};

struct ModalDialogOptions {
    QString title;
    QString text;                      // plain text, never rich text
    QWidget *content = nullptr;        // shown below the text; the dialog takes it over
    QList<DialogButton> buttons;       // in reading order
    QString objectName = QStringLiteral("modal-dialog");
    // Asked before Escape or the close button ends the dialog; false keeps it open.
    std::function<bool()> mayDismiss;
    int width = 0;                     // a fixed width in logical pixels; 0: its own
};

class ModalDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the dialog over context's window and resumes with the value of the button pressed,
    // or nothing when it was dismissed or its window went away.
    static QCoro::Task<PageResult> ask(QWidget *context, ModalDialogOptions options);

    // The dialog on screen that holds widget, or null.
    static ModalDialog *of(QWidget *widget);

    QLabel *textLabel() const { return _text; }
    QPushButton *button(int index) const { return index >= 0 && index < _buttons.size() ? _buttons[index] : nullptr; }
    // Closes with value, as its button would.
    void finish(PageResult value);
    // While busy the buttons are disabled and Escape and the close button do nothing.
    void setBusy(bool busy);
    bool busy() const { return _busy; }

    void reject() override;

    ~ModalDialog() override;

private:
    ModalDialog(QWidget *parent, ModalDialogOptions options);

    ModalDialogOptions _options;
    QLabel *_text = nullptr;
    QList<QPushButton *> _buttons;
    std::shared_ptr<ResultSlot> _slot;
    bool _busy = false;
};

} // namespace platform
