#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <memory>

// What every transfer of the program shares: libcurl's one-time set-up, the process-wide
// defaults each handle receives, and the way a transfer runs and is cancelled.

// Process-wide "connect-to" entries ("host:port:connect-host:connect-port", libcurl's
// CURLOPT_CONNECT_TO form) handed to every transfer. Empty in the program; the test support
// sends every host to a closed loopback port, and a test puts its own peer in front.
void SetKeyvaleCurlConnectTo(const QStringList& entries);
QStringList KeyvaleCurlConnectTo();

// An extra file of trusted certificates (PEM) used instead of the system's store; empty in
// the program. Tests trust the certificate they made for their peers with it.
void SetKeyvaleCurlCaFile(const QString& path);
QString KeyvaleCurlCaFile();

// A libcurl easy handle with the program's common options: no signals, TLS 1.2 or newer with
// the peer's certificate and host name verified, the connect-to defaults and the CA file.
class TKeyvaleCurlHandle
{
public:
    TKeyvaleCurlHandle();
    ~TKeyvaleCurlHandle();
    TKeyvaleCurlHandle(const TKeyvaleCurlHandle&) = delete;
    TKeyvaleCurlHandle& operator=(const TKeyvaleCurlHandle&) = delete;

    CURL* Get() const { return FHandle; }
    // Adds a list that lives as long as the handle (headers, recipients, connect-to).
    curl_slist* AddList(const QStringList& entries);

private:
    CURL* FHandle = nullptr;
    std::vector<curl_slist*> FLists;
};

// Runs curl_easy_perform on the calling thread and returns when the transfer has ended; the
// transfer's callbacks run on that thread too. Nothing else runs meanwhile, so a caller on the
// UI thread runs it on a worker (TKeyvaleWorker). The transfer stops as a failure once cancel
// (or alsoCancel, when given) is set: the runner installs a progress callback that reads them,
// which libcurl calls at least once a second.
CURLcode KeyvaleCurlPerform(CURL* handle, const std::atomic<bool>& cancel,
                            const std::atomic<bool>* alsoCancel = nullptr);
