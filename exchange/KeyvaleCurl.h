#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <memory>

// What every transfer of the program shares: libcurl's one-time set-up, the process-wide
// defaults each handle receives, and the way a blocking transfer runs beside the event loop.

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

// Runs curl_easy_perform on a worker thread. On the thread of the application object the
// caller's event loop keeps running meanwhile (the window repaints, queued calls arrive);
// the user's input waits until the transfer is over unless userInput is set (a dialog whose
// Cancel button must work). Anywhere else it simply blocks. The cancel flag is read by the
// transfer's progress callback, which the runner installs.
CURLcode KeyvaleCurlPerform(CURL* handle, const std::atomic<bool>& cancel, bool userInput = false);
