#pragma once

// Reading and writing a vault file beside the program, with the core routines any reader of
// the file would use. For test binaries that link the core library.

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultFileCheck.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A connected connection of its own to an existing vault file.
inline std::unique_ptr<TKeyvaleSqlConnection> OpenVaultFile(const QString& path,
                                                            const QString& password)
{
    auto connection = std::make_unique<TKeyvaleSqlConnection>();
    DatabaseSetupLiteConnection(*connection, path, QString(), password, false);
    connection->Connect();
    return connection;
}

// The first column of the first row of a query; NULL when there is no row.
inline TKeyvaleSqlValue QueryValue(TKeyvaleSqlConnection& connection, const QString& sql,
                                   const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Value(0) : TKeyvaleSqlValue(nullptr);
}

// The same as a number; -1 when there is no row.
inline qint64 QueryInt(TKeyvaleSqlConnection& connection, const QString& sql,
                       const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Int(0) : -1;
}

// The same as a text; empty when there is no row.
inline QString QueryText(TKeyvaleSqlConnection& connection, const QString& sql,
                         const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Text(0) : QString();
}

// Another process that holds the vault under an exclusive lock, as a program writing to it
// does. The lock is taken before the constructor returns; the process lets go after holdFor,
// or, with a zero holdFor, when Release is called.
class TLockingProcess
{
public:
    TLockingProcess(const QString& path, const QString& password, std::chrono::milliseconds holdFor)
    {
        if (pipe(FLocked) != 0 || pipe(FRelease) != 0)
            throw std::runtime_error("no pipe");
        FChild = fork();
        if (FChild < 0)
            throw std::runtime_error("no fork");
        if (FChild == 0) {
            close(FLocked[0]);
            close(FRelease[1]); // else the end of the pipe would never come
            int status = 1;
            try {
                const auto vault = OpenVaultFile(path, password);
                vault->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
                const char byte = 'L';
                if (write(FLocked[1], &byte, 1) == 1) {
                    if (holdFor.count() > 0) {
                        usleep(static_cast<useconds_t>(holdFor.count() * 1000));
                    } else {
                        char answer = 0;
                        [[maybe_unused]] const auto got = read(FRelease[0], &answer, 1);
                    }
                    vault->Execute(QStringLiteral("COMMIT"));
                    status = 0;
                }
            } catch (...) {
            }
            _exit(status);
        }
        close(FLocked[1]);
        close(FRelease[0]);
        char byte = 0;
        FHolding = read(FLocked[0], &byte, 1) == 1;
    }

    ~TLockingProcess() { Release(); }

    bool Holding() const { return FHolding; }

    // Lets go of the lock and waits for the process to end; true when it ended cleanly.
    bool Release()
    {
        if (FChild <= 0)
            return false;
        close(FRelease[1]); // the waiting process reads the end of the pipe

        close(FLocked[0]);
        int status = 0;
        waitpid(FChild, &status, 0);
        FChild = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int FLocked[2] = {-1, -1};
    int FRelease[2] = {-1, -1};
    pid_t FChild = 0;
    bool FHolding = false;
};

// Sets the connections' busy wait for one test.
class TBusyTimeout
{
public:
    explicit TBusyTimeout(int milliseconds) : FPrevious(SetKeyvaleBusyTimeout(milliseconds)) {}
    ~TBusyTimeout() { SetKeyvaleBusyTimeout(FPrevious); }

private:
    int FPrevious;
};

// Three hundred accounts more, so that the accounts table spreads over many leaf pages under
// an interior page, as a vault in use does.
inline void AddManyAccounts(const QString& path, const QString& password)
{
    const auto vault = OpenVaultFile(path, password);
    vault->Execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO accounts(Title, Username, Note) "
        "SELECT 'Account ' || i, 'user' || i, printf('%.300c', 'n') FROM n"));
}

inline int PageSizeOf(const QByteArray& file)
{
    return KeyvaleVaultPageSize(file.left(KeyvaleVaultHeaderSize));
}

// The numbers of the accounts table's leaf pages, in key order.
inline std::vector<int> AccountLeafPages(const QString& path, const QString& password)
{
    const auto vault = OpenVaultFile(path, password);
    TKeyvaleSqlStatement pages(*vault, QStringLiteral("SELECT pageno FROM dbstat WHERE "
                                                      "name='accounts' AND pagetype='leaf' "
                                                      "ORDER BY path"));
    std::vector<int> numbers;
    while (pages.Step())
        numbers.push_back(static_cast<int>(pages.Int(0)));
    return numbers;
}

inline QByteArray Page(const QByteArray& file, int number)
{
    const int size = PageSizeOf(file);
    return file.mid(static_cast<qsizetype>(number - 1) * size, size);
}

inline void PutPage(QByteArray& file, int number, const QByteArray& page)
{
    const int size = PageSizeOf(file);
    file.replace(static_cast<qsizetype>(number - 1) * size, size, page);
}

// One way a vault file gets damaged: the damaged bytes made from a sound vault's bytes and the
// numbers of its accounts leaf pages, and why the vault is then refused.
struct TVaultDamage
{
    const char* Name;
    std::function<QByteArray(const QByteArray& file, const std::vector<int>& leaves)> Make;
    TKeyvaleVaultOpenResult Expected;
};

// Damages that a crash, a disk or a careless copy do to a vault of many accounts (at least
// three leaf pages). A file whose header is the engine's is a damaged vault, whatever else
// happened to it; only a file without that header is no vault.
inline std::vector<TVaultDamage> VaultDamages()
{
    using Result = TKeyvaleVaultOpenResult;
    return {
        {"two leaf pages swapped",
         [](const QByteArray& file, const std::vector<int>& leaves) {
             QByteArray damaged = file;
             PutPage(damaged, leaves[1], Page(file, leaves[2]));
             PutPage(damaged, leaves[2], Page(file, leaves[1]));
             return damaged;
         },
         Result::Damaged},
        {"a bit flipped in a leaf page's header",
         [](const QByteArray& file, const std::vector<int>& leaves) {
             QByteArray damaged = file;
             const qsizetype at = static_cast<qsizetype>(leaves[1] - 1) * PageSizeOf(file) + 3;
             damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
             return damaged;
         },
         Result::Damaged},
        {"cut short inside a page",
         [](const QByteArray& file, const std::vector<int>&) {
             return file.left(file.size() - 100);
         },
         Result::Damaged},
        {"one byte short",
         [](const QByteArray& file, const std::vector<int>&) { return file.left(file.size() - 1); },
         Result::Damaged},
        {"cut short by whole pages",
         [](const QByteArray& file, const std::vector<int>&) {
             return file.left(file.size() - 3 * PageSizeOf(file));
         },
         Result::Damaged},
        {"empty", [](const QByteArray&, const std::vector<int>&) { return QByteArray(); },
         Result::NotAVault},
        {"random bytes",
         [](const QByteArray& file, const std::vector<int>&) {
             QByteArray bytes(file.size(), '\0');
             quint32 state = 0x2545F491;
             for (char& byte : bytes) {
                 state = state * 1664525u + 1013904223u;
                 byte = static_cast<char>(state >> 24);
             }
             return bytes;
         },
         Result::NotAVault},
        {"a page size that does not divide the file",
         [](const QByteArray& file, const std::vector<int>&) {
             QByteArray damaged = file;
             damaged[16] = 0; // 1 stands for 65536: a file of few pages is no multiple of it
             damaged[17] = 1;
             return damaged;
         },
         Result::Damaged},
        // The engine reads page 1 first and fails on it as on a wrong key; the pages after it
        // tell the key was right.
        {"a bit flipped in the first page's b-tree header",
         [](const QByteArray& file, const std::vector<int>&) {
             QByteArray damaged = file;
             damaged[KeyvaleVaultHeaderSize] =
                 static_cast<char>(damaged[KeyvaleVaultHeaderSize] ^ 0x04);
             return damaged;
         },
         Result::Damaged},
    };
}
