// vault-workload: a vault of many accounts made and read through the program's own routines,
// to look at the storage layer from outside (timings, profilers, a file to inspect).
//
//   vault-workload create --vault PATH --password P --accounts N [--plain]
//       a new vault with the sample content, then N generated accounts in one transaction;
//       the file stays at PATH
//   vault-workload open --vault PATH --password P [--plain]
//       opens the vault, reads every account into objects and counts every category, view
//       and security check; prints "accounts=<n> categories=<m>" and the timings
//
// --plain works without encryption (and needs no password). The backup folder that a new vault
// gets is made in a temporary data folder, removed at exit.

#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

struct TOptions
{
    QString Command;
    QString Vault;
    QString Password;
    int Accounts = 0;
    bool Plain = false;
};

int Usage()
{
    std::fputs("usage: vault-workload create --vault PATH --password P --accounts N [--plain]\n"
               "       vault-workload open --vault PATH --password P [--plain]\n",
               stderr);
    return 2;
}

bool Parse(const QStringList& arguments, TOptions& options)
{
    if (arguments.size() < 2)
        return false;
    options.Command = arguments.at(1);
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--plain")) {
            options.Plain = true;
        } else if (argument == QLatin1String("--vault") && hasValue) {
            options.Vault = arguments.at(++i);
        } else if (argument == QLatin1String("--password") && hasValue) {
            options.Password = arguments.at(++i);
        } else if (argument == QLatin1String("--accounts") && hasValue) {
            bool ok = false;
            options.Accounts = arguments.at(++i).toInt(&ok);
            if (!ok || options.Accounts < 0)
                return false;
        } else {
            return false;
        }
    }
    if (options.Vault.isEmpty() || (!options.Plain && options.Password.isEmpty()))
        return false;
    if (options.Plain)
        options.Password.clear();
    return options.Command == QLatin1String("create") || options.Command == QLatin1String("open");
}

class TStopwatch
{
public:
    double Milliseconds() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStart)
            .count();
    }
    void Restart() { FStart = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

int Create(const TOptions& options)
{
    TStopwatch clock;
    std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(options.Accounts);
    const double generated = clock.Milliseconds();
    clock.Restart();
    VaultBench::CreateVault(options.Vault, options.Password, accounts);
    const double written = clock.Milliseconds();
    std::printf("accounts=%d pages=%lld page_size=%d\n", options.Accounts + 4,
                static_cast<long long>(VaultBench::PageCount(options.Vault)),
                VaultBench::PageSize(options.Vault));
    std::printf("generate_ms=%.1f create_and_insert_ms=%.1f\n", generated, written);
    return 0;
}

int Open(const TOptions& options)
{
    TStopwatch clock;
    TKeyvaleSqlConnection vault;
    DatabaseSetupLiteConnection(vault, options.Vault, QString(), options.Password, false);
    vault.Connect();
    const double opened = clock.Milliseconds();
    clock.Restart();
    std::vector<TKeyvaleAccount> accounts;
    VaultBench::LoadAccounts(vault, accounts);
    const double loaded = clock.Milliseconds();
    clock.Restart();
    const std::vector<int> ids = VaultBench::CountedIds(vault);
    VaultBench::CountAll(vault, ids);
    const double counted = clock.Milliseconds();
    clock.Restart();
    std::vector<TKeyvaleAccount> again;
    VaultBench::LoadAccounts(vault, again);
    const double reloaded = clock.Milliseconds();
    const int categories = static_cast<int>(ids.size()) - 7;
    std::printf("accounts=%zu categories=%d\n", accounts.size(), categories);
    std::printf("open_ms=%.1f load_all_ms=%.1f count_all_ms=%.1f load_all_again_ms=%.1f "
                "pages=%lld\n",
                opened, loaded, counted, reloaded,
                static_cast<long long>(VaultBench::PageCount(options.Vault)));
    return again.size() == accounts.size() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TOptions options;
    if (!Parse(QCoreApplication::arguments(), options))
        return Usage();
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    try {
        return options.Command == QLatin1String("create") ? Create(options) : Open(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vault-workload: %s\n", error.what());
        return 1;
    }
}
