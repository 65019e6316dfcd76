#pragma once

#include "KeyvaleDateTime.h"

#include <QChar>
#include <QLocale>
#include <QString>

#include <string_view>

// The text that date columns of a vault hold: "yyyy-mm-dd hh<sep>nn<sep>ss.zzz". The date part
// comes first with fixed widths, so text order is time order and a stored text compares with
// the engine's date('now', ...) by days. The time separator is the user's locale's.

// What the stored date text takes from the user's locale.
struct TKeyvaleTimeFormat
{
    QChar TimeSeparator = QLatin1Char(':');
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
};

// The time separator of a QLocale time format: the first character after the hours that is
// neither a blank nor a quote, before the minutes (":" when there is none).
QChar KeyvaleTimeSeparatorOfFormat(const QString& timeFormat);
TKeyvaleTimeFormat KeyvaleTimeFormatOfLocale(const QLocale& locale);
// The format of the system locale at this moment.
TKeyvaleTimeFormat KeyvaleSystemTimeFormat();

// "yyyy-mm-dd hh<sep>nn<sep>ss.zzz" of DT's calendar date and time of day.
QString DatabaseDateTimeToSQLDateTime(TDateTime dt);
QString DatabaseDateTimeToSQLDateTime(TDateTime dt, const TKeyvaleTimeFormat& format);
// The date-time of a stored date text; Default where the date does not parse, Default's time
// of day where only the time does not. Never throws.
TDateTime DatabaseSQLDateTimeToDateTime(const QString& text, TDateTime defaultValue);
TDateTime DatabaseSQLDateTimeToDateTime(const QString& text, TDateTime defaultValue,
                                        const TKeyvaleTimeFormat& format);
// The same from the stored UTF-8 bytes: the canonical form is read directly, any other text
// as the QString overload reads it.
TDateTime DatabaseSQLDateTimeToDateTime(std::string_view utf8, TDateTime defaultValue,
                                        const TKeyvaleTimeFormat& format);
