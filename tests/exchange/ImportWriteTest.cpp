// An import writes the open vault through the one write the session hands out: the views hear of
// it once, at its end; a failure half-way leaves the vault and the views as they were; a vault
// that can only be read refuses it.

#include "CsvFileSupport.h"
#include "ExchangeTestSupport.h"
#include "KeyvaleCsvImport.h"
#include "KeyvaleSharedFileReader.h"
#include "KeyvaleSharedFileWriter.h"
#include "VaultHolderSupport.h"

#include <QSignalSpy>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kSharePassword = QStringLiteral("share");

// One kind of import, run a record at a time as the wizard runs it.
struct TImportRun
{
    std::function<void()> Start;
    std::function<bool()> AtEnd;
    std::function<void()> Next;
    std::function<void()> Finish;
};

// The two kinds of import of the same two accounts, one of them in a category the vault lacks.
struct TImportKind
{
    const char* Name;
    std::function<TImportRun(TKeyvaleVaultSession&)> Make;
};

// The accounts of the imports: "first" in the category "Imported", "second" in none.
std::vector<TKeyvaleCsvRecord> CsvRecords()
{
    return {{1, {QStringLiteral("first"), QStringLiteral("Imported")}},
            {2, {QStringLiteral("second"), QString()}}};
}

QString SharedFileOfTheAccounts()
{
    TTestVault source;
    const int category = source.AddGroup(QStringLiteral("Imported"));
    std::vector<int> ids;
    for (const auto& [title, group] :
         {std::pair{QStringLiteral("first"), category}, std::pair{QStringLiteral("second"), -1}}) {
        TKeyvaleAccount account;
        account.Title = title;
        account.GroupID = group;
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *source, account);
        ids.push_back(account.AccountID);
    }
    const QString path = MakeTestFolder(QStringLiteral("shared")) + QStringLiteral("/a.kvs");
    EXPECT_TRUE(ExportToSharedFile(path, kSharePassword, *source, ids));
    return path;
}

std::vector<TImportKind> ImportKinds()
{
    return {
        {"CSV",
         [](TKeyvaleVaultSession& session) {
             TKeyvaleCsvImportSettings settings;
             settings.MatchFields = {QStringLiteral("Title"), QStringLiteral("Category")};
             auto import = std::make_shared<TKeyvaleCsvImport>(session, CsvRecords(), settings);
             return TImportRun{[import] { import->Start(); }, [import] { return import->AtEnd(); },
                               [import] { import->ImportNext(); }, [import] { import->Finish(); }};
         }},
        {"shared file",
         [](TKeyvaleVaultSession& session) {
             auto import = std::make_shared<TKeyvaleSharedFileImport>(
                 session, SharedFileOfTheAccounts(), kSharePassword);
             return TImportRun{
                 [import] { ASSERT_EQ(import->Start(), TKeyvaleSharedFileRefusal::None); },
                 [import] { return import->AtEnd(); }, [import] { import->ImportNext(); },
                 [import] { import->Finish(); }};
         }},
    };
}

QStringList Titles(TKeyvaleSqlConnection& vault)
{
    QStringList titles;
    TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT Title FROM accounts ORDER BY Title"));
    while (rows.Step())
        titles << rows.Text(0);
    return titles;
}

} // namespace

TEST(ImportWriteTest, AnImportIsToldOnceAtItsEndWithItsAccountsAndCategories)
{
    for (const TImportKind& kind : ImportKinds()) {
        SCOPED_TRACE(kind.Name);
        TTestVault vault;
        TKeyvaleVaultSession& session = vault.Session();
        session.Categories().LoadGroups();
        QSignalSpy updates(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
        QSignalSpy groups(&session.Categories(), &TKeyvaleCategories::GroupsChanged);
        std::vector<TKeyvaleAccountsUpdate> told;
        QObject::connect(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
                         [&](const TKeyvaleAccountsUpdate& update) { told.push_back(update); });

        TImportRun run = kind.Make(session);
        run.Start();
        EXPECT_TRUE(session.Work().Busy()) << "no command starts while the import runs";
        while (!run.AtEnd()) {
            run.Next();
            EXPECT_EQ(updates.count(), 0) << "nothing is told before the end";
            EXPECT_EQ(groups.count(), 0);
        }
        run.Finish();

        EXPECT_FALSE(session.Work().Busy());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Kind, TKeyvaleAccountsUpdate::TKind::Reloaded);
        EXPECT_EQ(told[0].AccountIDs.size(), 2u);
        EXPECT_TRUE(told[0].GroupsChanged);
        EXPECT_EQ(groups.count(), 1);
        // The session's categories and counts are those of the vault as it is now.
        const int imported = session.Categories().GroupIDOf(QStringLiteral("Imported"));
        ASSERT_GT(imported, 0);
        EXPECT_FALSE(session.Categories().GroupName(imported).isEmpty());
        EXPECT_EQ(session.Categories().GroupCount(imported), 1);
        EXPECT_EQ(Titles(*vault), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }
}

// The vault refuses the second account half-way (a trigger stands in for a full disk): the
// first account and the new category are undone with it, and the views hear nothing.
TEST(ImportWriteTest, AFailureHalfWayWritesNothingAndTellsNothing)
{
    for (const TImportKind& kind : ImportKinds()) {
        SCOPED_TRACE(kind.Name);
        TTestVault vault;
        TKeyvaleVaultSession& session = vault.Session();
        vault->Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON accounts WHEN "
                                      "NEW.Title = 'second' BEGIN SELECT RAISE(ABORT, 'full'); "
                                      "END"));
        const QString before = VaultSnapshot(*vault);
        QSignalSpy updates(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
        QSignalSpy groups(&session.Categories(), &TKeyvaleCategories::GroupsChanged);

        TImportRun run = kind.Make(session);
        run.Start();
        EXPECT_ANY_THROW({
            while (!run.AtEnd())
                run.Next();
        });
        run.Finish(); // after the failure: nothing left to commit

        EXPECT_EQ(VaultSnapshot(*vault), before);
        EXPECT_FALSE(vault->InTransaction());
        EXPECT_FALSE(session.Work().Busy());
        EXPECT_EQ(updates.count(), 0);
        EXPECT_EQ(groups.count(), 0);
    }
}

TEST(ImportWriteTest, AVaultThatCanOnlyBeReadRefusesAnImportBeforeItWrites)
{
    for (const TImportKind& kind : ImportKinds()) {
        SCOPED_TRACE(kind.Name);
        QString path;
        {
            TTestVault made;
            path = made.Path;
        }
        const QByteArray before = ReadWholeFile(path);
        const TReadOnlyVaultFile readOnly(path);
        TKeyvaleVaultSession session;
        ASSERT_EQ(session.Vault().Open(path, QString(), ExchangeTestPassword()),
                  TKeyvaleVaultOpenResult::Ok);
        ASSERT_TRUE(session.Vault().ReadOnly());
        QSignalSpy updates(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
        try {
            TImportRun run = kind.Make(session);
            run.Start();
            ADD_FAILURE() << "the import was not refused";
        } catch (const TKeyvaleSqlError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), KeyvaleVaultReadOnlyMessage());
        }
        EXPECT_FALSE(session.Work().Busy());
        EXPECT_EQ(updates.count(), 0);
        session.Vault().Close();
        EXPECT_EQ(ReadWholeFile(path), before);
    }
}
