/*
 * Tests the conversion between TDateTime day numbers and the fixed-width text the database stores.
 * Day 0 is 1899-12-30 at midnight, and the fraction is the time of day. Small helpers build day
 * numbers from calendar fields through QDateTime, make colon and dot time formats, and render
 * values for failure messages. The tests check written text, round trips, the match of text order
 * to time order, and how the separator follows from a locale's time format. They also check each
 * parsing rule, that the QString and UTF-8 byte readers agree, where a fallback's time of day is
 * used, and that malformed text raises no exception.
 */
#include "KeyvaleStoredDate.h"

#include <QLocale>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace {

// Builds a day number from calendar fields, with the time parts defaulting to zero so that
// date-only calls mean midnight; expected values in the tables are built this way rather than
// written as raw numbers.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

TKeyvaleTimeFormat Colon()
{
    return TKeyvaleTimeFormat{}; // ":", "AM", "PM"
}

// Changes only the separator; the AM and PM strings keep the defaults that Colon returns.
TKeyvaleTimeFormat Dot()
{
    TKeyvaleTimeFormat format;
    format.TimeSeparator = QLatin1Char('.');
    return format;
}

// Formats through Qt's own formatter instead of the writer under test, so failure messages show a
// readable date even when the stored text is wrong.
std::string Show(TDateTime value)
{
    return QDateTimeFromDateTime(value)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toStdString();
}

} // namespace

TEST(StoredDateText, IsWrittenWithFixedWidthsAndTheLocaleSeparator)
{
    // The "before the epoch" case shows how negative values split: -1.25 is day -1 with 0.25 of a
    // day (6 hours) running forward, so it gives 1899-12-29 06:00. In "rounds to the next
    // midnight" the fraction is 0.2 ms short of a whole day, so rounding to milliseconds carries
    // into the next date.
    const struct Case
    {
        const char* label;
        TDateTime value;
        TKeyvaleTimeFormat format;
        const char* text;
    } cases[] = {
        {"afternoon", At(2015, 6, 1, 14, 5, 9, 250), Colon(), "2015-06-01 14:05:09.250"},
        {"zero", 0.0, Colon(), "1899-12-30 00:00:00.000"},
        {"before the epoch", -1.25, Colon(), "1899-12-29 06:00:00.000"},
        {"last millisecond of a leap day", At(2024, 2, 29, 23, 59, 59, 999), Colon(),
         "2024-02-29 23:59:59.999"},
        {"rounds to the next midnight", 45351.0 + (86'400'000.0 - 0.2) / 86'400'000.0, Colon(),
         "2024-03-01 00:00:00.000"},
        {"dot separator", At(2015, 6, 1, 14, 5, 9, 250), Dot(), "2015-06-01 14.05.09.250"},
        {"year below 1000", At(999, 1, 2, 3, 4, 5, 6), Colon(), "0999-01-02 03:04:05.006"},
        {"beyond the last date", 1e9, Colon(), "9999-12-31 23:59:59.999"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), Colon(),
         "1899-12-30 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An explicit format is passed so the result does not depend on the machine's system
        // locale.
        const QString text = DatabaseDateTimeToSQLDateTime(c.value, c.format);
        EXPECT_EQ(text.toStdString(), c.text);
        // The width stays at 23 even for a year below 1000, which is zero-padded, and for NaN and
        // out-of-range values, which are clamped to the epoch or to the last millisecond of
        // 9999-12-31.
        EXPECT_EQ(text.size(), 23);
    }
}

TEST(StoredDateText, ReadsBackToTheSameValue)
{
    // The values run from the first day of year 1 to the last millisecond of year 9999, with
    // negative and fractional day numbers in between.
    const TDateTime values[] = {0.0,
                                -1.25,
                                At(2015, 6, 1, 14, 5, 9, 250),
                                At(1970, 1, 1),
                                At(2038, 1, 19, 3, 14, 8, 1),
                                At(1, 1, 1),
                                At(9999, 12, 31, 23, 59, 59, 999)};
    // Both separators are tried, because the reader must accept whatever separator the writer used
    // with the same format.
    for (const TKeyvaleTimeFormat& format : {Colon(), Dot()}) {
        for (const TDateTime value : values) {
            SCOPED_TRACE(Show(value));
            const QString text = DatabaseDateTimeToSQLDateTime(value, format);
            // The fallback 12345.5 matches none of the values, so a failed parse shows up as a
            // mismatch and not as a silent pass.
            EXPECT_DOUBLE_EQ(DatabaseSQLDateTimeToDateTime(text, 12345.5, format), value)
                << text.toStdString();
        }
    }
}

TEST(StoredDateText, TextOrderIsTimeOrder)
{
    // The list is ascending and includes negative day numbers. Plain string comparison only
    // matches time order because each field is zero-padded to a fixed width and written from
    // largest unit to smallest.
    const TDateTime ordered[] = {-700.5,
                                 -1.25,
                                 0.0,
                                 0.5,
                                 At(2015, 6, 1, 9),
                                 At(2015, 6, 1, 10),
                                 At(2015, 6, 1, 10, 0, 0, 1)};
    // Only neighbouring pairs are compared; transitivity covers the rest of the list.
    for (std::size_t i = 1; i < std::size(ordered); ++i) {
        EXPECT_LT(DatabaseDateTimeToSQLDateTime(ordered[i - 1], Colon()),
                  DatabaseDateTimeToSQLDateTime(ordered[i], Colon()));
    }
}

TEST(StoredDateText, SeparatorComesFromTheLocaleTimeFormat)
{
    // The cases expect the separator to be the first character after the hour letters, skipping
    // blanks and quote marks. They expect ':' when the format has no hour letters or another
    // pattern letter follows the hours directly, as in "HHmm".
    const struct Case
    {
        const char* format;
        char separator;
    } cases[] = {
        {"HH:mm", ':'},     {"h:mm AP", ':'}, {"HH:mm:ss t", ':'}, {"H.mm", '.'}, {"HH.mm.ss", '.'},
        {"HH 'h' mm", 'h'}, {"AP h:mm", ':'}, {"HHmm", ':'},       {"", ':'},     {"mm", ':'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(KeyvaleTimeSeparatorOfFormat(QLatin1String(c.format)), QLatin1Char(c.separator));
    }

    // This relies on Qt's locale data giving Finnish a dot and US English a colon with AM and PM
    // markers.
    const TKeyvaleTimeFormat finnish = KeyvaleTimeFormatOfLocale(QLocale(QLocale::Finnish));
    EXPECT_EQ(finnish.TimeSeparator, QLatin1Char('.'));
    const TKeyvaleTimeFormat american =
        KeyvaleTimeFormatOfLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(american.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(american.TimeAMString, QStringLiteral("AM"));
    EXPECT_EQ(american.TimePMString, QStringLiteral("PM"));

    // Without a format the routines use the system locale's at the moment of the call.
    const TKeyvaleTimeFormat system = KeyvaleTimeFormatOfLocale(QLocale::system());
    // The overload without a format must match the one given the system locale's format. Both
    // calls run back to back, so the locale cannot change between them.
    EXPECT_EQ(DatabaseDateTimeToSQLDateTime(0.5), DatabaseDateTimeToSQLDateTime(0.5, system));
}

// Every rule of the reader, with the default 2000-01-02 03:04:05.678; the stored UTF-8 bytes
// read exactly as the text does, the program's own form included.
TEST(StoredDateText, ParsingRules)
{
    // The fallback has a nonzero time of day, so a case that keeps the parsed date but falls back
    // on the time can be told apart from midnight.
    const TDateTime fallback = At(2000, 1, 2, 3, 4, 5, 678);
    const auto withDefaultTime = [](int y, int m, int d) { return At(y, m, d, 3, 4, 5, 678); };
    // Markers of several characters that contain dots test marker matching. In the cases, "PM" is
    // still accepted with this format, and "pm" is accepted with the default one.
    TKeyvaleTimeFormat latin = Colon();
    latin.TimeAMString = QStringLiteral("a.m.");
    latin.TimePMString = QStringLiteral("p.m.");

    // Worked examples from the table: "2015 10:11" has one date part, which is repeated to give
    // month 2015 and so the fallback. "2015/06/01" is one part that is not a whole number, so the
    // date is 0001-01-01 while its time is still read. In the time, ".5" means 5 ms, not 500. With
    // a marker, "12:00 AM" gives hour 0 but "0:30 AM" is rejected.
    const struct Case
    {
        const char* text;
        TDateTime expected;
        TKeyvaleTimeFormat format;
    } cases[] = {
        // The date decides whether anything is read.
        {"2015-06-01 14:05:09.250", At(2015, 6, 1, 14, 5, 9, 250), Colon()},
        {"", fallback, Colon()},
        {"2015-06-01", fallback, Colon()},          // no blank
        {"2015-13-01 10:00:00", fallback, Colon()}, // month 13
        {"2015-06-31 10:00", fallback, Colon()},    // day 31 of a 30-day month
        {"2015-02-29 10:00", fallback, Colon()},    // not a leap year
        {"0000-06-01 10:00", fallback, Colon()},    // year 0
        {"10000-06-01 10:00", fallback, Colon()},   // past year 9999
        {"2015 10:11", fallback, Colon()},          // 2015-2015-2015
        // Date parts: split at hyphens; a missing part repeats the last one.
        {"2015-06 10:11", At(2015, 6, 6, 10, 11), Colon()},
        {"2015-6-1 10:11", At(2015, 6, 1, 10, 11), Colon()},
        {"2015-06-01-07 10:11", At(2015, 6, 1, 10, 11), Colon()},
        // A part that is not a whole number counts as 1.
        {"2015-xx-01 10:11", At(2015, 1, 1, 10, 11), Colon()},
        {"2015--01 10:11", At(2015, 1, 1, 10, 11), Colon()},
        {"2015-06- 10:11", At(2015, 6, 1, 10, 11), Colon()},
        {"+2015-06-01 10:11", At(2015, 6, 1, 10, 11), Colon()},
        {"99999999999-06-01 10:11", At(1, 6, 1, 10, 11), Colon()},
        {"2015-0x6-01 10:11", At(2015, 1, 1, 10, 11), Colon()},
        // The time: hours, optional minutes, seconds and a fraction of one to three digits
        // taken as a whole number of milliseconds.
        {"2015-06-01 10", At(2015, 6, 1, 10), Colon()},
        {"2015-06-01 10:11", At(2015, 6, 1, 10, 11), Colon()},
        {"2015-06-01 10:11:12.12", At(2015, 6, 1, 10, 11, 12, 12), Colon()},
        {"2015-06-01 10:11:12.5", At(2015, 6, 1, 10, 11, 12, 5), Colon()},
        {"2015-06-01 23:59:59.999", At(2015, 6, 1, 23, 59, 59, 999), Colon()},
        {"2015-06-01 00:00:00.000", At(2015, 6, 1), Colon()},
        {"2015-06-01 7:5:3", At(2015, 6, 1, 7, 5, 3), Colon()},
        // Blanks before each number and separator and at the end are skipped.
        {"2015-06-01  10 : 11 : 12 . 5  ", At(2015, 6, 1, 10, 11, 12, 5), Colon()},
        // A time that does not parse keeps the date and takes the default's time of day.
        {"2015-06-01 25:00:00", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 24:00", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:60", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11:60", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11:12.1234", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11:12.", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11:", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11x", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 1 0:11", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11.5", withDefaultTime(2015, 6, 1), Colon()}, // fraction needs seconds
        {"2015-06-01 ", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 -1:00", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 99999999999999", withDefaultTime(2015, 6, 1), Colon()},
        // The locale's separator, and only it.
        {"2015-06-01 14.05.09.250", At(2015, 6, 1, 14, 5, 9, 250), Dot()},
        {"2015-06-01 14.05", At(2015, 6, 1, 14, 5), Dot()},
        {"2015-06-01 14:05", withDefaultTime(2015, 6, 1), Dot()},
        {"2015-06-01 10.11", withDefaultTime(2015, 6, 1), Colon()},
        // An AM/PM marker before or after makes the hours 12-hour-clock hours (1 to 12).
        {"2015-06-01 10:11 PM", At(2015, 6, 1, 22, 11), Colon()},
        {"2015-06-01 PM 10:11", At(2015, 6, 1, 22, 11), Colon()},
        {"2015-06-01 10:11AM", At(2015, 6, 1, 10, 11), Colon()},
        {"2015-06-01 12:00 AM", At(2015, 6, 1, 0, 0), Colon()},
        {"2015-06-01 12:30 pm", At(2015, 6, 1, 12, 30), Colon()},
        {"2015-06-01 13:00 PM", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 0:30 AM", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 AM 10:11 PM", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11 p.m.", At(2015, 6, 1, 22, 11), latin},
        {"2015-06-01 10:11 PM", At(2015, 6, 1, 22, 11), latin},
        // Dates before the epoch count backwards with the time running forward.
        {"1899-12-29 06:00:00.000", -1.25, Colon()},
        // The program's own fixed-width form with a value out of range, or another separator.
        {"2015-02-29 10:00:00.000", fallback, Colon()},
        {"0000-06-01 10:00:00.000", fallback, Colon()},
        {"2015-06-01 24:00:00.000", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 10:11:60.000", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01 14:05:09.250", withDefaultTime(2015, 6, 1), Dot()},
        {"2015-06-01 14:05:09:250", withDefaultTime(2015, 6, 1), Colon()},
        {"2015-06-01T14:05:09.250", fallback, Colon()},
        {"2015/06/01 14:05:09.250", At(1, 1, 1, 14, 5, 9, 250), Colon()},
        {"9999-12-31 23:59:59.999", At(9999, 12, 31, 23, 59, 59, 999), Colon()},
        {"0001-01-01 00:00:00.000", At(1, 1, 1), Colon()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text is read twice, once as a QString and once as raw UTF-8 bytes, and both
        // readings must give the expected value.
        const TDateTime result =
            DatabaseSQLDateTimeToDateTime(QString::fromUtf8(c.text), fallback, c.format);
        EXPECT_DOUBLE_EQ(result, c.expected) << Show(result) << " instead of " << Show(c.expected);
        const TDateTime fromBytes =
            DatabaseSQLDateTimeToDateTime(std::string_view(c.text), fallback, c.format);
        EXPECT_DOUBLE_EQ(fromBytes, c.expected)
            << Show(fromBytes) << " instead of " << Show(c.expected);
    }
}

// Separators the fixed-width form cannot be read with directly: the general reading decides.
TEST(StoredDateText, UnusualSeparatorsReadTheSameFromBytes)
{
    // Each separator here, whether a blank, a digit, a non-ASCII dot or a letter, can be confused
    // with other parts of the text. The test only requires the two readers to agree, not any
    // particular value.
    const struct Case
    {
        char16_t separator;
        const char* text;
    } cases[] = {
        {u' ', "2015-06-01 14 05 09.250"},
        {u'5', "2015-06-01 1450509.250"},
        {u'\u00B7', "2015-06-01 14\u00B705\u00B709.250"},
        {u'h', "2015-06-01 14h05h09.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TKeyvaleTimeFormat format;
        format.TimeSeparator = QChar(c.separator);
        // The fallback 7.5 gives a time of day of 12:00 wherever the time fails to parse.
        EXPECT_DOUBLE_EQ(DatabaseSQLDateTimeToDateTime(std::string_view(c.text), 7.5, format),
                         DatabaseSQLDateTimeToDateTime(QString::fromUtf8(c.text), 7.5, format));
    }
}

TEST(StoredDateText, TheDefaultTimeOfDayComesFromAnyDefault)
{
    // "x" is not a time, so the date stays and the time comes from the fallback. A fallback of
    // -1.25 gives 06:00, the same time of day that value is written with.
    EXPECT_DOUBLE_EQ(DatabaseSQLDateTimeToDateTime(QStringLiteral("2015-06-01 x"), -1.25, Colon()),
                     At(2015, 6, 1, 6, 0));
    EXPECT_DOUBLE_EQ(DatabaseSQLDateTimeToDateTime(QStringLiteral("2015-06-01 x"), 0.0, Colon()),
                     At(2015, 6, 1));
    // When the date fails, the fallback is returned as it is, so a NaN fallback comes back as NaN.
    EXPECT_TRUE(std::isnan(DatabaseSQLDateTimeToDateTime(
        QString(), std::numeric_limits<double>::quiet_NaN(), Colon())));
}

TEST(StoredDateText, OddTextsNeverThrow)
{
    // The inputs include a NUL character, blanks or separators only, numbers ten thousand digits
    // long, an escaped code unit and full-width digits.
    const QString texts[] = {QString(QChar(u'\0')) + QStringLiteral(" 1"),
                             QStringLiteral(" "),
                             QStringLiteral("- -"),
                             QStringLiteral("---- ::::"),
                             QString(10000, QLatin1Char('9')) + QStringLiteral(" ") +
                                 QString(10000, QLatin1Char('9')),
                             QStringLiteral("2015-06-01 \xd83d"),
                             QStringLiteral("２０１５-０６-０１ １０:１１")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        // This only checks that no exception escapes; the results of these texts are not compared.
        EXPECT_NO_THROW(DatabaseSQLDateTimeToDateTime(text, 7.5, Colon()));
    }
    // Digits of other scripts are no whole numbers: each date part counts as 1.
    EXPECT_DOUBLE_EQ(DatabaseSQLDateTimeToDateTime(texts[6], 7.5, Colon()), At(1, 1, 1, 12, 0));
}
