// Why a vault file does not open: not a vault, damaged, in use or a wrong password, each told
// apart, and every refused file left byte for byte as it was.

#include "CutCommitSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultFileCheck.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Result = TKeyvaleVaultOpenResult;

const char* Name(Result result)
{
    switch (result) {
    case Result::Ok:
        return "Ok";
    case Result::NotAVault:
        return "NotAVault";
    case Result::Damaged:
        return "Damaged";
    case Result::InUse:
        return "InUse";
    case Result::OpenElsewhere:
        return "OpenElsewhere";
    case Result::InvalidPassword:
        return "InvalidPassword";
    case Result::Unreadable:
        return "Unreadable";
    }
    return "?";
}

// A vault large enough that its accounts table spreads over many leaf pages under an
// interior page, as a vault in use does.
QString FilledVault(const QString& name)
{
    const QString path = NewVaultPath(name);
    DatabaseCreateNew(path, QString(), TestVaultPassword(), true);
    AddManyAccounts(path, TestVaultPassword());
    return path;
}

} // namespace

TEST(VaultOpenResultTest, DamagedVaultsAreRefusedWithTheirReasonAndKeepEveryByte)
{
    const QString sound = FilledVault(QStringLiteral("sound"));
    ASSERT_EQ(DatabaseCheckVault(sound, TestVaultPassword(), true), Result::Ok);
    const QByteArray original = ReadWholeFile(sound);
    const std::vector<int> leaves = AccountLeafPages(sound, TestVaultPassword());
    ASSERT_GE(leaves.size(), 3u);

    const QString folder = MakeTestFolder(QStringLiteral("damaged"));
    const QString path = folder + QStringLiteral("/Damaged.kvd");
    for (const TVaultDamage& damage : VaultDamages()) {
        SCOPED_TRACE(damage.Name);
        const QByteArray bytes = damage.Make(original, leaves);
        ASSERT_NE(bytes, original);
        WriteWholeFile(path, bytes);
        const Result checked = DatabaseCheckVault(path, TestVaultPassword(), true);
        EXPECT_STREQ(Name(checked), Name(damage.Expected));

        // The window's own connection refuses it the same way and stays closed.
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, path, QString(), TestVaultPassword(), false);
        EXPECT_STREQ(Name(DatabaseConnectVault(connection, true)), Name(damage.Expected));
        EXPECT_FALSE(connection.Connected());

        EXPECT_EQ(ReadWholeFile(path), bytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Damaged.kvd")}); // no journal left behind
        QFile::remove(path);
    }
}

TEST(VaultOpenResultTest, OnlyAWrongKeyIsAnInvalidPassword)
{
    const QString path = FilledVault(QStringLiteral("keys"));
    const QByteArray before = ReadWholeFile(path);
    const QString right = TestVaultPassword();
    std::vector<QString> wrong = {QString(), right.toUpper(), right + QStringLiteral(" "),
                                  right.left(right.size() - 1)};
    for (int i = 0; i < 40; ++i)
        wrong.push_back(QStringLiteral("guess %1").arg(i));
    for (const QString& password : wrong) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_STREQ(Name(DatabaseCheckVault(path, password, true)), "InvalidPassword");
        EXPECT_FALSE(DatabaseCheckPassword(path, password));
    }
    EXPECT_STREQ(Name(DatabaseCheckVault(path, right, false)), "Ok");
    EXPECT_TRUE(DatabaseCheckPassword(path, right));
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(VaultOpenResultTest, AVaultLockedForAMomentOpensOnceItIsFree)
{
    ASSERT_EQ(KeyvaleBusyTimeout(), KeyvaleBusyTimeoutMs);
    const QString path = FilledVault(QStringLiteral("moment"));
    TLockingProcess other(path, TestVaultPassword(), std::chrono::milliseconds(1000));
    ASSERT_TRUE(other.Holding());
    EXPECT_STREQ(Name(DatabaseCheckVault(path, TestVaultPassword(), false)), "Ok");
    EXPECT_TRUE(other.Release());
}

TEST(VaultOpenResultTest, AVaultLockedPastTheWaitIsInUseAndOpensOnceFree)
{
    const TBusyTimeout wait(100);
    const QString path = FilledVault(QStringLiteral("held"));
    const QByteArray before = ReadWholeFile(path);
    TLockingProcess other(path, TestVaultPassword(), std::chrono::milliseconds(0));
    ASSERT_TRUE(other.Holding());
    // The right password and a wrong one alike: the lock hides whether the key is right.
    for (const QString& password : {TestVaultPassword(), QStringLiteral("wrong")}) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_STREQ(Name(DatabaseCheckVault(path, password, true)), "InUse");
    }
    TKeyvaleSqlConnection window;
    DatabaseSetupLiteConnection(window, path, QString(), TestVaultPassword(), false);
    EXPECT_STREQ(Name(DatabaseConnectVault(window, true)), "InUse");
    EXPECT_FALSE(window.Connected());

    EXPECT_TRUE(other.Release());
    EXPECT_STREQ(Name(DatabaseConnectVault(window, true)), "Ok");
    EXPECT_TRUE(window.Connected());
    window.Close();
    EXPECT_EQ(ReadWholeFile(path), before);
}

// A commit that grows the vault, cut short at several of the pages it writes to the vault file
// (counted by their bytes, however many of them one write carries): before the first, once the
// first page (whose header already counts the new pages) is written, before and half-way
// through a page in the middle, before the last and half-way through the last. A connection
// that may not write leaves the vault and its journal alone; any other open rolls the journal
// back, with a wrong key as with the right one, and the vault is then byte for byte what it was
// before the commit.
TEST(VaultOpenResultTest, ACommitCutShortIsRolledBackByTheNextOpenWhateverTheKey)
{
    const QString path = FilledVault(QStringLiteral("cut"));
    const QString journal = path + QStringLiteral("-journal");
    const QByteArray committed = ReadWholeFile(path);
    const int pageSize = PageSizeOf(committed);
    const auto growing = [](TKeyvaleSqlConnection& vault) {
        vault.Execute(QStringLiteral("INSERT INTO accounts(Title) VALUES ('in flight')"));
        vault.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, File) VALUES "
                                     "(last_insert_rowid(), 'big.bin', ?)"),
                      {QByteArray(120000, 'b')});
    };
    // The commit as a whole, on a copy: how many pages it writes.
    const QString copy = NewVaultPath(QStringLiteral("count"));
    WriteWholeFile(copy, committed);
    const TCutCommitRun whole =
        CutCommit(copy, TestVaultPassword(), 0, TCommitCut::BeforePage, growing);
    ASSERT_FALSE(whole.Cut);
    ASSERT_GT(ReadWholeFile(copy).size(), committed.size() + 100000);
    ASSERT_GE(whole.Pages, 8);

    struct Cut
    {
        int page;
        TCommitCut how;
    };
    const Cut cuts[] = {{1, TCommitCut::BeforePage},
                        {2, TCommitCut::BeforePage},
                        {whole.Pages / 2, TCommitCut::BeforePage},
                        {whole.Pages / 2, TCommitCut::HalfWay},
                        {whole.Pages, TCommitCut::BeforePage},
                        {whole.Pages, TCommitCut::HalfWay}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "page " << cut.page << " of " << whole.Pages
                                        << (cut.how == TCommitCut::HalfWay ? ", half" : ""));
        WriteWholeFile(path, committed);
        ASSERT_TRUE(CutCommit(path, TestVaultPassword(), cut.page, cut.how, growing).Cut);
        const QByteArray left = ReadWholeFile(path);
        ASSERT_TRUE(KeyvaleVaultJournalWaits(path));
        if (cut.page > 1 || cut.how == TCommitCut::HalfWay) {
            EXPECT_NE(left, committed) << "the cut left the vault as it was: nothing to roll back";
        }
        if (cut.page == 2 && cut.how == TCommitCut::BeforePage) {
            EXPECT_EQ(CheckKeyvaleVaultFile(path), Result::Damaged)
                << "the header counts pages the file does not hold";
        }
        if (cut.page == whole.Pages && cut.how == TCommitCut::HalfWay) {
            EXPECT_NE(left.size() % pageSize, 0) << "the last page is half written";
        }

        TKeyvaleSqlConnection reader;
        DatabaseSetupLiteConnection(reader, path, QString(), TestVaultPassword(), false);
        reader.ReadOnly = true;
        EXPECT_STREQ(Name(DatabaseConnectVault(reader, true)), "Damaged");
        EXPECT_EQ(ReadWholeFile(path), left);
        EXPECT_TRUE(KeyvaleVaultJournalWaits(path));

        EXPECT_STREQ(Name(DatabaseCheckVault(path, QStringLiteral("wrong"), true)),
                     "InvalidPassword");
        EXPECT_EQ(ReadWholeFile(path), committed);
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_STREQ(Name(DatabaseCheckVault(path, TestVaultPassword(), true)), "Ok");
        EXPECT_EQ(ReadWholeFile(path), committed);
    }
}

// A bit flipped in page 1's encrypted body makes the engine fail its first read of the schema,
// as a wrong key does. Under the right key the vault is damaged (and its backups are offered),
// under a wrong one the password is still wrong; either way the file keeps every byte. The
// places: page 1's b-tree header and cell pointers, and the schema's records at its end.
TEST(VaultOpenResultTest, ADamagedFirstPageIsDamagedUnderTheRightKeyAndWrongUnderAnother)
{
    const QString sound = FilledVault(QStringLiteral("first"));
    const QByteArray original = ReadWholeFile(sound);
    const int pageSize = PageSizeOf(original);
    ASSERT_EQ(pageSize, 4096);
    const int places[] = {100,
                          108,
                          116,
                          pageSize - 2716,
                          pageSize - 1948,
                          pageSize - 1436,
                          pageSize - 924,
                          pageSize - 412,
                          pageSize - 156};
    const QString right = TestVaultPassword();
    const QString wrongs[] = {QStringLiteral("wrong"), QString(), right.toUpper()};

    const QString folder = MakeTestFolder(QStringLiteral("first-page"));
    const QString path = folder + QStringLiteral("/Damaged.kvd");
    for (const int at : places) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " of page 1");
        QByteArray bytes = original;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        WriteWholeFile(path, bytes);

        EXPECT_STREQ(Name(DatabaseCheckVault(path, right, false)), "Damaged");
        EXPECT_STREQ(Name(DatabaseCheckVault(path, right, true)), "Damaged");
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, path, QString(), right, false);
        EXPECT_STREQ(Name(DatabaseConnectVault(connection, true)), "Damaged");
        EXPECT_FALSE(connection.Connected());
        for (const QString& wrong : wrongs) {
            SCOPED_TRACE(wrong.toStdString());
            EXPECT_STREQ(Name(DatabaseCheckVault(path, wrong, false)), "InvalidPassword");
        }
        EXPECT_EQ(ReadWholeFile(path), bytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Damaged.kvd")});
    }
}
