#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// Downloads the resource at one http or https address into one local file. GetURL blocks its
// caller until the transfer has ended and runs no event loop: a UI caller runs it on a worker
// (TKeyvaleWorker). Status texts reach OnStatus on the caller's thread.
//
// The local file is created afresh (exclusively, mode 0600, never following a link) and is
// left only after a complete transfer with status 200 and a non-empty body; every failure
// removes it. Only http and https are fetched, redirects included (at most five), the body is
// capped as it arrives, and a transfer that libcurl reports as failed (cut short, timed out)
// is a failure whatever the status code said.
class TzrtHTTPDownloader : public QObject
{
    Q_OBJECT

public:
    explicit TzrtHTTPDownloader(QObject* owner = nullptr);
    ~TzrtHTTPDownloader() override;

    // The header every request carries; UserAgent is kept for callers but not sent.
    static constexpr auto RequestUserAgent = "Brightfen KeyVale";
    static constexpr int MaxRedirects = 5;

    bool AllowRedirects = true;
    QString UserAgent = QStringLiteral("TzrtHTTPDownloader");
    // Limits of one request; tests shorten them.
    int ConnectTimeoutMs = 5000;
    int TimeoutMs = 15000;
    qint64 MaxBytes = 1024 * 1024;
    // Status texts: progress ("Read" and the byte count), "Cancelling...", "HTTP Thread
    // Finished" and last "Finished".
    std::function<void(const QString&)> OnStatus;

    bool Busy() const { return FBusy; }
    // True when the resource arrived whole with status 200 into a non-empty file.
    bool GetURL(const QString& url, const QString& localFile);
    // Of the last GetURL: bytes written (0 after a failure) and the last HTTP status (0 when
    // none came).
    qint64 FileSize() const { return FSize; }
    int ResponseCode() const { return FResponseCode; }
    // Asks a running GetURL to stop; it then fails. Safe from any thread.
    void Cancel() { FCancel = true; }
    // A flag of the caller's that stops a running GetURL too, as Cancel does (a job of several
    // downloads cancelled from another thread); null when none.
    const std::atomic<bool>* CancelFlag = nullptr;

private:
    void Report(const QString& text);

    bool FBusy = false;
    qint64 FSize = 0;
    int FResponseCode = 0;
    std::atomic<bool> FCancel{false};
};
