#include "KeyvaleExportWriter.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "fzrtFileUtils.h"

#include <QLatin1String>

#include <algorithm>
#include <array>
#include <memory>

namespace {

const QLatin1String kLineBreak("<br>");
const QLatin1Char kQuote('"');

// The 55 columns of the CSV file, in order; the values are written in the same order by
// AppendCsvLine.
QString CsvHeaderLine()
{
    QStringList names{
        QStringLiteral("Title"),   QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("Website"), QStringLiteral("Email1"),   QStringLiteral("Email2"),
        QStringLiteral("Company"), QStringLiteral("FileName"), QStringLiteral("Note")};
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        names << QStringLiteral("Custom") + QString::number(i);
    names << QStringLiteral("Application") << QStringLiteral("RegKey")
          << QStringLiteral("GroupName") << QStringLiteral("CreationDate")
          << QStringLiteral("ModifiedDate") << QStringLiteral("PWModifiedDate");
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        names << QStringLiteral("CuName") + QString::number(i);
    QString line;
    for (qsizetype i = 0; i < names.size(); ++i) {
        line += kQuote + names[i] + kQuote;
        if (i + 1 < names.size())
            line += QLatin1Char(',');
    }
    return line + QLatin1Char('\n');
}

void AppendClean(QString& text, const QString& value, bool addComma)
{
    text += kQuote;
    const bool plain = std::none_of(value.cbegin(), value.cend(), [](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
    if (plain) {
        text += value;
    } else {
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c == QLatin1Char('"')) {
                text += QLatin1String("\"\"");
            } else if (c == QLatin1Char('\r')) {
                // CR LF is one line break, as in the text the user typed.
                if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
                    ++i;
                text += kLineBreak;
            } else if (c == QLatin1Char('\n')) {
                text += kLineBreak;
            } else {
                text += c;
            }
        }
    }
    text += kQuote;
    if (addComma)
        text += QLatin1Char(',');
}

void AppendCsvLine(QString& text, const TKeyvaleAccount& account,
                   const TKeyvaleExportLabels& labels, const TKeyvaleTimeFormat& format)
{
    const auto field = [&text](const QString& value) { AppendClean(text, value, true); };
    field(account.Title);
    field(account.Username);
    field(account.Password);
    field(account.URL);
    field(account.Email1);
    field(account.Email2);
    field(account.Company);
    field(account.FileName);
    field(account.Note);
    for (const QString& value : account.Custom)
        field(value);
    field(account.Application);
    field(account.RegKey);
    field(labels.GroupName(account.GroupID));
    field(DatabaseDateTimeToSQLDateTime(account.CreationDate, format));
    field(DatabaseDateTimeToSQLDateTime(account.ModifiedDate, format));
    field(DatabaseDateTimeToSQLDateTime(account.PWModifiedDate, format));
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        AppendClean(text, account.CuName[static_cast<std::size_t>(i)],
                    i + 1 < KeyvaleCustomFieldCount);
    text += QLatin1Char('\n');
}

void AppendTextBlock(QString& text, const TKeyvaleAccount& account,
                     const TKeyvaleExportLabels& labels, const TKeyvaleTimeFormat& format)
{
    const auto line = [&text](const QString& label, const QString& value) {
        text += label;
        text += value;
        text += QLatin1Char('\n');
    };
    line(QStringLiteral("Title: "), account.Title);
    line(QStringLiteral("Username: "), account.Username);
    line(QStringLiteral("Password: "), account.Password);
    line(QStringLiteral("Website: "), account.URL);
    line(QStringLiteral("Contact Email 1: "), account.Email1);
    line(QStringLiteral("Contact Email 2: "), account.Email2);
    line(QStringLiteral("Company: "), account.Company);
    line(QStringLiteral("Creation Date: "),
         DatabaseDateTimeToSQLDateTime(account.CreationDate, format));
    line(QStringLiteral("Modified Date: "),
         DatabaseDateTimeToSQLDateTime(account.ModifiedDate, format));
    line(QStringLiteral("Attachment: "), account.FileName);
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i) {
        const QString label = labels.CustomFields.value(i);
        line(label + QStringLiteral(": "), account.Custom[static_cast<std::size_t>(i)]);
    }
    line(QStringLiteral("Note: "), account.Note);
    text += QLatin1Char('\n');
}

} // namespace

QString TKeyvaleExportLabels::GroupName(int groupID) const
{
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    return GroupNames.value(groupID);
}

TKeyvaleExportLabels TKeyvaleExportLabels::FromVault(TKeyvaleSqlConnection& vault,
                                                     const QStringList& customFields)
{
    TKeyvaleExportLabels labels;
    labels.CustomFields = customFields;
    TKeyvaleSqlStatement groups(vault, QStringLiteral("SELECT GroupID, GroupName FROM groups"));
    while (groups.Step())
        labels.GroupNames.insert(static_cast<int>(groups.Int(0)), groups.Text(1));
    return labels;
}

QString Clean(const QString& value, bool addComma)
{
    QString text;
    AppendClean(text, value, addComma);
    return text;
}

void GetExportHeaderForRecord(TjxmExportFormat format, QString& text)
{
    text.clear();
    if (format == TjxmExportFormat::efCSV)
        text = CsvHeaderLine();
}

void GetExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                            const TKeyvaleExportLabels& labels, QString& text)
{
    text.clear();
    AppendExportDataForRecord(format, account, labels, KeyvaleSystemTimeFormat(), text);
}

void AppendExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                               const TKeyvaleExportLabels& labels,
                               const TKeyvaleTimeFormat& timeFormat, QString& text)
{
    switch (format) {
    case TjxmExportFormat::efCSV:
        AppendCsvLine(text, account, labels, timeFormat);
        break;
    case TjxmExportFormat::efText:
        AppendTextBlock(text, account, labels, timeFormat);
        break;
    default:
        break;
    }
}

std::vector<int> KeyvaleExportAccountIDs(TKeyvaleSqlConnection& vault,
                                         const TKeyvaleExportScope& scope)
{
    const TKeyvaleSqlValue trash = qint64{kcTrash};
    std::vector<int> ids;
    const auto collect = [&](const QString& sql, const std::vector<TKeyvaleSqlValue>& values) {
        TKeyvaleSqlStatement query(vault, sql);
        query.BindAll(values);
        while (query.Step())
            ids.push_back(static_cast<int>(query.Int(0)));
    };

    switch (scope.Mode) {
    case TjxmExportMode::jxmemAll:
        collect(
            QStringLiteral("SELECT AccountID FROM accounts WHERE GroupID!=? ORDER BY AccountID"),
            {trash});
        break;
    case TjxmExportMode::jxmemGroup: {
        if (scope.GroupID == kcTrash)
            break;
        const QDateTime now = scope.Now.isValid() ? scope.Now : KeyvaleNowDateTime();
        const TKeyvaleAccountFilter filter = DatabaseGroupFilter(scope.GroupID, now);
        std::vector<TKeyvaleSqlValue> values = filter.Parameters;
        QString condition = QLatin1Char('(') + filter.Condition + QLatin1Char(')');
        if (scope.IncludeSubcategories && scope.GroupID > 0) {
            condition = QLatin1Char('(') + condition +
                        QStringLiteral(" OR GroupID IN (SELECT GroupID FROM groups WHERE "
                                       "GroupParent=?))");
            values.push_back(qint64{scope.GroupID});
        }
        values.push_back(trash);
        collect(QStringLiteral("SELECT AccountID FROM accounts WHERE ") + condition +
                    QStringLiteral(" AND GroupID!=? ORDER BY AccountID"),
                values);
        break;
    }
    case TjxmExportMode::jxmemSelected: {
        // The rows as they are in the vault now: an account moved to the Trash since the grid
        // was filled stays out.
        TKeyvaleSqlStatement query(
            vault, QStringLiteral("SELECT GroupID FROM accounts WHERE AccountID=?"));
        for (const int id : scope.SelectedAccountIDs) {
            query.BindInt(1, id);
            if (query.Step() && query.Int(0) != kcTrash)
                ids.push_back(id);
            query.Reset();
        }
        break;
    }
    }
    return ids;
}

void KeyvaleForEachAccountRow(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                              const std::function<void(const TKeyvaleSqlStatement&)>& action)
{
    if (accountIDs.empty())
        return;
    const TKeyvaleSqlReadTransaction reading(vault);
    if (std::is_sorted(accountIDs.begin(), accountIDs.end())) {
        // One walk over the table's range instead of a look-up per account.
        TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT * FROM accounts WHERE AccountID "
                                                        "BETWEEN ? AND ? ORDER BY AccountID"));
        rows.BindInt(1, accountIDs.front());
        rows.BindInt(2, accountIDs.back());
        const int key = rows.FieldIndex(QStringLiteral("AccountID"));
        auto next = accountIDs.begin();
        while (next != accountIDs.end() && rows.Step()) {
            const qint64 id = rows.Int(key);
            while (next != accountIDs.end() && *next < id)
                ++next;
            if (next != accountIDs.end() && *next == id) {
                action(rows);
                while (next != accountIDs.end() && *next == id)
                    ++next;
            }
        }
        return;
    }
    TKeyvaleSqlStatement row(vault, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
    for (const int id : accountIDs) {
        row.BindInt(1, id);
        if (row.Step())
            action(row);
        row.Reset();
    }
}

QString KeyvaleExportText(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                          TjxmExportFormat format, const QStringList& customFields)
{
    QString text;
    GetExportHeaderForRecord(format, text);
    if (format != TjxmExportFormat::efCSV && format != TjxmExportFormat::efText)
        return text;
    const TKeyvaleExportLabels labels = TKeyvaleExportLabels::FromVault(vault, customFields);
    const TKeyvaleTimeFormat timeFormat = KeyvaleSystemTimeFormat();
    const TDateTime now = KeyvaleNow();
    std::unique_ptr<TKeyvaleAccountRowReader> reader;
    TKeyvaleAccount account(now);
    KeyvaleForEachAccountRow(vault, accountIDs, [&](const TKeyvaleSqlStatement& row) {
        if (!reader)
            reader = std::make_unique<TKeyvaleAccountRowReader>(row, timeFormat);
        reader->Read(row, account, now);
        // The list never holds an account of the Trash; one moved there meanwhile stays out.
        if (account.GroupID == kcTrash)
            return;
        AppendExportDataForRecord(format, account, labels, timeFormat, text);
    });
    return text;
}

TKeyvaleExportOutcome ExportAccountsToTextFile(TKeyvaleSqlConnection& vault,
                                               const std::vector<int>& accountIDs,
                                               TjxmExportFormat format, const QString& fileName,
                                               const QStringList& customFields)
{
    if (!vault.Database.isEmpty() && KeyvaleSameFile(fileName, vault.Database))
        return TKeyvaleExportOutcome::SameFileAsVault;
    const QString text = KeyvaleExportText(vault, accountIDs, format, customFields);
    return TzrtFiles::SavePrivateTextToFile(text, fileName) ? TKeyvaleExportOutcome::Ok
                                                            : TKeyvaleExportOutcome::WriteFailed;
}
