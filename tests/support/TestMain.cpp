// Entry point of every test binary. Each test runs in a process of its own (CTest starts one
// per test), and each process gets a private home folder with the XDG folders inside it, so
// the program's data and documents folders, the trash and the settings of a test never meet
// the user's or another test's. Widgets run on the offscreen platform unless told otherwise.
// Nothing a test starts may reach beyond the machine: tethering broadcasts go to loopback, on a
// discovery port of this process's own, and the setting is inherited by every child process.

#include <QApplication>
#include <QDir>

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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
        result = RUN_ALL_TESTS();
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
