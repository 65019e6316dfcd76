// A program that crashes with a vault unlocked leaves no crash dump behind. A child process
// does what the program does first thing, unlocks a vault and aborts; the kernel's core
// pattern says where a dump would go (this test's folder, when the pattern is relative).

#include "KeyvaleDatabase.h"
#include "ProcessHardening.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kMarkerPassword = QStringLiteral("Crash marker 6a1f pässwort");

// Enough for the kernel to begin a dump, little enough for a test folder.
constexpr rlim_t kCoreLimit = 32ull * 1024 * 1024;

struct TChildReport
{
    bool Unlocked = false;
    int Dumpable = -1;
    rlim_t CoreSoft = 1;
    rlim_t CoreHard = 1;
};

struct TCrashResult
{
    TChildReport Report;
    int Status = 0;
    QStringList FilesAfter; // the folder's files once the child is gone
};

QString CorePattern()
{
    QFile file(QStringLiteral("/proc/sys/kernel/core_pattern"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool PatternPipes()
{
    return CorePattern().startsWith(QLatin1Char('|'));
}

// Runs in the child: no return, no test macros.
[[noreturn]] void UnlockAndCrash(const QString& folder, const QString& vault, bool harden,
                                 bool crash, int reportFd)
{
    TChildReport report;
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        ::_exit(3);
    // A dump would be written, were it not for the hardening.
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = std::min(limit.rlim_max, kCoreLimit);
    ::setrlimit(RLIMIT_CORE, &limit);
    if (harden)
        DisableCoreDumps();

    std::unique_ptr<TKeyvaleSqlConnection> connection;
    try {
        report.Unlocked = DatabaseCheckPassword(vault, kMarkerPassword);
        connection = OpenVaultFile(vault, kMarkerPassword);
        report.Unlocked = report.Unlocked && connection->Connected();
    } catch (...) {
        report.Unlocked = false;
    }
    report.Dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    ::getrlimit(RLIMIT_CORE, &limit);
    report.CoreSoft = limit.rlim_cur;
    report.CoreHard = limit.rlim_max;
    if (::write(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report))
        ::_exit(4);
    if (crash)
        std::abort(); // with the vault open
    ::_exit(0);
}

// A child that unlocks the vault in folder and then aborts (or, when crash is false, ends).
TCrashResult RunChild(const QString& folder, const QString& vault, bool harden, bool crash)
{
    TCrashResult result;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        UnlockAndCrash(folder, vault, harden, crash, fds[1]);
    }
    ::close(fds[1]);
    EXPECT_GT(child, 0);
    if (::read(fds[0], &result.Report, sizeof result.Report) !=
        static_cast<ssize_t>(sizeof result.Report))
        ADD_FAILURE() << "the child sent no report";
    ::close(fds[0]);
    if (child > 0)
        ::waitpid(child, &result.Status, 0);
    result.FilesAfter = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return result;
}

class CrashDump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = MakeTestFolder(QStringLiteral("crash"));
        vaultFolder = MakeTestFolder(QStringLiteral("vault"));
        vault = vaultFolder + QStringLiteral("/Marker.kvd");
        ASSERT_TRUE(DatabaseCreateNew(vault, QString(), kMarkerPassword, true));
    }

    QString folder; // the child's working folder: empty unless a dump lands there
    QString vaultFolder;
    QString vault;
};

} // namespace

TEST_F(CrashDump, AnUnlockedProgramThatCrashesLeavesNoCoreFile)
{
    // With a pattern that hands dumps to a program, aborting would send one there should the
    // hardening fail: the child then only reports its state.
    const bool pipes = PatternPipes();
    const TCrashResult crashed = RunChild(folder, vault, true, !pipes);

    EXPECT_TRUE(crashed.Report.Unlocked);
    EXPECT_EQ(crashed.Report.Dumpable, 0);
    EXPECT_EQ(crashed.Report.CoreSoft, 0u);
    EXPECT_EQ(crashed.Report.CoreHard, 0u);
    if (!pipes) {
        ASSERT_TRUE(WIFSIGNALED(crashed.Status));
        EXPECT_EQ(WTERMSIG(crashed.Status), SIGABRT);
        EXPECT_FALSE(WCOREDUMP(crashed.Status));
        EXPECT_EQ(crashed.FilesAfter, QStringList());
    }
}

// The same crash without the hardening does leave a dump where the test looks for one: the
// test above would see it.
TEST_F(CrashDump, WithoutTheHardeningTheSameCrashLeavesACoreFile)
{
    const QString pattern = CorePattern();
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    if (pattern.isEmpty() || pattern.startsWith(QLatin1Char('|')) ||
        pattern.startsWith(QLatin1Char('/')) || limit.rlim_max < 4096)
        GTEST_SKIP() << "dumps do not land in the working folder here (core pattern \""
                     << pattern.toStdString() << "\", hard limit " << limit.rlim_max << ")";

    const TCrashResult crashed = RunChild(folder, vault, false, true);
    EXPECT_TRUE(crashed.Report.Unlocked);
    ASSERT_TRUE(WIFSIGNALED(crashed.Status));
    EXPECT_EQ(WTERMSIG(crashed.Status), SIGABRT);
    EXPECT_EQ(crashed.FilesAfter.size(), 1) << crashed.FilesAfter.join(u' ').toStdString();
}
