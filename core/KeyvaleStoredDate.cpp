/*
 * Converts between TDateTime numbers and the text "yyyy-mm-dd hh<sep>nn<sep>ss.zzz", where <sep>
 * is the time separator of a TKeyvaleTimeFormat, usually taken from a locale's short time format.
 * The whole part of a number counts days from kEpoch, and the fraction is the time of day. Writing
 * splits the number into a QDate and milliseconds (SplitDateTime) and prints them. Reading splits
 * the text at its first blank, reads hyphen-separated date parts and scans the time with
 * TTimeScanner, then joins them again (ComposeDateTime). UTF-8 text in exactly the written layout
 * is read directly, without building a QString.
 */
#include "KeyvaleStoredDate.h"

#include "KeyvaleVaultSession.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;
// Day number 0 is midnight at the start of this date; negative numbers count back from it.
const QDate kEpoch(1899, 12, 30);
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999, the range of the date-time numbers.
constexpr double kMinDateTime = -693593.0;
// The last millisecond of the top day, so clamped values still split into a valid date and time.
constexpr double kMaxDateTime = 2958465.0 + 86'399'999.0 / 86'400'000.0;

struct TDayAndTime
{
    QDate Date;
    int Msecs = 0;
};

// Clamps the value to the supported range, then takes the whole days toward zero and the
// fraction's magnitude in milliseconds; NaN and infinities become 0, the epoch's midnight.
TDayAndTime SplitDateTime(TDateTime value)
{
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, kMinDateTime, kMaxDateTime);
    const double whole = std::trunc(value);
    qint64 days = static_cast<qint64>(whole);
    // The magnitude is used so a negative number such as -1.25 gives day -1 at 06:00 (0.25 ×
    // 86,400,000 = 21,600,000 ms) rather than a negative time.
    qint64 msecs = std::llround(std::fabs(value - whole) * static_cast<double>(kMsecsPerDay));
    // For example, 1.9999999999 rounds to 86,400,000 ms, which becomes day 2 at 0 ms.
    if (msecs >= kMsecsPerDay) { // rounding reached the next midnight
        msecs -= kMsecsPerDay;
        days += 1;
    }
    return {kEpoch.addDays(days), static_cast<int>(msecs)};
}

TDateTime ComposeDateTime(const QDate& date, int msecs)
{
    const double days = static_cast<double>(kEpoch.daysTo(date));
    const double fraction = static_cast<double>(msecs) / static_cast<double>(kMsecsPerDay);
    // Inverse of SplitDateTime for dates before the epoch: day -1 at 06:00 gives -1 - 0.25 =
    // -1.25, the same number the split started from.
    return days >= 0 ? days + fraction : days - fraction;
}

// Takes the text before the first hyphen of rest and removes it with the hyphen; with no
// hyphen left, takes all of rest and removes nothing.
QString NextDatePart(QString& rest)
{
    const qsizetype hyphen = rest.indexOf(QLatin1Char('-'));
    if (hyphen < 0)
        return rest;
    const QString part = rest.left(hyphen);
    rest.remove(0, hyphen + 1);
    return part;
}

// A whole number: an optional sign and decimal digits, within the range of int; else 1.
int WholeNumberOr1(const QString& text)
{
    bool ok = false;
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')))
        start = 1;
    // Empty text or a lone sign reads as 1.
    if (start == text.size())
        return 1;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 1;
    }
    // toInt also fails on values beyond int, which then read as 1.
    const int value = text.toInt(&ok, 10);
    return ok ? value : 1;
}

// Reads a whole time-of-day text from the start and fails on anything left over. It refers to the
// text and format rather than copying them, so both must outlive the scanner, as they do for the
// temporary built in DatabaseSQLDateTimeToDateTime.
class TTimeScanner
{
public:
    TTimeScanner(const QString& text, const TKeyvaleTimeFormat& format)
        : FText(text), FFormat(format)
    {}

    // Hours, optionally separator and minutes, optionally separator and seconds, optionally
    // "." and one to three digits of milliseconds; an AM/PM marker before or after.
    bool Scan(int& msecs)
    {
        SkipBlanks();
        // A marker may come first, as in "PM 3:05"; one found here stops a second one being read
        // after the time.
        int marker = ScanMarker();
        SkipBlanks();
        int hours = 0, minutes = 0, seconds = 0, millis = 0;
        if (!ScanNumber(hours, 0))
            return false;
        SkipBlanks();
        if (ScanChar(FFormat.TimeSeparator)) {
            SkipBlanks();
            if (!ScanNumber(minutes, 0))
                return false;
            SkipBlanks();
            if (ScanChar(FFormat.TimeSeparator)) {
                SkipBlanks();
                if (!ScanNumber(seconds, 0))
                    return false;
                SkipBlanks();
                if (ScanChar(QLatin1Char('.'))) {
                    SkipBlanks();
                    if (!ScanNumber(millis, 3))
                        return false;
                    SkipBlanks();
                }
            }
        }
        if (marker == kNoMarker) {
            marker = ScanMarker();
            SkipBlanks();
        }
        // Trailing text, such as a second marker or letters, makes the whole time unreadable.
        if (FPos != FText.size())
            return false;
        if (marker != kNoMarker) {
            if (hours < 1 || hours > 12)
                return false;
            // 12 AM becomes 0, 12 PM stays 12, 3 PM becomes 15; hours of 0 or above 12 with a
            // marker fail.
            hours = hours % 12 + (marker == kPM ? 12 : 0);
        }
        if (hours > 23 || minutes > 59 || seconds > 59)
            return false;
        msecs = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
        return true;
    }

private:
    static constexpr int kNoMarker = 0;
    static constexpr int kAM = 1;
    static constexpr int kPM = 2;

    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos] == QLatin1Char(' '))
            ++FPos;
    }

    bool ScanChar(QChar c)
    {
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    bool ScanWord(const QString& word)
    {
        // An empty locale marker never matches, so the plain "AM"/"PM" below still apply.
        if (word.isEmpty() ||
            QStringView(FText).mid(FPos).startsWith(word, Qt::CaseInsensitive) == false)
            return false;
        FPos += word.size();
        return true;
    }

    int ScanMarker()
    {
        // The locale's marker is tried before the plain one; both are matched without regard to
        // case.
        if (ScanWord(FFormat.TimeAMString) || ScanWord(QStringLiteral("AM")))
            return kAM;
        if (ScanWord(FFormat.TimePMString) || ScanWord(QStringLiteral("PM")))
            return kPM;
        return kNoMarker;
    }

    // Decimal digits (at most maxDigits when that is positive). Large values saturate so
    // that they fail the range checks instead of overflowing.
    bool ScanNumber(int& value, int maxDigits)
    {
        const qsizetype start = FPos;
        value = 0;
        while (FPos < FText.size() && FText[FPos] >= QLatin1Char('0') &&
               FText[FPos] <= QLatin1Char('9')) {
            // A digit beyond maxDigits fails the scan rather than ending the number, so ".1234" is
            // rejected.
            if (maxDigits > 0 && FPos - start == maxDigits)
                return false;
            // Capping at 1,000,000 keeps value * 10 within int for any number of digits.
            value = std::min(value * 10 + (FText[FPos].unicode() - u'0'), 1'000'000);
            ++FPos;
        }
        return FPos > start;
    }

    const QString& FText;
    const TKeyvaleTimeFormat& FFormat;
    qsizetype FPos = 0;
};

} // namespace

// Finds the first run of hour letters and returns the first character after it that is neither a
// blank nor a quote. For example, "HH.mm" gives '.' and "h:mm AP" gives ':'. When a field letter
// comes first, as in "HHmm", or the format has no hours, ':' is returned.
QChar KeyvaleTimeSeparatorOfFormat(const QString& timeFormat)
{
    qsizetype i = 0;
    while (i < timeFormat.size() && timeFormat[i] != QLatin1Char('h') &&
           timeFormat[i] != QLatin1Char('H'))
        ++i;
    while (i < timeFormat.size() &&
           (timeFormat[i] == QLatin1Char('h') || timeFormat[i] == QLatin1Char('H')))
        ++i;
    for (; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\''))
            continue;
        // The minutes (or any other field) right after the hours: no separator.
        if (c == QLatin1Char('m') || c == QLatin1Char('s') || c == QLatin1Char('a') ||
            c == QLatin1Char('A') || c == QLatin1Char('t'))
            break;
        return c;
    }
    return QLatin1Char(':');
}

TKeyvaleTimeFormat KeyvaleTimeFormatOfLocale(const QLocale& locale)
{
    TKeyvaleTimeFormat format;
    // The short format supplies the separator, and the locale supplies the AM/PM words the scanner
    // accepts.
    format.TimeSeparator = KeyvaleTimeSeparatorOfFormat(locale.timeFormat(QLocale::ShortFormat));
    format.TimeAMString = locale.amText();
    format.TimePMString = locale.pmText();
    return format;
}

TKeyvaleTimeFormat KeyvaleSystemTimeFormat()
{
    return KeyvaleTimeFormatOfLocale(QLocale::system());
}

QString DatabaseDateTimeToSQLDateTime(TDateTime dt)
{
    return DatabaseDateTimeToSQLDateTime(dt, KeyvaleSystemTimeFormat());
}

QString DatabaseDateTimeToSQLDateTime(TDateTime dt, const TKeyvaleTimeFormat& format)
{
    const TDayAndTime parts = SplitDateTime(dt);
    const QTime time = QTime::fromMSecsSinceStartOfDay(parts.Msecs);
    const QChar separator = format.TimeSeparator;
    int year = 0, month = 0, day = 0;
    parts.Date.getDate(&year, &month, &day);
    // A year outside 0–9999 does not fit the four fixed digits below, so printf's widths lay it
    // out instead.
    if (year < 0 || year > 9999) {
        return QString::asprintf("%04d-%02d-%02d %02d", year, month, day, time.hour()) + separator +
               QString::asprintf("%02d", time.minute()) + separator +
               QString::asprintf("%02d.%03d", time.second(), time.msec());
    }
    // Written digit by digit: exports write three of these per account, and the formatted
    // printing above costs several times as much.
    QString text(23, Qt::Uninitialized);
    QChar* out = text.data();
    // Fills width characters right to left and then advances, so short values get leading zeros: 7
    // with width 2 gives "07".
    const auto digits = [&out](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = QLatin1Char(static_cast<char>('0' + value % 10));
            value /= 10;
        }
        out += width;
    };
    const auto put = [&out](QChar c) { *out++ = c; };
    digits(year, 4);
    put(QLatin1Char('-'));
    digits(month, 2);
    put(QLatin1Char('-'));
    digits(day, 2);
    put(QLatin1Char(' '));
    digits(time.hour(), 2);
    put(separator);
    digits(time.minute(), 2);
    put(separator);
    digits(time.second(), 2);
    put(QLatin1Char('.'));
    digits(time.msec(), 3);
    return text;
}

TDateTime DatabaseSQLDateTimeToDateTime(const QString& text, TDateTime defaultValue)
{
    return DatabaseSQLDateTimeToDateTime(text, defaultValue, KeyvaleSystemTimeFormat());
}

TDateTime DatabaseSQLDateTimeToDateTime(const QString& text, TDateTime defaultValue,
                                        const TKeyvaleTimeFormat& format)
{
    try {
        // Text without a blank, such as a date alone, is unreadable and yields the default.
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return defaultValue;
        QString datePart = text.left(blank);
        const QString timePart = text.mid(blank + 1);

        const int year = WholeNumberOr1(NextDatePart(datePart));
        const int month = WholeNumberOr1(NextDatePart(datePart));
        const int day = WholeNumberOr1(NextDatePart(datePart));
        // QDate::isValid rejects month 13 or day 31 in a 30-day month; the year check keeps the
        // year within the range the writer uses.
        if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
            return defaultValue;

        int msecs = 0;
        // An unreadable time keeps the text's date but takes its time of day from defaultValue.
        if (!TTimeScanner(timePart, format).Scan(msecs))
            msecs = SplitDateTime(defaultValue).Msecs;
        return ComposeDateTime(QDate(year, month, day), msecs);
    } catch (...) {
        KeyvaleLogIgnoredException(QStringLiteral("DatabaseSQLDateTimeToDateTime"));
        return defaultValue;
    }
}

namespace {

// The digits of text[from, from + count) as a number; false when one is not a digit.
bool FixedDigits(std::string_view text, std::size_t from, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The form the program itself writes, "yyyy-mm-dd hh<sep>nn<sep>ss.zzz" with a valid date and
// time, read without any conversion; false for anything else.
bool ReadCanonical(std::string_view text, const TKeyvaleTimeFormat& format, TDateTime& value)
{
    // The fast path compares single bytes, so only an ASCII separator can be matched here.
    const char16_t separator = format.TimeSeparator.unicode();
    // A blank, a digit or a character beyond ASCII as separator reads differently: the
    // general reading decides those.
    if (text.size() != 23 || separator >= 0x80 || separator == u' ' ||
        (separator >= u'0' && separator <= u'9'))
        return false;
    const char sep = static_cast<char>(separator);
    // Fixed positions of the written layout: hyphens at 4 and 7, the blank at 10, separators at 13
    // and 16, and the dot at 19.
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != sep || text[16] != sep ||
        text[19] != '.')
        return false;
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (!FixedDigits(text, 0, 4, year) || !FixedDigits(text, 5, 2, month) ||
        !FixedDigits(text, 8, 2, day) || !FixedDigits(text, 11, 2, hours) ||
        !FixedDigits(text, 14, 2, minutes) || !FixedDigits(text, 17, 2, seconds) ||
        !FixedDigits(text, 20, 3, millis))
        return false;
    // Three digits keep millis within 0–999, so milliseconds need no range check; year 0000 is
    // rejected as the general reader does.
    if (year < 1 || !QDate::isValid(year, month, day) || hours > 23 || minutes > 59 || seconds > 59)
        return false;
    value = ComposeDateTime(QDate(year, month, day),
                            ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis);
    return true;
}

} // namespace

// Text in the written layout is read directly from its bytes. Anything else is decoded from UTF-8
// and given to the general reader, which applies the default for unreadable parts.
TDateTime DatabaseSQLDateTimeToDateTime(std::string_view utf8, TDateTime defaultValue,
                                        const TKeyvaleTimeFormat& format)
{
    TDateTime value = 0;
    if (ReadCanonical(utf8, format, value))
        return value;
    return DatabaseSQLDateTimeToDateTime(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), defaultValue, format);
}
