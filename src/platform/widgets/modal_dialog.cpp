/*
 * Builds a window-modal dialog from an options struct and lets a coroutine wait for the value of
 * the pressed button. ask() creates and opens the dialog, then waits on a slot the two share. A
 * button press goes through finish() once its check allows it, Escape and the close button go
 * through reject(), and both routes emit QDialog::finished. The slot keeps its first completion,
 * so the empty results from the finished handler and the destructor matter only when no value came
 * before them.
 */
#include "platform/widgets/modal_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

ModalDialog::ModalDialog(QWidget *parent, ModalDialogOptions options)
    : QDialog(parent), _options(std::move(options)), _slot(std::make_shared<ResultSlot>()) {
    setObjectName(_options.objectName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(_options.title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *title = new QLabel(_options.title, this);
    title->setObjectName(objectName() + QStringLiteral("-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setProperty("role", QStringLiteral("titleLarge"));
    layout->addWidget(title);
    _text = new QLabel(_options.text, this);
    _text->setObjectName(objectName() + QStringLiteral("-text"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setVisible(!_options.text.isEmpty());
    _text->setMinimumWidth(380);
    layout->addWidget(_text);
    if (_options.content) {
        _options.content->setParent(this);
        layout->addWidget(_options.content);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (const DialogButton &b : _options.buttons) {
        auto *button = new QPushButton(b.text, this);
        button->setObjectName(b.objectName);
        if (b.filled) {
            button->setProperty("variant", QStringLiteral("filled"));
            button->setDefault(true);
        } else {
            button->setProperty("variant", QStringLiteral("text"));
            // Push buttons in a QDialog are auto-default unless told otherwise, and would take
            // Enter while focused. Turning that off leaves Enter to the filled button.
            button->setAutoDefault(false);
        }
        const QVariant value = b.value;
        const std::function<bool()> allow = b.allow;
        connect(button, &QPushButton::clicked, this, [this, value, allow] {
            // The busy test comes first, so allow is not asked while the dialog is busy.
            if (_busy || (allow && !allow())) return;
            finish(value);
        });
        _buttons.append(button);
        row->addWidget(button);
    }
    layout->addLayout(row);
    if (_options.width > 0) setFixedWidth(_options.width);
    // Covers endings that bring no value, such as reject(); after finish() the slot is already
    // complete and this does nothing.
    connect(this, &QDialog::finished, this, [this] { _slot->complete(std::nullopt); });
}

// A dialog destroyed along with its window may never emit finished, so the waiter is released
// here.
ModalDialog::~ModalDialog() { _slot->complete(std::nullopt); }

QCoro::Task<PageResult> ModalDialog::ask(QWidget *context, ModalDialogOptions options) {
    QWidget *window = context ? context->window() : nullptr;
    if (!window) co_return std::nullopt;
    auto *dialog = new ModalDialog(window, std::move(options));
    // The parent is the window, whose direction can differ from that of the widget asking, so it
    // is copied from context.
    dialog->setLayoutDirection(context->layoutDirection());
    // Held outside the dialog, which deletes itself on closing, possibly before the wait resumes.
    std::shared_ptr<ResultSlot> slot = dialog->_slot;
    dialog->open();
    co_return co_await waitFor(slot);
}

ModalDialog *ModalDialog::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<ModalDialog *>(w)) return dialog;
    return nullptr;
}

void ModalDialog::finish(PageResult value) {
    // The value has to go in before done(), which emits finished and would otherwise settle the
    // slot with nothing.
    _slot->complete(std::move(value));
    QDialog::done(QDialog::Accepted);
}

void ModalDialog::setBusy(bool busy) {
    _busy = busy;
    for (QPushButton *button : std::as_const(_buttons)) button->setEnabled(!busy);
}

// QDialog turns a close request into reject() too, so an early return keeps the dialog open in
// both cases. finish() does not pass through here, so the owner can still close a busy dialog.
void ModalDialog::reject() {
    // Escape and the close button; a busy owner keeps the dialog open.
    if (_busy || (_options.mayDismiss && !_options.mayDismiss())) return;
    QDialog::reject();
}

} // namespace platform
