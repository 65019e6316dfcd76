/*
 * Sends every libcurl connection in the test binary to loopback, makes one self-signed certificate
 * for the peers' TLS, and runs Python peer processes. A static initializer routes every host to a
 * bound port that never listens before main starts, and TLoopbackRoute puts a test's own entries
 * ahead of that route for as long as it lives. TPythonPeer reads the peer's ports line when it
 * starts. Lines then writes a numbered marker and reads standard output until the marker's echo
 * returns, so every line the peer reported before the call is in FLines.
 */
#include "LoopbackNetwork.h"

#include "KeyvaleCurl.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The start of a marker line the peer echoes (see TPythonPeer::Lines).
const QString kMarker = QStringLiteral("MARKER ");

// A socket bound to a loopback port and never listening: connections to it are refused at
// once, and no other program can take the port while the test process lives.
int BindClosedPort()
{
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket is
    // never closed, so the port stays bound for the life of the process.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("loopback port");
        // Without a port no default route can be set, so the process stops before any test runs.
        std::abort();
    }
    return ntohs(address.sin_port);
}

QStringList DefaultRoute()
{
    return {QStringLiteral("::127.0.0.1:") + QString::number(LoopbackClosedPort())};
}

// Installed before main runs, so nothing in the binary can reach another address.
[[maybe_unused]] const bool Installed = [] {
    SetKeyvaleCurlConnectTo(DefaultRoute());
    return true;
}();

} // namespace

int LoopbackClosedPort()
{
    // Bound on the first call only; every later call returns the same port.
    static const int port = BindClosedPort();
    return port;
}

TLoopbackRoute::TLoopbackRoute(const QStringList& entries) : FPrevious(KeyvaleCurlConnectTo())
{
    // The test's entries go first, and the catch-all default still covers every host they leave
    // out.
    SetKeyvaleCurlConnectTo(entries + DefaultRoute());
}

TLoopbackRoute::~TLoopbackRoute()
{
    SetKeyvaleCurlConnectTo(FPrevious);
}

const TTestCertificate& TestCertificate()
{
    // Made once per process. If openssl fails, the exception leaves the static unset, so the next
    // call tries again.
    static const TTestCertificate certificate = [] {
        const QString folder = MakeTestFolder(QStringLiteral("certificate"));
        TTestCertificate made{folder + QStringLiteral("/cert.pem"),
                              folder + QStringLiteral("/key.pem")};
        QProcess openssl;
        openssl.start(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=peer.test"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:peer.test,DNS:www.peer.test,DNS:"
                            "mail.test,DNS:icons.test,DNS:www.icons.test,DNS:*.example.com"),
             QStringLiteral("-keyout"), made.KeyFile, QStringLiteral("-out"), made.CertFile});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificate");
        // libcurl trusts the certificate only after openssl has made it.
        SetKeyvaleCurlCaFile(made.CertFile);
        return made;
    }();
    return certificate;
}

TPythonPeer::TPythonPeer(const QString& script, const QStringList& arguments)
    : FProcess(std::make_unique<QProcess>())
{
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // The second mode replaces the first: standard output stays on the pipe read here, and errors
    // go to the test's own stderr.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(KEYVALE_TEST_PEERS_DIR "/") + script} + arguments);
    // When the peer does not start, FPorts stays empty and Started() is false.
    if (!FProcess->waitForStarted(10000))
        return;
    const QDeadlineTimer deadline(15000);
    while (FPorts.isEmpty() && !deadline.hasExpired()) {
        if (!FProcess->canReadLine() && !FProcess->waitForReadyRead(deadline.remainingTime()))
            break;
        while (FPorts.isEmpty() && FProcess->canReadLine()) {
            const QString line = QString::fromUtf8(FProcess->readLine()).trimmed();
            // "PORTS 8080 8443" gives FPorts {8080, 8443}; lines before it are dropped.
            if (line.startsWith(QStringLiteral("PORTS "))) {
                for (const QString& port : line.mid(6).split(QLatin1Char(' ')))
                    FPorts.append(port.toInt());
            }
        }
    }
}

TPythonPeer::~TPythonPeer()
{
    FProcess->closeWriteChannel();
    FProcess->kill();
    FProcess->waitForFinished(5000);
}

void TPythonPeer::ReadAvailable()
{
    FPending += FProcess->readAllStandardOutput();
    qsizetype end = 0;
    // A last line without its newline stays in FPending until the rest arrives.
    while ((end = FPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPending.left(end));
        FPending.remove(0, end + 1);
        // An echo such as "MARKER 3" sets FMarkersBack to 3 and never joins FLines.
        if (line.startsWith(kMarker))
            FMarkersBack = line.mid(kMarker.size()).toInt();
        else
            FLines.append(line);
    }
}

QStringList TPythonPeer::Lines(int minimumLines, int waitMs)
{
    if (FProcess->state() == QProcess::Running) {
        // Each call numbers its marker one higher. Because the peer echoes in order, seeing this
        // number back means every earlier report has been read.
        const QByteArray marker = (kMarker + QString::number(++FMarkersSent) + u'\n').toUtf8();
        FProcess->write(marker);
        const QDeadlineTimer echo(15000);
        while (FMarkersBack < FMarkersSent && !echo.hasExpired()) {
            // At least 1 ms, so an expired timer's 0 never becomes a busy loop.
            FProcess->waitForReadyRead(qMax<qint64>(1, echo.remainingTime()));
            ReadAvailable();
        }
        if (FMarkersBack < FMarkersSent)
            ADD_FAILURE() << "the peer did not echo its marker";
    }
    const QDeadlineTimer deadline(waitMs);
    // Whatever the peer has written so far, without waiting: no event loop may have run to
    // move it from the pipe into the process object.
    while (FProcess->waitForReadyRead(0)) {
    }
    ReadAvailable();
    // minimumLines counts every line since start, not only new ones.
    while (FLines.size() < minimumLines && !deadline.hasExpired()) {
        FProcess->waitForReadyRead(qMax<qint64>(1, deadline.remainingTime()));
        ReadAvailable();
    }
    return FLines;
}

QStringList Matching(const QStringList& lines, const QString& start)
{
    // For example, "GET /a", "POST /b" and "GET /c" with start "GET" give "GET /a" and "GET /c".
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}
