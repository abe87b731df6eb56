#pragma once

// A date-range picker: one month calendar in a modal dialog, where the first click picks the
// start and the second the end (an earlier second day swaps them). Days outside [first, last]
// cannot be picked; the current range is shown picked when the dialog opens.

#include <QCalendarWidget>
#include <QDate>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace platform {

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange &) const = default;
};

// The calendar the dialog shows; public for tests.
class DateRangeCalendar : public QCalendarWidget {
    Q_OBJECT

public:
    DateRangeCalendar(QDate first, QDate last, std::optional<DateRange> current, QWidget *parent = nullptr);

    // The picked range; while only a start is picked, start and end are that day.
    std::optional<DateRange> range() const { return _range; }
    // A day as a click would pick it.
    void pick(QDate day);

Q_SIGNALS:
    void rangeChanged();

private:
    void mark();

    std::optional<DateRange> _range;
    bool _open = false;   // a start is picked, the end not yet
    QColor _tint;
};

// Resumes with the confirmed range, or nothing when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget *context, QDate first, QDate last,
                                                    std::optional<DateRange> current);

} // namespace platform
