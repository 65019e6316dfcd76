/*
 * Checks the conversion between QDateTime and a day count from 1899-12-30, whose fraction is the
 * time of day, in both directions, and checks the clock that tests can inject.
 */
#include "KeyvaleDateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, DaysSinceTheEpochWithTheTimeAsFraction)
{
    struct Case
    {
        QDateTime moment;
        double value;
    };
    // For -1.25 the whole part -1 gives 1899-12-29 and .25 counts forward from that midnight to
    // 06:00; it is not read as -1 + 0.25.
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1899, 12, 31), QTime(12, 0)), 1.5},
        {QDateTime(QDate(1900, 1, 1), QTime(6, 0)), 2.25},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25}, // negative days, forward time
        {QDateTime(QDate(2024, 2, 29), QTime(18, 0)), 45351.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment.toString(Qt::ISODate).toStdString());
        EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(c.moment), c.value);
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.moment);
    }
}

TEST(DateTime, RoundingToTheNextMidnightMovesTheDay)
{
    // 0.2 ms short of a whole day after 45351 (2024-02-29). Rounded to the millisecond this is a
    // full day, so the result is the next midnight, 2024-03-01.
    const double almostMidnight = 45351.0 + (86'400'000.0 - 0.2) / 86'400'000.0;
    EXPECT_EQ(QDateTimeFromDateTime(almostMidnight), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
}

TEST(DateTime, InjectedClockIsUsedUntilReset)
{
    const QDateTime fixed(QDate(2030, 1, 2), QTime(3, 4, 5));
    SetKeyvaleClock([fixed] { return fixed; });
    EXPECT_EQ(KeyvaleNowDateTime(), fixed);
    EXPECT_EQ(QDateTimeFromDateTime(KeyvaleNow()), fixed);
    // An empty function resets the clock to the real one, which is not in the fixed year 2030.
    SetKeyvaleClock({});
    EXPECT_NE(KeyvaleNowDateTime().date().year(), 2030);
}
