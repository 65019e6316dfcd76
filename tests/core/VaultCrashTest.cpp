// Crash safety of encrypted vaults: a writer process is killed (SIGKILL) at random instants,
// again and again, while it commits one transaction after another or re-keys the vault; after
// every kill the vault must open, pass the engine's integrity check and hold every transaction
// the writer had reported as committed, and a re-keyed vault must open with exactly one of its
// two keys. The instants come from a fixed seed; the writer reports each commit through a pipe.

#include "KeyvaleDatabase.h"
#include "VaultTestSupport.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sanitizers make every process several times slower (a fork, an open and a commit cost about
// a tenth to a quarter of a second there); fewer kills keep both tests within a minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStreamKills = 200;
constexpr int kRekeyKills = 120;
#else
constexpr int kStreamKills = 300;
constexpr int kRekeyKills = 200;
#endif

// A writer child: runs until it is killed, reporting each committed step through the pipe.
// It must never return into the test framework: it leaves with _exit.
template <typename Step> [[noreturn]] void RunChild(int reportFd, Step& step)
{
    try {
        for (std::int32_t n = 0;; ++n) {
            const std::int32_t report = step(n);
            if (write(reportFd, &report, sizeof report) != sizeof report)
                _exit(4);
        }
    } catch (...) {
        _exit(3);
    }
}

struct TChildRun
{
    std::vector<std::int32_t> Reports;
    bool Killed = false;
    int ExitCode = 0;
};

// Forks a writer, lets it report `afterReports` steps, waits a random moment more and kills it.
template <typename Step>
TChildRun KillWriterAtRandom(std::mt19937& random, int afterReports,
                             std::chrono::microseconds maxDelay, Step step)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        RunChild(fds[1], step);
    }
    close(fds[1]);
    TChildRun run;
    const auto readReport = [&] {
        std::int32_t report = 0;
        ssize_t got = 0;
        do {
            got = read(fds[0], &report, sizeof report);
        } while (got < 0 && errno == EINTR);
        if (got != sizeof report)
            return false;
        run.Reports.push_back(report);
        return true;
    };
    bool alive = true;
    for (int i = 0; i < afterReports && alive; ++i)
        alive = readReport();
    if (alive) {
        // A busy wait: the instant of the kill is the point of the test, and the writer goes on
        // meanwhile.
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, maxDelay.count())(random));
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
        }
        kill(pid, SIGKILL);
    }
    while (readReport()) {
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return run;
}

qint64 InsertAccount(TKeyvaleSqlConnection& vault, const QString& title, const QString& note)
{
    TKeyvaleAccount account;
    account.Title = title;
    account.Username = QStringLiteral("user of ") + title;
    account.Password = QStringLiteral("pw-") + title;
    account.Note = note;
    TKeyvaleSqlRecord record;
    DatabaseAssignAccountToRecord(record, account);
    return SqlInsertRecord(vault, QStringLiteral("accounts"), record);
}

// The numbers of the "txn <n>" accounts of a vault.
std::set<int> CommittedTransactions(TKeyvaleSqlConnection& vault)
{
    std::set<int> numbers;
    TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT Title FROM accounts WHERE Title "
                                                    "LIKE 'txn %'"));
    while (rows.Step())
        numbers.insert(rows.Text(0).mid(4).toInt());
    return numbers;
}

QString Filler(std::mt19937& random, int length)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz 0123456789");
    QString text;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(letters.size()) - 1);
    for (int i = 0; i < length; ++i)
        text += letters.at(pick(random));
    return text;
}

TEST(VaultCrash, KilledWritersLoseNoCommittedTransaction)
{
    const QString path = NewVault(true);
    const QString attachment = MakeTestFolder(QStringLiteral("crash")) + QStringLiteral("/a.bin");
    WriteWholeFile(attachment, QByteArray(20000, 'q'));
    std::mt19937 random(20240611);
    {
        auto vault = OpenVault(path);
        TKeyvaleSqlTransaction transaction(*vault);
        for (int i = 0; i < 150; ++i)
            InsertAccount(*vault, QStringLiteral("filler %1").arg(i), Filler(random, 400));
        transaction.Commit();
    }

    int next = 0; // number of the next transaction a writer commits
    int killedMidWay = 0;
    for (int kill = 0; kill < kStreamKills; ++kill) {
        SCOPED_TRACE(kill);
        const int first = next;
        const TChildRun run = KillWriterAtRandom(
            random, std::uniform_int_distribution<int>(0, 2)(random),
            std::chrono::microseconds(30000),
            [&path, &attachment, first,
             vault = std::unique_ptr<TKeyvaleSqlConnection>()](std::int32_t n) mutable {
                if (!vault)
                    vault = OpenVault(path);
                const int number = first + n;
                std::mt19937 local(static_cast<std::uint32_t>(number));
                TKeyvaleSqlTransaction transaction(*vault);
                const qint64 id = InsertAccount(*vault, QStringLiteral("txn %1").arg(number),
                                                Filler(local, 1500));
                // Rewrite a slice of the older rows, sometimes delete or attach.
                vault->Execute(QStringLiteral("UPDATE accounts SET Note = ? WHERE AccountID % 6 = ?"
                                              " AND Title LIKE 'filler %'"),
                               {Filler(local, 300 + number % 200), qint64{number % 6}});
                if (number % 5 == 0)
                    DatabaseAddFileAttachment(*vault, attachment, static_cast<int>(id));
                if (number % 7 == 0)
                    vault->Execute(QStringLiteral("DELETE FROM files WHERE FileID % 3 = 0"));
                transaction.Commit();
                return number;
            });
        ASSERT_TRUE(run.Killed) << "the writer ended by itself, exit code " << run.ExitCode;
        const int lastReported = run.Reports.empty() ? first - 1 : run.Reports.back();

        // The first open rolls back what the killed writer left unfinished.
        auto vault = OpenVault(path);
        ASSERT_EQ(QueryText(*vault, QStringLiteral("PRAGMA integrity_check")),
                  QStringLiteral("ok"));
        const std::set<int> committed = CommittedTransactions(*vault);
        // Every reported transaction is there, with no gap; at most the one in flight beyond.
        const int last = committed.empty() ? -1 : *committed.rbegin();
        ASSERT_GE(last, lastReported);
        ASSERT_LE(last, lastReported + 1);
        ASSERT_EQ(static_cast<int>(committed.size()), last + 1);
        if (QFile::exists(path + QStringLiteral("-journal")))
            ++killedMidWay;
        next = last + 1;
    }
    // Some kills come before a writer's first commit; most must not.
    EXPECT_GT(next, kStreamKills / 4) << "the writers committed too little to test anything";
    // Kills that left a hot journal behind: the writer died inside a transaction.
    EXPECT_GT(killedMidWay, 0);
    std::cout << "transactions: " << next << ", kills inside a transaction: " << killedMidWay
              << '\n';
}

TEST(VaultCrash, KilledRekeysLeaveTheVaultUnderExactlyOneKey)
{
    const QString keys[2] = {TestVaultPassword(), QStringLiteral("the other key")};
    const QString path = NewVault(true);
    std::mt19937 random(7349);
    {
        auto vault = OpenVault(path);
        TKeyvaleSqlTransaction transaction(*vault);
        for (int i = 0; i < 120; ++i)
            InsertAccount(*vault, QStringLiteral("account %1").arg(i), Filler(random, 600));
        transaction.Commit();
    }
    QString content;
    {
        auto vault = OpenVault(path);
        TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT AccountID, Title, Note FROM "
                                                         "accounts ORDER BY AccountID"));
        while (rows.Step())
            content += rows.Text(0) + rows.Text(1) + rows.Text(2);
    }

    int current = 0; // index of the key the vault has
    int rekeys = 0;
    int killedMidWay = 0;
    int inFlightCommitted = 0;
    for (int kill = 0; kill < kRekeyKills; ++kill) {
        SCOPED_TRACE(kill);
        const int start = current;
        const TChildRun run = KillWriterAtRandom(
            random, std::uniform_int_distribution<int>(0, 1)(random),
            std::chrono::microseconds(40000),
            [&path, &keys, start,
             vault = std::unique_ptr<TKeyvaleSqlConnection>()](std::int32_t n) mutable {
                if (!vault)
                    vault = OpenVault(path, keys[start]);
                // Step n moves the vault from key (start + n) % 2 to the other one.
                const int to = (start + n + 1) % 2;
                vault->EncryptDatabase(keys[to]);
                return to;
            });
        ASSERT_TRUE(run.Killed) << "the writer ended by itself, exit code " << run.ExitCode;
        const int reported = run.Reports.empty() ? start : run.Reports.back();
        rekeys += static_cast<int>(run.Reports.size());
        if (QFile::exists(path + QStringLiteral("-journal")))
            ++killedMidWay;

        // The first check rolls a hot journal back, whichever key it tries.
        const bool opensWith[2] = {DatabaseCheckPassword(path, keys[0]),
                                   DatabaseCheckPassword(path, keys[1])};
        ASSERT_NE(opensWith[0], opensWith[1]) << "the vault opens with both keys or with none";
        current = opensWith[0] ? 0 : 1;
        // The reported key, or the other one when the re-key in flight had committed.
        if (current != reported)
            ++inFlightCommitted;
        auto vault = OpenVault(path, keys[current]);
        ASSERT_EQ(QueryText(*vault, QStringLiteral("PRAGMA integrity_check")),
                  QStringLiteral("ok"));
        QString now;
        TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT AccountID, Title, Note FROM "
                                                         "accounts ORDER BY AccountID"));
        while (rows.Step())
            now += rows.Text(0) + rows.Text(1) + rows.Text(2);
        ASSERT_EQ(now, content);
    }
    EXPECT_GT(rekeys, kRekeyKills / 4) << "the writers re-keyed too little to test anything";
    std::cout << "re-keys: " << rekeys << ", kills inside a re-key: " << killedMidWay
              << ", re-keys committed but not reported: " << inFlightCommitted << '\n';
    EXPECT_GT(killedMidWay, 0);
}

} // namespace
