// The CSV and text writers, the accounts an export scope takes, and the files they make.

#include "ExportTestSupport.h"
#include "FileModeSupport.h"
#include "FileTimeSupport.h"
#include "KeyValeSettings.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleSharedFileWriter.h"
#include "LeftoverSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The UTF-8 byte order mark that every exported text file is expected to begin with, even one with
// no accounts.
const QByteArray kBom("\xEF\xBB\xBF");

// The fields of one CSV line as the writer quotes them: each in double quotes, "" inside for a
// quote, separated by commas. Fails the test on anything else.
QStringList SplitCsvLine(const QString& line)
{
    QStringList fields;
    qsizetype i = 0;
    // Each pass reads one field: it must open with a quote, runs to the closing quote, and may be
    // followed only by a comma.
    while (i < line.size()) {
        if (line[i] != QLatin1Char('"')) {
            ADD_FAILURE() << "field without quotes at " << i;
            // Returning the fields read so far makes the callers' size checks fail too, besides
            // this message.
            return fields;
        }
        QString field;
        ++i;
        for (;;) {
            if (i >= line.size()) {
                ADD_FAILURE() << "unterminated field";
                return fields;
            }
            // A doubled quote is one literal quote and a single quote ends the field; for example
            // "a""b" yields a"b.
            if (line[i] == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            field += line[i++];
        }
        fields << field;
        // A comma after the last field is a failure, because the writer's lines end with the last
        // quoted value.
        if (i < line.size()) {
            EXPECT_EQ(line[i], QLatin1Char(',')) << "at " << i;
            ++i;
            if (i == line.size())
                ADD_FAILURE() << "comma after the last field";
        }
    }
    return fields;
}

// A default scope, which for this fixture yields the five accounts outside the Trash, as the line
// count in the tests below checks.
std::vector<int> AllIDs(TKeyvaleSqlConnection& vault)
{
    return KeyvaleExportAccountIDs(vault, {});
}

QString ExportFile(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TEST(CsvWriter, CleanQuotesEveryValueAndMarksLineBreaks)
{
    struct Case
    {
        QString value;
        bool addComma;
        QString expected;
    };
    // Clean wraps the value in quotes, doubles each inner quote, turns each line break into "<br>"
    // and adds a comma when asked; in "a\r\nb\n\nc\r" the CR LF counts as one break and the two
    // line feeds as two, giving a<br>b<br><br>c<br>.
    const Case cases[] = {
        {QString(), true, QStringLiteral("\"\",")},
        {QString(), false, QStringLiteral("\"\"")},
        {QStringLiteral("plain text"), false, QStringLiteral("\"plain text\"")},
        // A letter, a quote, a letter, a comma, a letter, a line feed and a letter.
        {QStringLiteral("a\"b,c\nd"), false, QStringLiteral("\"a\"\"b,c<br>d\"")},
        {QStringLiteral("\","), true, QStringLiteral("\"\"\",\",")},
        {QStringLiteral(",,"), false, QStringLiteral("\",,\"")},
        {QStringLiteral("\"\""), false, QStringLiteral("\"\"\"\"\"\"")},
        {QStringLiteral(" blanks "), false, QStringLiteral("\" blanks \"")},
        // A carriage return would end the line in the file: it is a line break too, and CR LF
        // is one.
        {QStringLiteral("a\rb"), false, QStringLiteral("\"a<br>b\"")},
        {QStringLiteral("a\r\nb\n\nc\r"), false, QStringLiteral("\"a<br>b<br><br>c<br>\"")},
        {QStringLiteral("Ünïcödé ✓ 密码"), false, QStringLiteral("\"Ünïcödé ✓ 密码\"")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Clean(c.value, c.addComma), c.expected) << c.value.toStdString();
        // A raw CR or LF left in a value would split one record over several lines of the file.
        EXPECT_FALSE(Clean(c.value, c.addComma).contains(QLatin1Char('\n')));
        EXPECT_FALSE(Clean(c.value, c.addComma).contains(QLatin1Char('\r')));
    }
}

TEST(CsvWriter, HeaderNamesTheFiftyFiveColumnsInOrder)
{
    // The stale text shows that the header replaces what the string held instead of being appended
    // to it.
    QString header = QStringLiteral("left over");
    GetExportHeaderForRecord(TjxmExportFormat::efCSV, header);
    ASSERT_TRUE(header.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(header.count(QLatin1Char('\n')), 1);
    // chopped(1) drops the single closing line feed, so only the comma-separated names are split.
    const QStringList names = SplitCsvLine(header.chopped(1));
    ASSERT_EQ(names.size(), 55);
    // Nine fields, twenty custom values, six more fields and twenty custom labels: 9 + 20 + 6 + 20
    // = 55 columns.
    QStringList expected{
        QStringLiteral("Title"),   QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("Website"), QStringLiteral("Email1"),   QStringLiteral("Email2"),
        QStringLiteral("Company"), QStringLiteral("FileName"), QStringLiteral("Note")};
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("Custom%1").arg(i);
    expected << QStringLiteral("Application") << QStringLiteral("RegKey")
             << QStringLiteral("GroupName") << QStringLiteral("CreationDate")
             << QStringLiteral("ModifiedDate") << QStringLiteral("PWModifiedDate");
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("CuName%1").arg(i);
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(header.contains(QStringLiteral(", "))) << "no blank after a comma";
}

TEST(CsvWriter, OnlyCsvAndTextWriteAnything)
{
    TKeyvaleAccount account;
    account.Title = QStringLiteral("Something");
    const TKeyvaleExportLabels labels;
    struct Case
    {
        TjxmExportFormat format;
        bool header;
        bool data;
    };
    // Only CSV writes a header; text writes data only; PDF, HTML and DB leave both strings empty,
    // which the "stale" start values prove are cleared.
    const Case cases[] = {
        {TjxmExportFormat::efCSV, true, true},   {TjxmExportFormat::efText, false, true},
        {TjxmExportFormat::efPDF, false, false}, {TjxmExportFormat::efHTML, false, false},
        {TjxmExportFormat::efDB, false, false},
    };
    for (const Case& c : cases) {
        QString header = QStringLiteral("stale");
        QString data = QStringLiteral("stale");
        GetExportHeaderForRecord(c.format, header);
        GetExportDataForRecord(c.format, account, labels, data);
        EXPECT_EQ(!header.isEmpty(), c.header) << static_cast<int>(c.format);
        EXPECT_EQ(!data.isEmpty(), c.data) << static_cast<int>(c.format);
    }
}

// Each test gets a new fixture vault and an empty output folder, so files of one test never meet
// another's.
class ExportFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture = MakeExportFixture();
        folder = MakeTestFolder(QStringLiteral("out"));
    }

    TKeyvaleSqlConnection& Vault() { return *fixture.Vault; }

    TExportFixture fixture;
    QString folder;
};

// The kept files hold the stored date text with ":" between hours, minutes and seconds.
#define SKIP_UNLESS_COLON_TIMES()                                                                  \
    do {                                                                                           \
        if (KeyvaleSystemTimeFormat().TimeSeparator != QLatin1Char(':'))                           \
            GTEST_SKIP() << "the locale's time separator is not ':'";                              \
    } while (false)

// The kept file in tests/data is compared byte for byte; the skip guards against date text written
// with another time separator.
TEST_F(ExportFiles, CsvOfTheFixtureIsTheKeptFileByteForByte)
{
    SKIP_UNLESS_COLON_TIMES();
    const QString file = ExportFile(folder, "fixture.csv");
    ASSERT_EQ(ExportAccountsToTextFile(Vault(), AllIDs(Vault()), TjxmExportFormat::efCSV, file,
                                       TKeyValeAppSettings::DefaultCustomFields()),
              TKeyvaleExportOutcome::Ok);
    EXPECT_EQ(ReadWholeFile(file),
              ReadWholeFile(TestDataFile(QStringLiteral("export-fixture.csv"))));
}

TEST_F(ExportFiles, TextOfTheFixtureIsTheKeptFileByteForByte)
{
    SKIP_UNLESS_COLON_TIMES();
    const QString file = ExportFile(folder, "fixture.txt");
    ASSERT_EQ(ExportAccountsToTextFile(Vault(), AllIDs(Vault()), TjxmExportFormat::efText, file,
                                       TKeyValeAppSettings::DefaultCustomFields()),
              TKeyvaleExportOutcome::Ok);
    EXPECT_EQ(ReadWholeFile(file),
              ReadWholeFile(TestDataFile(QStringLiteral("export-fixture.txt"))));
}

TEST_F(ExportFiles, EveryCsvLineHoldsFiftyFiveQuotedValues)
{
    const QString text =
        KeyvaleExportText(Vault(), AllIDs(Vault()), TjxmExportFormat::efCSV, QStringList());
    ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
    // The fixture has six accounts; "Deleted" lies in the Trash and must not appear.
    ASSERT_EQ(lines.size(), 1 + 5) << "the header and the five accounts outside the Trash";
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\r')));
        EXPECT_EQ(SplitCsvLine(line).size(), 55) << line.toStdString();
    }
    const QStringList quoted = SplitCsvLine(lines[2]);
    EXPECT_EQ(quoted[0], QStringLiteral("Quoted, \"tricky\""));
    EXPECT_EQ(quoted[1], QStringLiteral("a\"b,c<br>d"));
    EXPECT_EQ(quoted[2], QStringLiteral("\",,\"\","));
    EXPECT_EQ(quoted[9], QStringLiteral("4111, 1111"));        // Custom0
    EXPECT_EQ(quoted[31], QStringLiteral("Credit \"Cards\"")); // GroupName
    EXPECT_EQ(quoted[35], QStringLiteral("Card \"No\""));      // CuName0
    EXPECT_EQ(quoted[54], QStringLiteral("Last"));             // CuName19
    // The note's LF, CR LF, CR and closing LF each become one "<br>".
    EXPECT_EQ(SplitCsvLine(lines[3])[8],
              QStringLiteral("line 1<br>line 2<br>line 3<br>line 4<br>"));
    // "Loose" has no category, so its GroupName column is empty, not missing.
    EXPECT_EQ(SplitCsvLine(lines[4])[31], QString()) << "no category: an empty name";
}

TEST_F(ExportFiles, TextCarriesTheProgramWideLabelsAndCsvTheAccountsOwn)
{
    // The text export takes labels from the list handed in, while CSV writes the labels stored
    // with the account, so renaming slot 3 shows in one and not the other.
    const std::vector<int> notes{fixture.Ids.at(QStringLiteral("Notes"))};
    QStringList labels = TKeyValeAppSettings::DefaultCustomFields();
    labels[3] = QStringLiteral("Renamed label");
    const QString text = KeyvaleExportText(Vault(), notes, TjxmExportFormat::efText, labels);
    EXPECT_TRUE(text.contains(QStringLiteral("\nRenamed label: 1234\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Pin")));
    // Unlike CSV, text keeps the note's own line feeds, which add three to the count.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 32 + 3)
        << "31 lines, the closing empty line and the note's three line feeds";
    const QString csv = KeyvaleExportText(Vault(), notes, TjxmExportFormat::efCSV, labels);
    EXPECT_TRUE(csv.contains(QStringLiteral("\"Pin\"")));
    EXPECT_FALSE(csv.contains(QStringLiteral("Renamed label")));
}

TEST_F(ExportFiles, AnExportWithoutAccountsIsTheHeaderAlone)
{
    QString header;
    GetExportHeaderForRecord(TjxmExportFormat::efCSV, header);
    const QString csv = ExportFile(folder, "empty.csv");
    const QString text = ExportFile(folder, "empty.txt");
    // With no ids the CSV file is expected to hold the BOM and header alone, and the text file the
    // BOM alone.
    ASSERT_EQ(ExportAccountsToTextFile(Vault(), {}, TjxmExportFormat::efCSV, csv, QStringList()),
              TKeyvaleExportOutcome::Ok);
    ASSERT_EQ(ExportAccountsToTextFile(Vault(), {}, TjxmExportFormat::efText, text, QStringList()),
              TKeyvaleExportOutcome::Ok);
    EXPECT_EQ(ReadWholeFile(csv), kBom + header.toUtf8());
    EXPECT_EQ(ReadWholeFile(text), kBom);
}

TEST_F(ExportFiles, FilesAreTheOwnersAloneAndReplaceWhole)
{
    // A zero umask means the expected 0600 can only come from the writer, not from the process's
    // file creation mask.
    const TUmaskScope umask(0);
    const QString file = ExportFile(folder, "replace.csv");
    // The old file is larger and readable by group and others; after the export it must carry the
    // new content and mode 0600, and no temporary file may remain.
    WriteWholeFile(file, QByteArray(100000, 'x'));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString shared = ExportFile(folder, "replace.kvs");
    ASSERT_EQ(ExportAccountsToTextFile(Vault(), AllIDs(Vault()), TjxmExportFormat::efCSV, file,
                                       QStringList()),
              TKeyvaleExportOutcome::Ok);
    ASSERT_TRUE(ExportToSharedFile(shared, QStringLiteral("share pw"), Vault(), AllIDs(Vault())));
    EXPECT_EQ(FileMode(file), 0600);
    EXPECT_EQ(FileMode(shared), 0600);
    EXPECT_TRUE(ReadWholeFile(file).startsWith(kBom + "\"Title\""));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("replace.csv"), QStringLiteral("replace.kvs")}))
        << "no temporary file left behind";
}

TEST_F(ExportFiles, AFailedWriteLeavesTheFileThatWasThere)
{
    const QString file = ExportFile(folder, "kept.kvs");
    WriteWholeFile(file, QByteArrayLiteral("the file that was there"));
    // A path inside a folder that does not exist: the text export reports WriteFailed, the shared
    // export CannotCreate.
    const QString missingFolder = ExportFile(folder, "missing/out.csv");
    EXPECT_EQ(ExportAccountsToTextFile(Vault(), AllIDs(Vault()), TjxmExportFormat::efCSV,
                                       missingFolder, QStringList()),
              TKeyvaleExportOutcome::WriteFailed);
    TKeyvaleExportOutcome outcome = TKeyvaleExportOutcome::Ok;
    EXPECT_FALSE(ExportToSharedFile(ExportFile(folder, "missing/out.kvs"), QStringLiteral("pw"),
                                    Vault(), AllIDs(Vault()), &outcome));
    EXPECT_EQ(outcome, TKeyvaleExportOutcome::CannotCreate);

    // The source goes away half-way: nothing replaces the old file.
    const std::vector<int> ids = AllIDs(Vault());
    // Closing the connection after the ids are taken makes the shared writer fail half-way; the
    // old file must stay as it was and no temporary file may remain.
    Vault().Close();
    EXPECT_FALSE(ExportToSharedFile(file, QStringLiteral("pw"), Vault(), ids, &outcome));
    EXPECT_EQ(outcome, TKeyvaleExportOutcome::WriteFailed);
    EXPECT_EQ(ReadWholeFile(file), QByteArrayLiteral("the file that was there"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.kvs")});
}

// A shared-file export killed half-way leaves its hidden temporary file and the engine's
// journal of it beside the file it was to become; the next export of that file removes both.
TEST_F(ExportFiles, TheNextExportRemovesWhatAKilledOneLeftBehind)
{
    const QString shared = ExportFile(folder, "shared.kvs");
    const QString leftover = LeaveTemporaryBehind(shared);
    ASSERT_FALSE(leftover.isEmpty());
    // The engine's journal is named after the temporary file with "-journal" appended.
    const QString journal = leftover + QStringLiteral("-journal");
    WriteWholeFile(journal, QByteArray(512, 'j'));
    ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);
    // Both leftovers are dated an hour back, as those of an earlier killed run would be.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    SetWriteTime(leftover, old);
    SetWriteTime(journal, old);
    // Not a leftover of ours: the same shape, but readable by others.
    const QString foreign = ExportFile(folder, ".shared.kvs.Ab12Cd");
    WriteWholeFile(foreign, "someone else's");
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0644), 0);
    SetWriteTime(foreign, old);

    ASSERT_TRUE(ExportToSharedFile(shared, QStringLiteral("pw"), Vault(), AllIDs(Vault())));

    // Only the foreign file and the new shared file remain, so the leftover and its journal were
    // removed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".shared.kvs.Ab12Cd"), QStringLiteral("shared.kvs")}));
    EXPECT_EQ(ReadWholeFile(foreign), "someone else's");
}

TEST_F(ExportFiles, TheOpenVaultIsRefusedAsDestinationUnderAnySpelling)
{
    const QFileInfo info(fixture.Path);
    const QString dir = info.absolutePath();
    const QString link = ExportFile(folder, "link.kvd");
    ASSERT_TRUE(QFile::link(fixture.Path, link));
    const QString hardLink = ExportFile(folder, "hard.kvd");
    ASSERT_EQ(::link(QFile::encodeName(fixture.Path).constData(),
                     QFile::encodeName(hardLink).constData()),
              0);
    // Each spelling (".", a doubled slash, "..", a symbolic link, a hard link) names the open
    // vault file and must be refused for CSV, text and shared export alike.
    const QString spellings[] = {
        fixture.Path,
        dir + QStringLiteral("/./") + info.fileName(),
        dir + QStringLiteral("//") + info.fileName(),
        dir + QStringLiteral("/../") + QFileInfo(dir).fileName() + QLatin1Char('/') +
            info.fileName(),
        link,
        hardLink,
    };
    const QByteArray before = ReadWholeFile(fixture.Path);
    for (const QString& spelling : spellings) {
        for (const TjxmExportFormat format : {TjxmExportFormat::efCSV, TjxmExportFormat::efText}) {
            EXPECT_EQ(
                ExportAccountsToTextFile(Vault(), AllIDs(Vault()), format, spelling, QStringList()),
                TKeyvaleExportOutcome::SameFileAsVault)
                << spelling.toStdString();
        }
        TKeyvaleExportOutcome outcome = TKeyvaleExportOutcome::Ok;
        EXPECT_FALSE(
            ExportToSharedFile(spelling, QStringLiteral("pw"), Vault(), AllIDs(Vault()), &outcome));
        EXPECT_EQ(outcome, TKeyvaleExportOutcome::SameFileAsVault) << spelling.toStdString();
    }
    // The vault's bytes are unchanged, and the symbolic link was not replaced by a file.
    EXPECT_EQ(ReadWholeFile(fixture.Path), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(ExportFiles, NoScopeEverTakesAnAccountOfTheTrash)
{
    const auto id = [this](const char* title) { return fixture.Ids.at(QString::fromUtf8(title)); };
    // The checks' reference: the fixture's passwords date from March 2023.
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    struct Case
    {
        const char* name;
        TjxmExportMode mode;
        int groupID;
        bool subcategories;
        std::vector<int> selected;
        std::vector<int> expected;
    };
    const int banking = fixture.Banking;
    // Every scope leaves out "Deleted": the Trash itself yields nothing, the favourites view only
    // "Plain", the very weak check only the account of strength 10, and a selection keeps its own
    // order, dropping Trash rows and an id of no account.
    const Case cases[] = {
        {"all",
         TjxmExportMode::jxmemAll,
         -1,
         false,
         {},
         {id("Plain"), id("Quoted, \"tricky\""), id("Notes"), id("Loose"), id("Ünïcödé ✓")}},
        {"category",
         TjxmExportMode::jxmemGroup,
         banking,
         false,
         {},
         {id("Plain"), id("Ünïcödé ✓")}},
        {"category and below",
         TjxmExportMode::jxmemGroup,
         banking,
         true,
         {},
         {id("Plain"), id("Quoted, \"tricky\""), id("Ünïcödé ✓")}},
        {"subcategory alone",
         TjxmExportMode::jxmemGroup,
         fixture.Cards,
         true,
         {},
         {id("Quoted, \"tricky\"")}},
        {"the Trash", TjxmExportMode::jxmemGroup, kcTrash, false, {}, {}},
        {"the Trash and below", TjxmExportMode::jxmemGroup, kcTrash, true, {}, {}},
        {"all items view",
         TjxmExportMode::jxmemGroup,
         kcAllItems,
         false,
         {},
         {id("Plain"), id("Quoted, \"tricky\""), id("Notes"), id("Loose"), id("Ünïcödé ✓")}},
        {"favourites view", TjxmExportMode::jxmemGroup, kcFavorites, false, {}, {id("Plain")}},
        {"very weak check",
         TjxmExportMode::jxmemGroup,
         kcVeryWeak,
         false,
         {},
         {id("Quoted, \"tricky\"")}},
        {"older than a year",
         TjxmExportMode::jxmemGroup,
         kcOlderThanYear,
         false,
         {},
         {id("Plain"), id("Quoted, \"tricky\""), id("Notes"), id("Loose"), id("Ünïcödé ✓")}},
        {"six to twelve months", TjxmExportMode::jxmemGroup, kcSixToTwelveMonths, false, {}, {}},
        {"selection, grid order",
         TjxmExportMode::jxmemSelected,
         -1,
         false,
         {id("Notes"), id("Deleted"), id("Plain")},
         {id("Notes"), id("Plain")}},
        {"selection of the Trash",
         TjxmExportMode::jxmemSelected,
         kcTrash,
         false,
         {id("Deleted")},
         {}},
        {"selection of a deleted row", TjxmExportMode::jxmemSelected, -1, false, {9999}, {}},
    };
    for (const Case& c : cases) {
        TKeyvaleExportScope scope;
        scope.Mode = c.mode;
        scope.GroupID = c.groupID;
        scope.IncludeSubcategories = c.subcategories;
        scope.SelectedAccountIDs = c.selected;
        scope.Now = now;
        EXPECT_EQ(KeyvaleExportAccountIDs(Vault(), scope), c.expected) << c.name;
    }
    // Whatever list a caller hands in, an account of the Trash is not written.
    const QString text = KeyvaleExportText(Vault(), {id("Deleted"), id("Plain")},
                                           TjxmExportFormat::efCSV, QStringList());
    EXPECT_FALSE(text.contains(QStringLiteral("Deleted")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Plain\"")));
    // Nothing of the export is left in the vault.
    EXPECT_EQ(QueryInt(Vault(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                               "name='export'")),
              0);
}
