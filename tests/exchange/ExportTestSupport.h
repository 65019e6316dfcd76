#pragma once

// A small vault whose accounts carry the values that test a writer: quotes, commas, line
// breaks of every kind, non-ASCII text, custom values with their labels, an account without
// category, one in a subcategory and one in the Trash.

#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"

#include <QFileInfo>
#include <QString>

#include <map>
#include <memory>

inline QString ExportVaultPassword()
{
    return QStringLiteral("Export vault pässwörd 3");
}

// A file of tests/data.
inline QString TestDataFile(const QString& name)
{
    return QStringLiteral(KEYVALE_TEST_DATA_DIR "/") + name;
}

// A date of the fixture's accounts: 2023-03-15 plus days, at 12:00 plus minutes.
inline TDateTime FixtureDate(int days, int minutes = 0)
{
    return 45000.5 + days + minutes / 1440.0;
}

struct TExportFixture
{
    QString Path;
    std::unique_ptr<TKeyvaleSqlConnection> Vault;
    int Banking = 0, Cards = 0, Forums = 0; // Cards lies below Banking
    std::map<QString, int> Ids;             // account title -> id

    int Add(TKeyvaleAccount account)
    {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, account);
        const int id =
            static_cast<int>(SqlInsertRecord(*Vault, QStringLiteral("accounts"), record));
        Ids[account.Title] = id;
        return id;
    }
};

inline TKeyvaleAccount FixtureAccount(const QString& title, int groupID, int day)
{
    TKeyvaleAccount account(FixtureDate(day));
    account.Title = title;
    account.GroupID = groupID;
    account.CreationDate = FixtureDate(day);
    account.ModifiedDate = FixtureDate(day, 90);
    account.PWModifiedDate = FixtureDate(day, 30);
    return account;
}

// The vault: three categories (one below another) and six accounts, in this order: "Plain"
// (Banking), "Quoted, \"tricky\"" (Cards), "Notes" (Forums), "Deleted" (Trash), "Loose" (no
// category), "Ünïcödé ✓" (Banking).
inline TExportFixture MakeExportFixture(const QString& name = QStringLiteral("export"))
{
    TExportFixture f;
    f.Path = MakeTestFolder(name) + QLatin1Char('/') + name + QStringLiteral(".kvd");
    DatabaseCreateNew(f.Path, QString(), ExportVaultPassword(), false);
    f.Vault = OpenVaultFile(f.Path, ExportVaultPassword());
    TKeyvaleSqlConnection& vault = *f.Vault;
    f.Banking = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, vault, QStringLiteral("Banking"),
                                    -1, KeyvaleNoParent);
    f.Cards = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, vault,
                                  QStringLiteral("Credit \"Cards\""), -1, f.Banking);
    f.Forums = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, vault, QStringLiteral("Forums"), -1,
                                   KeyvaleNoParent);

    TKeyvaleAccount plain = FixtureAccount(QStringLiteral("Plain"), f.Banking, 0);
    plain.Username = QStringLiteral("alice");
    plain.Password = QStringLiteral("s3cret!");
    plain.URL = QStringLiteral("https://bank.example.com/");
    plain.Email1 = QStringLiteral("alice@example.com");
    plain.Company = QStringLiteral("Example Bank");
    plain.PasswordStrength = 55;
    plain.Favorite = true;
    f.Add(plain);

    TKeyvaleAccount quoted = FixtureAccount(QStringLiteral("Quoted, \"tricky\""), f.Cards, 1);
    quoted.Username = QStringLiteral("a\"b,c\nd");
    quoted.Password = QStringLiteral("\",,\"\",");
    quoted.Email2 = QStringLiteral(" blanks around ");
    quoted.SetCustomValues(0, QStringLiteral("Card \"No\""), QStringLiteral("4111, 1111"));
    quoted.SetCustomValues(19, QStringLiteral("Last"), QStringLiteral("end"));
    quoted.RegKey = QStringLiteral("KEY-1");
    quoted.Application = QStringLiteral("ftp://files.example.com");
    quoted.PasswordStrength = 10;
    f.Add(quoted);

    TKeyvaleAccount notes = FixtureAccount(QStringLiteral("Notes"), f.Forums, 2);
    notes.Note = QStringLiteral("line 1\nline 2\r\nline 3\rline 4\n");
    notes.SetCustomValues(3, QStringLiteral("Pin"), QStringLiteral("1234"));
    f.Add(notes);

    TKeyvaleAccount deleted = FixtureAccount(QStringLiteral("Deleted"), kcTrash, 3);
    deleted.Password = QStringLiteral("gone");
    f.Add(deleted);

    TKeyvaleAccount loose = FixtureAccount(QStringLiteral("Loose"), -1, 4);
    f.Add(loose);

    TKeyvaleAccount unicode = FixtureAccount(QStringLiteral("Ünïcödé ✓"), f.Banking, 5);
    unicode.Username = QStringLiteral("密码");
    unicode.Note = QStringLiteral("tab\there");
    f.Add(unicode);
    return f;
}
