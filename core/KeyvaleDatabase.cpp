/*
 * Builds and reads the vault's SQLite content: table statements assembled from column lists, a new
 * vault with optional default categories and sample accounts, the per-vault backup folder name in
 * settings.Setting3, the password check, and the mapping between account rows and TKeyvaleAccount.
 * Date-time numbers are days since 1899-12-30 with the time of day as the fraction. They become
 * the text "YYYY-MM-DD HH:MM:SS.mmm", with the locale's time separator, and are read back through
 * SplitDateTime, ComposeDateTime and TTimeScanner. Counts and sorted id lists share the filters of
 * DatabaseGroupFilter.
 */
#include "KeyvaleDatabase.h"

#include "KeyvaleGlobal.h"
#include "KeyvaleGroup.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

// --- schema -------------------------------------------------------------------------------

struct TColumnDef
{
    QString Name;
    QString Type;
};

// The statement as the engine keeps it in its schema: the opening line, one line per
// column ("  Name TYPE," and no comma on the last), and ");", joined by line feeds.
QString TableStatement(const QString& opening, const std::vector<TColumnDef>& columns)
{
    // GroupsStatement gives "CREATE TABLE groups (", "  GroupID INTEGER PRIMARY KEY,", "
    // GroupName VARCHAR2(50),", "  GroupParent INTEGER" and ");".
    QStringList lines{opening};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Every column line but the last ends in a comma (i + 1 < size), so the list parses
        // whatever the count.
        lines << QStringLiteral("  ") + columns[i].Name + QLatin1Char(' ') + columns[i].Type +
                     (i + 1 < columns.size() ? QStringLiteral(",") : QString());
    }
    lines << QStringLiteral(");");
    return lines.join(QLatin1Char('\n'));
}

// Every name gets the same type: Columns({"Email1", "Email2"}, kVarChar255) gives two
// VARCHAR2(255) columns.
std::vector<TColumnDef> Columns(std::initializer_list<const char*> names, const char* type)
{
    std::vector<TColumnDef> result;
    for (const char* name : names)
        result.push_back({QLatin1String(name), QLatin1String(type)});
    return result;
}

// Both ends are included: ("Custom", 10, 19, …) gives Custom10 to Custom19, ten columns.
std::vector<TColumnDef> NumberedColumns(const char* stem, int first, int last, const char* type)
{
    std::vector<TColumnDef> result;
    for (int i = first; i <= last; ++i)
        result.push_back({QLatin1String(stem) + QString::number(i), QLatin1String(type)});
    return result;
}

// The parts keep their order, and that order is the column order of the table.
std::vector<TColumnDef> Concat(std::initializer_list<std::vector<TColumnDef>> parts)
{
    std::vector<TColumnDef> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

const char* const kVarChar50 = "VARCHAR2(50)";
const char* const kVarChar255 = "VARCHAR2(255)";
const char* const kVarChar1024 = "VARCHAR2(1024)";
// Twenty-three characters hold "YYYY-MM-DD HH:MM:SS.mmm" as DatabaseDateTimeToSQLDateTime writes
// it, with its one-character time separator.
const char* const kDateText = "VARCHAR2(23)";

QString UserInfoStatement()
{
    return TableStatement(QStringLiteral("CREATE TABLE userinfo ("),
                          Concat({Columns({"Username", "Password", "DBVersion"}, kVarChar50),
                                  Columns({"CopiedFrom"}, kVarChar255)}));
}

QString AccountsStatement(const QString& tableName)
{
    // Custom0 to Custom9 come before RegKey and Note, Custom10 to Custom19 come after Files, and
    // CuName0 to CuName19 come last. The row reader finds columns by name, so it does not depend
    // on this order. The table name is a parameter so that the same shape can be made under
    // another name.
    return TableStatement(
        QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" ("),
        Concat(
            {Columns({"AccountID"}, "INTEGER PRIMARY KEY"),
             Columns({"PreExportID", "GroupID", "GroupImage"}, "INTEGER"),
             Columns({"Title", "Company", "Username", "Password"}, kVarChar255),
             Columns({"Url"}, kVarChar1024), Columns({"Email1", "Email2"}, kVarChar255),
             NumberedColumns("Custom", 0, 9, kVarChar255), Columns({"RegKey", "Note"}, "MEMO"),
             Columns({"Files"}, "INTEGER"), NumberedColumns("Custom", 10, 19, kVarChar255),
             Columns({"Application"}, kVarChar1024), Columns({"FavIcon"}, "BLOB"),
             Columns({"FavIconPath"}, kVarChar1024),
             Columns({"CreationDate", "ModifiedDate", "ExpireDate", "PWModifiedDate"}, kDateText),
             Columns({"Favorite", "PWStrength"}, "INTEGER"),
             NumberedColumns("CuName", 0, 19, kVarChar255)}));
}

QString GroupsStatement()
{
    return TableStatement(
        QStringLiteral("CREATE TABLE groups ("),
        Concat({Columns({"GroupID"}, "INTEGER PRIMARY KEY"), Columns({"GroupName"}, kVarChar50),
                Columns({"GroupParent"}, "INTEGER")}));
}

QString FilesStatement()
{
    // IF NOT EXISTS lets DatabaseCreateFilesTable run on a vault that already has the table; the
    // other CREATE statements have no such clause.
    return TableStatement(
        QStringLiteral("CREATE TABLE IF NOT EXISTS files ("),
        Concat({Columns({"FileID"}, "INTEGER PRIMARY KEY"), Columns({"AccountID"}, "INTEGER"),
                Columns({"Filename"}, kVarChar1024), Columns({"AttachedDate"}, kDateText),
                Columns({"File"}, "BLOB")}));
}

QString SettingsStatement()
{
    // Setting3 holds the backup folder name (DatabaseGetBackupFolder) and Setting4 the last backup
    // time.
    return TableStatement(
        QStringLiteral("CREATE TABLE settings ("),
        Concat({Columns({"LastGenPW"}, kVarChar255), Columns({"ExpandedNodes"}, "MEMO"),
                Columns({"Setting3", "Setting4", "Setting5"}, kVarChar1024)}));
}

QString EmailStatement()
{
    // Like files, the email table can be created again without an error when it exists.
    return TableStatement(
        QStringLiteral("CREATE TABLE IF NOT EXISTS email ("),
        Concat(
            {Columns({"MailType"}, "INTEGER"),
             Columns({"SenderName", "SenderEmail", "HostSend", "HostRecv"}, kVarChar255),
             Columns({"PortSend", "PortRecv"}, "INTEGER"),
             Columns({"UserNameSend", "UserNameRecv", "PasswordSend", "PasswordRecv"}, kVarChar255),
             Columns({"SendRequiresAuth", "SendUseSameAuth", "CheckPopFirst", "UseSSL"}, "BOOLEAN"),
             Columns({"SSLType", "AuthMethod"}, "INTEGER")}));
}

// --- new vault content --------------------------------------------------------------------

const std::array<const char*, 14> kDefaultCategories = {
    "Unspecified",       "Affiliates",     "Banking",         "Credit Cards",
    "Driver Licenses",   "Email Accounts", "Forums",          "Identities",
    "Passwords",         "Passports",      "Social Networks", "Social Security Numbers",
    "Software Licenses", "Websites"};

// The default categories go in that order into the empty groups table, whose INTEGER PRIMARY KEY
// numbers rows from 1. So Websites, the fourteenth, gets 14 and Software Licenses 13; this holds
// only for that insert into a fresh table.
constexpr int kWebsitesCategory = 14;
constexpr int kSoftwareLicensesCategory = 13;

// Custom and CuName hold seven entries each, bound to Custom0–Custom6 and CuName0–CuName6.
struct TSampleAccount
{
    int GroupID;
    const char* Title;
    const char* Username;
    const char* Password;
    int Strength;
    const char* Url;
    std::array<const char*, 7> Custom;
    std::array<const char*, 7> CuName;
};

// A placeholder the user is meant to replace; it opens nothing.
const char* const kSamplePassword = "ChangeMeSoon$123";
const char* const kSampleCompany = "Example Software Ltd.";
const std::array<const char*, 7> kSampleContact = {
    "+1 555 0100", "+1 555 0199", "100 Example Street", "Springfield",
    "Oregon",      "97477",       "United States"};
// Labels by position: entry i labels kSampleContact's entry i, as CuName i labels Custom i.
const std::array<const char*, 7> kContactLabels = {"Phone", "Fax",      "Street", "City",
                                                   "State", "Zip Code", "Country"};

// The three website samples share the placeholder password and strength 100. The licence sample
// has no username or password, strength 0, and seven application names under "App Name".
const std::array<TSampleAccount, 4> kSampleAccounts = {{
    {kWebsitesCategory, "Example Community Forum", "YourUserName", kSamplePassword, 100,
     "https://forum.example.com/", kSampleContact, kContactLabels},
    {kWebsitesCategory, "Example Cloud Storage", "YourUserName", kSamplePassword, 100,
     "https://storage.example.com/", kSampleContact, kContactLabels},
    {kWebsitesCategory, "Example Support Center", "YourUserName", kSamplePassword, 100,
     "https://support.example.com/", kSampleContact, kContactLabels},
    {kSoftwareLicensesCategory,
     "Example Software Applications",
     "",
     "",
     0,
     "https://store.example.com/apps",
     {"Example Notes", "Example Mail", "Example Photos", "Example Backup", "Example Calendar",
      "Example Tasks", "Example Reader"},
     {"App Name", "App Name", "App Name", "App Name", "App Name", "App Name", "App Name"}},
}};

QString SampleInsertStatement()
{
    QStringList columns{QStringLiteral("GroupID"),  QStringLiteral("Title"),
                        QStringLiteral("Company"),  QStringLiteral("Username"),
                        QStringLiteral("Password"), QStringLiteral("PWStrength"),
                        QStringLiteral("Url")};
    // Custom0 to Custom6, matching the seven values of TSampleAccount.Custom.
    for (int i = 0; i < 7; ++i)
        columns << QStringLiteral("Custom") + QString::number(i);
    columns << QStringLiteral("CreationDate") << QStringLiteral("ModifiedDate");
    for (int i = 0; i < 7; ++i)
        columns << QStringLiteral("CuName") + QString::number(i);
    QStringList marks;
    // One "?" per column: 7 fixed columns, 7 custom values, 2 dates and 7 labels make 23.
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO accounts(") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
}

void InsertDefaultCategories(TKeyvaleSqlConnection& connection)
{
    // One prepared statement is rebound for each name.
    TKeyvaleSqlStatement insert(
        connection, QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"));
    for (const char* name : kDefaultCategories) {
        insert.BindText(1, QLatin1String(name));
        // Every default category is placed at the top level.
        insert.BindInt(2, KeyvaleNoParent);
        insert.Execute();
    }
}

void InsertSampleAccounts(TKeyvaleSqlConnection& connection)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow()); // one reading for all
    TKeyvaleSqlStatement insert(connection, SampleInsertStatement());
    for (const TSampleAccount& sample : kSampleAccounts) {
        // The index runs from 1 to 23 in exactly the column order of SampleInsertStatement; a
        // column added there needs its bind here at the same place.
        int index = 1;
        insert.BindInt(index++, sample.GroupID);
        insert.BindText(index++, QLatin1String(sample.Title));
        insert.BindText(index++, QLatin1String(kSampleCompany));
        insert.BindText(index++, QLatin1String(sample.Username));
        insert.BindText(index++, QLatin1String(sample.Password));
        insert.BindInt(index++, sample.Strength);
        insert.BindText(index++, QLatin1String(sample.Url));
        for (const char* value : sample.Custom)
            insert.BindText(index++, QLatin1String(value));
        // Creation and modification date get the same stamp.
        insert.BindText(index++, stamp);
        insert.BindText(index++, stamp);
        for (const char* label : sample.CuName)
            insert.BindText(index++, QLatin1String(label));
        insert.Execute();
    }
}

// A backup folder's name as read from a vault: one plain folder name, never a path that
// could lead the backups (and the clean-up of old backups) somewhere else.
bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

QString WithTrailingDelimiter(const QString& path)
{
    // "C:/B" and "C:/B/" both give "C:/B/"; only "/" counts as the delimiter.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The tables a vault must hold: the ones the main window opens right after connecting.
const std::array<const char*, 3> kVaultTables = {"accounts", "groups", "files"};

// --- row mapping --------------------------------------------------------------------------

// Column names of the twenty custom values and labels, made once.
std::array<QString, KeyvaleCustomFieldCount> ColumnNames(const char* prefix)
{
    // Names prefix plus index, from 0 to KeyvaleCustomFieldCount − 1, e.g. "CuName0".
    std::array<QString, KeyvaleCustomFieldCount> names;
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        names[static_cast<std::size_t>(i)] = QLatin1String(prefix) + QString::number(i);
    return names;
}

const QString& CustomColumn(int index)
{
    // Built on the first call and reused for every row afterwards; index must lie in 0 to
    // KeyvaleCustomFieldCount − 1.
    static const auto names = ColumnNames("Custom");
    return names[static_cast<std::size_t>(index)];
}

const QString& CuNameColumn(int index)
{
    static const auto names = ColumnNames("CuName");
    return names[static_cast<std::size_t>(index)];
}

QByteArray ReadWholeFileOrThrow(const QString& fileName)
{
    QFile file(fileName);
    // A failure to open and a failure to read both throw std::runtime_error with the file name and
    // Qt's error text; an empty file gives an empty array.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + fileName.toStdString() +
                                 "\": " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file \"" + fileName.toStdString() +
                                 "\": " + file.errorString().toStdString());
    return bytes;
}

// --- date text ----------------------------------------------------------------------------

constexpr qint64 kMsecsPerDay = 86'400'000;
// Day 0 of the date-time numbers: 1.0 is 1899-12-31 and −1.0 is 1899-12-29.
const QDate kEpoch(1899, 12, 30);
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999, the range of the date-time numbers.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958465.0 + 86'399'999.0 / 86'400'000.0;

// A calendar date and the milliseconds since that day's midnight, 0 to 86 399 999.
struct TDayAndTime
{
    QDate Date;
    int Msecs = 0;
};

TDayAndTime SplitDateTime(TDateTime value)
{
    // NaN and infinities become 0, that is 1899-12-30 00:00, before the clamp.
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, kMinDateTime, kMaxDateTime);
    const double whole = std::trunc(value);
    qint64 days = static_cast<qint64>(whole);
    // The fraction's magnitude is the time whatever the sign: −1.25 gives day −1 (1899-12-29) and
    // 0.25 × 86 400 000 = 21 600 000 ms, i.e. 06:00.
    qint64 msecs = std::llround(std::fabs(value - whole) * static_cast<double>(kMsecsPerDay));
    // Example: 0.9999999999 rounds to 86 400 000 ms and becomes 1899-12-31 00:00:00.000.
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
    // The inverse of SplitDateTime for days before the epoch: 1899-12-29 06:00 gives −1 − 0.25 =
    // −1.25, not −0.75.
    return days >= 0 ? days + fraction : days - fraction;
}

// Takes the text before the first hyphen of rest and removes it with the hyphen; with no
// hyphen left, takes all of rest and removes nothing.
QString NextDatePart(QString& rest)
{
    // "2015-08-03" gives "2015" with rest "08-03", then "08" with rest "03", then "03" with rest
    // still "03".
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
    // "+7" gives 7; "", "-", "12a" and a number beyond int all give 1.
    bool ok = false;
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return 1;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 1;
    }
    const int value = text.toInt(&ok, 10);
    return ok ? value : 1;
}

class TTimeScanner
{
public:
    // Keeps references to the text and format, so both must outlive the scanner.
    TTimeScanner(const QString& text, const TKeyvaleTimeFormat& format)
        : FText(text), FFormat(format)
    {}

    // Hours, optionally separator and minutes, optionally separator and seconds, optionally
    // "." and one to three digits of milliseconds; an AM/PM marker before or after.
    bool Scan(int& msecs)
    {
        // Blanks may stand anywhere between the parts. "2:05 PM" gives 14:05:00.000; "12 AM" gives
        // 0:00; "13 PM" and "24:00" fail.
        SkipBlanks();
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
            // A trailing marker is looked for only when none led the text, so "PM 2 PM" leaves
            // text over and fails.
            marker = ScanMarker();
            SkipBlanks();
        }
        // The whole text must be used up; any leftover character rejects it.
        if (FPos != FText.size())
            return false;
        if (marker != kNoMarker) {
            if (hours < 1 || hours > 12)
                return false;
            // 12 wraps to 0 before PM adds 12: "12 PM" is 12, "12 AM" is 0, "1 PM" is 13.
            hours = hours % 12 + (marker == kPM ? 12 : 0);
        }
        if (hours > 23 || minutes > 59 || seconds > 59)
            return false;
        // The millisecond digits are used as they stand: ".250" adds 250 ms.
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
        // An empty word never matches, so a locale without AM/PM texts falls back to the English
        // markers; letter case is ignored.
        if (word.isEmpty() ||
            QStringView(FText).mid(FPos).startsWith(word, Qt::CaseInsensitive) == false)
            return false;
        FPos += word.size();
        return true;
    }

    int ScanMarker()
    {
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
            // With a limit of 3, a fourth digit rejects the number, e.g. ".1234".
            if (maxDigits > 0 && FPos - start == maxDigits)
                return false;
            // The value caps at 1 000 000, so any long run of digits fails the range checks above.
            value = std::min(value * 10 + (FText[FPos].unicode() - u'0'), 1'000'000);
            ++FPos;
        }
        // At least one digit is required.
        return FPos > start;
    }

    const QString& FText;
    const TKeyvaleTimeFormat& FFormat;
    qsizetype FPos = 0;
};

} // namespace

// --- schema and new vault ----------------------------------------------------------------

void DatabaseCreateAccountsTable(TKeyvaleSqlConnection& Connection, const QString& TableName)
{
    // A table name cannot be a parameter, so it is checked before it is spliced into the
    // statement.
    CheckPlainSqlIdentifier(TableName);
    Connection.Execute(AccountsStatement(TableName));
}

void DatabaseCreateGroupsTable(TKeyvaleSqlConnection& Connection)
{
    Connection.Execute(GroupsStatement());
}

void DatabaseCreateFilesTable(TKeyvaleSqlConnection& Connection)
{
    Connection.Execute(FilesStatement());
}

void DatabaseCreateEmailTable(TKeyvaleSqlConnection& Connection)
{
    Connection.Execute(EmailStatement());
}

bool DatabaseCreateNew(const QString& DatabaseFile, const QString& UserName,
                       const QString& Password, bool AddSamples)
{
    // An existing file of that name is replaced, never opened.
    TzrtFiles::DeleteFileWithoutError(DatabaseFile);

    TKeyvaleSqlConnection connection;
    // The key is UserName followed by Password; ForceCreate lets the connection make the file.
    DatabaseSetupLiteConnection(connection, DatabaseFile, UserName, Password, true);
    connection.Connect();

    // Every table and row goes in this one transaction, committed below only after the backup
    // folder name is stored too.
    TKeyvaleSqlTransaction transaction(connection);
    connection.Execute(UserInfoStatement());
    DatabaseCreateAccountsTable(connection, QStringLiteral("accounts"));
    DatabaseCreateGroupsTable(connection);
    DatabaseCreateFilesTable(connection);
    connection.Execute(SettingsStatement());
    DatabaseCreateEmailTable(connection);

    // The master password is the vault's key; nothing reads it from the table, and a copy
    // inside the file would be readable by anyone once the file were ever stored without
    // encryption. The row keeps its shape with an empty text in its place.
    connection.Execute(
        QStringLiteral("INSERT INTO userinfo(Username, Password, DBVersion) VALUES (?, ?, ?)"),
        {UserName, QString(), QString::fromLatin1(KeyvaleDatabaseVersion)});
    // One settings row of empty texts, so DatabaseGetBackupFolder finds a row to update.
    connection.Execute(QStringLiteral("INSERT INTO settings(LastGenPW, ExpandedNodes, Setting3, "
                                      "Setting4, Setting5) VALUES (?, ?, ?, ?, ?)"),
                       {QString(), QString(), QString(), QString(), QString()});

    if (AddSamples) {
        InsertDefaultCategories(connection);
        InsertSampleAccounts(connection);
    }

    // Setting3 is still empty here, so the vault gets its GUID folder under the data folder's
    // "Backups" and the name is stored before the commit.
    DatabaseGetBackupFolder(connection, QString());
    transaction.Commit();
    connection.Close();
    // The result is always true; failures reach the caller as exceptions from the calls above.
    return true;
}

QString DatabaseGetBackupFolder(TKeyvaleSqlConnection& Connection, const QString& BaseFolder)
{
    // Either way the base ends in "/", so the folder name can be appended directly.
    const QString base = BaseFolder.isEmpty() ? GetKeyvaleDataFolder() + QStringLiteral("Backups/")
                                              : WithTrailingDelimiter(BaseFolder);

    // Only the first settings row is read; its rowid lets the update below change that same row.
    TKeyvaleSqlStatement read(Connection,
                              QStringLiteral("SELECT rowid, Setting3 FROM settings LIMIT 1"));
    const bool hasRow = read.Step();
    const qint64 rowId = hasRow ? read.Int(0) : 0;
    const QString stored = hasRow ? read.Text(1) : QString();
    // The read is reset before the same table is written through the connection.
    read.Reset();

    if (IsPlainFolderName(stored)) {
        const QString folder = base + stored;
        // The folder is made whether or not it already exists.
        QDir().mkpath(folder);
        return WithTrailingDelimiter(folder);
    }

    // No name yet (or one that is not a plain folder name): the vault gets its own GUID.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString folder = base + guid;
    QDir().mkpath(folder);
    // Without a settings row, a new one holding only Setting3 is inserted.
    if (hasRow) {
        Connection.Execute(QStringLiteral("UPDATE settings SET Setting3=? WHERE rowid=?"),
                           {guid, rowId});
    } else {
        Connection.Execute(QStringLiteral("INSERT INTO settings(Setting3) VALUES (?)"), {guid});
    }
    return WithTrailingDelimiter(folder);
}

// --- connection and password check --------------------------------------------------------

void DatabaseSetupLiteConnection(TKeyvaleSqlConnection& Connection, const QString& DatabaseFile,
                                 const QString& KeyPart1, const QString& KeyPart2, bool ForceCreate)
{
    // Only fields are set; the caller connects. DatabaseCreateNew passes UserName and Password,
    // while DatabaseCheckPassword passes an empty first part and the password.
    Connection.Database = DatabaseFile;
    Connection.ForceCreateDatabase = ForceCreate;
    Connection.SetEncryptionKey(KeyPart1 + KeyPart2);
    Connection.EncryptionAlgorithm = TKeyvaleEncryptionAlgorithm::Blowfish;
}

bool DatabaseCheckPassword(const QString& DatabaseFile, const QString& Password)
{
    try {
        TKeyvaleSqlConnection connection;
        // ForceCreate false: a missing file fails to connect instead of being made.
        DatabaseSetupLiteConnection(connection, DatabaseFile, QString(), Password, false);
        connection.Connect();
        // A file that opens but holds no vault (an empty file opens under any key) is no
        // proof of the password.
        TKeyvaleSqlStatement tables(
            connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                       "AND name COLLATE NOCASE IN (?, ?, ?)"));
        int index = 1;
        for (const char* table : kVaultTables)
            tables.BindText(index++, QLatin1String(table));
        // All three tables must exist, with letter case ignored; a file holding only accounts and
        // groups is refused.
        return tables.Step() && tables.Int(0) == static_cast<qint64>(kVaultTables.size());
    } catch (...) {
        // Any failure, whether no file, a wrong key or an engine error, reads as a wrong password.
        return false;
    }
}

// --- account rows -------------------------------------------------------------------------

void DatabaseAssignAccountToRecord(TKeyvaleSqlRecord& Record, TKeyvaleAccount& Account)
{
    // The system time format is read once for all four dates.
    const TKeyvaleTimeFormat format = KeyvaleSystemTimeFormat();
    const auto text = [&Record](const QString& column, const QString& value) {
        Record.SetValue(column, value);
    };
    const auto integer = [&Record](const QString& column, qint64 value) {
        Record.SetValue(column, value);
    };
    const auto date = [&Record, &format](const QString& column, TDateTime value) {
        Record.SetValue(column, DatabaseDateTimeToSQLDateTime(value, format));
    };

    // AccountID is not among the values set here.
    integer(QStringLiteral("PreExportID"), Account.PreExportID);
    text(QStringLiteral("Title"), Account.Title);
    integer(QStringLiteral("GroupID"), Account.GroupID);
    integer(QStringLiteral("GroupImage"), Account.GroupImage);
    text(QStringLiteral("Company"), Account.Company);
    text(QStringLiteral("Username"), Account.Username);
    text(QStringLiteral("Password"), Account.Password);
    text(QStringLiteral("Url"), Account.URL);
    text(QStringLiteral("Email1"), Account.Email1);
    text(QStringLiteral("Email2"), Account.Email2);
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        text(CustomColumn(i), Account.GetCustomValue(i));
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        text(CuNameColumn(i), Account.GetCustomName(i));
    text(QStringLiteral("RegKey"), Account.RegKey);
    text(QStringLiteral("Note"), Account.Note);
    text(QStringLiteral("Application"), Account.Application);
    date(QStringLiteral("CreationDate"), Account.CreationDate);
    date(QStringLiteral("ModifiedDate"), Account.ModifiedDate);
    date(QStringLiteral("PWModifiedDate"), Account.PWModifiedDate);
    date(QStringLiteral("ExpireDate"), Account.ExpireDate);
    integer(QStringLiteral("PWStrength"), Account.PasswordStrength);
    // Stored as 1 or 0; reading takes only exactly 1 as true.
    integer(QStringLiteral("Favorite"), Account.Favorite ? 1 : 0);
    integer(QStringLiteral("Files"), Account.Files);

    // The icon: a freshly fetched icon file is loaded into the row; without one the column is
    // cleared only when the account has no icon of the user's choice either.
    const QString favIcon = QStringLiteral("FavIcon");
    const auto clearOrKeep = [&] {
        if (Account.FavIconPath.isEmpty())
            Record.SetValue(favIcon, nullptr);
        else
            Record.Remove(favIcon); // an update leaves the stored icon as it is
    };
    // An empty FavIcon means no newly fetched icon file.
    if (Account.FavIcon.isEmpty()) {
        clearOrKeep();
    } else {
        const QFileInfo icon(Account.FavIcon);
        // A missing file or a folder under that name is treated as no new icon.
        if (icon.exists() && !icon.isDir()) {
            // A read failure throws here, before FavIcon is cleared, so the account still names
            // the file.
            Record.SetValue(favIcon, ReadWholeFileOrThrow(Account.FavIcon));
            // A downloaded icon is a temporary file; the user's own icon file stays.
            if (Account.FavIcon != Account.FavIconPath)
                TzrtFiles::DeleteFileWithoutError(Account.FavIcon);
        } else {
            clearOrKeep();
        }
        // Cleared so that a second assignment of the same account does not look for the file
        // again; a downloaded one was deleted just above.
        Account.FavIcon.clear();
    }
    // Written every time, even when the stored icon bytes are left alone.
    text(QStringLiteral("FavIconPath"), Account.FavIconPath);
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account)
{
    DatabaseAssignRecordToAccount(Row, Account, KeyvaleNow());
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account,
                                   TDateTime now)
{
    // Builds a reader for this one row, so the column lookup is repeated on each call; for many
    // rows a single TKeyvaleAccountRowReader can be reused.
    TKeyvaleAccountRowReader(Row).Read(Row, Account, now);
}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row)
    : TKeyvaleAccountRowReader(Row, KeyvaleSystemTimeFormat())
{}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row,
                                                   const TKeyvaleTimeFormat& Format)
    : FFormat(Format)
{
    // The names follow EColumn from cAccountID up to cCustom0, and the array size ties them to
    // that enum.
    static const std::array<QString, cCustom0> named = {
        QStringLiteral("AccountID"),    QStringLiteral("PreExportID"),
        QStringLiteral("Title"),        QStringLiteral("GroupID"),
        QStringLiteral("GroupImage"),   QStringLiteral("Company"),
        QStringLiteral("Username"),     QStringLiteral("Password"),
        QStringLiteral("PWStrength"),   QStringLiteral("Url"),
        QStringLiteral("Email1"),       QStringLiteral("Email2"),
        QStringLiteral("RegKey"),       QStringLiteral("Note"),
        QStringLiteral("Files"),        QStringLiteral("Application"),
        QStringLiteral("FavIconPath"),  QStringLiteral("CreationDate"),
        QStringLiteral("ModifiedDate"), QStringLiteral("PWModifiedDate"),
        QStringLiteral("ExpireDate"),   QStringLiteral("Favorite")};
    // Columns are found by name, once per statement, so the order of the SELECT does not matter.
    for (std::size_t c = 0; c < named.size(); ++c)
        FColumns[c] = Row.FieldIndex(named[c]);
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i) {
        const auto offset = static_cast<std::size_t>(i);
        // Custom i sits at cCustom0 + i and CuName i at cCuName0 + i.
        FColumns[cCustom0 + offset] = Row.FieldIndex(CustomColumn(i));
        FColumns[cCuName0 + offset] = Row.FieldIndex(CuNameColumn(i));
    }
}

void TKeyvaleAccountRowReader::Read(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account,
                                    TDateTime now) const
{
    const auto integer = [&](EColumn column) {
        // The engine's 64-bit integers are narrowed to 32 bits.
        return static_cast<qint32>(Row.Int(FColumns[column]));
    };
    const auto text = [&](std::size_t column) { return Row.Text(FColumns[column]); };
    const auto date = [&](EColumn column, TDateTime fallback) {
        return DatabaseSQLDateTimeToDateTime(Row.Text(FColumns[column]), fallback, FFormat);
    };

    Account.AccountID = integer(cAccountID);
    Account.PreExportID = integer(cPreExportID);
    Account.Title = text(cTitle);
    Account.GroupID = integer(cGroupID);
    Account.GroupImage = integer(cGroupImage);
    Account.Company = text(cCompany);
    Account.Username = text(cUsername);
    Account.Password = text(cPassword);
    Account.PasswordStrength = integer(cPWStrength);
    Account.URL = text(cUrl);
    Account.Email1 = text(cEmail1);
    Account.Email2 = text(cEmail2);
    for (std::size_t i = 0; i < KeyvaleCustomFieldCount; ++i)
        Account.Custom[i] = text(cCustom0 + i);
    for (std::size_t i = 0; i < KeyvaleCustomFieldCount; ++i)
        Account.CuName[i] = text(cCuName0 + i);
    Account.RegKey = text(cRegKey);
    Account.Note = text(cNote);
    Account.Files = integer(cFiles);
    Account.Application = text(cApplication);
    Account.FavIconPath = text(cFavIconPath);
    // Unreadable creation, modification and expiry texts become now.
    Account.CreationDate = date(cCreationDate, now);
    Account.ModifiedDate = date(cModifiedDate, now);
    // An unreadable password date falls back to the creation date just read.
    Account.PWModifiedDate = date(cPWModifiedDate, Account.CreationDate);
    Account.ExpireDate = date(cExpireDate, now);
    Account.Favorite = Row.Int(FColumns[cFavorite]) == 1;
}

// --- stored date text ---------------------------------------------------------------------

QChar KeyvaleTimeSeparatorOfFormat(const QString& TimeFormat)
{
    qsizetype i = 0;
    // Skips to the first hour letter, then past the run of them. "h:mm AP" gives ':', "HH.mm"
    // gives '.', "HHmm" gives ':' through the break, and a format with no hour letter gives ':'.
    while (i < TimeFormat.size() && TimeFormat[i] != QLatin1Char('h') &&
           TimeFormat[i] != QLatin1Char('H'))
        ++i;
    while (i < TimeFormat.size() &&
           (TimeFormat[i] == QLatin1Char('h') || TimeFormat[i] == QLatin1Char('H')))
        ++i;
    for (; i < TimeFormat.size(); ++i) {
        const QChar c = TimeFormat[i];
        // Blanks and quote marks around a literal separator are passed over, so "HH' h 'mm" yields
        // 'h'.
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

TKeyvaleTimeFormat KeyvaleTimeFormatOfLocale(const QLocale& Locale)
{
    TKeyvaleTimeFormat format;
    // The separator comes from the short time format and the markers from the locale, so written
    // and read texts both follow the current system locale.
    format.TimeSeparator = KeyvaleTimeSeparatorOfFormat(Locale.timeFormat(QLocale::ShortFormat));
    format.TimeAMString = Locale.amText();
    format.TimePMString = Locale.pmText();
    return format;
}

TKeyvaleTimeFormat KeyvaleSystemTimeFormat()
{
    return KeyvaleTimeFormatOfLocale(QLocale::system());
}

QString DatabaseDateTimeToSQLDateTime(TDateTime DT)
{
    return DatabaseDateTimeToSQLDateTime(DT, KeyvaleSystemTimeFormat());
}

QString DatabaseDateTimeToSQLDateTime(TDateTime DT, const TKeyvaleTimeFormat& Format)
{
    const TDayAndTime parts = SplitDateTime(DT);
    const QTime time = QTime::fromMSecsSinceStartOfDay(parts.Msecs);
    const QChar separator = Format.TimeSeparator;
    return QString::asprintf("%04d-%02d-%02d %02d", parts.Date.year(), parts.Date.month(),
                             parts.Date.day(), time.hour()) +
           separator + QString::asprintf("%02d", time.minute()) + separator +
           QString::asprintf("%02d.%03d", time.second(), time.msec());
}

TDateTime DatabaseSQLDateTimeToDateTime(const QString& Text, TDateTime Default)
{
    return DatabaseSQLDateTimeToDateTime(Text, Default, KeyvaleSystemTimeFormat());
}

TDateTime DatabaseSQLDateTimeToDateTime(const QString& Text, TDateTime Default,
                                        const TKeyvaleTimeFormat& Format)
{
    try {
        const qsizetype blank = Text.indexOf(QLatin1Char(' '));
        // Text without a blank, such as "2015-08-03", gives Default.
        if (blank < 0)
            return Default;
        QString datePart = Text.left(blank);
        const QString timePart = Text.mid(blank + 1);

        // A date part that is not a whole number counts as 1.
        const int year = WholeNumberOr1(NextDatePart(datePart));
        const int month = WholeNumberOr1(NextDatePart(datePart));
        const int day = WholeNumberOr1(NextDatePart(datePart));
        // Impossible dates such as 2015-02-30 or year 0 give Default.
        if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
            return Default;

        int msecs = 0;
        // An unreadable time keeps Default's time of day on the date read: "2015-08-03 x" with a
        // Default at noon gives 2015-08-03 12:00.
        if (!TTimeScanner(timePart, Format).Scan(msecs))
            msecs = SplitDateTime(Default).Msecs;
        return ComposeDateTime(QDate(year, month, day), msecs);
    } catch (...) {
        // Anything thrown while parsing gives Default.
        return Default;
    }
}

// --- categories, counts, attachments ------------------------------------------------------

int DatabaseGroupModify(TKeyvaleModifyMode Mode, TKeyvaleSqlConnection& Connection,
                        const QString& GroupName, int GroupID, int GroupParent)
{
    switch (Mode) {
    case TKeyvaleModifyMode::kmmAdd:
        Connection.Execute(
            QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"),
            {GroupName, qint64{GroupParent}});
        // The new GroupID is the inserted rowid.
        return static_cast<int>(Connection.LastInsertRowId());
    case TKeyvaleModifyMode::kmmEdit:
        Connection.Execute(
            QStringLiteral("UPDATE groups SET GroupName=?, GroupParent=? WHERE GroupID=?"),
            {GroupName, qint64{GroupParent}, qint64{GroupID}});
        // -1 when no category has that id.
        return Connection.Changes() > 0 ? GroupID : -1;
    case TKeyvaleModifyMode::kmmDelete:
        Connection.Execute(QStringLiteral("DELETE FROM groups WHERE GroupID=?"), {qint64{GroupID}});
        // 1 when a row was deleted, 0 when the id was not found.
        return Connection.Changes() > 0 ? 1 : 0;
    }
    // Reached only for a value outside the three modes.
    return -1;
}

TKeyvaleAccountFilter DatabaseGroupFilter(int GroupID, const QDateTime& Now)
{
    // The date limits are whole UTC days, as the engine's date('now', '-N day') gives them;
    // the stored date texts compare with them as texts.
    const QDate today = Now.toUTC().date();
    const auto daysBack = [&today](int days) -> TKeyvaleSqlValue {
        return today.addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
    };
    // Every view but a category's own leaves the Trash out through this parameter.
    const TKeyvaleSqlValue trash = qint64{kcTrash};

    switch (GroupID) {
    case kcVeryWeak:
        // Strength bands: below 20 is very weak, 20 to 39 is weak; an empty password is in
        // neither.
        return {QStringLiteral("PWStrength<20 AND Password!='' AND GroupID!=?"), {trash}};
    case kcWeak:
        return {QStringLiteral("PWStrength>19 AND PWStrength<40 AND Password!='' AND GroupID!=?"),
                {trash}};
    case kcSixToTwelveMonths:
        // Both bounds are strict: changed more than 180 and less than 364 days back.
        return {QStringLiteral("(PWModifiedDate < ?) AND (PWModifiedDate > ?) AND GroupID!=?"),
                {daysBack(180), daysBack(364), trash}};
    case kcOlderThanYear:
        return {QStringLiteral("PWModifiedDate <= ? AND GroupID!=?"), {daysBack(364), trash}};
    case kcFavorites:
        return {QStringLiteral("Favorite=1 AND GroupID!=?"), {trash}};
    case kcAllItems:
        return {QStringLiteral("GroupID!=?"), {trash}};
    default:
        // Any other id, the Trash and every category among them, matches its own GroupID only.
        return {QStringLiteral("GroupID=?"), {qint64{GroupID}}};
    }
}

TKeyvaleAccountFilter DatabaseGroupFilter(int GroupID)
{
    return DatabaseGroupFilter(GroupID, KeyvaleNowDateTime());
}

int DatabaseGroupGetCount(TKeyvaleSqlConnection& Connection, int GroupID)
{
    // One id gives one count, or −1 when counting failed.
    return DatabaseGroupGetCounts(Connection, {GroupID}).front();
}

std::vector<int> DatabaseGroupGetCounts(TKeyvaleSqlConnection& Connection,
                                        const std::vector<int>& GroupIDs)
{
    // Preset to −1 so that a failed count reads as unknown; an empty list gives an empty result.
    std::vector<int> counts(GroupIDs.size(), -1);
    if (GroupIDs.empty())
        return counts;
    try {
        // Each filter counts its rows in the same scan; the parameters follow in that order.
        const QDateTime now = KeyvaleNowDateTime();
        QString sql = QStringLiteral("SELECT ");
        std::vector<TKeyvaleSqlValue> parameters;
        for (std::size_t i = 0; i < GroupIDs.size(); ++i) {
            const TKeyvaleAccountFilter filter = DatabaseGroupFilter(GroupIDs[i], now);
            if (i > 0)
                sql += QStringLiteral(", ");
            // Two ids give "SELECT COUNT(*) FILTER (WHERE Favorite=1 AND GroupID!=?), COUNT(*)
            // FILTER (WHERE GroupID=?) FROM accounts", with the parameters in the same order.
            sql += QStringLiteral("COUNT(*) FILTER (WHERE ") + filter.Condition + QLatin1Char(')');
            parameters.insert(parameters.end(), filter.Parameters.begin(), filter.Parameters.end());
        }
        TKeyvaleSqlStatement count(Connection, sql + QStringLiteral(" FROM accounts"));
        count.BindAll(parameters);
        // A statement made only of aggregates yields one row; column i holds the count for
        // GroupIDs[i].
        if (count.Step()) {
            for (std::size_t i = 0; i < counts.size(); ++i)
                counts[i] = static_cast<int>(count.Int(static_cast<int>(i)));
        }
    } catch (...) {
        // Any failure turns every count back to −1, even counts already read.
        std::fill(counts.begin(), counts.end(), -1);
    }
    return counts;
}

namespace {

// One row's ORDER BY key: its storage class, then the number, or the folded bytes in the arena.
struct TOrderKey
{
    int Class = 0; // 0 NULL, 1 number, 2 text, 3 blob: the engine's order of classes
    // Stays true for every class but a real number.
    bool IsInteger = true;
    qint64 Integer = 0;
    double Real = 0;
    // Text and blob bytes are found by position in the arena, not by pointer, because the arena
    // grows as rows are appended.
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

int CompareNumbers(const TOrderKey& a, const TOrderKey& b)
{
    // Two integers compare exactly, without conversion.
    if (a.IsInteger && b.IsInteger)
        return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
    // 80-bit long double holds every 64-bit integer exactly.
    const long double x = a.IsInteger ? static_cast<long double>(a.Integer) : a.Real;
    const long double y = b.IsInteger ? static_cast<long double>(b.Integer) : b.Real;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

bool DatabaseGroupAccountIDs(TKeyvaleSqlConnection& Connection, int GroupID, const QDateTime& Now,
                             const QString& OrderColumn, bool Ascending,
                             TKeyvaleGroupAccounts& Result, const std::function<bool()>& Cancelled)
{
    // The column name is spliced into the statement, so only a plain identifier is accepted.
    if (!IsPlainSqlIdentifier(OrderColumn))
        throw std::invalid_argument("not a plain column name: " + OrderColumn.toStdString());
    const TKeyvaleAccountFilter filter = DatabaseGroupFilter(GroupID, Now);
    // Every row once: the filter as a column, so the Trash is counted in the same pass.
    TKeyvaleSqlStatement rows(Connection, QStringLiteral("SELECT AccountID, GroupID, ") +
                                              OrderColumn + QStringLiteral(", (") +
                                              filter.Condition + QStringLiteral(") FROM accounts"));
    // Columns are 0 AccountID, 1 GroupID, 2 the order column and 3 the filter's result; the
    // filter's parameters are the statement's only "?".
    rows.BindAll(filter.Parameters);

    std::vector<int> ids;
    std::vector<TOrderKey> keys;
    std::string arena; // the folded key bytes of every row, one after the other
    int trash = 0;
    while (rows.Step()) {
        // The Trash is counted over every row, whatever the filter selects.
        if (rows.Int(1) == kcTrash)
            ++trash;
        // Only rows the filter selects get an id and a key.
        if (rows.Int(3) != 0) {
            TOrderKey key;
            switch (rows.Type(2)) {
            case SQLITE_INTEGER:
                key.Class = 1;
                key.Integer = rows.Int(2);
                break;
            case SQLITE_FLOAT:
                key.Class = 1;
                key.IsInteger = false;
                key.Real = rows.Double(2);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = rows.Type(2) == SQLITE_TEXT;
                key.Class = text ? 2 : 3;
                const std::string_view bytes = rows.Bytes(2);
                key.Offset = arena.size();
                key.Length = bytes.size();
                arena.append(bytes);
                if (text) {
                    // NOCASE folds A-Z only; every other byte compares as it is.
                    for (std::size_t i = key.Offset; i < arena.size(); ++i) {
                        if (arena[i] >= 'A' && arena[i] <= 'Z')
                            arena[i] = static_cast<char>(arena[i] - 'A' + 'a');
                    }
                }
                break;
            }
            // NULL and any other type stay class 0, which sorts first when ascending.
            default:
                break;
            }
            ids.push_back(static_cast<int>(rows.Int(0)));
            keys.push_back(key);
        }
        // Checked after each row; a cancel returns false and leaves Result as it was.
        if (Cancelled && Cancelled())
            return false;
    }

    const auto compare = [&arena](const TOrderKey& a, const TOrderKey& b) {
        // Classes order first: NULL, then numbers, then text, then blobs.
        if (a.Class != b.Class)
            return a.Class < b.Class ? -1 : 1;
        if (a.Class == 0)
            return 0;
        if (a.Class == 1)
            return CompareNumbers(a, b);
        const std::string_view x(arena.data() + a.Offset, a.Length);
        const std::string_view y(arena.data() + b.Offset, b.Length);
        // Bytes compare unsigned, as the engine's memcmp does.
        const int c = x.compare(y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // Indexes are sorted, so the ids and keys stay where they are.
    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable: equal keys keep scan order in both directions, because descending reverses the
    // comparison, not the sequence.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(keys[a], keys[b]);
        return Ascending ? c < 0 : c > 0;
    });
    Result.AccountIDs.clear();
    Result.AccountIDs.reserve(order.size());
    for (const std::size_t i : order)
        Result.AccountIDs.push_back(ids[i]);
    // TrashCount covers the whole table, not just the filtered rows.
    Result.TrashCount = trash;
    return true;
}

int DatabaseAddFileAttachment(TKeyvaleSqlConnection& Connection, const QString& FileName,
                              int AccountID)
{
    // Read first: a file that cannot be read leaves no empty attachment behind.
    const QByteArray content = ReadWholeFileOrThrow(FileName);
    // The full path given is stored as the attachment's name, with the current time as its date.
    Connection.Execute(
        QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                       "VALUES (?, ?, ?, ?)"),
        {qint64{AccountID}, FileName, DatabaseDateTimeToSQLDateTime(KeyvaleNow()), content});
    // The new FileID.
    return static_cast<int>(Connection.LastInsertRowId());
}

void DatabaseDeleteFilesForAccount(TKeyvaleSqlConnection& Connection, int AccountID)
{
    // Every attachment of the account goes, however many there are.
    Connection.Execute(QStringLiteral("DELETE FROM files WHERE AccountID=?"), {qint64{AccountID}});
}

void DatabaseDeleteFile(TKeyvaleSqlConnection& Connection, int FileID)
{
    Connection.Execute(QStringLiteral("DELETE FROM files WHERE FileID=?"), {qint64{FileID}});
}

void DatabaseDeleteTable(TKeyvaleSqlConnection& Connection, const QString& TableName)
{
    // A table name cannot be a parameter: only a plain identifier reaches the statement.
    CheckPlainSqlIdentifier(TableName);
    Connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + TableName + QStringLiteral(" ;"));
}
