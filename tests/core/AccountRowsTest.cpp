/*
 * Tests the two-way mapping between an account and a row of the accounts table:
 * DatabaseAssignAccountToRecord fills a record that SqlInsertRecord or SqlUpdateRecord stores, and
 * DatabaseAssignRecordToAccount fills an account from a stepped statement. Each test gets an empty
 * vault of its own, and TearDown restores the clock that some tests pin. The icon tests show that
 * FavIcon names a file whose bytes go into the FavIcon blob column, and that the write empties
 * FavIcon. The last tests hold two faster paths to this mapping: a packed row must read back the
 * same members as a direct read, and TKeyvaleAccountRowWriter must store the same bytes as the
 * record mapping.
 */
#include "KeyvaleDatabase.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <bitset>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// An empty vault and the two directions of the row mapping on its accounts table.
class AccountRows : public ::testing::Test
{
protected:
    // NewVault(false) gives a vault without the sample rows, so the ids inserted here start from
    // an empty table.
    void SetUp() override { FVault = OpenVault(NewVault(false)); }
    // An empty function restores the clock; without this, a clock pinned by one test would still
    // answer in the next test of the same process.
    void TearDown() override { SetKeyvaleClock({}); }

    // Takes a non-const account because writing may change it: the icon tests show FavIcon is
    // emptied by the write. Returns the id the engine gave the new row.
    qint64 Insert(TKeyvaleAccount& account)
    {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, account);
        return SqlInsertRecord(*FVault, QStringLiteral("accounts"), record);
    }

    void Update(TKeyvaleAccount& account)
    {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, account);
        // Exactly one changed row is required, so the account's id must name a row that already
        // exists.
        ASSERT_EQ(SqlUpdateRecord(*FVault, QStringLiteral("accounts"), record,
                                  QStringLiteral("AccountID"), account.AccountID),
                  1);
    }

    TKeyvaleAccount Read(qint64 id)
    {
        // SELECT * hands the mapping every column, which it needs; a statement without a mapped
        // column makes it throw.
        TKeyvaleSqlStatement row(*FVault,
                                 QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
        row.BindInt(1, id);
        EXPECT_TRUE(row.Step());
        TKeyvaleAccount account;
        DatabaseAssignRecordToAccount(row, account);
        return account;
    }

    // Returns the raw stored value, so tests see the storage class (integer, text, blob or NULL)
    // and not only what the mapping reads back.
    TKeyvaleSqlValue Column(qint64 id, const QString& column)
    {
        // Column names come from the test's own fixed list.
        return QueryValue(*FVault,
                          QStringLiteral("SELECT ") + column +
                              QStringLiteral(" FROM accounts WHERE AccountID=?"),
                          {id});
    }

    std::unique_ptr<TKeyvaleSqlConnection> FVault;
};

// Every stored field gets a value other than its default, so a member the mapping skipped would
// differ on the way back; the texts hold quotes, percent signs, a semicolon, a backslash, a
// newline and a non-ASCII character, which must be stored as values and not as SQL.
TKeyvaleAccount FullAccount()
{
    TKeyvaleAccount a;
    a.PreExportID = 42;
    a.Title = QStringLiteral("Bank 'of' \"Quotes\" 100%");
    a.GroupID = 3;
    a.GroupImage = 9;
    a.Company = QStringLiteral("Co; DROP TABLE accounts; --");
    a.Username = QStringLiteral("user");
    a.Password = QStringLiteral("p'a\"s%s_w\\o\nrd");
    a.PasswordStrength = 57;
    a.URL = QStringLiteral("https://example.com/?a=1&b='2'");
    a.Email1 = QStringLiteral("a@example.com");
    a.Email2 = QStringLiteral("b@example.com");
    // Each custom slot gets its own label and value, so a shift between slots would show up.
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        a.SetCustomValues(i, QStringLiteral("label %1").arg(i),
                          QStringLiteral("value '%1'").arg(i));
    a.RegKey = QStringLiteral("KEY-123");
    a.Note = QStringLiteral("multi\nline\nnote ✓");
    a.Files = 2;
    a.Application = QStringLiteral("/usr/bin/app");
    a.FavIconPath = QStringLiteral("/home/u/icon.png");
    // The times carry milliseconds (250, 4, 999), so sub-second parts must survive the stored
    // form.
    a.CreationDate = DateTimeFromQDateTime(QDateTime(QDate(2015, 6, 1), QTime(14, 5, 9, 250)));
    a.ModifiedDate = DateTimeFromQDateTime(QDateTime(QDate(2016, 7, 2), QTime(1, 2, 3, 4)));
    a.PWModifiedDate = DateTimeFromQDateTime(QDateTime(QDate(2017, 8, 3), QTime(23, 59, 59, 999)));
    a.ExpireDate = DateTimeFromQDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    a.Favorite = true;
    return a;
}

} // namespace

TEST_F(AccountRows, EveryStoredFieldRoundTrips)
{
    TKeyvaleAccount written = FullAccount();
    // Later reads look the row up by this id, so a failed insert stops the test here.
    const qint64 id = Insert(written);
    ASSERT_GT(id, 0);

    TKeyvaleAccount read = Read(id);
    EXPECT_EQ(read.AccountID, id);
    EXPECT_EQ(read.PreExportID, written.PreExportID);
    EXPECT_EQ(read.Title, written.Title);
    EXPECT_EQ(read.GroupID, written.GroupID);
    EXPECT_EQ(read.GroupImage, written.GroupImage);
    EXPECT_EQ(read.Company, written.Company);
    EXPECT_EQ(read.Username, written.Username);
    EXPECT_EQ(read.Password, written.Password);
    EXPECT_EQ(read.PasswordStrength, written.PasswordStrength);
    EXPECT_EQ(read.URL, written.URL);
    EXPECT_EQ(read.Email1, written.Email1);
    EXPECT_EQ(read.Email2, written.Email2);
    // Custom and CuName are compared whole, covering every custom slot at once.
    EXPECT_EQ(read.Custom, written.Custom);
    EXPECT_EQ(read.CuName, written.CuName);
    EXPECT_EQ(read.RegKey, written.RegKey);
    EXPECT_EQ(read.Note, written.Note);
    EXPECT_EQ(read.Files, written.Files);
    EXPECT_EQ(read.Application, written.Application);
    EXPECT_EQ(read.FavIconPath, written.FavIconPath);
    // The dates are floating values; EXPECT_DOUBLE_EQ allows only a few units in the last place.
    EXPECT_DOUBLE_EQ(read.CreationDate, written.CreationDate);
    EXPECT_DOUBLE_EQ(read.ModifiedDate, written.ModifiedDate);
    EXPECT_DOUBLE_EQ(read.PWModifiedDate, written.PWModifiedDate);
    EXPECT_DOUBLE_EQ(read.ExpireDate, written.ExpireDate);
    EXPECT_TRUE(read.Favorite);

    // Columns carry what other copies of the program expect to find in them.
    EXPECT_EQ(Column(id, QStringLiteral("Custom19")),
              TKeyvaleSqlValue(QStringLiteral("value '19'")));
    // The label of slot 0 lands in CuName0, its value (checked above for slot 19) in CustomN.
    EXPECT_EQ(Column(id, QStringLiteral("CuName0")), TKeyvaleSqlValue(QStringLiteral("label 0")));
    // The member PasswordStrength is stored under the column name PWStrength, as an integer.
    EXPECT_EQ(Column(id, QStringLiteral("PWStrength")), TKeyvaleSqlValue(qint64{57}));
    EXPECT_EQ(Column(id, QStringLiteral("CreationDate")),
              TKeyvaleSqlValue(DatabaseDateTimeToSQLDateTime(written.CreationDate)));
    // With no fetched icon and no FavIconPath the blob column is NULL.
    EXPECT_EQ(Column(id, QStringLiteral("FavIcon")), TKeyvaleSqlValue(nullptr));
}

TEST_F(AccountRows, TransientFieldsAreNeitherWrittenNorRead)
{
    TKeyvaleAccount written = FullAccount();
    written.FileName = QStringLiteral("transient.txt");
    written.ReAttachFile = true;
    written.AccountID = 999; // the engine gives the id
    const qint64 id = Insert(written);
    // The mapping does not write AccountID, so the 999 set on the account is not the row's id.
    EXPECT_NE(id, 999);

    // The target's transient members are preset; after the read they still hold these values, so
    // the read leaves them alone, FavIcon included.
    TKeyvaleAccount target;
    target.FileName = QStringLiteral("kept");
    target.ReAttachFile = true;
    target.FavIcon = QStringLiteral("/kept/icon");
    TKeyvaleSqlStatement row(*FVault, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
    row.BindInt(1, id);
    ASSERT_TRUE(row.Step());
    DatabaseAssignRecordToAccount(row, target);
    EXPECT_EQ(target.FileName, QStringLiteral("kept"));
    EXPECT_TRUE(target.ReAttachFile);
    EXPECT_EQ(target.FavIcon, QStringLiteral("/kept/icon"));
}

TEST_F(AccountRows, FavoriteIsStoredAsOneAndReadOnlyFromOne)
{
    TKeyvaleAccount favourite;
    favourite.Favorite = true;
    TKeyvaleAccount plain;
    // The flag is stored as the integer 1 when set and 0 when not.
    EXPECT_EQ(Column(Insert(favourite), QStringLiteral("Favorite")), TKeyvaleSqlValue(qint64{1}));
    EXPECT_EQ(Column(Insert(plain), QStringLiteral("Favorite")), TKeyvaleSqlValue(qint64{0}));

    // Values stored directly, bypassing the mapping: only integer 1 and text "1" read as
    // favourite, so 2 and -1 show the read is not a nonzero test, and NULL and "yes" read as
    // false.
    const struct Case
    {
        const char* label;
        TKeyvaleSqlValue stored;
        bool favourite;
    } cases[] = {
        {"1", qint64{1}, true},
        {"0", qint64{0}, false},
        {"2", qint64{2}, false},
        {"-1", qint64{-1}, false},
        {"NULL", nullptr, false},
        {"text '1'", QStringLiteral("1"), true},
        {"text 'yes'", QStringLiteral("yes"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only Favorite is given; every other column takes the table's default.
        FVault->Execute(QStringLiteral("INSERT INTO accounts(Favorite) VALUES (?)"), {c.stored});
        EXPECT_EQ(Read(FVault->LastInsertRowId()).Favorite, c.favourite);
    }
}

TEST_F(AccountRows, NullColumnsReadAsZeroEmptyAndDefaultDates)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
    // Pinning the clock makes "the moment of reading" an exact value to compare with.
    SetKeyvaleClock([now] { return now; });
    // A row with nothing stored but a NULL title.
    FVault->Execute(QStringLiteral("INSERT INTO accounts(Title) VALUES (NULL)"));
    const TKeyvaleAccount read = Read(FVault->LastInsertRowId());
    const TDateTime nowValue = DateTimeFromQDateTime(now);
    EXPECT_TRUE(read.Title.isEmpty());
    EXPECT_TRUE(read.Password.isEmpty());
    EXPECT_EQ(read.GroupID, 0);
    EXPECT_EQ(read.PasswordStrength, 0);
    EXPECT_EQ(read.Files, 0);
    EXPECT_FALSE(read.Favorite);
    // Without a creation date both it and the password date are the moment of reading.
    EXPECT_DOUBLE_EQ(read.CreationDate, nowValue);
    // Modified and expiry dates, when missing, also read as the moment of reading.
    EXPECT_DOUBLE_EQ(read.ModifiedDate, nowValue);
    EXPECT_DOUBLE_EQ(read.PWModifiedDate, nowValue);
    EXPECT_DOUBLE_EQ(read.ExpireDate, nowValue);
}

TEST_F(AccountRows, MissingPasswordDateFallsBackToTheCreationDate)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
    SetKeyvaleClock([now] { return now; });
    const QString created = QStringLiteral("2015-06-01 14:05:09.250");
    // ExpireDate holds text that is no date; it reads like a missing one, as the moment of
    // reading.
    FVault->Execute(QStringLiteral("INSERT INTO accounts(CreationDate, ExpireDate) VALUES (?, ?)"),
                    {created, QStringLiteral("garbage")});
    const TKeyvaleAccount read = Read(FVault->LastInsertRowId());
    const TDateTime creation =
        DateTimeFromQDateTime(QDateTime(QDate(2015, 6, 1), QTime(14, 5, 9, 250)));
    EXPECT_DOUBLE_EQ(read.CreationDate, creation);
    // With no password date stored, the creation date stands in for it, while missing modified and
    // expiry dates take the clock.
    EXPECT_DOUBLE_EQ(read.PWModifiedDate, creation);
    EXPECT_DOUBLE_EQ(read.ModifiedDate, DateTimeFromQDateTime(now));
    EXPECT_DOUBLE_EQ(read.ExpireDate, DateTimeFromQDateTime(now));
}

TEST_F(AccountRows, SampleRowsReadWithTheirCreationDateAsPasswordDate)
{
    // A second vault, made with the sample rows, apart from the fixture's empty one.
    auto vault = OpenVault(NewVault(true));
    TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT * FROM accounts"));
    int count = 0;
    while (rows.Step()) {
        TKeyvaleAccount account;
        DatabaseAssignRecordToAccount(rows, account);
        EXPECT_DOUBLE_EQ(account.PWModifiedDate, account.CreationDate);
        ++count;
    }
    // Counting the rows keeps the loop from passing on an empty sample vault.
    EXPECT_EQ(count, 4);
}

TEST_F(AccountRows, AMissingColumnRaises)
{
    FVault->Execute(QStringLiteral("INSERT INTO accounts(Title) VALUES ('x')"));
    // Only two columns are selected; the mapping needs every mapped column and throws
    // TKeyvaleSqlError rather than leaving members at their defaults.
    TKeyvaleSqlStatement row(*FVault, QStringLiteral("SELECT AccountID, Title FROM accounts"));
    ASSERT_TRUE(row.Step());
    TKeyvaleAccount account;
    EXPECT_THROW(DatabaseAssignRecordToAccount(row, account), TKeyvaleSqlError);

    // Column names are found without regard to case.
    TKeyvaleSqlStatement renamed(*FVault,
                                 QStringLiteral("SELECT accountid AS ACCOUNTID, * FROM accounts"));
    ASSERT_TRUE(renamed.Step());
    // The upper-case ACCOUNTID alias before the other columns is still found, and the row maps
    // without a throw.
    EXPECT_NO_THROW(DatabaseAssignRecordToAccount(renamed, account));
    EXPECT_EQ(account.Title, QStringLiteral("x"));
}

TEST_F(AccountRows, AnExportTableOfTheSameShapeTakesTheSameMapping)
{
    // A second table made with the same columns under another name; the mapping finds columns by
    // name, so it reads and writes this table too.
    DatabaseCreateAccountsTable(*FVault, QStringLiteral("export"));
    TKeyvaleAccount written = FullAccount();
    TKeyvaleSqlRecord record;
    DatabaseAssignAccountToRecord(record, written);
    const qint64 id = SqlInsertRecord(*FVault, QStringLiteral("export"), record);
    TKeyvaleSqlStatement row(*FVault, QStringLiteral("SELECT * FROM export WHERE AccountID=?"));
    row.BindInt(1, id);
    ASSERT_TRUE(row.Step());
    TKeyvaleAccount read;
    DatabaseAssignRecordToAccount(row, read);
    EXPECT_EQ(read.Password, written.Password);
    // PreExportID comes back as written, 42.
    EXPECT_EQ(read.PreExportID, 42);
}

// The icon column: what the account's FavIcon (a fetched icon file) and FavIconPath (the
// user's own icon file) do to it.
TEST_F(AccountRows, IconRules)
{
    const QString folder = MakeTestFolder(QStringLiteral("icons"));
    const QByteArray oldIcon("OLD-ICON");
    // The length is given because the literal holds a zero byte; a QByteArray built from a plain
    // char pointer would stop at it.
    const QByteArray newIcon("\x89PNG\0new", 8);
    enum class Icon
    {
        Missing,
        TempFile,
        UserFile
    };
    const struct Case
    {
        const char* label;
        Icon favIcon;            // what FavIcon names
        bool hasPath;            // FavIconPath set
        bool samePath;           // FavIcon == FavIconPath
        TKeyvaleSqlValue column; // the column afterwards (the row held oldIcon before)
        bool fileRemains;
    } cases[] = {
        {"no icon, no path: cleared", Icon::Missing, false, false, nullptr, false},
        {"no fetched icon, own path: kept", Icon::Missing, true, false, oldIcon, false},
        {"fetched icon: loaded and deleted", Icon::TempFile, false, false, newIcon, false},
        {"fetched icon with own path: loaded, deleted", Icon::TempFile, true, false, newIcon,
         false},
        {"own icon file as FavIcon: loaded, kept", Icon::UserFile, true, true, newIcon, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a new row whose blob holds oldIcon, so the column afterwards shows
        // whether the write kept, replaced or cleared it.
        FVault->Execute(QStringLiteral("INSERT INTO accounts(FavIcon) VALUES (?)"), {oldIcon});
        TKeyvaleAccount account;
        // A fresh account: every other column of this row is overwritten by the update below.
        account.AccountID = static_cast<qint32>(FVault->LastInsertRowId());
        const QString iconFile = folder + QStringLiteral("/icon.png");
        if (c.favIcon != Icon::Missing) {
            WriteWholeFile(iconFile, newIcon);
            account.FavIcon = iconFile;
        }
        // samePath makes FavIconPath name the very file FavIcon names, the case where the file is
        // kept.
        if (c.hasPath)
            account.FavIconPath = c.samePath ? iconFile : folder + QStringLiteral("/mine.png");
        Update(account);

        // A fetched file always replaces the blob; without one, an own path keeps oldIcon and no
        // path clears the column to NULL.
        EXPECT_EQ(Column(account.AccountID, QStringLiteral("FavIcon")), c.column);
        EXPECT_EQ(Column(account.AccountID, QStringLiteral("FavIconPath")),
                  TKeyvaleSqlValue(account.FavIconPath));
        // In every case the write leaves FavIcon empty.
        EXPECT_TRUE(account.FavIcon.isEmpty());
        if (c.favIcon != Icon::Missing) {
            // Only a file that is also FavIconPath remains; a fetched file is deleted once loaded.
            EXPECT_EQ(QFileInfo::exists(iconFile), c.fileRemains);
        }
        // Removed so the next case writes the file afresh.
        QFile::remove(iconFile);
    }
}

// A FavIcon naming a file that does not exist acts like no fetched icon: with an own path the
// stored blob stays, without one it is cleared.
TEST_F(AccountRows, AFetchedIconThatIsGoneClearsOrKeepsLikeNoIcon)
{
    const struct Case
    {
        const char* label;
        bool hasPath;
        bool kept;
    } cases[] = {{"without own path: cleared", false, false}, {"with own path: kept", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FVault->Execute(QStringLiteral("INSERT INTO accounts(FavIcon) VALUES (?)"),
                        {QByteArray("OLD")});
        TKeyvaleAccount account;
        account.AccountID = static_cast<qint32>(FVault->LastInsertRowId());
        account.FavIcon = QStringLiteral("/no/such/icon.png");
        if (c.hasPath)
            account.FavIconPath = QStringLiteral("/no/such/own.png");
        Update(account);
        // FavIcon is emptied even though no file was loaded.
        EXPECT_TRUE(account.FavIcon.isEmpty());
        EXPECT_EQ(Column(account.AccountID, QStringLiteral("FavIcon")),
                  c.kept ? TKeyvaleSqlValue(QByteArray("OLD")) : TKeyvaleSqlValue(nullptr));
    }
}

TEST_F(AccountRows, AnIconFileThatCannotBeReadRaises)
{
    // It exists and opens, but every read fails.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    TKeyvaleAccount account;
    account.FavIcon = unreadable;
    TKeyvaleSqlRecord record;
    // The throw leaves FavIcon as it was, where a successful write empties it.
    EXPECT_ANY_THROW(DatabaseAssignAccountToRecord(record, account));
    EXPECT_EQ(account.FavIcon, unreadable);
}

namespace {

// Every member the row mapping reads, texts with whether they are null, dates as numbers.
std::vector<QString> MappedMembers(const TKeyvaleAccount& account)
{
    // One string per column of KeyvaleAccountColumns, in the table's order, so two accounts
    // compare member for member through the same column list the mapping uses.
    std::vector<QString> members;
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
            // Key and Integer columns both point to an integer member, read through the pointer to
            // member.
            members.push_back(QString::number(account.*column.IntegerMember));
            break;
        case TKeyvaleColumnKind::Text: {
            const QString& text = column.Text(account);
            // A null text gives "<null>" and an empty one "=", so the two never compare equal.
            members.push_back(text.isNull() ? QStringLiteral("<null>") : QLatin1Char('=') + text);
            break;
        }
        case TKeyvaleColumnKind::Date:
            // Seventeen significant digits tell any two different double values apart, so even a
            // tiny rounding in one read path shows.
            members.push_back(QString::number(account.*column.DateMember, 'g', 17));
            break;
        case TKeyvaleColumnKind::Favorite:
            members.push_back(QString::number(account.*column.FlagMember));
            break;
        case TKeyvaleColumnKind::Icon:
            // The icon column has no member the mapping reads, so it adds nothing here.
            break;
        }
    }
    return members;
}

} // namespace

TEST_F(AccountRows, PackedRowsReadExactlyAsTheRowsThemselves)
{
    TKeyvaleAccount full = FullAccount();
    Insert(full);
    FVault->Execute(QStringLiteral("INSERT INTO accounts(Title) VALUES (NULL)"));
    // Awkward stored values: a negative group, a strength beyond the 32-bit range, Favorite 2, an
    // integer in a custom text column, an unpadded date, garbage, dots as time separators and a
    // year zero; whatever the direct read makes of each, the packed read must match.
    FVault->Execute(
        QStringLiteral("INSERT INTO accounts(Title, Company, Note, GroupID, PWStrength, Favorite, "
                       "CreationDate, ModifiedDate, PWModifiedDate, ExpireDate, Custom3) "
                       "VALUES (?, '', ?, -7, 4000000000, 2, ?, ?, ?, ?, 12)"),
        {QStringLiteral("Stra\u00DFe \u00E9t\u00E9 \U0001F511"), QStringLiteral("line\nbreak\r"),
         QStringLiteral("2015-6-1 10:11"), QStringLiteral("garbage"),
         QStringLiteral("2015-06-01 14.05.09.250"), QStringLiteral("0000-01-01 00:00:00.000")});

    // One fixed "now" for both reads, so dates that cannot be read fall back to the same value.
    const TDateTime now = 45000.25;
    TKeyvaleSqlStatement rows(*FVault, QStringLiteral("SELECT * FROM accounts"));
    // One reader serves every row the statement steps through.
    const TKeyvaleAccountRowReader reader(rows);
    std::string packed;
    int count = 0;
    while (rows.Step()) {
        SCOPED_TRACE(rows.Int(0));
        TKeyvaleAccount direct(now);
        reader.Read(rows, direct, now);
        // The same string is reused for every row, so each row's packed form is written over what
        // the previous row left.
        reader.Pack(rows, packed);
        TKeyvaleAccount unpacked(now);
        reader.ReadPacked(packed, unpacked, now);
        EXPECT_EQ(MappedMembers(unpacked), MappedMembers(direct));
        // Each of these rows packs into fewer than 2048 bytes.
        EXPECT_LT(packed.size(), 2048u);

        // Only the asked columns: the others keep what the account held.
        std::bitset<KeyvaleAccountColumnCount> titleOnly;
        for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i)
            titleOnly.set(i, KeyvaleAccountColumns[i].Name == QLatin1String("Title"));
        TKeyvaleAccount partial(now);
        partial.Note = QStringLiteral("kept");
        // With a mask, ReadPacked reads only the marked columns into the account.
        reader.ReadPacked(packed, partial, now, &titleOnly);
        EXPECT_EQ(partial.Title, direct.Title);
        EXPECT_EQ(partial.Note, QStringLiteral("kept"));
        // A fresh TKeyvaleAccount(now) holds -1 as its id, and the unmarked key column left it so.
        EXPECT_EQ(partial.AccountID, -1);
        ++count;
    }
    // Three rows: the full account, the one with a NULL title and the awkward one.
    EXPECT_EQ(count, 3);
}

namespace {

// Every column of every account row: its storage class and its value as stored (texts and
// blobs as bytes), so that NULL, empty text and an empty blob all differ.
std::vector<std::vector<std::string>> StoredRows(TKeyvaleSqlConnection& vault)
{
    std::vector<std::vector<std::string>> rows;
    // Ordered by rowid, so two vaults filled in the same order compare row by row.
    TKeyvaleSqlStatement select(vault, QStringLiteral("SELECT * FROM accounts ORDER BY rowid"));
    while (select.Step()) {
        std::vector<std::string> row;
        for (int i = 0; i < select.ColumnCount(); ++i) {
            const int type = select.Type(i);
            // Each entry starts with the column name and storage class code, so NULL, empty text
            // and an empty blob, whose bytes are all empty, still differ.
            std::string value = select.ColumnName(i).toStdString() + ':' + std::to_string(type);
            // Integers compare by value, every other class by its stored bytes.
            value += type == SQLITE_INTEGER ? std::to_string(select.Int(i))
                                            : std::string(select.Bytes(i));
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Accounts that take every way through the row mapping: null, empty and non-ASCII texts (a
// lone surrogate among them), the icon rules, and a long text after short ones.
struct TWriterCase
{
    const char* Label;
    TKeyvaleAccount Account;
    QByteArray IconFile; // written to a fresh file named by FavIcon when not null
    // When set, FavIconPath names the same icon file, making it the user's own file.
    bool IconIsOwnFile = false;
};

std::vector<TWriterCase> WriterCases()
{
    std::vector<TWriterCase> cases;
    cases.push_back({"every field", FullAccount(), {}});
    cases.push_back({"nothing set", TKeyvaleAccount(), {}});
    TKeyvaleAccount empty;
    // QLatin1String("") gives empty but non-null texts, unlike the null texts of the "nothing set"
    // case.
    empty.Title = QLatin1String("");
    empty.Note = QLatin1String("");
    empty.SetCustomValues(3, QLatin1String(""), QLatin1String(""));
    empty.Favorite = false;
    cases.push_back({"empty texts", empty, {}});
    TKeyvaleAccount foreign = FullAccount();
    foreign.Title = QStringLiteral("Stra\u00DFe \u00E9t\u00E9 \U0001F511");
    // Unpaired surrogates at both ends are not valid UTF-16; both write paths must turn them into
    // the same stored bytes.
    foreign.Password = QString(QChar(0xD800)) + QStringLiteral("lone") + QChar(0xDFFF);
    // 5000 characters, far longer than the texts of the cases before it.
    foreign.Note = QString(5000, QChar(u'\u20AC'));
    // Without an own path and without a fetched icon, this row's icon column is cleared.
    foreign.FavIconPath.clear();
    cases.push_back({"non-ASCII and a long text", foreign, {}});
    TKeyvaleAccount ownPath;
    ownPath.Title = QStringLiteral("own icon path, no file");
    ownPath.FavIconPath = QStringLiteral("/no/such/own.png");
    cases.push_back({"own path without a fresh icon", ownPath, {}});
    TKeyvaleAccount fetched;
    fetched.Title = QStringLiteral("fetched icon");
    cases.push_back({"fetched icon", fetched, QByteArray("\x89PNG\0icon", 9)});
    TKeyvaleAccount emptyIcon;
    emptyIcon.Title = QStringLiteral("empty icon file");
    // An empty but non-null array, so Prepared writes a file of zero bytes; a null array means no
    // file at all.
    cases.push_back({"empty icon file", emptyIcon, QByteArray("")});
    TKeyvaleAccount own;
    own.Title = QStringLiteral("own icon file");
    cases.push_back({"own icon file", own, QByteArray("OWN"), true});
    TKeyvaleAccount gone;
    gone.Title = QStringLiteral("fetched icon gone");
    // Set directly and with no IconFile, so Prepared leaves this path to a file that does not
    // exist.
    gone.FavIcon = QStringLiteral("/no/such/icon.png");
    cases.push_back({"fetched icon gone", gone, {}});
    return cases;
}

// The case's account, with its icon file made afresh (the write may delete it).
TKeyvaleAccount Prepared(const TWriterCase& c, const QString& folder)
{
    TKeyvaleAccount account = c.Account;
    // isNull, not isEmpty, decides, so the zero-byte icon file of one case is still written.
    if (!c.IconFile.isNull()) {
        const QString file = folder + QStringLiteral("/icon.png");
        WriteWholeFile(file, c.IconFile);
        account.FavIcon = file;
        if (c.IconIsOwnFile)
            account.FavIconPath = file;
    }
    return account;
}

} // namespace

// The row writer stores what the record mapping stores, byte for byte, for inserts, updates and
// given icons; one writer serves every row in turn.
TEST_F(AccountRows, TheRowWriterStoresWhatTheRecordMappingStores)
{
    const QString folder = MakeTestFolder(QStringLiteral("writer-icons"));
    // A second empty vault: FVault gets the record mapping's rows, byWriter the writer's, and the
    // two are compared at the end.
    const auto byWriter = OpenVault(NewVault(false));
    const std::vector<TWriterCase> cases = WriterCases();
    const QByteArray given("GIVEN");
    {
        TKeyvaleSqlTransaction transaction(*byWriter);
        // One writer for every insert of every case.
        TKeyvaleAccountRowWriter writer(*byWriter);
        for (const TWriterCase& c : cases) {
            SCOPED_TRACE(c.Label);
            // Prepared twice, once for each path, because the first write may delete the icon
            // file.
            TKeyvaleAccount byRecord = Prepared(c, folder);
            const qint64 recordID = Insert(byRecord);
            TKeyvaleAccount written = Prepared(c, folder);
            // Both vaults start empty and get the same inserts in the same order, so the ids
            // match.
            EXPECT_EQ(writer.Insert(written), recordID);
            // Both paths leave FavIcon the same, emptied.
            EXPECT_EQ(written.FavIcon, byRecord.FavIcon);

            // A given icon, and NULL given.
            for (const QByteArray* icon : {&given, static_cast<const QByteArray*>(nullptr)}) {
                // The case's own account, not Prepared: here no icon file is written.
                TKeyvaleAccount account = c.Account;
                TKeyvaleSqlRecord record;
                DatabaseAssignAccountToRecord(record, account);
                record.SetValue(QStringLiteral("FavIcon"),
                                icon != nullptr ? TKeyvaleSqlValue(*icon) : nullptr);
                SqlInsertRecord(*FVault, QStringLiteral("accounts"), record);
                TKeyvaleAccount copy = c.Account;
                writer.Insert(copy, icon);
            }
        }
        // Committed before the tables are read for comparison.
        transaction.Commit();
    }
    ASSERT_EQ(StoredRows(*byWriter), StoredRows(*FVault));

    // Every row updated with every case, over rows that held an icon.
    for (TKeyvaleSqlConnection* vault : {FVault.get(), byWriter.get()})
        vault->Execute(QStringLiteral("UPDATE accounts SET FavIcon=?"), {QByteArray("OLD")});
    TKeyvaleAccountRowWriter writer(*byWriter);
    // Nine cases each inserted three rows per vault (27), and the updates below use ids 1 to 18,
    // two per case.
    qint32 id = 1;
    for (const TWriterCase& c : cases) {
        SCOPED_TRACE(c.Label);
        for (const bool keepStoredIcon : {false, true}) {
            TKeyvaleAccount byRecord = Prepared(c, folder);
            byRecord.AccountID = id;
            TKeyvaleSqlRecord record;
            DatabaseAssignAccountToRecord(record, byRecord);
            // Removing FavIcon from the record leaves the stored blob alone, what keepStoredIcon
            // asks of the writer.
            if (keepStoredIcon)
                record.Remove(QStringLiteral("FavIcon"));
            SqlUpdateRecord(*FVault, QStringLiteral("accounts"), record,
                            QStringLiteral("AccountID"), id);
            TKeyvaleAccount written = Prepared(c, folder);
            written.AccountID = id;
            // Update returns the number of rows changed, one for an existing id.
            EXPECT_EQ(writer.Update(written, keepStoredIcon), 1);
            ++id;
        }
    }
    TKeyvaleAccount missing;
    missing.AccountID = 1000000;
    // An id with no row changes nothing and returns zero without a throw.
    EXPECT_EQ(writer.Update(missing), 0);
    EXPECT_EQ(StoredRows(*byWriter), StoredRows(*FVault));
}

// An icon file that cannot be read stops the writer before anything is stored.
TEST_F(AccountRows, TheRowWriterStoresNothingWhenTheIconCannotBeRead)
{
    TKeyvaleAccount account;
    account.FavIcon = QStringLiteral("/proc/self/mem");
    TKeyvaleAccountRowWriter writer(*FVault);
    EXPECT_ANY_THROW(writer.Insert(account));
    // Zero rows: the failed icon read left no row behind.
    EXPECT_EQ(QueryValue(*FVault, QStringLiteral("SELECT COUNT(*) FROM accounts")),
              TKeyvaleSqlValue(qint64{0}));
}
