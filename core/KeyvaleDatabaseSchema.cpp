/*
 * Builds the SQL text of the vault's tables from column lists, creates a new vault file with its
 * tables, first rows and optional sample categories and accounts, and manages the vault's backup
 * folder name and the removal of a leftover table. TableStatement turns TColumnDef lists, made by
 * Columns and joined by Concat, into CREATE statements laid out as the engine keeps them.
 * DatabaseCreateNew runs the whole creation in one transaction. Its last step before the commit,
 * DatabaseGetBackupFolder, writes the new folder name into the single settings row inserted just
 * before it. The sample account rows rely on the category ids that the default categories receive
 * from their insert order.
 */
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleGroup.h"
#include "fzrtFileUtils.h"

#include <QUuid>

#include <array>
#include <initializer_list>
#include <sqlite3.h>

namespace {

// --- schema -------------------------------------------------------------------------------

struct TColumnDef
{
    // Name and Type are written side by side, separated by one space, in the column's line of the
    // statement.
    QString Name;
    QString Type;
};

// The statement as the engine keeps it in its schema: the opening line, one line per
// column ("  Name TYPE," and no comma on the last), and ");", joined by line feeds.
QString TableStatement(const QString& opening, const std::vector<TColumnDef>& columns)
{
    // For the groups table this yields "CREATE TABLE groups (", then "  GroupID INTEGER PRIMARY
    // KEY,", "  GroupName VARCHAR2(50),", "  GroupParent INTEGER" and ");", each on its own line.
    QStringList lines{opening};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        lines << QStringLiteral("  ") + columns[i].Name + QLatin1Char(' ') + columns[i].Type +
                     (i + 1 < columns.size() ? QStringLiteral(",") : QString());
    }
    lines << QStringLiteral(");");
    return lines.join(QLatin1Char('\n'));
}

// Gives every name the same type, in the order given, so Columns({"A", "B"}, "INTEGER") yields A
// INTEGER and then B INTEGER.
std::vector<TColumnDef> Columns(std::initializer_list<const char*> names, const char* type)
{
    std::vector<TColumnDef> result;
    for (const char* name : names)
        result.push_back({QLatin1String(name), QLatin1String(type)});
    return result;
}

// Joins the lists end to end in order, so a table's columns keep the order written at the call.
std::vector<TColumnDef> Concat(std::initializer_list<std::vector<TColumnDef>> parts)
{
    std::vector<TColumnDef> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// Type texts shared by the column lists of several tables.
const char* const kVarChar50 = "VARCHAR2(50)";
const char* const kVarChar255 = "VARCHAR2(255)";
const char* const kVarChar1024 = "VARCHAR2(1024)";
const char* const kDateText = "VARCHAR2(23)";

// A plain CREATE TABLE fails on a file that already has the table, so only the creation of a fresh
// vault runs this statement.
QString UserInfoStatement()
{
    return TableStatement(QStringLiteral("CREATE TABLE userinfo ("),
                          Concat({Columns({"Username", "Password", "DBVersion"}, kVarChar50),
                                  Columns({"CopiedFrom"}, kVarChar255)}));
}

// Columns come from KeyvaleAccountColumns in its order. tableName is put into the text unchecked
// here, so callers first pass it through CheckPlainSqlIdentifier, as DatabaseCreateAccountsTable
// does.
QString AccountsStatement(const QString& tableName)
{
    std::vector<TColumnDef> columns;
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns)
        columns.push_back({column.Name, column.SqlType});
    return TableStatement(QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" ("),
                          columns);
}

// Declaring GroupID as INTEGER PRIMARY KEY makes it the row id, so an insert that leaves it out
// gets the next id, and the first insert into an empty table gets 1.
QString GroupsStatement()
{
    return TableStatement(
        QStringLiteral("CREATE TABLE groups ("),
        Concat({Columns({"GroupID"}, "INTEGER PRIMARY KEY"), Columns({"GroupName"}, kVarChar50),
                Columns({"GroupParent"}, "INTEGER")}));
}

// IF NOT EXISTS lets DatabaseCreateFilesTable run on a vault that already has this table without
// failing; the email table below is created the same way.
QString FilesStatement()
{
    return TableStatement(
        QStringLiteral("CREATE TABLE IF NOT EXISTS files ("),
        Concat({Columns({"FileID"}, "INTEGER PRIMARY KEY"), Columns({"AccountID"}, "INTEGER"),
                Columns({"Filename"}, kVarChar1024), Columns({"AttachedDate"}, kDateText),
                Columns({"File"}, "BLOB")}));
}

// Setting3 of this table's row holds the vault's backup folder name (see DatabaseGetBackupFolder).
QString SettingsStatement()
{
    return TableStatement(
        QStringLiteral("CREATE TABLE settings ("),
        Concat({Columns({"LastGenPW"}, kVarChar255), Columns({"ExpandedNodes"}, "MEMO"),
                Columns({"Setting3", "Setting4", "Setting5"}, kVarChar1024)}));
}

QString EmailStatement()
{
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

const std::array<const char*, 14> kDefaultCategories = {KeyvaleUnspecifiedGroupName.data(),
                                                        "Affiliates",
                                                        "Banking",
                                                        "Credit Cards",
                                                        "Driver Licenses",
                                                        "Email Accounts",
                                                        "Forums",
                                                        "Identities",
                                                        "Passwords",
                                                        "Passports",
                                                        "Social Networks",
                                                        "Social Security Numbers",
                                                        "Software Licenses",
                                                        "Websites"};

// These are the ids the default categories receive from their insert order into the fresh groups
// table: Websites is the 14th entry above, Software Licenses the 13th, and Unspecified, the first,
// gets 1, which matches kcUnspecified. Reordering the list changes which categories the samples
// land in.
constexpr int kWebsitesCategory = 14;
constexpr int kSoftwareLicensesCategory = 13;

// Custom values and labels a sample account fills, from the first.
constexpr std::size_t kSampleCustomCount = 7;

// Custom[i] goes into the i-th custom value column and CuName[i] into the i-th custom label
// column, so each pair is a value and its label.
struct TSampleAccount
{
    int GroupID;
    const char* Title;
    const char* Username;
    const char* Password;
    int Strength;
    const char* Url;
    std::array<const char*, kSampleCustomCount> Custom;
    std::array<const char*, kSampleCustomCount> CuName;
};

// A placeholder the user is meant to replace; it opens nothing.
const char* const kSamplePassword = "ChangeMeSoon$123";
// Every sample gets kSampleCompany. The three website samples share these contact values and
// labels, while the software sample uses its seven custom slots for application names.
const char* const kSampleCompany = "Example Software Ltd.";
const std::array<const char*, kSampleCustomCount> kSampleContact = {
    "+1 555 0100", "+1 555 0199", "100 Example Street", "Springfield",
    "Oregon",      "97477",       "United States"};
const std::array<const char*, kSampleCustomCount> kContactLabels = {
    "Phone", "Fax", "Street", "City", "State", "Zip Code", "Country"};

// A strength of 100 goes with the placeholder password, and 0 with the empty password of the
// software entry.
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

// The column order here is the binding order of InsertSampleAccounts: seven named columns, seven
// custom values, CreationDate and ModifiedDate, then seven custom labels, 23 in all with one ?
// each. Changing one side without the other shifts every later value into the wrong column.
QString SampleInsertStatement()
{
    using A = TKeyvaleAccount;
    QStringList columns;
    for (const TKeyvaleAccountColumn* column :
         {&KeyvaleAccountColumnOf(&A::GroupID), &KeyvaleAccountColumnOf(&A::Title),
          &KeyvaleAccountColumnOf(&A::Company), &KeyvaleAccountColumnOf(&A::Username),
          &KeyvaleAccountColumnOf(&A::Password), &KeyvaleAccountColumnOf(&A::PasswordStrength),
          &KeyvaleAccountColumnOf(&A::URL)})
        columns << column->Name;
    // Only the first kSampleCustomCount custom value and label columns are named, so any further
    // custom columns are not written and keep their defaults.
    for (std::size_t i = 0; i < kSampleCustomCount; ++i)
        columns << AccountCustomValueColumns[i]->Name;
    columns << KeyvaleAccountColumnOf(&A::CreationDate).Name
            << KeyvaleAccountColumnOf(&A::ModifiedDate).Name;
    for (std::size_t i = 0; i < kSampleCustomCount; ++i)
        columns << AccountCustomLabelColumns[i]->Name;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO accounts(") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// The categories are inserted in kDefaultCategories order, so each one gets its 1-based position
// as GroupID. All of them are top-level through KeyvaleNoParent, and one prepared statement is
// rebound for every row.
void InsertDefaultCategories(TKeyvaleSqlConnection& connection)
{
    TKeyvaleSqlStatement insert(
        connection, QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"));
    for (const char* name : kDefaultCategories) {
        insert.BindText(1, QLatin1String(name));
        insert.BindInt(2, KeyvaleNoParent);
        insert.Execute();
    }
}

void InsertSampleAccounts(TKeyvaleSqlConnection& connection)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow()); // one reading for all
    TKeyvaleSqlStatement insert(connection, SampleInsertStatement());
    for (const TSampleAccount& sample : kSampleAccounts) {
        // Parameter indexes start at 1, and index walks the order SampleInsertStatement lists,
        // binding 23 values per sample.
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
        // CreationDate and then ModifiedDate, both set to the single stamp taken above, so every
        // sample reads as created and last changed at the same moment.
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
    // Only '/' counts as a delimiter: "Backups" becomes "Backups/", and "Backups/" is returned
    // unchanged.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

// --- schema and new vault ----------------------------------------------------------------

void DatabaseCreateAccountsTable(TKeyvaleSqlConnection& connection, const QString& tableName)
{
    // The name is spliced into the statement text, so it is checked as a plain identifier before
    // anything runs.
    CheckPlainSqlIdentifier(tableName);
    connection.Execute(AccountsStatement(tableName));
}

void DatabaseCreateGroupsTable(TKeyvaleSqlConnection& connection)
{
    connection.Execute(GroupsStatement());
}

void DatabaseCreateFilesTable(TKeyvaleSqlConnection& connection)
{
    connection.Execute(FilesStatement());
}

void DatabaseCreateEmailTable(TKeyvaleSqlConnection& connection)
{
    connection.Execute(EmailStatement());
}

// Creates the vault together with its backup folder; the five-argument form lets a caller skip
// that step.
bool DatabaseCreateNew(const QString& databaseFile, const QString& userName,
                       const QString& password, bool addSamples)
{
    return DatabaseCreateNew(databaseFile, userName, password, addSamples, true);
}

bool DatabaseCreateNew(const QString& databaseFile, const QString& userName,
                       const QString& password, bool addSamples, bool withBackupFolder)
{
    // An existing file of that name is replaced, never opened.
    TzrtFiles::DeleteFileWithoutError(databaseFile);
    // The engine would create the file with the umask's mode, readable by everyone on most
    // systems; it takes an empty file as a new database, so the file is made first, for its
    // owner only. Its journal gets the same mode from the engine.
    QString error;
    // When the private file cannot be made, the engine is never opened, and the failure surfaces
    // as TKeyvaleSqlError with SQLITE_CANTOPEN and the helper's reason.
    if (!TzrtFiles::CreatePrivateFile(databaseFile, &error))
        throw TKeyvaleSqlError(SQLITE_CANTOPEN,
                               "unable to create the database file: " + error.toStdString());

    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, databaseFile, userName, password, true);
    connection.Connect();

    // Every table and first row below is written in this one transaction, which is committed only
    // at the end, after the backup folder name is stored.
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
        {userName, QString(), QString::fromLatin1(KeyvaleDatabaseVersion)});
    // Exactly one settings row is inserted, with empty texts. DatabaseGetBackupFolder then finds
    // this row and writes the folder name into its Setting3 instead of adding a second row.
    connection.Execute(QStringLiteral("INSERT INTO settings(LastGenPW, ExpandedNodes, Setting3, "
                                      "Setting4, Setting5) VALUES (?, ?, ?, ?, ?)"),
                       {QString(), QString(), QString(), QString(), QString()});

    // The categories go in before the samples, whose GroupIDs depend on the ids the categories
    // receive.
    if (addSamples) {
        InsertDefaultCategories(connection);
        InsertSampleAccounts(connection);
    }

    // An empty base puts the folder under the data folder's Backups/. Only the stored name and the
    // created folder matter here, so the returned path is dropped.
    if (withBackupFolder)
        DatabaseGetBackupFolder(connection, QString());
    transaction.Commit();
    connection.Close();
    return true;
}

QString DatabaseGetBackupFolder(TKeyvaleSqlConnection& connection, const QString& baseFolder)
{
    // An empty baseFolder means GetKeyvaleDataFolder() + "Backups/". A given folder gets a
    // trailing '/' so that the name can be appended directly.
    const QString base = baseFolder.isEmpty() ? GetKeyvaleDataFolder() + QStringLiteral("Backups/")
                                              : WithTrailingDelimiter(baseFolder);

    // Only the first settings row is read, and its rowid is kept so that the update below hits
    // that same row.
    TKeyvaleSqlStatement read(connection,
                              QStringLiteral("SELECT rowid, Setting3 FROM settings LIMIT 1"));
    const bool hasRow = read.Step();
    const qint64 rowId = hasRow ? read.Int(0) : 0;
    const QString stored = hasRow ? read.Text(1) : QString();
    // The read is finished before the write below touches the same table.
    read.Reset();

    // A stored plain name is reused, so a vault keeps its backup folder across runs, and the
    // folder is created again if it is missing.
    if (IsPlainFolderName(stored)) {
        const QString folder = base + stored;
        TzrtFiles::ForcePrivateDirectories(folder);
        return WithTrailingDelimiter(folder);
    }

    // No name yet (or one that is not a plain folder name): the vault gets its own GUID.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString folder = base + guid;
    TzrtFiles::ForcePrivateDirectories(folder);
    // With no settings row, a new row holding only Setting3 is inserted; otherwise the new name
    // replaces whatever that row stored.
    if (hasRow) {
        connection.Execute(QStringLiteral("UPDATE settings SET Setting3=? WHERE rowid=?"),
                           {guid, rowId});
    } else {
        connection.Execute(QStringLiteral("INSERT INTO settings(Setting3) VALUES (?)"), {guid});
    }
    return WithTrailingDelimiter(folder);
}

void DatabaseDeleteTable(TKeyvaleSqlConnection& connection, const QString& tableName)
{
    // A table name cannot be a parameter: only a plain identifier reaches the statement.
    CheckPlainSqlIdentifier(tableName);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + tableName + QStringLiteral(" ;"));
}

void DatabaseDropLeftoverTables(TKeyvaleSqlConnection& connection)
{
    const QString table = QStringLiteral("export");
    TKeyvaleSqlStatement find(
        connection, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    find.BindText(1, table);
    const bool present = find.Step();
    find.Reset();
    if (!present)
        return; // no write at all on a vault without it
    // The rows' pages go back to the free list; secure_delete overwrites them there, so the
    // copies do not survive in the file.
    TKeyvaleSqlStatement mode(connection, QStringLiteral("PRAGMA secure_delete"));
    const qint64 previous = mode.Step() ? mode.Int(0) : 0;
    mode.Reset();
    connection.Execute(QStringLiteral("PRAGMA secure_delete=ON"));
    try {
        DatabaseDeleteTable(connection, table);
    } catch (...) {
        connection.Execute(previous != 0 ? QStringLiteral("PRAGMA secure_delete=ON")
                                         : QStringLiteral("PRAGMA secure_delete=OFF"));
        // The original failure is rethrown once the mode is back.
        throw;
    }
    connection.Execute(previous != 0 ? QStringLiteral("PRAGMA secure_delete=ON")
                                     : QStringLiteral("PRAGMA secure_delete=OFF"));
}
