#include "platform/widgets/date_range_dialog.h"

#include "platform/widgets/kit_texts.h"
#include "platform/widgets/modal_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <memory>

namespace platform {

DateRangeCalendar::DateRangeCalendar(QDate first, QDate last, std::optional<DateRange> current, QWidget *parent)
    : QCalendarWidget(parent), _range(current) {
    setObjectName(QStringLiteral("date-range-calendar"));
    setDateRange(first, last);
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The calendar's own selected day would read as a second range: it takes the range's look.
    _tint = palette().color(QPalette::Highlight).lighter(170);
    QPalette look = palette();
    look.setColor(QPalette::Highlight, _tint);
    look.setColor(QPalette::HighlightedText, look.color(QPalette::Text));
    setPalette(look);
    if (_range) setSelectedDate(_range->end);
    connect(this, &QCalendarWidget::clicked, this, &DateRangeCalendar::pick);
    mark();
}

void DateRangeCalendar::pick(QDate day) {
    if (!day.isValid() || day < minimumDate() || day > maximumDate()) return;
    if (_open && _range) {
        _range = day < _range->start ? DateRange{day, _range->start} : DateRange{_range->start, day};
        _open = false;
    } else {
        _range = DateRange{day, day};
        _open = true;
    }
    mark();
    Q_EMIT rangeChanged();
}

void DateRangeCalendar::mark() {
    setDateTextFormat(QDate(), QTextCharFormat());
    if (!_range) return;
    QTextCharFormat inside;
    inside.setBackground(_tint);
    for (QDate d = _range->start; d.isValid() && d <= _range->end; d = d.addDays(1)) setDateTextFormat(d, inside);
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget *context, QDate first, QDate last,
                                                    std::optional<DateRange> current) {
    auto chosen = std::make_shared<std::optional<DateRange>>(current);
    auto *content = new QWidget;
    content->setLayoutDirection(context ? context->layoutDirection() : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *calendar = new DateRangeCalendar(first, last, current, content);
    const QLocale locale(context && context->isRightToLeft() ? QLocale::Arabic : QLocale::English);
    calendar->setLocale(locale);
    auto *shown = new QLabel(content);
    shown->setObjectName(QStringLiteral("date-range-shown"));
    shown->setTextFormat(Qt::PlainText);
    const auto show = [shown, calendar, chosen, locale] {
        *chosen = calendar->range();
        shown->setText(*chosen ? QStringLiteral("%1 \u2013 %2")
                                     .arg(locale.toString((*chosen)->start, QLocale::ShortFormat),
                                          locale.toString((*chosen)->end, QLocale::ShortFormat))
                               : QString());
    };
    QObject::connect(calendar, &DateRangeCalendar::rangeChanged, shown, show);
    show();
    layout->addWidget(calendar);
    layout->addWidget(shown);

    ModalDialogOptions options;
    options.title = kitText(context, QStringLiteral("Select range"), QStringLiteral("اختر الفترة"));
    options.content = content;
    options.objectName = QStringLiteral("date-range-dialog");
    options.buttons = {
        DialogButton{kitText(context, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false,
                     QStringLiteral("date-range-cancel")},
        DialogButton{kitText(context, QStringLiteral("Save"), QStringLiteral("حفظ")), true, true,
                     QStringLiteral("date-range-save"), [chosen] { return chosen->has_value(); }},
    };
    const PageResult answer = co_await ModalDialog::ask(context, std::move(options));
    if (!answer || !answer->toBool()) co_return std::nullopt;
    co_return *chosen;
}

} // namespace platform
