/*
 * Sends mail over SMTP and tests SMTP and POP log-ons through libcurl, writing the protocol
 * dialogue into a log, and keeps the mail settings in a database. Start gives a worker a copy of
 * this object's settings and message, runs DoSendEmail or DoTestPopSMTPConnection on it and queues
 * each log line and the outcome back; the synchronous methods run the same Do* paths on the
 * calling thread. RunSmtp validates host, addresses, headers and attachments before building the
 * transfer, DebugCallback feeds the log, and PrereqCallback stops a send whose required log-on was
 * not accepted. Settings travel as TKeyvaleEmailSettings records into a connection, a file or the
 * open vault.
 */
#include "zrtBKemail.h"

#include "KeyvaleCurl.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "KeyvaleVaultWrite.h"
#include "fzrtFileUtils.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUuid>

#include <exception>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// What one transfer's callbacks share with the caller; the worker thread writes it, the
// caller reads it after the transfer has ended.
struct TMailSession
{
    // The owner receives the log lines; the flags below start false and are set only by the
    // callbacks and RunSmtp.
    explicit TMailSession(TzrtEmail* owner) : Owner(owner) {}

    TzrtEmail* Owner;
    // Set by RunSmtp when credentials are given, so PrereqCallback knows a log-on had to succeed.
    bool LoginRequired = false;
    // Set once a reply line starts with 235, the SMTP code for an accepted log-on.
    bool AuthAccepted = false;
    bool NoLogOn = false; // stopped before sending: a log-on was required and none happened
    // The latest server line, appended to the error message when a transfer fails.
    QString LastReply;
};

// The commands whose verb may appear in the log. Anything else the program sends (the
// continuation lines of a log-on, which carry the name and password in base64) is left out.
const QStringList kLoggedVerbs = {
    QStringLiteral("EHLO"), QStringLiteral("HELO"), QStringLiteral("STARTTLS"),
    QStringLiteral("AUTH"), QStringLiteral("MAIL"), QStringLiteral("RCPT"),
    QStringLiteral("DATA"), QStringLiteral("QUIT"), QStringLiteral("RSET"),
    QStringLiteral("NOOP"), QStringLiteral("CAPA"), QStringLiteral("STLS"),
    QStringLiteral("USER"), QStringLiteral("PASS"), QStringLiteral("APOP"),
    QStringLiteral("LIST"), QStringLiteral("STAT")};

// AUTH is logged with its mechanism only when the mechanism is one of these names; any other word
// after AUTH, which could be credential data, is left out.
const QStringList kLoggedMechanisms = {QStringLiteral("PLAIN"),       QStringLiteral("LOGIN"),
                                       QStringLiteral("CRAM-MD5"),    QStringLiteral("DIGEST-MD5"),
                                       QStringLiteral("NTLM"),        QStringLiteral("XOAUTH2"),
                                       QStringLiteral("OAUTHBEARER"), QStringLiteral("EXTERNAL")};

// The transfer runs on the thread of the operation, so its lines go straight into the log.
void Post(TMailSession& session, const QString& line)
{
    session.Owner->AddLogItem(line);
}

// The verb of a command, with the mechanism of AUTH; empty for anything not to be logged.
QString LoggedCommand(const QString& line)
{
    // Splitting on spaces and upper-casing means "auth plain xyz" logs as "AUTH PLAIN", and the
    // third word never reaches the log.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    const QString verb = words.first().toUpper();
    if (!kLoggedVerbs.contains(verb))
        return QString();
    if (verb == QLatin1String("AUTH") && words.size() > 1 &&
        kLoggedMechanisms.contains(words[1].toUpper()))
        return verb + QLatin1Char(' ') + words[1].toUpper();
    return verb;
}

// libcurl calls this for every trace piece; only protocol lines in and out are used, and returning
// 0 lets the transfer go on.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* client)
{
    auto& session = *static_cast<TMailSession*>(client);
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    const QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
    // One piece may hold several lines; each is trimmed and logged on its own.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (type == CURLINFO_HEADER_IN) {
            // Every incoming line is logged whole and remembered as the last reply; outgoing lines
            // pass through LoggedCommand so only verbs reach the log.
            session.LastReply = line;
            if (line.startsWith(QLatin1String("235")))
                session.AuthAccepted = true;
            Post(session, line);
        } else {
            const QString command = LoggedCommand(line);
            if (!command.isEmpty())
                Post(session, command);
        }
    }
    return 0;
}

// Called once the connection stands and the greeting, TLS and log-on are done, before the
// first command of the message: a server that offered no log-on when one is required gets
// no message (libcurl would send it without one).
int PrereqCallback(void* client, char*, char*, int, int)
{
    auto& session = *static_cast<TMailSession*>(client);
    // Aborting here makes the transfer fail, and RunSmtp sees NoLogOn and reports that nothing was
    // sent.
    if (session.LoginRequired && !session.AuthAccepted) {
        session.NoLogOn = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// What every mail transfer runs with: the connect, reply and overall time limits, the
// protocol trace into the log, and errorText (CURL_ERROR_SIZE bytes) for libcurl's own
// account of a failure.
void SetTransferLimitsAndTrace(CURL* curl, TMailSession& session, int connectTimeoutMs,
                               int readTimeoutMs, char* errorText)
{
    // With 10000 ms to connect and 30000 ms per reply, the server gets 30 s per reply and the
    // whole transfer 10000 + 4 × 30000 = 130000 ms.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    // The reply limit is in whole seconds; qMax keeps it at least 1, so 500 ms becomes 1 s instead
    // of 0.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(qMax(1, readTimeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(connectTimeoutMs) + 4L * readTimeoutMs);
    // Verbose mode is what makes libcurl call DebugCallback at all.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &DebugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &session);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
}

// A CR or LF in a header value would start a new header line, so such values are refused.
bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Letters, digits, dots and hyphens only, starting with a letter or digit, so the host cannot add
// a user, port or path to the URL built from it; a bracketed IPv6 address does not match.
bool IsPlainHost(const QString& host)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*)$"));
    return pattern.match(host).hasMatch();
}

// A header value: as it is when it is printable ASCII, otherwise as RFC 2047 encoded words.
QByteArray EncodeHeaderText(const QString& text)
{
    // Plain means every character is printable ASCII from 0x20 to 0x7e; such text goes out
    // unchanged.
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain)
        return text.toLatin1();
    QByteArray result;
    qsizetype start = 0;
    while (start < text.size()) {
        // Twelve characters are at most 36 UTF-8 bytes, 48 in base64, and with the 12 characters
        // of framing an encoded word stays at 60.
        qsizetype length = qMin<qsizetype>(12, text.size() - start);
        // A chunk never ends on the first half of a surrogate pair, so a character outside the
        // basic plane is never split across two encoded words.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate())
            --length;
        // Encoded words after the first go on folded continuation lines, each starting with a
        // space.
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + text.mid(start, length).toUtf8().toBase64() + "?=";
        start += length;
    }
    return result;
}

QByteArray MailboxHeader(const QString& name, const QString& address)
{
    // Without a name the header is just the bracketed address.
    if (name.trimmed().isEmpty())
        return "<" + address.toLatin1() + ">";
    QByteArray display = EncodeHeaderText(name);
    // A plain name becomes a quoted string with backslashes and quotes escaped; an encoded name is
    // already safe and is used as it is.
    if (!display.startsWith("=?")) {
        display.replace("\\", "\\\\");
        display.replace("\"", "\\\"");
        display = "\"" + display + "\"";
    }
    return display + " <" + address.toLatin1() + ">";
}

QByteArray DateHeader()
{
    // The offset in minutes becomes the zone: +330 gives "+0530", -90 gives "-0130".
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', qAbs(offset) / 60,
                                           qAbs(offset) % 60);
    // The C locale keeps day and month names in English, whatever the user's locale.
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           zone.toLatin1();
}

// What the user is told when a log-on was not even tried because the server offers no
// encryption (no STARTTLS or STLS on a plain port): the password never travels in the clear,
// and the usual cause is the port of the other kind of connection, or "Use SSL" off for a port
// that speaks TLS from its first byte.
QString NoEncryptionAdvice(const QString& server, const QString& portCaption)
{
    return QStringLiteral("The %1 server offers no encryption, so your password was not sent. "
                          "Check the %2 and the \"Use SSL\" setting.")
        .arg(server, portCaption);
}

bool IsGoogleSignInHint(const QString& message)
{
    // Looks for a provider's sign-in page address in a failure message, in any letter case.
    return message.contains(QLatin1String("https://accounts.google.com/ContinueSignIn?"),
                            Qt::CaseInsensitive);
}

} // namespace

bool KeyvaleIsMailAddress(const QString& address)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    return pattern.match(address).hasMatch();
}

TzrtEmail::TzrtEmail(QObject* owner) : QObject(owner) {}

TzrtEmail::~TzrtEmail()
{
    // The task's transfer reads the copy's flag, not the worker's.
    Cancel();
    FWorker.Stop();
}

void TzrtEmail::Cancel()
{
    // The running copy reads its own flag, so both are set; without a running task only this
    // object's flag changes.
    FCancel = true;
    if (FTaskCopy)
        FTaskCopy->FCancel = true;
}

bool TzrtEmail::Start(TTask task)
{
    // Only one task runs at a time; a second Start while one runs returns false and changes
    // nothing.
    if (Running())
        return false;
    FCancel = false;
    FFailureAdvice.clear();
    // The worker works on this copy only, so this object's fields are not touched from the worker
    // thread while the task runs.
    auto copy = std::make_shared<TzrtEmail>();
    // AssignSettings carries the connection settings; the message fields and MailAgent are copied
    // one by one after it.
    copy->AssignSettings(*this);
    copy->ToAddress = ToAddress;
    copy->Subject = Subject;
    copy->Body = Body;
    copy->Files = Files;
    copy->MailAgent = MailAgent;
    // Each line the copy logs on the worker thread is queued to this object; the outcome is
    // queued behind the last of them.
    copy->OnStatus = [this](const QString& line) {
        QMetaObject::invokeMethod(
            this, [this, line] { AddLogItem(line); }, Qt::QueuedConnection);
    };
    FTaskCopy = copy;
    FWorker.Start<bool>(
        [copy, task](const std::atomic<bool>&) {
            // A send runs the optional POP check and the send; any other task runs the POP and
            // SMTP test.
            return task == TTask::Send ? copy->DoSendEmail() : copy->DoTestPopSMTPConnection();
        },
        [this](bool succeeded) {
            // The copy's work has ended: what it found is read here, on this object's thread.
            FFailureAdvice = FTaskCopy ? FTaskCopy->FFailureAdvice : QString();
            // The copy is released here, which also ends its OnStatus link back to this object.
            FTaskCopy.reset();
            Q_EMIT Finished(succeeded);
        });
    return true;
}

void TzrtEmail::AssignSettings(const TzrtEmail& other)
{
    // Only connection and log-on settings; message fields, Log and OnStatus stay as they are.
    MailMode = other.MailMode;
    SenderName = other.SenderName;
    SenderEmail = other.SenderEmail;
    HostSend = other.HostSend;
    HostRecv = other.HostRecv;
    PortSend = other.PortSend;
    PortRecv = other.PortRecv;
    UserNameSend = other.UserNameSend;
    UserNameRecv = other.UserNameRecv;
    PasswordSend = other.PasswordSend;
    PasswordRecv = other.PasswordRecv;
    SendRequiresAuth = other.SendRequiresAuth;
    SendUseSameAuth = other.SendUseSameAuth;
    CheckPopFirst = other.CheckPopFirst;
    UseSSL = other.UseSSL;
    SSLType = other.SSLType;
    AuthMethod = other.AuthMethod;
    ConnectTimeoutMs = other.ConnectTimeoutMs;
    ReadTimeoutMs = other.ReadTimeoutMs;
}

void TzrtEmail::AddLogItem(const QString& text)
{
    // On a copy started by Start, each line lands in the copy's Log and is also queued to the
    // owner's AddLogItem.
    Log.append(text);
    if (OnStatus)
        OnStatus(text);
}

void TzrtEmail::LogError(const QString& message)
{
    AddLogItem(QStringLiteral("Error: ") + message);
}

bool TzrtEmail::RunSmtp(const QString& to, const QString& subject, const QString& body,
                        const QStringList& files)
{
    // Validation runs before any connection, in this order, and stops at the first failure with a
    // logged reason.
    if (!IsPlainHost(HostSend) || PortSend <= 0 || PortSend > 65535) {
        LogError(QStringLiteral("The SMTP server's name or port is not valid."));
        return false;
    }
    if (!KeyvaleIsMailAddress(SenderEmail)) {
        LogError(QStringLiteral("The sender's address is not valid."));
        return false;
    }
    if (!KeyvaleIsMailAddress(to)) {
        LogError(QStringLiteral("The recipient's address is not valid: ") + to);
        return false;
    }
    if (HasLineBreak(SenderName) || HasLineBreak(subject)) {
        LogError(QStringLiteral("A header of the message holds a line break."));
        return false;
    }
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Attachments are checked before anything is sent, so a missing file fails the send
        // without contacting the server.
        if (!info.isFile() || !info.isReadable()) {
            LogError(QStringLiteral("The attachment cannot be read: ") + file);
            return false;
        }
    }
    try {
        TKeyvaleCurlHandle handle;
        CURL* curl = handle.Get();
        TMailSession session(this);

        // smtps speaks TLS from the first byte; smtp starts plain and may switch with STARTTLS.
        const QByteArray url = (UseSSL ? QByteArray("smtps://") : QByteArray("smtp://")) +
                               HostSend.toLatin1() + ":" + QByteArray::number(PortSend);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // Limits libcurl to the two SMTP schemes, whatever the URL holds.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        // With SendUseSameAuth the incoming account's name and password log on to the outgoing
        // server too.
        const QByteArray user = (SendUseSameAuth ? UserNameRecv : UserNameSend).toUtf8();
        QByteArray password = (SendUseSameAuth ? PasswordRecv : PasswordSend).toUtf8();
        // Credentials are handed to libcurl only when a log-on is required; otherwise the mail
        // goes out without one.
        if (SendRequiresAuth) {
            session.LoginRequired = true;
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        // A log-on never travels in the clear; without one, TLS is used when offered.
        curl_easy_setopt(
            curl, CURLOPT_USE_SSL,
            static_cast<long>(UseSSL || SendRequiresAuth ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        const QByteArray from = "<" + SenderEmail.toLatin1() + ">";
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT,
                         handle.AddList({QLatin1Char('<') + to + QLatin1Char('>')}));
        // The Message-ID pairs a fresh UUID with the domain of the sender's address.
        const QString domain = SenderEmail.section(QLatin1Char('@'), 1);
        const QByteArray messageId = "<" +
                                     QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                                     "@" + domain.toLatin1() + ">";
        const QStringList headers = {
            QStringLiteral("Date: ") + QString::fromLatin1(DateHeader()),
            QStringLiteral("From: ") + QString::fromLatin1(MailboxHeader(SenderName, SenderEmail)),
            QStringLiteral("To: <") + to + QLatin1Char('>'),
            QStringLiteral("Subject: ") + QString::fromLatin1(EncodeHeaderText(subject)),
            QStringLiteral("Message-ID: ") + QString::fromLatin1(messageId),
            QStringLiteral("X-Mailer: ") + QString::fromLatin1(EncodeHeaderText(MailAgent)),
        };
        // For mail, libcurl takes these as the message's top-level headers.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.AddList(headers));

        curl_mime* mime = curl_mime_init(curl);
        // The guard frees the MIME tree on every exit, including the throw for an unreadable
        // attachment.
        const auto freeMime = qScopeGuard([mime] { curl_mime_free(mime); });
        // Mail lines end in CR LF; a bare line feed would travel encoded as "=0A" and reach
        // the reader as no line break at all.
        QString lines = body;
        // CR LF is folded to LF first, so it does not become two breaks when lone CRs are turned
        // into LF; then every LF becomes CR LF: "a\r\nb\rc" ends as "a\r\nb\r\nc".
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const QByteArray text = lines.toUtf8();
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_data(part, text.constData(), static_cast<size_t>(text.size()));
        curl_mime_type(part, "text/plain; charset=utf-8");
        curl_mime_encoder(part, "quoted-printable");
        QMimeDatabase types;
        for (const QString& file : files) {
            curl_mimepart* attachment = curl_mime_addpart(mime);
            const QByteArray path = QFile::encodeName(file);
            if (curl_mime_filedata(attachment, path.constData()) != CURLE_OK)
                throw std::runtime_error("the attachment cannot be read");
            // The file name goes through the same header encoding as the subject, so non-ASCII
            // names survive.
            const QByteArray name = EncodeHeaderText(QFileInfo(file).fileName());
            curl_mime_filename(attachment, name.constData());
            curl_mime_type(attachment, types.mimeTypeForFile(file, QMimeDatabase::MatchExtension)
                                           .name()
                                           .toLatin1()
                                           .constData());
            curl_mime_encoder(attachment, "base64");
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

        // Zero-filled, so a non-empty first byte later shows that libcurl wrote its own account of
        // the failure.
        char errorText[CURL_ERROR_SIZE] = {};
        SetTransferLimitsAndTrace(curl, session, ConnectTimeoutMs, ReadTimeoutMs, errorText);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &PrereqCallback);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &session);

        const CURLcode code = KeyvaleCurlPerform(curl, FCancel);
        // The UTF-8 copy of the password is wiped once the transfer is over.
        password.fill('\0');
        if (code == CURLE_OK)
            return true;
        QString message = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        // A refused log-on outranks cancelling, which outranks missing encryption, in the message
        // the user reads.
        if (session.NoLogOn) {
            message = QStringLiteral("The server does not offer a log-on; nothing was sent.");
        } else if (FCancel) {
            message = QStringLiteral("Cancelled.");
        } else if (code == CURLE_USE_SSL_FAILED && session.LoginRequired) {
            // The program's own account first; libcurl's and the server's last reply after it.
            FFailureAdvice =
                NoEncryptionAdvice(QStringLiteral("SMTP"), QStringLiteral("SMTP port"));
            message = FFailureAdvice + QLatin1Char(' ') + message;
        }
        // The server's last reply is added except when no log-on happened, where it would say
        // nothing about the cause.
        if (!session.LastReply.isEmpty() && !session.NoLogOn)
            message += QStringLiteral(" (") + session.LastReply + QLatin1Char(')');
        LogError(message);
        return false;
    } catch (const std::exception& error) {
        LogError(QString::fromUtf8(error.what()));
        return false;
    }
}

bool TzrtEmail::SendEmail()
{
    // The synchronous entry points reset the cancel flag and advice, then run the same path
    // Start's worker runs.
    FCancel = false;
    FFailureAdvice.clear();
    return DoSendEmail();
}

bool TzrtEmail::TestSMTPConnection()
{
    FCancel = false;
    FFailureAdvice.clear();
    return DoTestSMTPConnection();
}

bool TzrtEmail::TestPopConnection()
{
    FCancel = false;
    FFailureAdvice.clear();
    return DoTestPopConnection();
}

bool TzrtEmail::TestPopSMTPConnection()
{
    FCancel = false;
    FFailureAdvice.clear();
    return DoTestPopSMTPConnection();
}

bool TzrtEmail::DoSendEmail()
{
    AddLogItem(QStringLiteral("Starting SMTP Send..."));
    // The POP log-on is tried first only when a log-on is required and CheckPopFirst is on; its
    // failure stops the send.
    if (SendRequiresAuth && CheckPopFirst && !DoTestPopConnection()) {
        LogError(
            QStringLiteral("The log-on to the incoming mail server failed; nothing was sent."));
        return false;
    }
    if (!RunSmtp(ToAddress.trimmed(), Subject, Body, Files))
        return false;
    AddLogItem(QStringLiteral("SMTP Send Done."));
    return true;
}

bool TzrtEmail::DoTestSMTPConnection()
{
    AddLogItem(QStringLiteral("Starting SMTP Connection Test..."));
    // The test mail goes to the sender's own address; an empty subject or body gets a default.
    const QString subject = Subject.isEmpty() ? QStringLiteral("Test Message") : Subject;
    const QString body = Body.isEmpty()
                             ? QStringLiteral("Test Message sent on ") +
                                   QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)
                             : Body;
    // Counting log lines first shows whether this run logged anything, and the last of them is
    // RunSmtp's error.
    const qsizetype before = Log.size();
    if (RunSmtp(SenderEmail, subject, body, {})) {
        AddLogItem(QStringLiteral("SMTP Connection Test Done."));
        return true;
    }
    // A provider that wants its "less secure apps" switch names its sign-in page.
    if (Log.size() > before && IsGoogleSignInHint(Log.last())) {
        // The hint is framed by blank log lines so it stands apart from the error above it.
        AddLogItem(QString());
        AddLogItem(
            QStringLiteral("Error: You may need to turn on \"Allow less secure apps\" in your\n"
                           "Google Account settings.\n"
                           "See: https://support.google.com/accounts/answer/6010255"));
        AddLogItem(QString());
    }
    return false;
}

bool TzrtEmail::DoTestPopConnection()
{
    AddLogItem(QStringLiteral("Starting Pop Connection Test..."));
    if (!IsPlainHost(HostRecv) || PortRecv <= 0 || PortRecv > 65535) {
        LogError(QStringLiteral("The POP server's name or port is not valid."));
        return false;
    }
    try {
        TKeyvaleCurlHandle handle;
        CURL* curl = handle.Get();
        TMailSession session(this);
        // The path "/" with NOOP and no body makes the test log on and send NOOP, without listing
        // or fetching mail.
        const QByteArray url = (UseSSL ? QByteArray("pop3s://") : QByteArray("pop3://")) +
                               HostRecv.toLatin1() + ":" + QByteArray::number(PortRecv) + "/";
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
        const QByteArray user = UserNameRecv.toUtf8();
        QByteArray password = PasswordRecv.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        // The log-on always needs TLS: pop3s, or STLS on the plain port.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        char errorText[CURL_ERROR_SIZE] = {};
        SetTransferLimitsAndTrace(curl, session, ConnectTimeoutMs, ReadTimeoutMs, errorText);
        const CURLcode code = KeyvaleCurlPerform(curl, FCancel);
        password.fill('\0');
        if (code != CURLE_OK) {
            QString message =
                QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
            // Advice is set only when encryption was missing and the user did not cancel.
            if (code == CURLE_USE_SSL_FAILED && !FCancel) {
                FFailureAdvice =
                    NoEncryptionAdvice(QStringLiteral("POP"), QStringLiteral("POP port"));
                message = FFailureAdvice + QLatin1Char(' ') + message;
            }
            if (!session.LastReply.isEmpty())
                message += QStringLiteral(" (") + session.LastReply + QLatin1Char(')');
            LogError(message);
            return false;
        }
    } catch (const std::exception& error) {
        LogError(QString::fromUtf8(error.what()));
        return false;
    }
    AddLogItem(QStringLiteral("Pop Connection Test Done."));
    return true;
}

bool TzrtEmail::DoTestPopSMTPConnection()
{
    // The POP test runs only when the send would run it; a failed POP test skips the SMTP test.
    const bool pop = SendRequiresAuth && CheckPopFirst ? DoTestPopConnection() : true;
    return pop && DoTestSMTPConnection();
}

// --- settings storage ------------------------------------------------------------------------

TKeyvaleEmailSettings TzrtEmail::StoredSettings() const
{
    // Enums are stored as integers; timeouts, MailAgent and the message fields are not part of the
    // record, while both passwords are.
    TKeyvaleEmailSettings stored;
    stored.MailType = static_cast<qint64>(MailMode);
    stored.SenderName = SenderName;
    stored.SenderEmail = SenderEmail;
    stored.HostSend = HostSend;
    stored.HostRecv = HostRecv;
    stored.PortSend = PortSend;
    stored.PortRecv = PortRecv;
    stored.UserNameSend = UserNameSend;
    stored.UserNameRecv = UserNameRecv;
    stored.PasswordSend = PasswordSend;
    stored.PasswordRecv = PasswordRecv;
    stored.SendRequiresAuth = SendRequiresAuth;
    stored.SendUseSameAuth = SendUseSameAuth;
    stored.CheckPopFirst = CheckPopFirst;
    stored.UseSSL = UseSSL;
    stored.SSLType = static_cast<qint64>(SSLType);
    stored.AuthMethod = static_cast<qint64>(AuthMethod);
    return stored;
}

void TzrtEmail::TakeStoredSettings(const TKeyvaleEmailSettings& stored)
{
    // A kind the table holds that this program does not know is taken as the first.
    const auto ordinal = [](qint64 value, int count) {
        // A value outside the known kinds becomes 0: MailType 7 or -1 with two kinds both give the
        // first.
        return static_cast<quint8>(value >= 0 && value < count ? value : 0);
    };
    MailMode = static_cast<TzrtMailMode>(ordinal(stored.MailType, 2));
    SenderName = stored.SenderName;
    SenderEmail = stored.SenderEmail;
    HostSend = stored.HostSend;
    HostRecv = stored.HostRecv;
    // Ports are narrowed without a range check; RunSmtp and DoTestPopConnection refuse values
    // outside 1 to 65535 when they are used.
    PortSend = static_cast<qint32>(stored.PortSend);
    PortRecv = static_cast<qint32>(stored.PortRecv);
    UserNameSend = stored.UserNameSend;
    UserNameRecv = stored.UserNameRecv;
    PasswordSend = stored.PasswordSend;
    PasswordRecv = stored.PasswordRecv;
    SendRequiresAuth = stored.SendRequiresAuth;
    SendUseSameAuth = stored.SendUseSameAuth;
    CheckPopFirst = stored.CheckPopFirst;
    UseSSL = stored.UseSSL;
    SSLType = static_cast<TzrtMailSSLType>(ordinal(stored.SSLType, 3));
    AuthMethod = static_cast<TzrtMailAuthMethod>(ordinal(stored.AuthMethod, 5));
}

void TzrtEmail::DatabaseLoadSettings(TKeyvaleSqlConnection& connection)
{
    // Without a stored record the current settings stay as they are.
    if (const std::optional<TKeyvaleEmailSettings> stored = DatabaseReadEmailSettings(connection))
        TakeStoredSettings(*stored);
}

void TzrtEmail::DatabaseReplaceSettings(TKeyvaleSqlConnection& connection) const
{
    DatabaseReplaceEmailSettings(connection, StoredSettings());
}

bool TzrtEmail::SettingsSaveToFile(const QString& fileName, const QString& keyText) const
{
    try {
        const QFileInfo info(fileName);
        // The file's directories and the file itself are made private before the database opens
        // it, and the mode is set to 0600 even on an existing file.
        if (!TzrtFiles::ForcePrivateDirectories(info.absolutePath()))
            return false;
        if (!info.exists() && !TzrtFiles::CreatePrivateFile(fileName))
            return false;
        ::chmod(QFile::encodeName(fileName).constData(), 0600);
        TKeyvaleSqlConnection connection;
        // keyText is the key the settings file is opened with.
        DatabaseSetupLiteConnection(connection, fileName, QString(), keyText, false);
        connection.Connect();
        DatabaseReplaceSettings(connection);
        connection.Close();
        return true;
    } catch (...) {
        return false;
    }
}

bool TzrtEmail::SettingsLoadFromFile(const QString& fileName, const QString& keyText)
{
    // A missing file counts as success and leaves the settings unchanged.
    if (!QFileInfo::exists(fileName))
        return true;
    try {
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, fileName, QString(), keyText, false);
        connection.Connect();
        DatabaseLoadSettings(connection);
        connection.Close();
        return true;
    } catch (...) {
        return false;
    }
}

void TzrtEmail::DatabaseLoadSettings(TKeyvaleVaultSession& session)
{
    // With the vault closed or busy in the background, the settings are left as they are, without
    // an error.
    if (!session.Vault().Connected() || session.Work().InBackground())
        return;
    if (const std::optional<TKeyvaleEmailSettings> stored = session.Reads().EmailSettings())
        TakeStoredSettings(*stored);
}

void TzrtEmail::DatabaseReplaceSettings(TKeyvaleVaultSession& session) const
{
    // A closed vault takes nothing and reports nothing.
    if (!session.Vault().Connected())
        return;
    // A vault at work elsewhere (a backup copy under way) cannot take the settings now; saying
    // nothing would let the dialog close as if they were kept.
    if (session.Work().InBackground())
        throw std::runtime_error(
            "The e-mail settings were not saved: the vault is busy. Try again in a moment.");
    // The settings are stored and committed in one write on the session.
    TKeyvaleVaultWrite write(session);
    write.StoreEmailSettings(StoredSettings());
    write.Commit();
}
