#pragma once

// Writing comma-separated files as the program's export writes them (a byte-order mark, a
// header of the 55 export column names, every value quoted with quotes doubled and line breaks
// as "<br>", LF line ends), and a snapshot of a vault's rows to tell whether anything changed.

#include "KeyvaleAccount.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleStoredDate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The export's column names in the order of its header.
inline QStringList ExportHeaderNames()
{
    QStringList names{
        QStringLiteral("Title"),   QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("Website"), QStringLiteral("Email1"),   QStringLiteral("Email2"),
        QStringLiteral("Company"), QStringLiteral("FileName"), QStringLiteral("Note")};
    for (int i = 0; i < 20; ++i)
        names.push_back(QStringLiteral("Custom%1").arg(i));
    names += QStringList{QStringLiteral("Application"),  QStringLiteral("RegKey"),
                         QStringLiteral("GroupName"),    QStringLiteral("CreationDate"),
                         QStringLiteral("ModifiedDate"), QStringLiteral("PWModifiedDate")};
    for (int i = 0; i < 20; ++i)
        names.push_back(QStringLiteral("CuName%1").arg(i));
    return names;
}

// One value as the export quotes it; carriage returns become the marker too.
inline QString CsvQuote(QString value)
{
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    value.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

inline QString CsvLine(const QStringList& values)
{
    QStringList quoted;
    for (const QString& value : values)
        quoted.push_back(CsvQuote(value));
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// The 55 values of an account as the export writes them, with the category's name given.
inline QStringList ExportValues(const TKeyvaleAccount& a, const QString& groupName)
{
    QStringList values{a.Title,  a.Username, a.Password, a.URL, a.Email1,
                       a.Email2, a.Company,  a.FileName, a.Note};
    for (const QString& custom : a.Custom)
        values.push_back(custom);
    values += QStringList{a.Application,
                          a.RegKey,
                          groupName,
                          DatabaseDateTimeToSQLDateTime(a.CreationDate),
                          DatabaseDateTimeToSQLDateTime(a.ModifiedDate),
                          DatabaseDateTimeToSQLDateTime(a.PWModifiedDate)};
    for (const QString& label : a.CuName)
        values.push_back(label);
    return values;
}

// A file's bytes: the mark, the header, then the lines.
inline QByteArray ExportFileBytes(const QList<QStringList>& rows)
{
    QString text = CsvLine(ExportHeaderNames());
    for (const QStringList& row : rows)
        text += CsvLine(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Every row of the vault's accounts, groups and files tables as text, in key order.
inline QString VaultSnapshot(TKeyvaleSqlConnection& connection)
{
    QString dump;
    for (const char* sql :
         {"SELECT * FROM accounts ORDER BY AccountID", "SELECT * FROM groups ORDER BY GroupID",
          "SELECT * FROM files ORDER BY FileID"}) {
        TKeyvaleSqlStatement statement(connection, QLatin1String(sql));
        while (statement.Step()) {
            for (int c = 0; c < statement.ColumnCount(); ++c)
                dump += statement.Text(c) + QLatin1Char('|');
            dump += QLatin1Char('\n');
        }
        dump += QStringLiteral("--\n");
    }
    return dump;
}
