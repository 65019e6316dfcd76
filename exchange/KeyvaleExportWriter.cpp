/*
 * Turns accounts into CSV lines or labelled plain-text blocks, written straight into one UTF-8
 * byte array. It also picks the account ids a scope covers and walks their rows. The export path
 * goes from KeyvaleExportAccountIDs, to KeyvaleExportUtf8 (header, category labels, row walk, row
 * reader, per-account append), to ExportAccountsToTextFile. CSV columns follow
 * AccountExportColumns, where a null entry stands for the attachment's file name. The QString
 * entry points convert to and from that byte array.
 */
#include "KeyvaleExportWriter.h"

#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "fzrtFileUtils.h"

#include <QLatin1String>

#include <algorithm>
#include <memory>

namespace {

// The text is built in UTF-8 from the start: an export of many accounts is one large text,
// and a UTF-16 copy of it, converted afterwards, would cost more than the writing itself.

// Room for extra more bytes at the end of out, growing it geometrically.
char* Room(QByteArray& out, qsizetype extra)
{
    // Example: size 10, capacity 16, extra 20 gives reserve(max(32, 30)) = 32. The returned bytes
    // are not initialised, so the caller must write all extra of them.
    const qsizetype at = out.size();
    if (out.capacity() - at < extra)
        out.reserve(std::max(out.capacity() * 2, at + extra));
    out.resize(at + extra);
    return out.data() + at;
}

// Appends the value as UTF-8.
void AppendUtf8(QByteArray& out, QStringView value)
{
    const qsizetype size = value.size();
    const QChar* chars = value.data();
    qsizetype i = 0;
    // Scans for the first non-ASCII unit. If there is one, the whole value goes through toUtf8;
    // otherwise each UTF-16 unit becomes one byte.
    while (i < size && chars[i].unicode() < 0x80)
        ++i;
    if (i < size) {
        out += value.toUtf8();
        return;
    }
    char* target = Room(out, size);
    for (qsizetype k = 0; k < size; ++k)
        target[k] = static_cast<char>(chars[k].unicode());
}

void AppendClean(QByteArray& out, const QString& value, bool addComma)
{
    // Most values are plain ASCII (or empty): copied straight in, in one pass.
    const qsizetype size = value.size();
    const QChar* chars = value.constData();
    const qsizetype at = out.size();
    // Reserves size + 3 bytes: the opening quote, the closing quote and a possible comma. For "ab"
    // with a comma this writes the 5 bytes "ab", (quotes included); without a comma, the spare
    // byte is chopped.
    char* target = Room(out, size + 3);
    *target++ = '"';
    qsizetype i = 0;
    for (; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        // Any non-ASCII unit, quote or line break needs escaping or encoding, so the fast copy is
        // abandoned.
        if (c >= 0x80 || c == u'"' || c == u'\n' || c == u'\r')
            break;
        target[i] = static_cast<char>(c);
    }
    if (i == size) {
        target[size] = '"';
        if (addComma)
            target[size + 1] = ',';
        else
            out.chop(1);
        return;
    }

    // Drops everything the fast path wrote for this value and restarts at the original size, so no
    // partial field remains.
    out.resize(at);
    out += '"';
    // Quotes and line breaks are ASCII: they never occur inside a longer UTF-8 sequence.
    const QByteArray bytes = value.toUtf8();
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\r') {
            // CR LF is one line break, as in the text the user typed.
            if (k + 1 < bytes.size() && bytes[k + 1] == '\n')
                ++k;
            // For example, "a\r\nb" becomes a<br>b, and "a\r\rb" gives two <br>.
            out += "<br>";
        } else if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
    }
    out += '"';
    if (addComma)
        out += ',';
}

// Header name of the one CSV column that is no column of the accounts table.
const QLatin1String kAttachmentHeader("FileName");

QByteArray CsvHeaderLine()
{
    QByteArray line;
    for (std::size_t i = 0; i < AccountExportColumns.size(); ++i) {
        const TKeyvaleAccountColumn* column = AccountExportColumns[i];
        // The last column gets no comma, so the line ends with a closing quote before the '\n'.
        AppendClean(line, column != nullptr ? column->ExportName : kAttachmentHeader,
                    i + 1 < AccountExportColumns.size());
    }
    return line + '\n';
}

// Every exported column is text, a date or the category, which AppendCsvLine writes by its name.
constexpr bool ExportedKindsKnown()
{
    // A compile-time check: if a column of any other kind gets an export order, the build fails
    // instead of AppendCsvLine treating it as the category.
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (column.ExportOrder >= 0 && column.Kind != TKeyvaleColumnKind::Text &&
            column.Kind != TKeyvaleColumnKind::Date && column.FieldNumber != afCategory)
            return false;
    }
    return true;
}
static_assert(ExportedKindsKnown());

// The values in the order of the header line.
void AppendCsvLine(QByteArray& out, const TKeyvaleAccount& account,
                   const TKeyvaleExportLabels& labels, const TKeyvaleTimeFormat& format)
{
    for (std::size_t i = 0; i < AccountExportColumns.size(); ++i) {
        const TKeyvaleAccountColumn* column = AccountExportColumns[i];
        const bool addComma = i + 1 < AccountExportColumns.size();
        // A null column is the attachment's file name, matching the "FileName" header.
        if (column == nullptr)
            AppendClean(out, account.FileName, addComma);
        else if (column->Kind == TKeyvaleColumnKind::Text)
            AppendClean(out, column->Text(account), addComma);
        else if (column->Kind == TKeyvaleColumnKind::Date)
            AppendClean(out, DatabaseDateTimeToSQLDateTime(account.*column->DateMember, format),
                        addComma);
        else // the category, by its name
            AppendClean(out, labels.GroupName(account.*column->IntegerMember), addComma);
    }
    out += '\n';
}

void AppendTextBlock(QByteArray& out, const TKeyvaleAccount& account,
                     const TKeyvaleExportLabels& labels, const TKeyvaleTimeFormat& format)
{
    // Writes one "label value" line; both parts go through AppendUtf8's ASCII fast path.
    const auto line = [&out](const QString& label, const QString& value) {
        AppendUtf8(out, label);
        AppendUtf8(out, value);
        out += '\n';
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
    // QStringList::value gives an empty string past the end, so with fewer labels than fields the
    // line starts with just ": ".
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        line(labels.CustomFields.value(i) + QStringLiteral(": "),
             account.Custom[static_cast<std::size_t>(i)]);
    line(QStringLiteral("Note: "), account.Note);
    out += '\n';
}

} // namespace

QString TKeyvaleExportLabels::GroupName(int groupID) const
{
    // The Trash gets its name from here, whatever the groups table holds for that id.
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    // An id with no category yields an empty string, which becomes an empty CSV field.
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

// Builds the field in UTF-8 with AppendClean, then converts it back. Example: a"b with no comma
// gives "a""b".
QString Clean(const QString& value, bool addComma)
{
    QByteArray text;
    AppendClean(text, value, addComma);
    return QString::fromUtf8(text);
}

void GetExportHeaderForRecord(TjxmExportFormat format, QString& text)
{
    text.clear();
    if (format == TjxmExportFormat::efCSV)
        text = QString::fromUtf8(CsvHeaderLine());
}

void GetExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                            const TKeyvaleExportLabels& labels, QString& text)
{
    QByteArray utf8;
    // Reads the system time format on every call; bulk exports pass one format in instead.
    AppendExportDataForRecord(format, account, labels, KeyvaleSystemTimeFormat(), utf8);
    text = QString::fromUtf8(utf8);
}

void AppendExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                               const TKeyvaleExportLabels& labels,
                               const TKeyvaleTimeFormat& timeFormat, QByteArray& text)
{
    switch (format) {
    case TjxmExportFormat::efCSV:
        AppendCsvLine(text, account, labels, timeFormat);
        break;
    case TjxmExportFormat::efText:
        AppendTextBlock(text, account, labels, timeFormat);
        break;
    // PDF, HTML and the shared vault file add nothing here.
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
        // Choosing the Trash as the category gives an empty list, without running a query.
        if (scope.GroupID == kcTrash)
            break;
        // The filter's date-based checks are measured against this time; an invalid Now means the
        // current time.
        const QDateTime now = scope.Now.isValid() ? scope.Now : KeyvaleNowDateTime();
        const TKeyvaleAccountFilter filter = DatabaseGroupFilter(scope.GroupID, now);
        std::vector<TKeyvaleSqlValue> values = filter.Parameters;
        // The parentheses keep an OR inside the filter from binding to the later AND. Without
        // them, "A OR B AND GroupID!=?" would apply the Trash test to B alone.
        QString condition = QLatin1Char('(') + filter.Condition + QLatin1Char(')');
        // Only a positive id gets subcategories, and only categories whose parent is that id, one
        // level down. Values are pushed in the order of the placeholders: filter values, then the
        // parent id, then the Trash id.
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
        // Keeps the grid's order. An id with no row is dropped, and a repeated id is checked and
        // kept each time it occurs.
        for (const int id : scope.SelectedAccountIDs) {
            query.BindInt(1, id);
            if (query.Step() && query.Int(0) != kcTrash)
                ids.push_back(id);
            // The statement is reset after each step so it can be bound to the next id.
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
    // An empty list returns before any transaction is opened or any statement is prepared.
    if (accountIDs.empty())
        return;
    const TKeyvaleSqlReadTransaction reading(vault);
    // Sorted ids are merged with a single range scan. Example: for {3,5,5,9}, rows 3 to 9 are
    // read; 3 runs once, 4 is passed over, 5 runs once and both 5s are skipped, 9 runs. So in this
    // path a repeated id runs only once.
    if (std::is_sorted(accountIDs.begin(), accountIDs.end())) {
        // One walk over the table's range instead of a look-up per account.
        TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT * FROM accounts WHERE AccountID "
                                                        "BETWEEN ? AND ? ORDER BY AccountID"));
        rows.BindInt(1, accountIDs.front());
        rows.BindInt(2, accountIDs.back());
        // The key column's position is looked up by name, not assumed from SELECT *.
        const int key = rows.FieldIndex(KeyvaleAccountColumnOf(&TKeyvaleAccount::AccountID).Name);
        auto next = accountIDs.begin();
        // The scan stops as soon as every id has been matched or passed, even if rows in the range
        // remain.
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
    // Unsorted ids keep list order with one look-up each, so a repeated id runs its action again.
    TKeyvaleSqlStatement row(vault, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
    for (const int id : accountIDs) {
        row.BindInt(1, id);
        if (row.Step())
            action(row);
        row.Reset();
    }
}

QByteArray KeyvaleExportUtf8(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                             TjxmExportFormat format, const QStringList& customFields)
{
    QByteArray text;
    // The header is written even when no account follows.
    if (format == TjxmExportFormat::efCSV)
        text = CsvHeaderLine();
    // Other formats return an empty text, without reading the vault.
    if (format != TjxmExportFormat::efCSV && format != TjxmExportFormat::efText)
        return text;
    const TKeyvaleExportLabels labels = TKeyvaleExportLabels::FromVault(vault, customFields);
    const TKeyvaleTimeFormat timeFormat = KeyvaleSystemTimeFormat();
    const TDateTime now = KeyvaleNow();
    // The reader is built from the first row's statement and reused, and one account object is
    // refilled for every row.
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

QString KeyvaleExportText(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                          TjxmExportFormat format, const QStringList& customFields)
{
    return QString::fromUtf8(KeyvaleExportUtf8(vault, accountIDs, format, customFields));
}

TKeyvaleExportOutcome ExportAccountsToTextFile(TKeyvaleSqlConnection& vault,
                                               const std::vector<int>& accountIDs,
                                               TjxmExportFormat format, const QString& fileName,
                                               const QStringList& customFields)
{
    // Refuses to overwrite the open vault. The check is skipped when the connection has no
    // database path.
    if (!vault.Database.isEmpty() && KeyvaleSameFile(fileName, vault.Database))
        return TKeyvaleExportOutcome::SameFileAsVault;
    // A false result from the save becomes WriteFailed; exceptions from reading the vault
    // propagate.
    return TzrtFiles::SavePrivateUtf8TextToFile(
               KeyvaleExportUtf8(vault, accountIDs, format, customFields), fileName)
               ? TKeyvaleExportOutcome::Ok
               : TKeyvaleExportOutcome::WriteFailed;
}
