/*
 * Converts between QDateTime in local time and the TDateTime day number counted from 1899-12-30,
 * and supplies the current time through a clock that can be replaced. KeyvaleNow and
 * KeyvaleNowDateTime both read the one stored clock.
 */
#include "KeyvaleDateTime.h"

#include <cmath>

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;
const QDate kEpoch(1899, 12, 30);

// A function-local static that stays empty until SetKeyvaleClock is called; KeyvaleNowDateTime
// treats empty as the system clock.
std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& value)
{
    const QDateTime local = value.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double fraction = static_cast<double>(local.time().msecsSinceStartOfDay()) /
                            static_cast<double>(kMsecsPerDay);
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    const double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    // A value such as 0.99999999999 rounds to 86400000 ms, and the check below turns that into
    // midnight of the next day.
    qint64 msecs = std::llround(fraction * static_cast<double>(kMsecsPerDay));
    qint64 days = static_cast<qint64>(whole);
    if (msecs >= kMsecsPerDay) { // rounding reached the next midnight
        msecs -= kMsecsPerDay;
        days += 1;
    }
    return QDateTime(kEpoch.addDays(days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

QDateTime KeyvaleNowDateTime()
{
    const auto& clock = Clock();
    return clock ? clock() : QDateTime::currentDateTime();
}

TDateTime KeyvaleNow()
{
    return DateTimeFromQDateTime(KeyvaleNowDateTime());
}

void SetKeyvaleClock(std::function<QDateTime()> clock)
{
    Clock() = std::move(clock);
}
