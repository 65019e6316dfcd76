// The CSV import into a vault: what each target stores, categories, web addresses, and the
// one transaction that an error or a cancel undoes whole.

#include "CsvFileSupport.h"
#include "ExchangeTestSupport.h"
#include "KeyvaleCsvImport.h"
#include "KeyvaleImportMatching.h"
#include "PasswordStrengthUtils.h"

#include <gtest/gtest.h>

namespace {

// Builds a record as the reader would, with the line it starts on and its fields.
TKeyvaleCsvRecord Record(int line, const QStringList& fields)
{
    return TKeyvaleCsvRecord{line, fields};
}

// The fixed ImportDateTime becomes every imported account's ModifiedDate, so tests can compare it
// exactly.
TKeyvaleCsvImportSettings Targets(const QStringList& targets)
{
    TKeyvaleCsvImportSettings settings;
    settings.MatchFields = targets;
    settings.ImportDateTime =
        DatabaseSQLDateTimeToDateTime(QStringLiteral("2026-01-02 03:04:05.000"), 0);
    return settings;
}

// The order the import needs: Start, ImportNext for each record until AtEnd, then Finish.
void RunToEnd(TKeyvaleCsvImport& import)
{
    import.Start();
    while (!import.AtEnd())
        import.ImportNext();
    import.Finish();
}

// Reads the accounts back ordered by AccountID; the tests rely on this order matching the order of
// the records.
std::vector<TKeyvaleAccount> Accounts(TKeyvaleSqlConnection& connection)
{
    std::vector<TKeyvaleAccount> accounts;
    TKeyvaleSqlStatement rows(connection,
                              QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
    while (rows.Step()) {
        accounts.emplace_back();
        DatabaseAssignRecordToAccount(rows, accounts.back());
    }
    return accounts;
}

} // namespace

// Each test gets its own vault, so group and account counts start from what the test itself adds.
class CsvImportTest : public ::testing::Test
{
protected:
    TTestVault vault;
};

TEST_F(CsvImportTest, EachTargetStoresItsField)
{
    const int unspecified = vault.AddGroup(QStringLiteral("Unspecified"));
    const QStringList targets{
        QStringLiteral("Title"),   QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("URL"),     QStringLiteral("Note"),     QStringLiteral("Application"),
        QStringLiteral("Custom7"), QStringLiteral("CuName7"),  QStringLiteral("CreationDate"),
        QStringLiteral("None"),    QStringLiteral("RegKey")};
    // Twelve fields against eleven targets: the field beyond the last target is dropped, and the
    // one under "None" is stored nowhere.
    TKeyvaleCsvImport import(
        vault.Session(),
        {Record(1, {QStringLiteral("T"), QStringLiteral("u"), QStringLiteral(" p w "),
                    QStringLiteral("example.org"), QStringLiteral("a\nb"),
                    QStringLiteral("/usr/bin/app"), QStringLiteral("c7"), QStringLiteral("Label 7"),
                    QStringLiteral("2020-05-06 07:08:09.000"), QStringLiteral("ignored"),
                    QStringLiteral("K"), QStringLiteral("beyond the targets")})},
        Targets(targets));
    RunToEnd(import);
    const auto accounts = Accounts(*vault);
    ASSERT_EQ(accounts.size(), 1u);
    const TKeyvaleAccount& a = accounts[0];
    EXPECT_EQ(a.Title, u"T");
    EXPECT_EQ(a.Username, u"u");
    // The password keeps its leading and trailing blanks.
    EXPECT_EQ(a.Password, u" p w ");
    EXPECT_EQ(a.URL, u"http://example.org");
    EXPECT_EQ(a.Note, u"a\nb");
    EXPECT_EQ(a.Application, u"/usr/bin/app");
    EXPECT_EQ(a.Custom[7], u"c7");
    EXPECT_EQ(a.CuName[7], u"Label 7");
    EXPECT_EQ(a.RegKey, u"K");
    // With no Category target the account goes into the existing "Unspecified" group.
    EXPECT_EQ(a.GroupID, unspecified);
    // CreationDate comes from its column, while ModifiedDate comes from the settings'
    // ImportDateTime.
    EXPECT_EQ(DatabaseDateTimeToSQLDateTime(a.CreationDate), u"2020-05-06 07:08:09.000");
    EXPECT_EQ(DatabaseDateTimeToSQLDateTime(a.ModifiedDate), u"2026-01-02 03:04:05.000");
    // The strength is scored from the stored password.
    EXPECT_EQ(a.PasswordStrength, PassphraseScore(QStringLiteral(" p w ")));
    EXPECT_EQ(import.Imported(), 1);
}

TEST_F(CsvImportTest, WebAddressesGetHttpOnlyWithoutAScheme)
{
    struct Case
    {
        const char* value;
        const char* stored;
    };
    // A value with "://" keeps its scheme, whatever its case. "mailto:" has no "//", so it is
    // prefixed like a bare host. An empty value stays empty.
    const Case cases[] = {
        {"example.org", "http://example.org"},
        {"https://a.example", "https://a.example"},
        {"ftp://files.example", "ftp://files.example"},
        {"HTTP://X.example", "HTTP://X.example"},
        {"", ""},
        {"mailto:me@example.org", "http://mailto:me@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TKeyvaleCsvImport::ImportedWebAddress(QLatin1String(c.value)),
                  QLatin1String(c.stored));
    }
}

TEST_F(CsvImportTest, CategoriesAreFoundByNameOrMadeOnce)
{
    const int mail = vault.AddGroup(QStringLiteral("Mail"));
    struct Case
    {
        const char* category;
        const char* expected; // the name of the account's category; null: no category
    };
    // "mail" finds "Mail" regardless of case. The first quoted name is created, and the second,
    // differing only in case, finds that new group instead of making another. Empty and
    // "Unspecified" leave the account without a group.
    const Case cases[] = {
        {"mail", "Mail"},
        {"New \"quoted\" one", "New \"quoted\" one"},
        {"new \"QUOTED\" one", "New \"quoted\" one"},
        {"", nullptr},
        {"Unspecified", nullptr},
    };
    std::vector<TKeyvaleCsvRecord> records;
    for (const Case& c : cases)
        records.push_back(Record(static_cast<int>(records.size()) + 1,
                                 {QLatin1String(c.category), QStringLiteral("x")}));
    TKeyvaleCsvImport import(vault.Session(), records,
                             Targets({QStringLiteral("Category"), QStringLiteral("Title")}));
    RunToEnd(import);
    const auto accounts = Accounts(*vault);
    ASSERT_EQ(accounts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].category);
        if (cases[i].expected == nullptr)
            EXPECT_EQ(accounts[i].GroupID, -1); // this vault has no "Unspecified"
        else
            EXPECT_EQ(DatabaseGetGroupName(*vault, accounts[i].GroupID),
                      QString::fromUtf8(cases[i].expected));
    }
    EXPECT_EQ(accounts[0].GroupID, mail);
    // Two groups: "Mail" and the one created for the quoted name.
    EXPECT_EQ(DatabaseGetGroups(*vault).size(), 2u);
    // A group made by the import sits at the top level, with parent -1.
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT GroupParent FROM groups WHERE GroupID=?"),
                       {qint64{accounts[1].GroupID}}),
              -1);
}

TEST_F(CsvImportTest, HeaderRecordIsSkippedWhenAsked)
{
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        // A fresh vault for each setting, so the second pass does not see the first pass's
        // accounts.
        TTestVault fresh;
        auto settings = Targets({QStringLiteral("Title")});
        settings.IgnoreFirstRecord = ignore;
        TKeyvaleCsvImport import(
            fresh.Session(),
            {Record(1, {QStringLiteral("Title")}), Record(2, {QStringLiteral("Bank")})}, settings);
        RunToEnd(import);
        // Without the flag the header line "Title" is imported as an account too.
        EXPECT_EQ(
            QueryText(*fresh, QStringLiteral("SELECT group_concat(Title, ',') FROM accounts")),
            ignore ? u"Bank" : u"Title,Bank");
    }
}

// Columns of another program's export that match no field: every record, the header line
// included, would become an empty account.
TEST_F(CsvImportTest, ColumnsMatchedToNoFieldImportNothing)
{
    const std::vector<TKeyvaleCsvRecord> records{
        Record(1, {QStringLiteral("name"), QStringLiteral("login_password")}),
        Record(2, {QStringLiteral("Bank"), QStringLiteral("s3cret")})};
    struct Case
    {
        const char* label;
        QStringList targets;
        int imported;
    };
    // Target names match fields case-sensitively, so "title" stores nothing. With one matched
    // column both records import, the header included, hence 2.
    const Case cases[] = {
        {"no targets", {}, 0},
        {"every column None", {QStringLiteral("None"), QStringLiteral("None")}, 0},
        {"names of no field, case counts",
         {QStringLiteral("title"), QStringLiteral("login_password")},
         0},
        {"one column matched", {QStringLiteral("None"), QStringLiteral("Password")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TTestVault fresh;
        // StoresAnyField predicts from the targets alone whether anything would be imported.
        EXPECT_EQ(TKeyvaleCsvImport::StoresAnyField(c.targets), c.imported > 0);
        TKeyvaleCsvImport import(fresh.Session(), records, Targets(c.targets));
        RunToEnd(import);
        EXPECT_EQ(import.Imported(), c.imported);
        EXPECT_EQ(QueryInt(*fresh, QStringLiteral("SELECT COUNT(*) FROM accounts")), c.imported);
    }
}

TEST_F(CsvImportTest, AnErrorUndoesTheWholeImportAndNamesTheLine)
{
    vault.AddGroup(QStringLiteral("Before"));
    const QString before = VaultSnapshot(*vault);
    auto settings =
        Targets({QStringLiteral("URL"), QStringLiteral("Category"), QStringLiteral("Password")});
    // The icon lookup throws for the second record's address, making that record fail partway
    // through.
    settings.RetrieveIcon = [](const QString& url) -> QString {
        if (url.contains(u"bad"))
            throw std::runtime_error("download failed");
        return QString();
    };
    TKeyvaleCsvImport import(vault.Session(),
                             {Record(3, {QStringLiteral("good.example"), QStringLiteral("New"),
                                         QStringLiteral("secret-one")}),
                              Record(7, {QStringLiteral("bad.example"), QStringLiteral("Other"),
                                         QStringLiteral("secret-two")})},
                             settings);
    import.Start();
    import.ImportNext();
    try {
        import.ImportNext();
        FAIL() << "no error";
    } catch (const TKeyvaleImportError& error) {
        // The error carries the record's own line number, 7, not its position among the records.
        EXPECT_EQ(error.Line(), 7);
        EXPECT_TRUE(error.Text().contains(u"7"));
        // The message names only the line: no field value, address, category or text of the
        // underlying exception leaks into it.
        for (const char* secret : {"secret", "bad.example", "Other", "download"})
            EXPECT_FALSE(error.Text().contains(QLatin1String(secret))) << secret;
    }
    // The failure rolled back the transaction, so the first record and its new group "New" are
    // gone too.
    EXPECT_FALSE(vault->InTransaction());
    EXPECT_EQ(VaultSnapshot(*vault), before);
}

TEST_F(CsvImportTest, CancelLeavesTheVaultAsItWas)
{
    vault.AddGroup(QStringLiteral("Before"));
    const QString before = VaultSnapshot(*vault);
    {
        TKeyvaleCsvImport import(vault.Session(),
                                 {Record(1, {QStringLiteral("a"), QStringLiteral("Made")}),
                                  Record(2, {QStringLiteral("b"), QStringLiteral("Made too")}),
                                  Record(3, {QStringLiteral("c"), QStringLiteral("never")})},
                                 Targets({QStringLiteral("Title"), QStringLiteral("Category")}));
        import.Start();
        import.ImportNext();
        import.ImportNext();
        // Inside the open transaction the writes are visible to this connection.
        EXPECT_NE(VaultSnapshot(*vault), before); // written, not yet committed
        import.Abort();
    }
    // Abort rolled the transaction back; the import object then goes out of scope without
    // committing.
    EXPECT_FALSE(vault->InTransaction());
    EXPECT_EQ(VaultSnapshot(*vault), before);
}

// Round trip: an account is exported to a CSV file, loaded back and imported with each header
// auto-matched to its target, and every exported field must survive.
TEST_F(CsvImportTest, ExportedAccountsComeBackWithEveryExportedField)
{
    const int group = vault.AddGroup(QStringLiteral("Work"));
    TKeyvaleAccount source(
        DatabaseSQLDateTimeToDateTime(QStringLiteral("2021-03-04 05:06:07.089"), 0));
    source.Title = QStringLiteral("Ti,\"tle\"");
    source.Username = QStringLiteral(" user ");
    source.Password = QStringLiteral("p\"a,ss,,\",");
    source.URL = QStringLiteral("ftp://files.example");
    source.Email1 = QStringLiteral("a@example.org");
    source.Email2 = QStringLiteral("b@example.org");
    source.Company = QString::fromUtf8("Fïrma ☃");
    // FileName is not carried through, so expected clears it below.
    source.FileName = QStringLiteral("not imported");
    source.Note = QStringLiteral("line 1\nline 2\n\n  indented");
    source.Application = QStringLiteral("/opt/app");
    source.RegKey = QStringLiteral("KEY-1");
    for (int i = 0; i < 20; ++i) {
        source.Custom[static_cast<std::size_t>(i)] = QStringLiteral("value %1, \"%1\"").arg(i);
        source.CuName[static_cast<std::size_t>(i)] = QStringLiteral("label %1").arg(i);
    }
    source.ModifiedDate =
        DatabaseSQLDateTimeToDateTime(QStringLiteral("2022-03-04 05:06:07.089"), 0);
    source.PWModifiedDate =
        DatabaseSQLDateTimeToDateTime(QStringLiteral("2023-03-04 05:06:07.089"), 0);

    const QString folder = MakeTestFolder();
    WriteWholeFile(folder + QStringLiteral("/x.csv"),
                   ExportFileBytes({ExportValues(source, QStringLiteral("work"))}));
    TKeyvaleCsvContent content;
    ASSERT_TRUE(KeyvaleLoadCsvFile(folder + QStringLiteral("/x.csv"), content));
    QStringList targets;
    for (const QString& header : content.Records.front().Fields)
        targets.push_back(KeyvaleAutoMatchTarget(header).value_or(QStringLiteral("None")));
    auto settings = Targets(targets);
    settings.IgnoreFirstRecord = true;
    TKeyvaleCsvImport import(vault.Session(), content.Records, settings);
    RunToEnd(import);

    const auto accounts = Accounts(*vault);
    ASSERT_EQ(accounts.size(), 1u);
    TKeyvaleAccount expected = source;
    TKeyvaleAccount got = accounts[0];
    expected.FileName.clear();
    expected.GroupID = group;
    // Fields the import assigns or computes itself are copied over so that they drop out of the
    // comparison.
    got.AccountID = expected.AccountID;
    got.PasswordStrength = expected.PasswordStrength;
    got.ReAttachFile = expected.ReAttachFile;
    EXPECT_EQ(got.GroupID, group);
    for (const QString& name : KeyvaleAccountColumnNames()) {
        const TKeyvaleAccountColumn* column = KeyvaleFindAccountColumn(name);
        SCOPED_TRACE(name.toStdString());
        if (column->Kind == TKeyvaleColumnKind::Text) {
            EXPECT_EQ(column->Text(got), column->Text(expected));
        } else if (column->Kind == TKeyvaleColumnKind::Date && name != u"ExpireDate") {
            EXPECT_EQ(DatabaseDateTimeToSQLDateTime(got.*(column->DateMember)),
                      DatabaseDateTimeToSQLDateTime(expected.*(column->DateMember)));
        }
    }
}

TEST_F(CsvImportTest, AFileWithAStrayByteImportsItsOtherLinesUnchanged)
{
    // Saved by an editor that wrote one line in Latin-1 into a UTF-8 file.
    const QString folder = MakeTestFolder();
    const QString path = folder + QStringLiteral("/stray.csv");
    WriteWholeFile(path, QByteArray("Title,Password\n") + "Mail," +
                             QString::fromUtf8("pässwörd").toUtf8() + "\nBank,s\xE4ve\n" + "Snow," +
                             QString::fromUtf8("☃ ünïcode").toUtf8() + "\n");
    TKeyvaleCsvContent content;
    ASSERT_TRUE(KeyvaleLoadCsvFile(path, content));
    EXPECT_EQ(content.UnreadableLines, std::vector<int>{3});
    EXPECT_FALSE(content.ReadAsLatin1);
    auto settings = Targets({QStringLiteral("Title"), QStringLiteral("Password")});
    settings.IgnoreFirstRecord = true;
    TKeyvaleCsvImport import(vault.Session(), content.Records, settings);
    RunToEnd(import);

    const auto accounts = Accounts(*vault);
    // The header is skipped and the Bank record is dropped, leaving Mail and Snow with their text
    // intact.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].Title, u"Mail");
    EXPECT_EQ(accounts[0].Password.toUtf8(), QString::fromUtf8("pässwörd").toUtf8());
    EXPECT_EQ(accounts[1].Title, u"Snow");
    EXPECT_EQ(accounts[1].Password, QString::fromUtf8("☃ ünïcode"));
}
