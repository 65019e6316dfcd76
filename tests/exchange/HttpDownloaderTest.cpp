// The downloader against a real HTTP and HTTPS peer on loopback: what each route gives, what
// is left on disk, and what the request carried.

#include "LoopbackNetwork.h"
#include "TestSupport.h"
#include "zrtHTTPDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The first four bytes of a PNG file, enough to tell that the icon arrived whole.
const QByteArray kPngSignature("\x89PNG", 4);

class HttpDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TTestCertificate& certificate = TestCertificate();
        // The peer serves plain HTTP on its first port and HTTPS with the test certificate on its
        // second; the route sends peer.test ports 80 and 443 to those loopback ports.
        FPeer = std::make_unique<TPythonPeer>(
            QStringLiteral("http_peer.py"), QStringList{certificate.CertFile, certificate.KeyFile});
        ASSERT_TRUE(FPeer->Started());
        const QString http = QString::number(FPeer->Port(0));
        const QString https = QString::number(FPeer->Port(1));
        FRoute = std::make_unique<TLoopbackRoute>(QStringList{
            QStringLiteral("peer.test:80:127.0.0.1:") + http,
            QStringLiteral("peer.test:443:127.0.0.1:") + https,
        });
        FFolder = MakeTestFolder(QStringLiteral("download"));
        FFile = FFolder + QStringLiteral("/icon.tmp");
        // Short timeouts let routes where the peer never answers fail within seconds.
        FDownloader.TimeoutMs = 2000;
        FDownloader.ConnectTimeoutMs = 2000;
    }

    QStringList FolderEntries() const
    {
        // Hidden entries are listed too, so a leftover temporary file counts as something left
        // behind.
        return QDir(FFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::unique_ptr<TPythonPeer> FPeer;
    std::unique_ptr<TLoopbackRoute> FRoute;
    QString FFolder;
    QString FFile;
    TzrtHTTPDownloader FDownloader;
};

struct RouteCase
{
    const char* url;
    bool allowRedirects;
    bool fetched;
    int responseCode; // -1: not checked
};

TEST_F(HttpDownloaderTest, EachRouteGivesItsResultAndLeavesAFileOnlyOnSuccess)
{
    // A redirect is followed only when allowed (refused, it reports 302); redirects to ftp, to
    // file or in a loop, cut or oversized or empty bodies, a 404, silence, other schemes and an
    // unrouted host all fail; -1 leaves the code unchecked.
    const RouteCase cases[] = {
        {"http://peer.test/icon.png", true, true, 200},
        {"https://peer.test/icon.png", true, true, 200},
        {"http://peer.test/redirect-http", true, true, 200},
        {"http://peer.test/redirect-https", true, true, 200},
        {"http://peer.test/redirect-http", false, false, 302},
        {"http://peer.test/redirect-ftp", true, false, -1},
        {"http://peer.test/redirect-file", true, false, -1},
        {"http://peer.test/redirect-loop", true, false, -1},
        {"http://peer.test/cut", true, false, 200},
        {"http://peer.test/chunked-cut", true, false, 200},
        {"http://peer.test/big", true, false, 200},
        {"http://peer.test/empty", true, false, 200},
        {"http://peer.test/nothing-here", true, false, 404},
        {"http://peer.test/silent", true, false, -1},
        {"ftp://peer.test/icon.png", true, false, -1},
        {"file:///etc/hostname", true, false, -1},
        {"http://unrouted.example/icon.png", true, false, -1},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.url);
        // A file from before is never left in place, whatever the outcome.
        WriteWholeFile(FFile, "old content");
        FDownloader.AllowRedirects = c.allowRedirects;
        EXPECT_EQ(FDownloader.GetURL(QString::fromLatin1(c.url), FFile), c.fetched);
        if (c.responseCode >= 0) {
            EXPECT_EQ(FDownloader.ResponseCode(), c.responseCode);
        }
        if (c.fetched) {
            EXPECT_TRUE(ReadWholeFile(FFile).startsWith(kPngSignature));
            EXPECT_EQ(FDownloader.FileSize(), QFileInfo(FFile).size());
            struct stat info
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(FFile).constData(), &info), 0);
            // A fetched file must be readable by its owner alone.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            QFile::remove(FFile);
        } else {
            EXPECT_EQ(FDownloader.FileSize(), 0);
        }
        // On success the file was removed above and on failure the old one must be gone, so the
        // folder must be empty either way.
        EXPECT_TRUE(FolderEntries().isEmpty())
            << FolderEntries().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(FDownloader.Busy());
    }
}

// The body's limit as the program has it: a body of exactly the limit arrives whole, one byte
// more is refused, whether the server names the length first or only ends the connection.
TEST_F(HttpDownloaderTest, ABodyOfExactlyTheLimitArrivesAndOneByteMoreIsRefused)
{
    // The limit comes from a default-constructed downloader, so the test follows the program's
    // value.
    const TzrtHTTPDownloader defaults;
    const qint64 limit = defaults.MaxBytes;
    ASSERT_EQ(FDownloader.MaxBytes, limit);
    struct SizeCase
    {
        qint64 bytes;
        bool sized;
        bool fetched;
    };
    const SizeCase cases[] = {
        {limit, true, true},
        {limit, false, true},
        {limit + 1, true, false},
        {limit + 1, false, false},
    };
    for (const SizeCase& c : cases) {
        // For example "/bytes/<limit + 1>/unsized" asks for one byte too many sent without a
        // length, ending with the connection.
        const QString url = QStringLiteral("http://peer.test/bytes/%1%2")
                                .arg(c.bytes)
                                .arg(c.sized ? QString() : QStringLiteral("/unsized"));
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(FDownloader.GetURL(url, FFile), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(FDownloader.FileSize(), c.bytes);
            EXPECT_EQ(ReadWholeFile(FFile), QByteArray(c.bytes, 'b'));
            QFile::remove(FFile);
        } else {
            EXPECT_EQ(FDownloader.FileSize(), 0);
        }
        EXPECT_TRUE(FolderEntries().isEmpty())
            << FolderEntries().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(HttpDownloaderTest, SendsItsOwnUserAgentAndReportsTheEndOnTheCallersThread)
{
    // The peer logs the agent it received; the expected line shows the downloader sends its own
    // agent, not this one.
    FDownloader.UserAgent = QStringLiteral("Something Else");
    QStringList statuses;
    FDownloader.OnStatus = [&](const QString& text) { statuses.append(text); };
    ASSERT_TRUE(FDownloader.GetURL(QStringLiteral("http://peer.test/icon.png"), FFile));
    const QStringList lines = FPeer->Lines(1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("GET peer.test /icon.png Brightfen KeyVale"));
    ASSERT_GE(statuses.size(), 3);
    // The first status reports the bytes read, and the last two mark the worker's end and then the
    // end on this thread.
    EXPECT_EQ(statuses.first(), QStringLiteral("Read 70"));
    EXPECT_EQ(statuses.mid(statuses.size() - 2),
              (QStringList{QStringLiteral("HTTP Thread Finished"), QStringLiteral("Finished")}));
}

TEST_F(HttpDownloaderTest, AFileInTheWayIsReplacedNotWrittenThrough)
{
    // A link planted under the file's name must not make the download write elsewhere.
    const QString target = FFolder + QStringLiteral("/target");
    WriteWholeFile(target, "keep me");
    ASSERT_TRUE(QFile::link(target, FFile));
    ASSERT_TRUE(FDownloader.GetURL(QStringLiteral("http://peer.test/icon.png"), FFile));
    EXPECT_EQ(ReadWholeFile(target), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(FFile).isSymLink());
    EXPECT_TRUE(ReadWholeFile(FFile).startsWith(kPngSignature));
}

} // namespace

namespace {

TEST_F(HttpDownloaderTest, CancelEndsAStuckTransferAsAFailure)
{
    // With a one-minute timeout, the silent route can only end through the cancel within the
    // test's time.
    FDownloader.TimeoutMs = 60000; // only the cancel can end it
    QStringList statuses;
    FDownloader.OnStatus = [&](const QString& text) { statuses.append(text); };
    // GetURL blocks this thread; the cancel comes from another, as from a job's owner.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        FDownloader.Cancel();
    });
    EXPECT_FALSE(FDownloader.GetURL(QStringLiteral("http://peer.test/silent"), FFile));
    canceller.join();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Cancelling...")));
    // Even a cancelled transfer ends with "Finished" and leaves no file behind.
    EXPECT_EQ(statuses.last(), QStringLiteral("Finished"));
    EXPECT_TRUE(FolderEntries().isEmpty());
}

} // namespace
