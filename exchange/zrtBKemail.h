#pragma once

#include "KeyvaleDatabaseExchange.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleWorker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TKeyvaleVaultSession;

// One mail account's settings, the three network operations on them (send a message with
// attachments, test the POP3 log-on, test SMTP with a message to the sender) and a log of
// status lines, also reported line by line through OnStatus on the caller's thread. The
// settings are the single row of the table email, in the open vault or in KVEmail.db.
//
// SendEmail and the tests block their caller and run no event loop; the UI runs them with
// Start, which works on a worker thread and reports back by queued calls.
//
// The transfers run on libcurl with TLS 1.2 or newer and the peer's certificate and host
// name verified. Credentials never travel in the clear: with UseSSL the connection is TLS
// from its first byte (smtps, pop3s); without it a log-on needs STARTTLS (SMTP) or STLS
// (POP3), and a send without log-on uses STARTTLS when the server offers it. The log holds
// the server's replies and the verbs of the program's commands, never a password or its
// base64 form.

enum class TzrtMailMode : quint8
{
    mmPopSMTP,
    mmIMap
};

enum class TzrtMailSSLType : quint8
{
    msslNone,
    msslStartTLS,
    msslSSLTLS
};

enum class TzrtMailAuthMethod : quint8
{
    mamNormal,
    mamEncrypted,
    mamKerberos,
    mamNTLM,
    mamTLSCert
};

class TzrtEmail : public QObject
{
    Q_OBJECT

public:
    explicit TzrtEmail(QObject* owner = nullptr);
    ~TzrtEmail() override;

    TzrtMailMode MailMode = TzrtMailMode::mmPopSMTP;
    QString SenderName;
    QString SenderEmail;
    QString HostSend;
    QString HostRecv;
    qint32 PortSend = 25;
    qint32 PortRecv = 110;
    QString UserNameSend;
    QString UserNameRecv;
    QString PasswordSend;
    QString PasswordRecv;
    bool SendRequiresAuth = true;
    bool SendUseSameAuth = true;
    bool CheckPopFirst = false;
    bool UseSSL = false;
    TzrtMailSSLType SSLType = TzrtMailSSLType::msslNone;
    TzrtMailAuthMethod AuthMethod = TzrtMailAuthMethod::mamNormal;
    QString ToAddress;
    QString Subject;
    QString Body;
    QStringList Files;
    QStringList Log;
    std::function<void(const QString&)> OnStatus;

    // Limits of each connection: the connect wait, and how long the server may stay silent.
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 30000;
    // The mail agent named in each message's header.
    QString MailAgent = QStringLiteral("KeyVale");

    // Copies every setting (not the message, the log or the handler) from another mailer.
    void AssignSettings(const TzrtEmail& other);

    bool SendEmail();
    bool TestPopConnection();
    bool TestSMTPConnection();
    // The POP3 test when both SendRequiresAuth and CheckPopFirst are on, then (when that
    // passed or was not needed) the SMTP test.
    bool TestPopSMTPConnection();
    void AddLogItem(const QString& text);
    // Asks a running operation to stop; it then fails, and Cancelled tells so. Safe from any
    // thread for the blocking operations; a Start is cancelled from the object's thread.
    void Cancel();
    bool Cancelled() const { return FCancel; }
    // Of the last operation that failed for a reason the user can put right in the settings:
    // one sentence saying why and what to change (a server that offers no encryption for the
    // log-on: its port or "Use SSL"). Empty after a success or any other failure, whose log
    // tells it. After Start, set when Finished arrives.
    QString FailureAdvice() const { return FFailureAdvice; }

    // What Start runs.
    enum class TTask : quint8
    {
        Send,        // SendEmail
        TestPopSMTP, // TestPopSMTPConnection
    };
    // Runs the task on a worker thread, on a copy of the settings and the message, and
    // returns at once. Its log lines arrive here one by one on this object's thread (Log and
    // OnStatus), then Finished with the outcome. Cancel stops it. A Start while one runs is
    // refused (false). Destroying the mailer cancels a running task and waits for its
    // thread, which ends within about a second.
    bool Start(TTask task);
    bool Running() const { return FWorker.Running(); }

Q_SIGNALS:
    void Finished(bool succeeded);

public:
    // Settings storage. The table routines work on a connection to a file of the mailer's own
    // (or one a test opened) and let its errors go to the caller; DatabaseReplaceSettings drops,
    // re-creates and fills the table in one transaction.
    void DatabaseLoadSettings(TKeyvaleSqlConnection& connection);
    void DatabaseReplaceSettings(TKeyvaleSqlConnection& connection) const;
    // The same for the session's open vault: nothing is read or written without one; while work
    // runs off the UI thread nothing is read and a write is refused; the write goes through one
    // TKeyvaleVaultWrite (busy meanwhile, refused on a read-only vault).
    void DatabaseLoadSettings(TKeyvaleVaultSession& session);
    void DatabaseReplaceSettings(TKeyvaleVaultSession& session) const;
    // KVEmail.db: made with mode 0600 when missing, written in one transaction. A missing
    // file loads as true with every property left as it was. Failures are false.
    bool SettingsSaveToFile(const QString& fileName, const QString& keyText) const;
    bool SettingsLoadFromFile(const QString& fileName, const QString& keyText);

private:
    // The settings as the table holds them, and back.
    TKeyvaleEmailSettings StoredSettings() const;
    void TakeStoredSettings(const TKeyvaleEmailSettings& stored);
    // The operations themselves; unlike the public ones they keep a cancel request that came
    // before them.
    bool DoSendEmail();
    bool DoTestPopConnection();
    bool DoTestSMTPConnection();
    bool DoTestPopSMTPConnection();
    bool RunSmtp(const QString& to, const QString& subject, const QString& body,
                 const QStringList& files);
    void LogError(const QString& message);

    std::atomic<bool> FCancel{false};
    QString FFailureAdvice;
    // The copy a started task works on; it lives until the task's outcome has arrived.
    std::shared_ptr<TzrtEmail> FTaskCopy;
    TKeyvaleWorker FWorker{this}; // last: it ends first
};

// True for a plain address "local@domain" that may stand in a header and an SMTP envelope:
// no blanks, no control characters, no angle brackets, a dot in the domain.
bool KeyvaleIsMailAddress(const QString& address);
