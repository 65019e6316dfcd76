/*
 * Downloads one address into a file with a blocking libcurl transfer. GetURL builds a TTransfer on
 * its stack and hands it to libcurl as the write data; WriteBody then streams each chunk straight
 * into the new file descriptor, counting bytes against MaxBytes. Afterwards GetURL judges the
 * outcome from the curl code, the close result, the transfer's flags, the HTTP status and the byte
 * count, and removes the file on any failure. FBusy, FSize, FResponseCode and FCancel are reset on
 * entry, so they describe only the latest call.
 */
#include "zrtHTTPDownloader.h"

#include "KeyvaleCurl.h"
#include "KeyvaleVaultSession.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the worker thread writes and reads during one transfer.
struct TTransfer
{
    int File = -1;
    qint64 Written = 0;
    qint64 MaxBytes = 0;
    bool TooLarge = false;
    bool WriteFailed = false;
    std::function<void(qint64)> Progress;
};

size_t WriteBody(char* data, size_t size, size_t count, void* client)
{
    auto* transfer = static_cast<TTransfer*>(client);
    const size_t bytes = size * count;
    // The cap is checked before anything is written, so a chunk that would pass MaxBytes is not
    // written at all: with MaxBytes 1048576 and Written 1048000, a 1000-byte chunk is refused and
    // the file keeps only 1048000 bytes until GetURL removes it.
    if (transfer->Written + static_cast<qint64>(bytes) > transfer->MaxBytes) {
        transfer->TooLarge = true;
        return 0; // ends the transfer with an error
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so this loops until the whole chunk is on disk; an
    // interrupted call is retried.
    while (done < bytes) {
        const ssize_t n = ::write(transfer->File, data + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as a failure too; otherwise the loop could spin forever.
        if (n <= 0) {
            transfer->WriteFailed = true;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    // Only a chunk written in full is counted.
    transfer->Written += static_cast<qint64>(bytes);
    if (transfer->Progress)
        transfer->Progress(transfer->Written);
    // Returning the full count tells libcurl the chunk was taken; any other count stops the
    // transfer.
    return bytes;
}

} // namespace

TzrtHTTPDownloader::TzrtHTTPDownloader(QObject* owner) : QObject(owner) {}

TzrtHTTPDownloader::~TzrtHTTPDownloader() = default;

void TzrtHTTPDownloader::Report(const QString& text)
{
    if (OnStatus)
        OnStatus(text);
}

bool TzrtHTTPDownloader::GetURL(const QString& url, const QString& localFile)
{
    FBusy = true;
    FSize = 0;
    FResponseCode = 0;
    // The flag is cleared here, so a Cancel that came before GetURL has no effect.
    FCancel = false;
    bool result = false;
    const QByteArray path = QFile::encodeName(localFile);
    try {
        // An old file of that name goes first, so a failed download never leaves it behind;
        // the new one is made exclusively, so nothing put in its place is written through.
        ::unlink(path.constData());
        TTransfer transfer;
        transfer.MaxBytes = MaxBytes;
        transfer.File =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (transfer.File >= 0) {
            // The transfer runs on this thread, so its progress is told at once.
            transfer.Progress = [this](qint64 count) {
                Report(QStringLiteral("Read ") + QString::number(count));
            };

            TKeyvaleCurlHandle handle;
            CURL* curl = handle.Get();
            const QByteArray address = url.toUtf8();
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, AllowRedirects ? 1L : 0L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
            curl_easy_setopt(curl, CURLOPT_USERAGENT, RequestUserAgent);
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeoutMs));
            // libcurl's own limit refuses a body whose announced size is too large before any of
            // it arrives; WriteBody still caps bodies of unknown size.
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBytes));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

            const CURLcode code = KeyvaleCurlPerform(curl, FCancel, CancelFlag);
            long status = 0;
            // The status is read even after a failure, so ResponseCode can report a 404.
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            FResponseCode = static_cast<int>(status);
            const bool closed = ::close(transfer.File) == 0;
            if (FCancel || (CancelFlag != nullptr && CancelFlag->load()))
                Report(QStringLiteral("Cancelling..."));
            Report(QStringLiteral("HTTP Thread Finished"));
            result = code == CURLE_OK && closed && !transfer.TooLarge && !transfer.WriteFailed &&
                     status == 200 && transfer.Written > 0;
            if (result)
                FSize = transfer.Written;
            else
                ::unlink(path.constData());
        }
    } catch (...) {
        // The exception is logged and not passed on; the partial file goes as on any other
        // failure.
        KeyvaleLogIgnoredException(QStringLiteral("TzrtHTTPDownloader::GetURL"));
        ::unlink(path.constData());
        result = false;
    }
    Report(QStringLiteral("Finished"));
    FBusy = false;
    return result;
}
