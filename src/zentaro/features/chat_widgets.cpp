/*
 * Builds the widgets for the message options sheet, the edit dialog and the delete confirmation,
 * then suspends in a coroutine until the user answers. In the sheet, a click on an emoji or an
 * entry passes a string to the enclosing sheet's finish call; that string comes back as the
 * awaited result and is returned. The two dialogs instead answer with a bool, and the edit dialog
 * keeps its text in a shared string that each keystroke updates. An answer that is absent or of
 * another type counts as a dismissal. Layout is mirrored by hand for right-to-left text wherever a
 * widget paints or places its own parts.
 */
#include "zentaro/features/chat_widgets.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/chat_glyphs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace zentaro {

namespace {

// Side of a reaction button in pixels. Button size, row height and button positions are all
// derived from it, so they change together.
constexpr int kEmojiSide = 52;

// One entry of the sheet: a leading icon and a title, the width of the sheet.
class OptionRow : public QAbstractButton {
public:
    OptionRow(ChatGlyph glyph, const QString &label, QWidget *parent) : QAbstractButton(parent), _glyph(glyph) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Repaints the row when the pointer enters or leaves; paintEvent reads underMouse(), so
        // without this the highlight could lag behind the pointer.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {280, 52}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const ColorScheme &scheme = AppTheme::colors(this);
        if (underMouse() || hasFocus() || isDown()) {
            QColor wash = scheme.onSurface;
            wash.setAlphaF(isDown() ? 0.12 : 0.08);
            p.fillRect(rect(), wash);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The icon is 24 wide and sits 24 from the leading edge: in a row 480 wide, x is 24 left
        // to right and 432 right to left.
        const int x = rtl ? width() - 24 - 24 : 24;
        const QRectF box(x, (height() - 24) / 2.0, 24, 24);
        if (rtl && (_glyph == ChatGlyph::Reply || _glyph == ChatGlyph::Forward)) {
            // Arrows point along the reading direction.
            p.save();
            // Mirrors about the icon's own centre. With the scale alone, the icon would flip
            // across the row's left edge and land outside it; the surrounding save and restore
            // keep the title unmirrored.
            p.translate(box.center());
            p.scale(-1, 1);
            p.translate(-box.center());
            paintChatGlyph(p, _glyph, box, scheme.onSurfaceVariant);
            p.restore();
        } else {
            paintChatGlyph(p, _glyph, box, scheme.onSurfaceVariant);
        }
        p.setPen(scheme.onSurface);
        p.setFont(AppTheme::font(this, TextRole::BodyLarge));
        // The 72 on the icon's side is margin, icon and gap, 24 each; 16 stays free on the other
        // side. At width 480 the title spans 72 to 464, or 16 to 408 right to left.
        const QRect textBox = rtl ? QRect(16, 0, width() - 16 - 72, height()) : QRect(72, 0, width() - 72 - 16, height());
        p.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    }

private:
    ChatGlyph _glyph;
};

// The emoji buttons, wrapped onto as many rows as the width needs.
class EmojiRow : public QWidget {
public:
    explicit EmojiRow(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // sizePolicy() returns a copy, so the height-for-width flag takes effect only once the
        // changed copy is set back.
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes over the button as a child but does not place it: positions come from resizeEvent, so
    // buttons belong in the row before it is shown. The order of calls is the reading order.
    void add(QToolButton *button) {
        button->setParent(this);
        button->setFixedSize(kEmojiSide, kEmojiSide);
        _buttons.append(button);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // 32 is the side margins, 16 each. At least one button per row avoids a division by zero
        // in a very narrow row. With six buttons, width 344 gives 312 / 52 = 6 per row, one row
        // and height 68; width 300 gives 5 per row, two rows and height 120.
        const int perRow = std::max(1, (width - 32) / kEmojiSide);
        const int rows = (int(_buttons.size()) + perRow - 1) / perRow;
        return rows * kEmojiSide + 16;
    }
    // Asks for the width that holds all the buttons on one line: six need 6 * 52 + 32 = 344.
    QSize sizeHint() const override { return {int(_buttons.size()) * kEmojiSide + 32, heightForWidth(640)}; }

protected:
    void resizeEvent(QResizeEvent *) override {
        // Must stay the same formula as in heightForWidth; if the two disagree, the last buttons
        // fall below the row's bottom edge or leave a blank line.
        const int perRow = std::max(1, (width() - 32) / kEmojiSide);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < _buttons.size(); ++i) {
            const int column = i % perRow, row = i / perRow;
            // Right to left, column 0 starts at the right margin: at width 344 it sits at x = 276,
            // and at 16 left to right.
            const int x = rtl ? width() - 16 - (column + 1) * kEmojiSide : 16 + column * kEmojiSide;
            _buttons[i]->move(x, 8 + row * kEmojiSide);
        }
    }

private:
    QList<QToolButton *> _buttons;
};

// The sheet's scrollable column, as tall as its entries.
class OptionsContent : public QScrollArea {
public:
    OptionsContent() {
        setObjectName(QStringLiteral("message-options"));
        setFrameShape(QFrame::NoFrame);
        // Keeps the inner widget as wide as the viewport, so the emoji row wraps to the visible
        // width; with the horizontal bar off, anything wider could not be scrolled to.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        inner->setAutoFillBackground(false);
        _column = new QVBoxLayout(inner);
        _column->setContentsMargins(0, 0, 0, 12);
        _column->setSpacing(0);
        // The layout has to be installed before this call, as QScrollArea requires. The scroll
        // area owns the inner widget from here on.
        setWidget(inner);
        viewport()->setAutoFillBackground(false);
    }
    QVBoxLayout *column() const { return _column; }
    bool hasHeightForWidth() const override { return true; }
    // With the emoji row in the column, the height depends on how it wraps at this width. With
    // option rows alone it is a plain sum: five rows give 5 * 52 + 12 = 272.
    int heightForWidth(int width) const override {
        return _column->hasHeightForWidth() ? _column->totalHeightForWidth(width) : _column->totalSizeHint().height();
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

private:
    QVBoxLayout *_column;
};

// The dialogs of this file, through the kit's modal dialog.
QCoro::Task<platform::PageResult> ask(QWidget *context, platform::ModalDialogOptions options) {
    // The options are taken by value, so they live in this coroutine's frame while the dialog is
    // open, even when the caller stores the task and awaits it later.
    co_return co_await platform::ModalDialog::ask(context, std::move(options));
}

} // namespace

// Each entry is two UTF-16 units, either a surrogate pair or a heart with its variation selector,
// so compare and store whole strings, not single QChars. The position also numbers the button's
// object name.
QStringList messageReactions() {
    return {QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
            QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F64F")};
}

// The flags decide which entries exist; Copy and Forward are unconditional. A message of one's own
// in a chat that is not writable, with the other flags false, offers just those two.
QCoro::Task<std::optional<QString>> showMessageOptions(QWidget *context, bool arabic, bool canPin, bool canRemind,
                                                       bool canSave, bool hasAttachment, bool mine, bool saved,
                                                       bool writable) {
    auto *content = new OptionsContent;
    content->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    QVBoxLayout *column = content->column();
    QWidget *inner = content->widget();
    // Looks the sheet up at click time because the content is not in a sheet yet when this is
    // built. If no sheet is found, the click does nothing.
    auto choose = [content](const QString &value) {
        if (auto *sheet = platform::BottomSheet::of(content)) sheet->finish(QVariant(value));
    };
    if (writable) {
        auto *row = new EmojiRow(inner);
        row->setObjectName(QStringLiteral("message-option-reactions"));
        const QStringList emoji = messageReactions();
        for (int i = 0; i < emoji.size(); ++i) {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("message-option-react-%1").arg(i));
            button->setText(emoji[i]);
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            QFont font = button->font();
            font.setPixelSize(30);
            button->setFont(font);
            const QString value = QStringLiteral("react:") + emoji[i];
            // The lambda holds its own copies of choose and value, since the loop's variables are
            // gone by the time of a click. Naming content as the context drops the connection when
            // content is destroyed.
            QObject::connect(button, &QToolButton::clicked, content, [choose, value] { choose(value); });
            row->add(button);
        }
        column->addWidget(row);
    }
    // Capturing by reference is fine here because this helper runs only before the first
    // suspension; the click handler inside copies what it needs. The value is both the sheet's
    // answer and the end of the row's object name, as in "message-option-reply".
    auto option = [&](ChatGlyph glyph, const QString &label, const QString &value) {
        auto *row = new OptionRow(glyph, label, inner);
        row->setObjectName(QStringLiteral("message-option-") + value);
        QObject::connect(row, &QAbstractButton::clicked, content, [choose, value] { choose(value); });
        column->addWidget(row);
    };
    if (writable) option(ChatGlyph::Reply, t(arabic, QStringLiteral("Reply"), QStringLiteral("رد")), QStringLiteral("reply"));
    if (hasAttachment)
        option(ChatGlyph::Download, t(arabic, QStringLiteral("Attachment options"), QStringLiteral("خيارات المرفق")),
               QStringLiteral("attachment"));
    if (canRemind)
        option(ChatGlyph::AddNotification, t(arabic, QStringLiteral("Remind me"), QStringLiteral("ذكّرني")),
               QStringLiteral("remind"));
    // Both forms answer "save", so the caller has to tell saving from removing by the saved flag
    // it passed in.
    if (canSave) {
        if (saved)
            option(ChatGlyph::BookmarkRemove,
                   t(arabic, QStringLiteral("Remove from saved"), QStringLiteral("إزالة من المحفوظات")),
                   QStringLiteral("save"));
        else
            option(ChatGlyph::BookmarkAdd, t(arabic, QStringLiteral("Save message"), QStringLiteral("حفظ الرسالة")),
                   QStringLiteral("save"));
    }
    if (!mine)
        option(ChatGlyph::Flag, t(arabic, QStringLiteral("Report message"), QStringLiteral("الإبلاغ عن الرسالة")),
               QStringLiteral("report"));
    option(ChatGlyph::Copy, t(arabic, QStringLiteral("Copy"), QStringLiteral("نسخ")), QStringLiteral("copy"));
    option(ChatGlyph::Forward, t(arabic, QStringLiteral("Forward"), QStringLiteral("إعادة توجيه")),
           QStringLiteral("forward"));
    if (canPin && writable)
        option(ChatGlyph::Pin, t(arabic, QStringLiteral("Pin for group"), QStringLiteral("تثبيت للقروب")),
               QStringLiteral("pin"));
    if (mine && writable) {
        option(ChatGlyph::Edit, t(arabic, QStringLiteral("Edit"), QStringLiteral("تعديل")), QStringLiteral("edit"));
        option(ChatGlyph::Delete, t(arabic, QStringLiteral("Delete for everyone"), QStringLiteral("حذف لدى الجميع")),
               QStringLiteral("delete"));
    }

    platform::BottomSheetOptions options;
    options.fitContent = true;
    options.heightShare = 0.9;
    options.objectName = QStringLiteral("message-options-sheet");
    const platform::PageResult result = co_await platform::BottomSheet::show(context, content, options);
    // The type check keeps an answer that is not a string from being converted into a made-up
    // choice.
    if (!result || result->typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<std::optional<QString>> editMessage(QWidget *context, QString text, bool arabic) {
    // Returns before any widget is created, so nothing is left without an owner.
    if (!context || !context->window()) co_return std::nullopt;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *field = new platform::LimitedTextEdit(kMessageTextLimit, content);
    field->setObjectName(QStringLiteral("edit-message-field"));
    field->setPlainText(text);
    field->moveCursor(QTextCursor::End);
    // Tab moves on to the buttons instead of inserting a tab character.
    field->setTabChangesFocus(true);
    // 1 to 6 lines, then it scrolls.
    auto *counter = new QLabel(content);
    counter->setObjectName(QStringLiteral("edit-message-counter"));
    counter->setTextFormat(Qt::PlainText);
    counter->setProperty("role", QStringLiteral("bodySmall"));
    counter->setProperty("tone", QStringLiteral("muted"));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // In a right-to-left dialog, Qt would otherwise swap the right alignment to the left.
    counter->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(field);
    layout->addWidget(counter);
    layout->addStretch(1);
    content->setMinimumWidth(420);

    // What Save closes with, read while the dialog still stands.
    auto latest = std::make_shared<QString>(text.trimmed());
    // Runs on each text change and once after the dialog opens. The string is shared between this
    // lambda's copies and the coroutine, so the last text can still be read after the field is
    // gone.
    auto refresh = [field, counter, latest] {
        *latest = field->toPlainText().trimmed();
        counter->setText(QStringLiteral("%1/%2").arg(field->characterCount()).arg(kMessageTextLimit));
        const int height = field->heightForLines(6);
        // Has to be worked out before setFixedHeight, which changes both heights. It is true for
        // any change, shrinking included, and also when the height matches by chance but has not
        // been fixed yet.
        const bool grew = field->height() != height || field->minimumHeight() != height;
        field->setFixedHeight(height);
        if (auto *dialog = platform::ModalDialog::of(field)) {
            // Index 1 is Save, the second entry of options.buttons below, so reordering the
            // buttons means changing this. Text of spaces alone trims to empty and disables it.
            if (QPushButton *save = dialog->button(1)) save->setEnabled(!latest->isEmpty());
            // The dialog follows the field's height.
            if (grew) dialog->adjustSize();
        }
    };
    QObject::connect(field, &QPlainTextEdit::textChanged, content, refresh);

    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("edit-message");
    options.title = t(arabic, QStringLiteral("Edit message"), QStringLiteral("تعديل الرسالة"));
    options.content = content;
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("edit-message-cancel")},
        {t(arabic, QStringLiteral("Save"), QStringLiteral("حفظ")), true, true, QStringLiteral("edit-message-save")},
    };
    // A QCoro task starts running when called, so the dialog opens here and the code below can
    // reach it before awaiting the answer. Awaiting directly would postpone that setup until the
    // dialog had closed.
    QCoro::Task<platform::PageResult> asking = ask(context, std::move(options));
    // The dialog stands now: its Save follows the text, and the field has the focus.
    if (platform::ModalDialog::of(field)) {
        refresh();
        field->setFocus(Qt::OtherFocusReason);
    }
    const platform::PageResult result = co_await std::move(asking);
    // Dismissal gives no result and Cancel does not give true, so both end here. The empty check
    // also covers a confirmation that arrives while the trimmed text is empty.
    if (!result || result->typeId() != QMetaType::Bool || !result->toBool() || latest->isEmpty()) co_return std::nullopt;
    co_return *latest;
}

QCoro::Task<bool> confirmMessageDelete(QWidget *context, bool arabic) {
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("delete-message");
    options.title = t(arabic, QStringLiteral("Delete this message for everyone?"), QStringLiteral("حذف الرسالة لدى الجميع؟"));
    options.buttons = {
        {t(arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("delete-message-cancel")},
        {t(arabic, QStringLiteral("Delete"), QStringLiteral("حذف")), true, true, QStringLiteral("delete-message-confirm")},
    };
    const platform::PageResult result = co_await ask(context, std::move(options));
    // Requires a real bool, because QVariant would also convert other values, such as a non-zero
    // number, to true. A dismissed dialog therefore counts as a refusal.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace zentaro
