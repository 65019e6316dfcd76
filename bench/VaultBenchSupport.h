#pragma once

// Shared by the vault benchmarks and vault-workload: accounts with realistic field lengths,
// written, read and counted through the program's own routines.

#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace VaultBench {

// The password of every encrypted vault the benchmarks make.
inline const QString& Password()
{
    static const QString password = QStringLiteral("bench vault password");
    return password;
}

// Scratch files of the run, removed when the process ends.
inline QTemporaryDir& Scratch()
{
    static QTemporaryDir folder;
    return folder;
}

inline QString ScratchPath(const QString& name)
{
    return Scratch().filePath(name);
}

// New vaults make their backup folders below the data folder: keeps it in the scratch folder.
// False when the scratch folder could not be made.
inline bool KeepDataInScratch()
{
    if (!Scratch().isValid())
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(ScratchPath(QStringLiteral("data"))));
    return true;
}

inline QString RandomText(std::mt19937& random, int minLength, int maxLength,
                          const char* alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789")
{
    const int length = std::uniform_int_distribution<int>(minLength, maxLength)(random);
    const int size = static_cast<int>(std::char_traits<char>::length(alphabet));
    std::uniform_int_distribution<int> pick(0, size - 1);
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[pick(random)]);
    return text;
}

// Accounts as people keep them: a title, a user name, a password, a web address and an e-mail
// address nearly always, a note now and then, a few custom fields, dates over three years.
inline std::vector<TKeyvaleAccount> GenerateAccounts(int count, std::uint32_t seed = 1234)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    // A fixed day (2023-03-15), so that every run writes the same vault.
    const TDateTime now = 45000.0;
    std::vector<TKeyvaleAccount> accounts;
    accounts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TKeyvaleAccount account(now);
        account.Title = RandomText(random, 6, 28);
        account.GroupID = std::uniform_int_distribution<int>(1, 14)(random);
        account.Company = percent(random) < 40 ? RandomText(random, 4, 20) : QString();
        account.Username = RandomText(random, 6, 24, "abcdefghijklmnopqrstuvwxyz0123456789._@");
        account.Password = RandomText(random, 8, 24,
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789!#$%&*+-=?@^_");
        account.PasswordStrength = std::uniform_int_distribution<int>(0, 100)(random);
        account.URL = QStringLiteral("https://www.") +
                      RandomText(random, 5, 20, "abcdefghijklmnopqrstuvwxyz") +
                      QStringLiteral(".com/") + RandomText(random, 0, 30);
        account.Email1 = RandomText(random, 5, 15, "abcdefghijklmnopqrstuvwxyz.") +
                         QStringLiteral("@example.org");
        account.Email2 = percent(random) < 10 ? RandomText(random, 10, 30) : QString();
        account.Note = percent(random) < 35 ? RandomText(random, 10, 400) : QString();
        const int customs = std::uniform_int_distribution<int>(0, 3)(random);
        for (int c = 0; c < customs; ++c)
            account.SetCustomValues(c, RandomText(random, 4, 12), RandomText(random, 4, 24));
        account.Favorite = percent(random) < 8;
        account.CreationDate = now - std::uniform_int_distribution<int>(0, 1100)(random);
        account.ModifiedDate = account.CreationDate;
        account.PWModifiedDate = now - std::uniform_int_distribution<int>(0, 1100)(random);
        accounts.push_back(account);
    }
    return accounts;
}

// Inserts the accounts in one transaction.
inline void InsertAccounts(TKeyvaleSqlConnection& vault, std::vector<TKeyvaleAccount>& accounts)
{
    TKeyvaleSqlTransaction transaction(vault);
    TKeyvaleAccountRowWriter writer(vault);
    for (TKeyvaleAccount& account : accounts)
        account.AccountID = static_cast<qint32>(writer.Insert(account));
    transaction.Commit();
}

// A new vault with the sample content, then the accounts; the file is closed afterwards.
inline void CreateVault(const QString& path, const QString& password,
                        std::vector<TKeyvaleAccount>& accounts)
{
    DatabaseCreateNew(path, QString(), password, true);
    TKeyvaleSqlConnection vault;
    DatabaseSetupLiteConnection(vault, path, QString(), password, false);
    vault.Connect();
    InsertAccounts(vault, accounts);
}

// Adds an account holding one attachment of that size to the open vault, in one transaction,
// the attachment written a megabyte at a time so that making it costs no memory of its size.
inline void AddLargeAttachment(TKeyvaleSqlConnection& vault, qint64 size)
{
    constexpr qint64 kPiece = 1024 * 1024;
    TKeyvaleSqlTransaction transaction(vault);
    TKeyvaleAccount account;
    account.Title = QStringLiteral("holds the attachment");
    const qint64 accountID = TKeyvaleAccountRowWriter(vault).Insert(account);
    vault.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                                 "VALUES (?, 'large.bin', '2024-01-01 00:00:00.000', "
                                 "zeroblob(?))"),
                  {accountID, size});
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(vault.Handle(), "main", "files", "File", vault.LastInsertRowId(), 1,
                          &blob) != SQLITE_OK)
        throw std::runtime_error("cannot open the attachment");
    QByteArray piece(static_cast<qsizetype>(kPiece), Qt::Uninitialized);
    for (qint64 offset = 0; offset < size; offset += piece.size()) {
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>((offset / kPiece + i * 7) & 0xff);
        const int length = static_cast<int>(std::min<qint64>(piece.size(), size - offset));
        sqlite3_blob_write(blob, piece.constData(), length, static_cast<int>(offset));
    }
    sqlite3_blob_close(blob);
    transaction.Commit();
}

// Every account of the vault as objects, into a list whose room is kept from call to call.
inline void LoadAccounts(TKeyvaleSqlConnection& vault, std::vector<TKeyvaleAccount>& accounts)
{
    accounts.clear();
    TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT * FROM accounts"));
    const TDateTime now = 45000.0;
    while (rows.Step()) {
        accounts.emplace_back(now);
        DatabaseAssignRecordToAccount(rows, accounts.back());
    }
}

// The ids the category tree counts: every category, then the views and the security checks.
inline std::vector<int> CountedIds(TKeyvaleSqlConnection& vault)
{
    std::vector<int> ids;
    TKeyvaleSqlStatement groups(vault, QStringLiteral("SELECT GroupID FROM groups"));
    while (groups.Step())
        ids.push_back(static_cast<int>(groups.Int(0)));
    for (const int id : {kcAllItems, kcFavorites, kcTrash, kcOlderThanYear, kcSixToTwelveMonths,
                         kcWeak, kcVeryWeak})
        ids.push_back(id);
    return ids;
}

// Every id's count, one query per id.
inline long long CountAll(TKeyvaleSqlConnection& vault, const std::vector<int>& ids)
{
    long long total = 0;
    for (const int id : ids)
        total += DatabaseGroupGetCount(vault, id);
    return total;
}

// The same from one pass over the table, as the category tree counts.
inline long long CountAllOnePass(TKeyvaleSqlConnection& vault, const std::vector<int>& ids)
{
    long long total = 0;
    for (const int count : DatabaseGroupGetCounts(vault, ids))
        total += count;
    return total;
}

// The page size in a vault file's plain header.
inline int PageSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(18);
    if (header.size() < 18)
        return 0;
    const int value =
        (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    return value == 1 ? 65536 : value;
}

// Pages of a vault file.
inline std::int64_t PageCount(const QString& path)
{
    const int pageSize = PageSize(path);
    return pageSize > 0 ? QFile(path).size() / pageSize : 0;
}

} // namespace VaultBench
