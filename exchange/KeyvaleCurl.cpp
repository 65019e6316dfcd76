/*
 * Keeps two process-wide defaults (connect-to entries and a CA file) behind one mutex, gives each
 * new libcurl easy handle TLS settings plus those defaults, and runs a transfer that can be
 * cancelled through atomic flags. A handle copies the defaults when it is constructed, so later
 * changes reach only handles made afterwards. Lists added to a handle are owned by it and are
 * freed after the handle is cleaned up. KeyvaleCurlPerform points the progress callback at flags
 * on its own stack and removes that pointer once the transfer returns.
 */
#include "KeyvaleCurl.h"

#include <QMutex>

#include <mutex>

namespace {

// Shared by every thread that sets or reads a default; each access holds Lock, and each handle's
// constructor reads both fields.
struct TDefaults
{
    QMutex Lock;
    QStringList ConnectTo;
    QString CaFile;
};

// Made on first use, so that a default installed before main never meets an object that is
// not constructed yet.
TDefaults& Defaults()
{
    static TDefaults defaults;
    return defaults;
}

// curl_global_init must run before the first easy handle exists; call_once runs it a single time
// and makes concurrent first constructions wait until it has finished.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCancelFlags
{
    const std::atomic<bool>* First = nullptr;
    const std::atomic<bool>* Second = nullptr;
};

// A nonzero return makes libcurl abort the transfer. First is always set by KeyvaleCurlPerform,
// while Second is optional.
int ProgressCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* flags = static_cast<const TCancelFlags*>(client);
    const bool cancelled = flags->First->load() || (flags->Second && flags->Second->load());
    return cancelled ? 1 : 0;
}

} // namespace

void SetKeyvaleCurlConnectTo(const QStringList& entries)
{
    QMutexLocker lock(&Defaults().Lock);
    Defaults().ConnectTo = entries;
}

QStringList KeyvaleCurlConnectTo()
{
    QMutexLocker lock(&Defaults().Lock);
    return Defaults().ConnectTo;
}

void SetKeyvaleCurlCaFile(const QString& path)
{
    QMutexLocker lock(&Defaults().Lock);
    Defaults().CaFile = path;
}

QString KeyvaleCurlCaFile()
{
    QMutexLocker lock(&Defaults().Lock);
    return Defaults().CaFile;
}

TKeyvaleCurlHandle::TKeyvaleCurlHandle()
{
    GlobalInit();
    FHandle = curl_easy_init();
    if (FHandle == nullptr)
        throw std::runtime_error("libcurl could not make a transfer handle");
    // Without NOSIGNAL, libcurl may use signals for timeouts, which is not allowed when handles
    // run on worker threads.
    curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FHandle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    // A value of 2 requires the certificate to match the host name being contacted.
    curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QStringList connectTo = KeyvaleCurlConnectTo();
    if (!connectTo.isEmpty())
        curl_easy_setopt(FHandle, CURLOPT_CONNECT_TO, AddList(connectTo));
    const QString caFile = KeyvaleCurlCaFile();
    if (!caFile.isEmpty()) {
        const QByteArray path = caFile.toLocal8Bit();
        curl_easy_setopt(FHandle, CURLOPT_CAINFO, path.constData()); // libcurl copies it
        // Clearing CAPATH means only the given file is trusted, not a directory of certificates as
        // well.
        curl_easy_setopt(FHandle, CURLOPT_CAPATH, nullptr);
    }
}

TKeyvaleCurlHandle::~TKeyvaleCurlHandle()
{
    // The handle is cleaned up before the lists it may still point to are freed.
    curl_easy_cleanup(FHandle);
    for (curl_slist* list : FLists)
        curl_slist_free_all(list);
}

// If an append fails, the partial list is freed and bad_alloc is thrown, so nothing half-built is
// stored in FLists.
curl_slist* TKeyvaleCurlHandle::AddList(const QStringList& entries)
{
    curl_slist* list = nullptr;
    for (const QString& entry : entries) {
        curl_slist* grown = curl_slist_append(list, entry.toUtf8().constData());
        if (grown == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    FLists.push_back(list);
    return list;
}

CURLcode KeyvaleCurlPerform(CURL* handle, const std::atomic<bool>& cancel,
                            const std::atomic<bool>* alsoCancel)
{
    // These flags live on this stack frame and are valid only while curl_easy_perform runs.
    TCancelFlags flags{&cancel, alsoCancel};
    // While NOPROGRESS is set, libcurl never calls the xferinfo callback, so cancellation would
    // have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &flags);
    const CURLcode result = curl_easy_perform(handle);
    // The handle outlives this call: it must not keep the address of the flags.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    return result;
}
