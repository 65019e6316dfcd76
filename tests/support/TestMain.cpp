// Entry point of every test binary. CTest starts a process per test, and a binary also runs
// whole, its tests one after another in one process, shuffled or not: either way each test
// gets a private home folder of its own with the XDG folders inside it, so the program's data
// and documents folders, the trash and the settings of a test never meet the user's or another
// test's, and the process-wide state the libraries keep is reset before it (see
// RegisterProcessStateReset). Widgets run on the offscreen platform unless told otherwise.
// Nothing a test starts may reach beyond the machine: tethering broadcasts go to loopback, on a
// discovery port of this process's own, and the setting is inherited by every child process.

#include "TestIsolation.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string MakePrivateHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keyvale-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void UsePrivateHome(const std::string& home)
{
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    QDir().mkpath(QString::fromStdString(home));
    setenv("HOME", home.c_str(), 1);
    for (const auto& [variable, tail] : folders) {
        const std::string path = home + tail;
        QDir().mkpath(QString::fromStdString(path));
        setenv(variable, path.c_str(), 1);
    }
    QFile::setPermissions(QString::fromStdString(home + "/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    unsetenv("XDG_DATA_DIRS");
}

// A UDP port that nothing on loopback uses at the moment; 0 when none could be had.
unsigned short FreeLoopbackUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    unsigned short port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void KeepTetheringOnLoopback()
{
    setenv("KEYVALE_TETHER_BROADCAST", "127.255.255.255", 1);
    const unsigned short port = FreeLoopbackUdpPort();
    if (port != 0)
        setenv("KEYVALE_TETHER_DISCOVERY_PORT", std::to_string(port).c_str(), 1);
}

// Before each test: a new home folder below the process's own, the temporary folders the
// process started with, then the libraries' resets. The folders of earlier tests stay until the
// process ends, for what a test made once for the whole process (a certificate, say).
class TFreshTestState final : public ::testing::EmptyTestEventListener
{
public:
    explicit TFreshTestState(std::string root) : FRoot(std::move(root))
    {
        for (const char* name : kKept)
            FKept.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        UsePrivateHome(FRoot + "/test-" + std::to_string(++FTests));
        for (const TVariable& variable : FKept) {
            if (variable.Set)
                qputenv(variable.Name, variable.Value);
            else
                qunsetenv(variable.Name);
        }
        ResetProcessState();
    }

private:
    // Variables a test may point elsewhere for its own length.
    static constexpr const char* kKept[] = {"TMPDIR", "SQLITE_TMPDIR"};
    struct TVariable
    {
        const char* Name;
        bool Set;
        QByteArray Value;
    };

    std::string FRoot;
    std::vector<TVariable> FKept;
    int FTests = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string home = MakePrivateHome();
    UsePrivateHome(home);
    KeepTetheringOnLoopback();

    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshTestState(home));
        result = RUN_ALL_TESTS();
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
