/*
 * Checks what creating a vault writes and how the vault helpers treat its tables. The CREATE
 * statements are held here as text. After AsKeptInSchema strips what the engine drops, they are
 * compared with the texts SchemaTexts reads back from sqlite_master. New vaults are checked with
 * and without samples: their categories, sample accounts, settings row, and the GUID in Setting3.
 * DatabaseGetBackupFolder turns that GUID into a backup folder and replaces it when it is no plain
 * name. Password checks, connection setup and the late addition of the email table follow, each
 * test making its own vault through NewVault or NewVaultPath.
 */
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <map>

namespace {

// The statements of the six tables as other copies of the program send them; the engine
// keeps each in its schema (without the ";" and "IF NOT EXISTS"), and they must match byte
// for byte so that files move between copies of the program.
const char* const kUserInfo = "CREATE TABLE userinfo (\n"
                              "  Username VARCHAR2(50),\n"
                              "  Password VARCHAR2(50),\n"
                              "  DBVersion VARCHAR2(50),\n"
                              "  CopiedFrom VARCHAR2(255)\n"
                              ");";

// DatabaseCreateAccountsTable sends this statement under a name the caller picks; the export test
// below swaps that name in.
const char* const kAccounts = "CREATE TABLE accounts (\n"
                              "  AccountID INTEGER PRIMARY KEY,\n"
                              "  PreExportID INTEGER,\n"
                              "  GroupID INTEGER,\n"
                              "  GroupImage INTEGER,\n"
                              "  Title VARCHAR2(255),\n"
                              "  Company VARCHAR2(255),\n"
                              "  Username VARCHAR2(255),\n"
                              "  Password VARCHAR2(255),\n"
                              "  Url VARCHAR2(1024),\n"
                              "  Email1 VARCHAR2(255),\n"
                              "  Email2 VARCHAR2(255),\n"
                              "  Custom0 VARCHAR2(255),\n"
                              "  Custom1 VARCHAR2(255),\n"
                              "  Custom2 VARCHAR2(255),\n"
                              "  Custom3 VARCHAR2(255),\n"
                              "  Custom4 VARCHAR2(255),\n"
                              "  Custom5 VARCHAR2(255),\n"
                              "  Custom6 VARCHAR2(255),\n"
                              "  Custom7 VARCHAR2(255),\n"
                              "  Custom8 VARCHAR2(255),\n"
                              "  Custom9 VARCHAR2(255),\n"
                              "  RegKey MEMO,\n"
                              "  Note MEMO,\n"
                              "  Files INTEGER,\n"
                              "  Custom10 VARCHAR2(255),\n"
                              "  Custom11 VARCHAR2(255),\n"
                              "  Custom12 VARCHAR2(255),\n"
                              "  Custom13 VARCHAR2(255),\n"
                              "  Custom14 VARCHAR2(255),\n"
                              "  Custom15 VARCHAR2(255),\n"
                              "  Custom16 VARCHAR2(255),\n"
                              "  Custom17 VARCHAR2(255),\n"
                              "  Custom18 VARCHAR2(255),\n"
                              "  Custom19 VARCHAR2(255),\n"
                              "  Application VARCHAR2(1024),\n"
                              "  FavIcon BLOB,\n"
                              "  FavIconPath VARCHAR2(1024),\n"
                              "  CreationDate VARCHAR2(23),\n"
                              "  ModifiedDate VARCHAR2(23),\n"
                              "  ExpireDate VARCHAR2(23),\n"
                              "  PWModifiedDate VARCHAR2(23),\n"
                              "  Favorite INTEGER,\n"
                              "  PWStrength INTEGER,\n"
                              "  CuName0 VARCHAR2(255),\n"
                              "  CuName1 VARCHAR2(255),\n"
                              "  CuName2 VARCHAR2(255),\n"
                              "  CuName3 VARCHAR2(255),\n"
                              "  CuName4 VARCHAR2(255),\n"
                              "  CuName5 VARCHAR2(255),\n"
                              "  CuName6 VARCHAR2(255),\n"
                              "  CuName7 VARCHAR2(255),\n"
                              "  CuName8 VARCHAR2(255),\n"
                              "  CuName9 VARCHAR2(255),\n"
                              "  CuName10 VARCHAR2(255),\n"
                              "  CuName11 VARCHAR2(255),\n"
                              "  CuName12 VARCHAR2(255),\n"
                              "  CuName13 VARCHAR2(255),\n"
                              "  CuName14 VARCHAR2(255),\n"
                              "  CuName15 VARCHAR2(255),\n"
                              "  CuName16 VARCHAR2(255),\n"
                              "  CuName17 VARCHAR2(255),\n"
                              "  CuName18 VARCHAR2(255),\n"
                              "  CuName19 VARCHAR2(255)\n"
                              ");";

const char* const kGroups = "CREATE TABLE groups (\n"
                            "  GroupID INTEGER PRIMARY KEY,\n"
                            "  GroupName VARCHAR2(50),\n"
                            "  GroupParent INTEGER\n"
                            ");";

// Files and email are sent with IF NOT EXISTS, which AsKeptInSchema removes; the other four are
// sent without it.
const char* const kFiles = "CREATE TABLE IF NOT EXISTS files (\n"
                           "  FileID INTEGER PRIMARY KEY,\n"
                           "  AccountID INTEGER,\n"
                           "  Filename VARCHAR2(1024),\n"
                           "  AttachedDate VARCHAR2(23),\n"
                           "  File BLOB\n"
                           ");";

const char* const kSettings = "CREATE TABLE settings (\n"
                              "  LastGenPW VARCHAR2(255),\n"
                              "  ExpandedNodes MEMO,\n"
                              "  Setting3 VARCHAR2(1024),\n"
                              "  Setting4 VARCHAR2(1024),\n"
                              "  Setting5 VARCHAR2(1024)\n"
                              ");";

// DatabaseCreateEmailTable adds this table to vaults that lack it, and the kept text must then
// match what a new vault has.
const char* const kEmail = "CREATE TABLE IF NOT EXISTS email (\n"
                           "  MailType INTEGER,\n"
                           "  SenderName VARCHAR2(255),\n"
                           "  SenderEmail VARCHAR2(255),\n"
                           "  HostSend VARCHAR2(255),\n"
                           "  HostRecv VARCHAR2(255),\n"
                           "  PortSend INTEGER,\n"
                           "  PortRecv INTEGER,\n"
                           "  UserNameSend VARCHAR2(255),\n"
                           "  UserNameRecv VARCHAR2(255),\n"
                           "  PasswordSend VARCHAR2(255),\n"
                           "  PasswordRecv VARCHAR2(255),\n"
                           "  SendRequiresAuth BOOLEAN,\n"
                           "  SendUseSameAuth BOOLEAN,\n"
                           "  CheckPopFirst BOOLEAN,\n"
                           "  UseSSL BOOLEAN,\n"
                           "  SSLType INTEGER,\n"
                           "  AuthMethod INTEGER\n"
                           ");";

// The text the engine keeps for a statement we sent.
QString AsKeptInSchema(const char* statement)
{
    // Latin-1 is enough since every statement here is plain ASCII.
    QString text = QString::fromLatin1(statement);
    // The engine keeps a statement without IF NOT EXISTS: kFiles's "CREATE TABLE IF NOT EXISTS
    // files (" is kept as "CREATE TABLE files ("; statements without it pass unchanged.
    text.replace(QStringLiteral("CREATE TABLE IF NOT EXISTS "), QStringLiteral("CREATE TABLE "));
    // Each statement here ends in ";", which the kept text lacks; chop(1) relies on that being the
    // last character.
    text.chop(1); // ";"
    return text;
}

// Maps each table's name to its kept statement; the type filter leaves out indexes and other
// kinds, and std::map sorts by name, so two results compare equal whatever order the engine lists
// them in.
std::map<QString, QString> SchemaTexts(TKeyvaleSqlConnection& connection)
{
    std::map<QString, QString> texts;
    TKeyvaleSqlStatement read(
        connection, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='table'"));
    while (read.Step())
        texts[read.Text(0)] = read.Text(1);
    return texts;
}

// Reads categories in GroupID order and, on the way, expects each GroupParent to be -1, so every
// default category sits at the top level.
std::vector<std::pair<qint64, QString>> Categories(TKeyvaleSqlConnection& connection)
{
    std::vector<std::pair<qint64, QString>> rows;
    TKeyvaleSqlStatement read(
        connection,
        QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups ORDER BY GroupID"));
    while (read.Step()) {
        EXPECT_EQ(read.Int(2), -1) << read.Text(1).toStdString();
        rows.emplace_back(read.Int(0), read.Text(1));
    }
    return rows;
}

// A GUID as the settings keep it: upper-case hex in braces, 8-4-4-4-12 digits; a lower-case or
// brace-less GUID fails the match.
const QRegularExpression kGuidText(
    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));

} // namespace

TEST(VaultSchema, EveryTableIsKeptExactlyAsSent)
{
    const QString path = NewVault(true);
    auto vault = OpenVault(path);
    const std::map<QString, QString> expected = {
        {QStringLiteral("userinfo"), AsKeptInSchema(kUserInfo)},
        {QStringLiteral("accounts"), AsKeptInSchema(kAccounts)},
        {QStringLiteral("groups"), AsKeptInSchema(kGroups)},
        {QStringLiteral("files"), AsKeptInSchema(kFiles)},
        {QStringLiteral("settings"), AsKeptInSchema(kSettings)},
        {QStringLiteral("email"), AsKeptInSchema(kEmail)},
    };
    const auto actual = SchemaTexts(*vault);
    // Comparing sizes first catches an extra table, which the loop over the expected names alone
    // would miss.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(actual.count(name), 1u);
        // Compared as std::string so a failure prints both statements in full.
        EXPECT_EQ(actual.at(name).toStdString(), text.toStdString());
    }
}

TEST(VaultSchema, AccountsTableTakesItsNameFromTheCaller)
{
    auto vault = OpenVault(NewVault(false));
    DatabaseCreateAccountsTable(*vault, QStringLiteral("export"));
    QString expected = AsKeptInSchema(kAccounts);
    // The expected statement equals accounts' apart from the name after CREATE TABLE.
    expected.replace(QStringLiteral("CREATE TABLE accounts ("),
                     QStringLiteral("CREATE TABLE export ("));
    EXPECT_EQ(SchemaTexts(*vault).at(QStringLiteral("export")).toStdString(),
              expected.toStdString());

    // A name that would add a second statement, one taking an engine table's name, and an empty
    // name are each refused with std::invalid_argument.
    for (const QString& name : {QStringLiteral("x (a); DROP TABLE accounts; --"),
                                QStringLiteral("sqlite_master"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(DatabaseCreateAccountsTable(*vault, name), std::invalid_argument);
    }
    // The accounts table is still there, so the DROP TABLE carried in the first name was not run.
    EXPECT_EQ(SchemaTexts(*vault).count(QStringLiteral("accounts")), 1u);
}

TEST(NewVault, WithSamplesHoldsTheDefaultCategoriesAndFourAccounts)
{
    const QDateTime moment(QDate(2024, 3, 5), QTime(6, 7, 8, 9));
    // A fixed clock makes every creation and modification stamp known in advance; it is set back
    // to an empty function right after the vault is made.
    SetKeyvaleClock([moment] { return moment; });
    const QString path = NewVault(true);
    SetKeyvaleClock({});
    auto vault = OpenVault(path);

    // Fourteen categories, numbered 1 to 14 in this order.
    const std::vector<std::pair<qint64, QString>> expected = {
        {1, QStringLiteral("Unspecified")},
        {2, QStringLiteral("Affiliates")},
        {3, QStringLiteral("Banking")},
        {4, QStringLiteral("Credit Cards")},
        {5, QStringLiteral("Driver Licenses")},
        {6, QStringLiteral("Email Accounts")},
        {7, QStringLiteral("Forums")},
        {8, QStringLiteral("Identities")},
        {9, QStringLiteral("Passwords")},
        {10, QStringLiteral("Passports")},
        {11, QStringLiteral("Social Networks")},
        {12, QStringLiteral("Social Security Numbers")},
        {13, QStringLiteral("Software Licenses")},
        {14, QStringLiteral("Websites")},
    };
    EXPECT_EQ(Categories(*vault), expected);

    // The expected stamp goes through the same conversions the program uses, so the check does not
    // depend on the text format itself.
    const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(moment));
    TKeyvaleSqlStatement read(*vault, QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
    std::vector<qint64> groups;
    while (read.Step()) {
        const qint64 group = read.Int(QStringLiteral("GroupID"));
        groups.push_back(group);
        SCOPED_TRACE(read.Text(QStringLiteral("Title")).toStdString());
        EXPECT_FALSE(read.Text(QStringLiteral("Title")).isEmpty());
        EXPECT_FALSE(read.Text(QStringLiteral("Company")).isEmpty());
        EXPECT_FALSE(read.Text(QStringLiteral("Url")).isEmpty());
        EXPECT_EQ(read.Text(QStringLiteral("CreationDate")), stamp);
        EXPECT_EQ(read.Text(QStringLiteral("ModifiedDate")), stamp);
        // Columns the samples leave unset must be NULL, not empty text.
        for (const char* unset : {"PWModifiedDate", "Favorite", "Files", "ExpireDate", "FavIcon",
                                  "Custom7", "CuName7", "Note"})
            EXPECT_TRUE(read.IsNull(QLatin1String(unset))) << unset;
        // Custom0 to Custom6 are filled in every sample, one for each of the seven CuName labels
        // checked below.
        for (int i = 0; i < 7; ++i)
            EXPECT_FALSE(read.Text(QStringLiteral("Custom") + QString::number(i)).isEmpty()) << i;
        const QString password = read.Text(QStringLiteral("Password"));
        // Group 14, Websites, holds the samples that carry a login.
        if (group == 14) {
            EXPECT_EQ(read.Text(QStringLiteral("Username")), QStringLiteral("YourUserName"));
            // One "$", three digits and twelve letters make 16, so a 16-character password has
            // room for no other kind of character.
            EXPECT_EQ(password.size(), 16);
            EXPECT_EQ(password.count(QLatin1Char('$')), 1);
            EXPECT_EQ(password.count(QRegularExpression(QStringLiteral("[0-9]"))), 3);
            EXPECT_EQ(password.count(QRegularExpression(QStringLiteral("[A-Za-z]"))), 12);
            EXPECT_EQ(read.Int(QStringLiteral("PWStrength")), 100);
            const char* labels[] = {"Phone", "Fax",      "Street", "City",
                                    "State", "Zip Code", "Country"};
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(read.Text(QStringLiteral("CuName") + QString::number(i)),
                          QLatin1String(labels[i]));
        } else {
            // Empty texts, not NULL: the weak-password checks must not count this row.
            EXPECT_FALSE(read.IsNull(QStringLiteral("Password")));
            EXPECT_TRUE(password.isEmpty());
            EXPECT_TRUE(read.Text(QStringLiteral("Username")).isEmpty());
            EXPECT_EQ(read.Int(QStringLiteral("PWStrength")), 0);
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(read.Text(QStringLiteral("CuName") + QString::number(i)),
                          QStringLiteral("App Name"));
        }
    }
    // Three website samples followed by one software licence, in AccountID order.
    EXPECT_EQ(groups, (std::vector<qint64>{14, 14, 14, 13}));
}

TEST(NewVault, WithoutSamplesHasOnlyTheUserInfoAndSettingsRows)
{
    auto vault = OpenVault(NewVault(false));
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups")), 0);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), 0);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM files")), 0);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM email")), 0);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM userinfo")), 1);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM settings")), 1);

    TKeyvaleSqlStatement settings(*vault, QStringLiteral("SELECT * FROM settings"));
    ASSERT_TRUE(settings.Step());
    // These settings hold empty text rather than NULL; Setting3 alone has a value, the GUID.
    for (const char* empty : {"LastGenPW", "ExpandedNodes", "Setting4", "Setting5"}) {
        EXPECT_FALSE(settings.IsNull(QLatin1String(empty))) << empty;
        EXPECT_TRUE(settings.Text(QLatin1String(empty)).isEmpty()) << empty;
    }
    EXPECT_TRUE(kGuidText.match(settings.Text(QStringLiteral("Setting3"))).hasMatch());
}

TEST(NewVault, UserInfoKeepsNoCopyOfTheMasterPassword)
{
    // The password is the key of the file; a copy inside would show in any plain copy.
    const QString path = NewVaultPath();
    DatabaseCreateNew(path, QString(), TestVaultPassword(), false);
    auto vault = OpenVault(path);
    TKeyvaleSqlStatement read(*vault, QStringLiteral("SELECT * FROM userinfo"));
    ASSERT_TRUE(read.Step());
    EXPECT_TRUE(read.Text(QStringLiteral("Username")).isEmpty());
    // Password holds empty text, not NULL: the column is present but keeps nothing of the key.
    EXPECT_FALSE(read.IsNull(QStringLiteral("Password")));
    EXPECT_TRUE(read.Text(QStringLiteral("Password")).isEmpty());
    // DBVersion is stored as the text "6".
    EXPECT_EQ(read.Text(QStringLiteral("DBVersion")), QStringLiteral("6"));
    EXPECT_TRUE(read.IsNull(QStringLiteral("CopiedFrom")));
    // A new vault has exactly one userinfo row.
    EXPECT_FALSE(read.Step());
}

TEST(NewVault, ReplacesAnExistingFileInsteadOfOpeningIt)
{
    const QString path = NewVaultPath();
    WriteWholeFile(path, QByteArray("not a vault at all"));
    // The file of plain text is overwritten, not opened; the sample count of 4 shows a fresh
    // vault.
    EXPECT_TRUE(DatabaseCreateNew(path, QString(), TestVaultPassword(), true));
    auto vault = OpenVault(path);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), 4);
    // The connection is closed before the file is created again; the same holds for the reset
    // below.
    vault.reset();

    // Creating again over a vault with changes starts afresh.
    auto changed = OpenVault(path);
    changed->Execute(QStringLiteral("DELETE FROM accounts"));
    changed.reset();
    DatabaseCreateNew(path, QString(), TestVaultPassword(), true);
    // After all rows were deleted, creating again brings back the four samples instead of keeping
    // the changed vault.
    EXPECT_EQ(QueryInt(*OpenVault(path), QStringLiteral("SELECT COUNT(*) FROM accounts")), 4);
}

TEST(NewVault, FailureToCreateRaises)
{
    const QString path =
        MakeTestFolder(QStringLiteral("nofolder")) + QStringLiteral("/missing/v.kvd");
    // A missing parent folder raises TKeyvaleSqlError and leaves no file.
    EXPECT_THROW(DatabaseCreateNew(path, QString(), TestVaultPassword(), true), TKeyvaleSqlError);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(BackupFolder, NewVaultGetsAGuidFolderUnderTheDataFolder)
{
    auto vault = OpenVault(NewVault(true));
    const QString guid = QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
    ASSERT_TRUE(kGuidText.match(guid).hasMatch()) << guid.toStdString();
    // The data folder, then Backups/, then the GUID and a trailing slash, joined with no separator
    // added here.
    const QString expected =
        GetKeyvaleDataFolder() + QStringLiteral("Backups/") + guid + QLatin1Char('/');
    // The folder exists right after creation, before any backup folder is asked for.
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // An empty base picks the folder under the data folder's Backups.
    EXPECT_EQ(DatabaseGetBackupFolder(*vault, QString()), expected);
}

TEST(BackupFolder, SameNameForLifeUnderAnyBase)
{
    auto vault = OpenVault(NewVault(false));
    const QString guid = QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
    const QString base = MakeTestFolder(QStringLiteral("base"));
    const QString first = DatabaseGetBackupFolder(*vault, base);
    EXPECT_EQ(first, base + QLatin1Char('/') + guid + QLatin1Char('/'));
    // A trailing slash on the base gives the same path, with no doubled separator.
    EXPECT_EQ(DatabaseGetBackupFolder(*vault, base + QLatin1Char('/')), first);
    EXPECT_TRUE(QFileInfo(first).isDir());
    // A base whose folders do not exist yet is made, down to the GUID folder.
    const QString other = MakeTestFolder(QStringLiteral("other")) + QStringLiteral("/deep/er");
    EXPECT_EQ(DatabaseGetBackupFolder(*vault, other),
              other + QLatin1Char('/') + guid + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(other + QLatin1Char('/') + guid).isDir());
    // Asking under other bases never changes the stored GUID.
    EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings")), guid);
}

TEST(BackupFolder, ANameThatIsNoPlainFolderIsReplacedByAGuid)
{
    // The backups (and the clean-up of old ones) happen in this folder: a name from a file
    // that points elsewhere must not lead them there.
    auto vault = OpenVault(NewVault(false));
    const QString base = MakeTestFolder(QStringLiteral("base"));
    // Each case stores a Setting3 value that is empty or NULL, or that could lead outside the
    // base: "." and "..", a relative path climbing out, an absolute path, a backslash.
    const struct Case
    {
        const char* label;
        TKeyvaleSqlValue stored;
    } cases[] = {
        {"empty", QString()},
        {"NULL", nullptr},
        {"parent", QStringLiteral("..")},
        {"current", QStringLiteral(".")},
        {"climbs out", QStringLiteral("../../elsewhere")},
        {"absolute", QStringLiteral("/tmp/elsewhere")},
        {"backslash", QStringLiteral("..\\x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vault->Execute(QStringLiteral("UPDATE settings SET Setting3=?"), {c.stored});
        const QString folder = DatabaseGetBackupFolder(*vault, base);
        // After each case a fresh GUID is stored in place of the value, and the folder is that
        // GUID under the base.
        const QString guid = QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
        EXPECT_TRUE(kGuidText.match(guid).hasMatch()) << guid.toStdString();
        EXPECT_EQ(folder, base + QLatin1Char('/') + guid + QLatin1Char('/'));
    }
    // A plain name other than a GUID is kept as it is.
    vault->Execute(QStringLiteral("UPDATE settings SET Setting3=?"),
                   {QStringLiteral("My Backups")});
    // A plain name keeps its space and is used as it stands.
    EXPECT_EQ(DatabaseGetBackupFolder(*vault, base), base + QStringLiteral("/My Backups/"));
}

TEST(BackupFolder, SettingsWithoutARowGainOne)
{
    auto vault = OpenVault(NewVault(false));
    vault->Execute(QStringLiteral("DELETE FROM settings"));
    const QString base = MakeTestFolder(QStringLiteral("base"));
    // With the settings row gone, this first call inserts one.
    const QString folder = DatabaseGetBackupFolder(*vault, base);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM settings")), 1);
    // The second call finds the row the first one added, so the folder stays the same.
    EXPECT_EQ(DatabaseGetBackupFolder(*vault, base), folder);
}

TEST(PasswordCheck, TrueOnlyForTheKeyTheVaultWasMadeWith)
{
    const QString path = NewVault(true);
    const QByteArray before = ReadWholeFile(path);
    EXPECT_TRUE(DatabaseCheckPassword(path, TestVaultPassword()));
    for (const QString& wrong : {QStringLiteral("x"), QStringLiteral("wrong password"),
                                 TestVaultPassword() + QStringLiteral(" ")}) {
        SCOPED_TRACE(wrong.toStdString());
        EXPECT_FALSE(DatabaseCheckPassword(path, wrong));
    }
    // The check opens the file and must leave every byte as it was.
    EXPECT_EQ(ReadWholeFile(path), before) << "a password check changed the file";
}

TEST(PasswordCheck, EveryOtherFailureIsFalseAndCreatesNothing)
{
    const QString folder = MakeTestFolder(QStringLiteral("check"));
    const QString missing = folder + QStringLiteral("/missing.kvd");
    EXPECT_FALSE(DatabaseCheckPassword(missing, TestVaultPassword()));
    // A missing vault gives false, and neither the file nor a journal beside it is created.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral("-journal")));

    const QString junk = folder + QStringLiteral("/junk.kvd");
    // 2048 bytes of one repeated value carry no vault header.
    WriteWholeFile(junk, QByteArray(2048, '\x5a'));
    EXPECT_FALSE(DatabaseCheckPassword(junk, TestVaultPassword()));

    // An empty file opens under any key: it proves nothing.
    const QString empty = folder + QStringLiteral("/empty.kvd");
    WriteWholeFile(empty, QByteArray());
    EXPECT_FALSE(DatabaseCheckPassword(empty, TestVaultPassword()));
    // The empty file also keeps its size of 0.
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    // A database without a vault's tables.
    const QString other = folder + QStringLiteral("/other.kvd");
    {
        TKeyvaleSqlConnection connection;
        // A real database under the same key, created on connect, whose only table is a one-column
        // accounts: it opens, but the vault's tables are not there.
        DatabaseSetupLiteConnection(connection, other, QString(), TestVaultPassword(), true);
        connection.Connect();
        connection.Execute(QStringLiteral("CREATE TABLE accounts (x)"));
    }
    EXPECT_FALSE(DatabaseCheckPassword(other, TestVaultPassword()));

    // A folder and an empty path also give false.
    EXPECT_FALSE(DatabaseCheckPassword(folder, TestVaultPassword())) << "a folder";
    EXPECT_FALSE(DatabaseCheckPassword(QString(), TestVaultPassword()));
}

TEST(VaultConnection, SetupDoesNotConnectAndJoinsTheKeyParts)
{
    TKeyvaleSqlConnection connection;
    // The last argument asks for the database to be created on connect; here it only sets
    // ForceCreateDatabase.
    DatabaseSetupLiteConnection(connection, QStringLiteral("/nowhere/v.kvd"),
                                QStringLiteral("user"), QStringLiteral("pass"), true);
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.Database, QStringLiteral("/nowhere/v.kvd"));
    EXPECT_TRUE(connection.ForceCreateDatabase);
    // The key is the user name and password joined with nothing between: "user" + "pass" gives
    // "userpass".
    EXPECT_EQ(connection.EncryptionKey(), QStringLiteral("userpass"));
    EXPECT_EQ(connection.EncryptionAlgorithm, TKeyvaleEncryptionAlgorithm::Blowfish);
    // Setting up touches no disk: the path's folder is not made.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nowhere")));
}

TEST(VaultConnection, EmailTableIsAddedToOlderVaultsAndNothingElseChanges)
{
    const QString path = NewVault(true);
    {
        auto vault = OpenVault(path);
        // Dropping email makes the vault look like one from before that table existed.
        vault->Execute(QStringLiteral("DROP TABLE email"));
    }
    auto vault = OpenVault(path);
    auto before = SchemaTexts(*vault);
    const qint64 accounts = QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts"));
    const QString settings = QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
    ASSERT_EQ(before.count(QStringLiteral("email")), 0u);

    DatabaseCreateEmailTable(*vault);
    auto after = SchemaTexts(*vault);
    EXPECT_EQ(after.at(QStringLiteral("email")).toStdString(),
              AsKeptInSchema(kEmail).toStdString());
    after.erase(QStringLiteral("email"));
    // Once the email entry is erased, every other table's statement must equal what it was before.
    EXPECT_EQ(after, before);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), accounts);
    EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings")), settings);

    // On a vault that has the table already it changes nothing, rows included.
    vault->Execute(QStringLiteral("INSERT INTO email(MailType) VALUES (1)"));
    DatabaseCreateEmailTable(*vault);
    // With a row in the existing table, a second call keeps that row, so the table is not
    // recreated.
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM email")), 1);
}
