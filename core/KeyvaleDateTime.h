#pragma once

#include <QDateTime>

#include <functional>

// Dates travel as the classic "date-time" number: days since 1899-12-30, the fraction being
// the time of day. A negative value counts the days backwards while its fraction still runs
// forward from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

TDateTime DateTimeFromQDateTime(const QDateTime& value);
QDateTime QDateTimeFromDateTime(TDateTime value);

// The current local date and time. Tests may replace the clock; an empty function restores
// the system clock.
TDateTime KeyvaleNow();
QDateTime KeyvaleNowDateTime();
void SetKeyvaleClock(std::function<QDateTime()> clock);
