#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Network tests talk only to peers they start on 127.0.0.1. Linking this support into a test
// binary sends every host that libcurl is asked for to a loopback port on which nothing
// listens, before any test runs; a test puts entries for its own peer in front of that
// default with TLoopbackRoute.

// The closed loopback port that every host goes to unless a test routes it elsewhere.
int LoopbackClosedPort();

// While it lives, the given host names (each on ports 80 and 443, or on the given port) go to
// the peer's loopback ports; the default is restored when it goes.
class TLoopbackRoute
{
public:
    // Each entry: "host:port:127.0.0.1:peerport" (libcurl's connect-to form).
    explicit TLoopbackRoute(const QStringList& entries);
    ~TLoopbackRoute();
    TLoopbackRoute(const TLoopbackRoute&) = delete;
    TLoopbackRoute& operator=(const TLoopbackRoute&) = delete;

private:
    QStringList FPrevious;
};

// A self-signed certificate for "peer.test" and its "www." and other test names, made with
// openssl once per test process; libcurl trusts it while the test support is linked.
struct TTestCertificate
{
    QString CertFile;
    QString KeyFile;
};
const TTestCertificate& TestCertificate();

// A Python peer from tests/support/peers run with Debian's interpreter. Its first line of
// output names its ports ("PORTS n [m]"); the later lines are what it saw, each reported
// before the peer answers what it saw. It echoes every line written to its standard input. It
// is killed when the object goes, and it ends by itself when its standard input closes.
class TPythonPeer
{
public:
    TPythonPeer(const QString& script, const QStringList& arguments);
    ~TPythonPeer();
    TPythonPeer(const TPythonPeer&) = delete;
    TPythonPeer& operator=(const TPythonPeer&) = delete;

    bool Started() const { return !FPorts.isEmpty(); }
    int Port(int index = 0) const { return index < FPorts.size() ? FPorts[index] : 0; }
    // Every line the peer reported since it started (after the ports line), and among them
    // surely every line it reported before the call: a marker written to the peer comes back
    // after them. Then waits up to waitMs for at least minimumLines lines.
    QStringList Lines(int minimumLines = 0, int waitMs = 3000);

private:
    std::unique_ptr<QProcess> FProcess;
    QList<int> FPorts;
    QStringList FLines;
    QByteArray FPending;
    int FMarkersSent = 0;
    int FMarkersBack = 0;
    void ReadAvailable();
};

// The lines of a peer's report that start with start, in order: what it was sent of one kind.
QStringList Matching(const QStringList& lines, const QString& start);
