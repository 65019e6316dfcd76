// The e-mail component against real SMTP and POP3 peers on loopback: what the servers
// received, what the log says (and never says), and the settings' storage.

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "LoopbackNetwork.h"
#include "TestSupport.h"
#include "WatchdogSupport.h"
#include "zrtBKemail.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Each test starts a Python peer for one protocol, then uses a TLoopbackRoute to send the test's
// fixed "mail.test" port to the port the peer really listens on. It drives a TzrtEmail through
// Configure and checks several things: the lines the peer prints (MESSAGE with the base64 data,
// AUTH, PASS), the component's Log and OnStatus lines, and FailureAdvice. Settings tests turn
// every stored field into one string list with Settings, so a round trip is a single comparison.
// Routes and peers live in locals, so each one ends with its case or test.
const QString kUser = QStringLiteral("sender@mail.test");
// Every assertion that the password stays out of the log looks for this value and its base64
// forms.
const QString kPassword = QStringLiteral("s3cret-Pass");

// A peer with its route: "mail.test" on the port the test uses goes to it.
struct TPeer
{
    // Destroyed with the TPeer, so a case's peer ends when the case's loop iteration does.
    std::unique_ptr<TPythonPeer> Process;
    // Null when the process failed to start, so callers must ASSERT Started before using Port.
    std::unique_ptr<TLoopbackRoute> Route;
    // The public port that Configure gets, not the peer's own port, which only the route knows.
    int Port = 0;
};

TPeer StartPeer(const QString& script, const QStringList& arguments, int publicPort)
{
    const TTestCertificate& certificate = TestCertificate();
    TPeer peer;
    // The certificate's file and key go last, after the script's own arguments.
    peer.Process = std::make_unique<TPythonPeer>(
        script, arguments + QStringList{certificate.CertFile, certificate.KeyFile});
    if (!peer.Process->Started())
        return peer;
    peer.Port = publicPort;
    peer.Route = std::make_unique<TLoopbackRoute>(
        QStringList{QStringLiteral("mail.test:") + QString::number(publicPort) +
                    QStringLiteral(":127.0.0.1:") + QString::number(peer.Process->Port())});
    return peer;
}

// The received message's data, from the peer's MESSAGE line; empty when none came.
QByteArray ReceivedMessage(TPythonPeer& peer)
{
    // The first MESSAGE line wins, so a peer that took several messages yields only the first one.
    for (const QString& line : peer.Lines()) {
        // The line reads "MESSAGE <from> <to> <base64>", so field 3, counted from zero at the
        // spaces, holds the data.
        if (line.startsWith(QStringLiteral("MESSAGE ")))
            return QByteArray::fromBase64(line.section(QLatin1Char(' '), 3).toLatin1());
    }
    return QByteArray();
}

void ExpectNoSecretIn(const QStringList& log)
{
    const QString joined = log.join(QLatin1Char('\n'));
    // The joined text is searched once, so a secret split across two log lines would go unseen.
    EXPECT_FALSE(joined.contains(kPassword));
    // Neither the password alone nor the PLAIN log-on ("\0user\0password") in base64.
    EXPECT_FALSE(joined.contains(QString::fromLatin1(kPassword.toUtf8().toBase64())));
    // Base64 of the whole PLAIN token differs from the password's own base64, so it needs a search
    // of its own.
    const QByteArray plain = QByteArray(1, '\0') + kUser.toUtf8() + '\0' + kPassword.toUtf8();
    EXPECT_FALSE(joined.contains(QString::fromLatin1(plain.toBase64())));
    // Eight base64 characters encode exactly the first six bytes. A prefix on a three-byte
    // boundary encodes the same inside a longer base64 run, so this also catches the password
    // hidden inside other encoded text.
    EXPECT_FALSE(joined.contains(QString::fromLatin1(kPassword.toUtf8().toBase64().left(8))));
}

// Gives one account for both sides: with SendUseSameAuth the SMTP log-on reuses UserNameRecv and
// PasswordRecv. The three-second timeouts keep a failing case short.
void Configure(TzrtEmail& email, int port, bool useSsl, bool requiresAuth)
{
    email.SenderName = QStringLiteral("Sam Sender");
    email.SenderEmail = kUser;
    email.HostSend = QStringLiteral("mail.test");
    email.PortSend = port;
    email.UseSSL = useSsl;
    email.SendRequiresAuth = requiresAuth;
    email.SendUseSameAuth = true;
    email.UserNameRecv = kUser;
    email.PasswordRecv = kPassword;
    email.ConnectTimeoutMs = 3000;
    email.ReadTimeoutMs = 3000;
}

// One row of the SMTP table: the peer's setup, the client's settings, and the expected outcome and
// AUTH line.
struct SmtpCase
{
    const char* name;
    // Passed to smtp_peer.py as its first argument: "implicit", "starttls" or "plain".
    const char* mode; // the server's TLS
    bool serverAuth;  // the server offers (and requires) a log-on
    bool useSsl;      // the client's "use SSL"
    bool requiresAuth;
    // The expected SendEmail result, and whether the peer should hold a MESSAGE.
    bool sent;
    // The outcome word the peer logged after "AUTH <user> ". An empty string means no AUTH line
    // may appear.
    const char* auth; // the server's AUTH line, or "" for none
};

TEST(EmailSmtpTest, TlsModeAndLogOnDecideWhatTheServerReceives)
{
    // "STARTTLS with log-on" keeps useSsl false: implicit TLS would speak TLS first, which the
    // last row shows fails against a STARTTLS server.
    const SmtpCase cases[] = {
        {"implicit TLS with log-on", "implicit", true, true, true, true, "ok"},
        {"STARTTLS with log-on", "starttls", true, false, true, true, "ok"},
        {"STARTTLS without log-on", "starttls", false, false, false, true, ""},
        {"STARTTLS, wrong password", "starttls", true, false, true, false, "bad"},
        {"plain server, no log-on: sent as offered", "plain", false, false, false, true, ""},
        // A log-on is never sent in the clear, so nothing goes to a plain server asking one.
        {"plain server wanting a log-on", "plain", true, false, true, false, ""},
        // A log-on is required, the server offers none: an error, not a send without it.
        {"server without AUTH", "starttls", false, false, true, false, ""},
        // TLS from the first byte against a server that waits for STARTTLS.
        {"implicit TLS against STARTTLS server", "starttls", true, true, true, false, ""},
    };
    for (const SmtpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server with log-on takes "user:password" as its account, the others "none".
        const QString auth =
            c.serverAuth ? kUser + QLatin1Char(':') + kPassword : QStringLiteral("none");
        TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"), {QLatin1String(c.mode), auth}, 2525);
        ASSERT_TRUE(peer.Process->Started());
        TzrtEmail email;
        Configure(email, peer.Port, c.useSsl, c.requiresAuth);
        // Only this row is picked by its name; it changes the one password the log-on uses.
        if (QLatin1String(c.name).contains(QLatin1String("wrong password")))
            email.PasswordRecv = QStringLiteral("not-the-one");
        email.ToAddress = QStringLiteral("friend@example.test");
        email.Subject = QStringLiteral("Hello");
        email.Body = QStringLiteral("Body text");
        QStringList reported;
        email.OnStatus = [&](const QString& line) { reported << line; };
        EXPECT_EQ(email.SendEmail(), c.sent);
        EXPECT_EQ(reported, email.Log);
        EXPECT_EQ(email.Log.first(), QStringLiteral("Starting SMTP Send..."));
        if (c.sent) {
            EXPECT_EQ(email.Log.last(), QStringLiteral("SMTP Send Done."));
            const QByteArray message = ReceivedMessage(*peer.Process);
            EXPECT_TRUE(message.contains("Body text"));
            EXPECT_TRUE(message.contains("Subject: Hello"));
        } else {
            // Every failure, whatever its cause, ends the log with an "Error: " line, and no
            // message reaches the peer.
            EXPECT_TRUE(email.Log.last().startsWith(QStringLiteral("Error: ")));
            EXPECT_TRUE(ReceivedMessage(*peer.Process).isEmpty());
        }
        const QStringList authLines = Matching(peer.Process->Lines(), QStringLiteral("AUTH "));
        if (*c.auth)
            EXPECT_EQ(authLines, QStringList{QStringLiteral("AUTH ") + kUser + QLatin1Char(' ') +
                                             QLatin1String(c.auth)});
        else
            EXPECT_TRUE(authLines.isEmpty());
        ExpectNoSecretIn(email.Log);
    }
}

TEST(EmailSmtpTest, TheMessageCarriesItsHeadersAndTheAttachmentWhole)
{
    // Implicit TLS on the usual port, with an attachment and non-ASCII text in every header the
    // test checks.
    TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"),
                           {QStringLiteral("implicit"), kUser + QLatin1Char(':') + kPassword}, 465);
    ASSERT_TRUE(peer.Process->Started());
    const QString folder = MakeTestFolder(QStringLiteral("mail"));
    const QString attachment = folder + QStringLiteral("/Family Vault.kvs");
    QByteArray bytes;
    // The step 7 is odd, so the pattern runs through all 256 byte values every 256 bytes (3, 10,
    // 17, ...), and the decoded file must match byte for byte.
    for (int i = 0; i < 5000; ++i)
        bytes.append(static_cast<char>((i * 7 + 3) & 0xff));
    WriteWholeFile(attachment, bytes);

    TzrtEmail email;
    Configure(email, peer.Port, true, true);
    email.SenderName = QStringLiteral("Zoë Sender");
    email.ToAddress = QStringLiteral(" friend@example.test ");
    email.Subject = QStringLiteral("Ünïcode subject");
    // Line breaks of every kind, as a text box or a template may hold them.
    email.Body = QString::fromUtf8("Hi,\nsecond line\r\nthird\rfourth: ü");
    email.Files = {attachment};
    ASSERT_TRUE(email.SendEmail()) << email.Log.join(QLatin1Char('\n')).toStdString();

    const QByteArray message = ReceivedMessage(*peer.Process);
    // The headers end at the first blank line; searching only that part keeps body text from
    // matching a header.
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    for (const char* header : {"\r\nDate: ", "From: =?UTF-8?B?", "\r\nMessage-ID: <",
                               "\r\nTo: <friend@example.test>", "Subject: =?UTF-8?B?"}) {
        // The leading CRLF ties a header to the start of a line. With it cut off, startsWith
        // covers the header that opens the message.
        EXPECT_TRUE(headers.contains(header) || message.startsWith(QByteArray(header).mid(2)))
            << header;
    }
    // The Message-ID's domain comes from the sender's address.
    EXPECT_TRUE(headers.contains("@mail.test>"));
    // The text travels with the mail's own line ends, not as encoded line feeds.
    const qsizetype textPart = message.indexOf("quoted-printable");
    ASSERT_GE(textPart, 0);
    const qsizetype textStart = message.indexOf("\r\n\r\n", textPart) + 4;
    const QByteArray text =
        message.mid(textStart, message.indexOf("\r\n--", textStart) - textStart);
    // All three kinds of line break (\n, \r\n, a lone \r) become CRLF, while "ü" goes out as its
    // UTF-8 bytes in quoted-printable, =C3=BC.
    EXPECT_EQ(text, QByteArray("Hi,\r\nsecond line\r\nthird\r\nfourth: =C3=BC"));
    const QStringList lines = peer.Process->Lines();
    // The envelope passes if the peer logged it either with or without angle brackets; only both
    // forms missing fails.
    EXPECT_FALSE(
        Matching(lines, QStringLiteral("MESSAGE <sender@mail.test> <friend@example.test> "))
            .isEmpty() &&
        Matching(lines, QStringLiteral("MESSAGE sender@mail.test friend@example.test ")).isEmpty());

    // The attachment: base64 after its part header, decoding to the file's bytes.
    const qsizetype part = message.indexOf("filename=\"Family Vault.kvs\"");
    ASSERT_GE(part, 0);
    const qsizetype start = message.indexOf("\r\n\r\n", part) + 4;
    const qsizetype end = message.indexOf("\r\n--", start);
    QByteArray encoded = message.mid(start, end - start);
    // Base64 in a mail part is wrapped into lines, so the breaks come out before decoding.
    encoded.replace("\r\n", "");
    EXPECT_EQ(QByteArray::fromBase64(encoded), bytes);
}

// A display name holding the quoting characters of a mail header travels quoted, each of them
// escaped, so that the reader sees the name as typed and no part of it as an address.
TEST(EmailSmtpTest, QuotesAndBackslashesInTheSendersNameAreEscaped)
{
    TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"),
                           {QStringLiteral("implicit"), kUser + QLatin1Char(':') + kPassword}, 465);
    ASSERT_TRUE(peer.Process->Started());
    TzrtEmail email;
    Configure(email, peer.Port, true, true);
    email.SenderName = QStringLiteral("Sam \"The Boss\" Back\\Slash <boss@evil.test>");
    email.ToAddress = QStringLiteral("friend@example.test");
    email.Subject = QStringLiteral("Hello");
    email.Body = QStringLiteral("Body text");
    ASSERT_TRUE(email.SendEmail()) << email.Log.join(QLatin1Char('\n')).toStdString();

    const QByteArray message = ReceivedMessage(*peer.Process);
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    QStringList from;
    // Splitting on LF leaves a CR at each line's end, which trimmed() removes before the
    // comparison.
    for (const QByteArray& header : headers.split('\n')) {
        if (header.startsWith("From: "))
            from << QString::fromLatin1(header.trimmed());
    }
    ASSERT_EQ(from.size(), 1);
    EXPECT_EQ(from.first(),
              QStringLiteral(R"(From: "Sam \"The Boss\" Back\\Slash <boss@evil.test>" )"
                             R"(<sender@mail.test>)"));
}

TEST(EmailSmtpTest, HeaderInjectionAndBadAddressesAreRefusedBeforeConnecting)
{
    // Each row breaks one rule: a line break in a header, more than one recipient, angle brackets
    // smuggling an SMTP command, or a domain without a dot.
    struct Case
    {
        const char* name;
        QString to, subject, senderName;
    };
    const Case cases[] = {
        {"line break in subject", QStringLiteral("a@b.test"), QStringLiteral("Hi\r\nBcc: x@y.test"),
         QStringLiteral("Sam")},
        {"line feed in sender name", QStringLiteral("a@b.test"), QStringLiteral("Hi"),
         QStringLiteral("Sam\nBcc: x@y.test")},
        {"two recipients", QStringLiteral("a@b.test, c@d.test"), QStringLiteral("Hi"),
         QStringLiteral("Sam")},
        {"angle brackets", QStringLiteral("a@b.test>\r\nRCPT TO:<c@d.test"), QStringLiteral("Hi"),
         QStringLiteral("Sam")},
        {"no domain dot", QStringLiteral("a@b"), QStringLiteral("Hi"), QStringLiteral("Sam")},
    };
    // One peer serves every row, so the checks after the loop cover all of them together.
    TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"),
                           {QStringLiteral("implicit"), kUser + QLatin1Char(':') + kPassword}, 465);
    ASSERT_TRUE(peer.Process->Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TzrtEmail email;
        Configure(email, peer.Port, true, true);
        email.ToAddress = c.to;
        email.Subject = c.subject;
        email.SenderName = c.senderName;
        // Each row fails on its own; the other fields stay valid from Configure.
        EXPECT_FALSE(email.SendEmail());
        EXPECT_TRUE(email.Log.last().startsWith(QStringLiteral("Error: ")));
    }
    // No AUTH from any row shows that every refusal came before a log-on.
    EXPECT_TRUE(Matching(peer.Process->Lines(0, 300), QStringLiteral("AUTH")).isEmpty());
    EXPECT_TRUE(ReceivedMessage(*peer.Process).isEmpty());
}

TEST(EmailSmtpTest, TheSmtpTestSendsATestMessageToTheSender)
{
    TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"),
                           {QStringLiteral("starttls"), kUser + QLatin1Char(':') + kPassword}, 587);
    ASSERT_TRUE(peer.Process->Started());
    TzrtEmail email;
    // Port 587 with STARTTLS and useSsl false: the upgrade must still come before the log-on.
    Configure(email, peer.Port, false, true);
    ASSERT_TRUE(email.TestSMTPConnection());
    EXPECT_EQ(email.Log.first(), QStringLiteral("Starting SMTP Connection Test..."));
    EXPECT_EQ(email.Log.last(), QStringLiteral("SMTP Connection Test Done."));
    // The server's replies and the program's verbs are logged.
    EXPECT_TRUE(email.Log.contains(QStringLiteral("STARTTLS")));
    EXPECT_TRUE(email.Log.contains(QStringLiteral("AUTH PLAIN")) ||
                email.Log.contains(QStringLiteral("AUTH LOGIN")));
    // 235 is SMTP's reply to a log-on that was accepted, so the server's replies reach the log
    // too.
    EXPECT_FALSE(Matching(email.Log, QStringLiteral("235")).isEmpty());
    ExpectNoSecretIn(email.Log);
    const QByteArray message = ReceivedMessage(*peer.Process);
    EXPECT_TRUE(message.contains("Subject: Test Message"));
    EXPECT_TRUE(message.contains("Test Message sent on "));
    // The connection test mails the sender itself, so its To header carries SenderEmail.
    EXPECT_TRUE(message.contains("To: <sender@mail.test>"));
}

// One row of the POP table; passes is the expected TestPopConnection result.
struct PopCase
{
    const char* name;
    const char* mode;
    bool useSsl;
    const char* password;
    bool passes;
    // The peer logs PASS as its verdict and the channel, for example "PASS ok tls", never the
    // password.
    const char* passLine; // what the server saw of PASS, or "" for no PASS at all
};

TEST(EmailPopTest, TheLogOnTravelsOnlyOverTls)
{
    // No row expects PASS without TLS; the plain server must not see PASS at all.
    const PopCase cases[] = {
        {"pop3s", "implicit", true, "s3cret-Pass", true, "PASS ok tls"},
        {"STLS", "stls", false, "s3cret-Pass", true, "PASS ok tls"},
        {"STLS, wrong password", "stls", false, "wrong", false, "PASS bad tls"},
        {"no TLS offered", "plain", false, "s3cret-Pass", false, ""},
    };
    for (const PopCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPeer peer = StartPeer(QStringLiteral("pop3_peer.py"),
                               {QLatin1String(c.mode), kUser + QLatin1Char(':') + kPassword}, 995);
        ASSERT_TRUE(peer.Process->Started());
        TzrtEmail email;
        // The SMTP port is only a placeholder here: TestPopConnection uses HostRecv and PortRecv.
        Configure(email, 25, c.useSsl, true);
        email.HostRecv = QStringLiteral("mail.test");
        email.PortRecv = peer.Port;
        email.PasswordRecv = QLatin1String(c.password);
        EXPECT_EQ(email.TestPopConnection(), c.passes);
        EXPECT_EQ(email.Log.first(), QStringLiteral("Starting Pop Connection Test..."));
        if (c.passes)
            EXPECT_EQ(email.Log.last(), QStringLiteral("Pop Connection Test Done."));
        else
            EXPECT_TRUE(email.Log.last().startsWith(QStringLiteral("Error: ")));
        const QStringList pass = Matching(peer.Process->Lines(0, 300), QStringLiteral("PASS"));
        if (*c.passLine)
            EXPECT_EQ(pass, QStringList{QLatin1String(c.passLine)});
        else
            EXPECT_TRUE(pass.isEmpty());
        ExpectNoSecretIn(email.Log);
    }
}

TEST(EmailPopTest, CheckPopFirstGuardsTheSendAndTheCombinedTest)
{
    // popContacted means any POP line at all; smtpContacted means the SMTP peer took a message.
    struct Case
    {
        const char* name;
        bool requiresAuth, checkPopFirst;
        const char* popPassword;
        bool result, popContacted, smtpContacted;
    };
    // With POP first off, the wrong POP password never matters: POP is never asked and the send
    // goes through on its own log-on.
    const Case cases[] = {
        {"both on, POP passes", true, true, "s3cret-Pass", true, true, true},
        {"both on, POP fails", true, true, "wrong", false, true, false},
        {"POP first off", true, false, "wrong", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPeer pop = StartPeer(QStringLiteral("pop3_peer.py"),
                              {QStringLiteral("stls"), kUser + QLatin1Char(':') + kPassword}, 110);
        TPeer smtp =
            StartPeer(QStringLiteral("smtp_peer.py"),
                      {QStringLiteral("starttls"), kUser + QLatin1Char(':') + kPassword}, 587);
        // Both routes must hold at once: the later route object keeps the earlier entries.
        TLoopbackRoute both(
            {QStringLiteral("mail.test:110:127.0.0.1:") + QString::number(pop.Process->Port()),
             QStringLiteral("mail.test:587:127.0.0.1:") + QString::number(smtp.Process->Port())});
        // The send and the combined test run on the same peers, so the contact checks after this
        // loop cover both calls.
        for (const bool combined : {false, true}) {
            TzrtEmail email;
            Configure(email, 587, false, c.requiresAuth);
            email.HostRecv = QStringLiteral("mail.test");
            email.PortRecv = 110;
            email.CheckPopFirst = c.checkPopFirst;
            email.PasswordRecv = QLatin1String(c.popPassword);
            // The SMTP log-on is the send side's own here, so only POP sees the wrong one.
            email.SendUseSameAuth = false;
            email.UserNameSend = kUser;
            email.PasswordSend = kPassword;
            email.ToAddress = QStringLiteral("friend@example.test");
            email.Subject = QStringLiteral("S");
            // The combined test gives the same result as the send for each row, so POP's veto
            // holds for both.
            EXPECT_EQ(combined ? email.TestPopSMTPConnection() : email.SendEmail(), c.result);
        }
        // Any line from the POP peer counts as contact, even just the greeting exchange.
        EXPECT_EQ(!pop.Process->Lines(0, 300).isEmpty(), c.popContacted);
        EXPECT_EQ(!Matching(smtp.Process->Lines(0, 300), QStringLiteral("MESSAGE")).isEmpty(),
                  c.smtpContacted);
    }
}

// A server that offers no encryption on its plain port is never sent the log-on, and the
// program says why and what to change, ahead of libcurl's own words, in the log line of the
// error and in FailureAdvice (also for a started task, once it has finished). A success
// afterwards leaves no advice behind.
TEST(EmailPopTest, ALogOnRefusedForWantOfEncryptionSaysWhyAndWhatToChange)
{
    // These texts must appear exactly, both in FailureAdvice and after "Error: " in the log.
    const QString smtpAdvice =
        QStringLiteral("The SMTP server offers no encryption, so your password was not sent. "
                       "Check the SMTP port and the \"Use SSL\" setting.");
    const QString popAdvice =
        QStringLiteral("The POP server offers no encryption, so your password was not sent. "
                       "Check the POP port and the \"Use SSL\" setting.");
    const QString login = kUser + QLatin1Char(':') + kPassword;
    TPeer smtp = StartPeer(QStringLiteral("smtp_peer.py"), {QStringLiteral("plain"), login}, 587);
    TPeer pop = StartPeer(QStringLiteral("pop3_peer.py"), {QStringLiteral("plain"), login}, 110);
    ASSERT_TRUE(smtp.Process->Started());
    ASSERT_TRUE(pop.Process->Started());
    // Routes both plain peers at once, so a POP-first run reaches POP and then SMTP.
    const TLoopbackRoute both(
        {QStringLiteral("mail.test:587:127.0.0.1:") + QString::number(smtp.Process->Port()),
         QStringLiteral("mail.test:110:127.0.0.1:") + QString::number(pop.Process->Port())});
    // Every case uses the same account with log-on required and useSsl false, so only plain ports
    // are tried.
    const auto configured = [](TzrtEmail& email, bool popFirst) {
        Configure(email, 587, false, true);
        email.HostRecv = QStringLiteral("mail.test");
        email.PortRecv = 110;
        email.CheckPopFirst = popFirst;
        email.ToAddress = QStringLiteral("friend@example.test");
        email.Subject = QStringLiteral("Hello");
    };
    struct Case
    {
        const char* name;
        bool popFirst;
        std::function<bool(TzrtEmail&)> run;
        // A reference to one of the two advice strings above, which outlive the cases table.
        const QString& advice;
    };
    // POP-first rows fail at POP, so they expect the POP advice even when they run a send.
    const Case cases[] = {
        {"send", false, [](TzrtEmail& e) { return e.SendEmail(); }, smtpAdvice},
        {"SMTP test", false, [](TzrtEmail& e) { return e.TestSMTPConnection(); }, smtpAdvice},
        {"POP test", false, [](TzrtEmail& e) { return e.TestPopConnection(); }, popAdvice},
        {"send after POP", true, [](TzrtEmail& e) { return e.SendEmail(); }, popAdvice},
        {"combined test", true, [](TzrtEmail& e) { return e.TestPopSMTPConnection(); }, popAdvice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TzrtEmail email;
        configured(email, c.popFirst);
        EXPECT_FALSE(c.run(email));
        EXPECT_EQ(email.FailureAdvice(), c.advice);
        // Exactly one error line carries the advice, so it is neither missing nor repeated.
        EXPECT_EQ(Matching(email.Log, QStringLiteral("Error: ") + c.advice).size(), 1)
            << email.Log.join(QLatin1Char('\n')).toStdString();
        ExpectNoSecretIn(email.Log);
    }

    TzrtEmail started;
    configured(started, false);
    // A started task reports its result as Finished's first argument, and FailureAdvice must be
    // set by the time that signal arrives.
    QSignalSpy finished(&started, &TzrtEmail::Finished);
    ASSERT_TRUE(started.Start(TzrtEmail::TTask::Send));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(started.FailureAdvice(), smtpAdvice);

    // These checks run after every case, so no run of any kind sent AUTH or a message to the plain
    // SMTP peer.
    EXPECT_TRUE(Matching(smtp.Process->Lines(0, 300), QStringLiteral("AUTH")).isEmpty());
    EXPECT_TRUE(ReceivedMessage(*smtp.Process).isEmpty());
    const QStringList popLines = pop.Process->Lines(0, 300);
    // CAPA proves POP was reached and asked what it offers; no USER or PASS followed.
    EXPECT_FALSE(Matching(popLines, QStringLiteral("CAPA")).isEmpty()) << "POP was asked";
    EXPECT_TRUE(Matching(popLines, QStringLiteral("USER")).isEmpty());
    EXPECT_TRUE(Matching(popLines, QStringLiteral("PASS")).isEmpty());

    // A server that does offer encryption: the log-on goes through, and no advice is left.
    TPeer secure =
        StartPeer(QStringLiteral("smtp_peer.py"), {QStringLiteral("starttls"), login}, 2587);
    ASSERT_TRUE(secure.Process->Started());
    // The same component is reused, so the check below proves a success clears the advice left by
    // the last failure.
    started.PortSend = secure.Port;
    EXPECT_TRUE(started.TestSMTPConnection());
    EXPECT_TRUE(started.FailureAdvice().isEmpty());
}

// --- settings storage -------------------------------------------------------------------------

void FillSettings(TzrtEmail& email)
{
    email.MailMode = TzrtMailMode::mmIMap;
    email.SenderName = QStringLiteral("Zoë");
    email.SenderEmail = QStringLiteral("z@x.test");
    email.HostSend = QStringLiteral("smtp.x.test");
    email.HostRecv = QStringLiteral("pop.x.test");
    email.PortSend = 465;
    email.PortRecv = 995;
    email.UserNameSend = QStringLiteral("us");
    email.UserNameRecv = QStringLiteral("ur");
    email.PasswordSend = QStringLiteral("ps");
    email.PasswordRecv = QStringLiteral("pr");
    email.SendRequiresAuth = false;
    email.SendUseSameAuth = false;
    email.CheckPopFirst = true;
    email.UseSSL = true;
    email.SSLType = TzrtMailSSLType::msslSSLTLS;
    email.AuthMethod = TzrtMailAuthMethod::mamNTLM;
}

QStringList Settings(const TzrtEmail& e)
{
    return {QString::number(static_cast<int>(e.MailMode)),
            e.SenderName,
            e.SenderEmail,
            e.HostSend,
            e.HostRecv,
            QString::number(e.PortSend),
            QString::number(e.PortRecv),
            e.UserNameSend,
            e.UserNameRecv,
            e.PasswordSend,
            e.PasswordRecv,
            QString::number(e.SendRequiresAuth),
            QString::number(e.SendUseSameAuth),
            QString::number(e.CheckPopFirst),
            QString::number(e.UseSSL),
            QString::number(static_cast<int>(e.SSLType)),
            QString::number(static_cast<int>(e.AuthMethod))};
}

// The expected list follows Settings' order: mode, names, hosts, ports 25 and 110, empty log-ons,
// then the flags and enum values.
TEST(EmailSettingsTest, AFreshComponentHasTheDefaults)
{
    const TzrtEmail email;
    EXPECT_EQ(
        Settings(email),
        (QStringList{QStringLiteral("0"), QString(), QString(), QString(), QString(),
                     QStringLiteral("25"), QStringLiteral("110"), QString(), QString(), QString(),
                     QString(), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST(EmailSettingsTest, TheLocalFileRoundTripsWithOneRowAndModeSixHundred)
{
    // Each test gets a folder of its own, so the database file is missing at first.
    const QString file = MakeTestFolder(QStringLiteral("local")) + QStringLiteral("/KVEmail.db");
    const QString key = TKeyValeAppSettings().EmailLocalKeyText();
    TzrtEmail loaded;
    // A missing file is not an error: the load succeeds and the defaults stay.
    EXPECT_TRUE(loaded.SettingsLoadFromFile(file, key)); // missing: defaults stand
    EXPECT_EQ(Settings(loaded), Settings(TzrtEmail()));

    TzrtEmail first;
    first.SenderName = QStringLiteral("Old");
    // Saving twice to the same file must leave one row holding the second save, as the count below
    // checks.
    ASSERT_TRUE(first.SettingsSaveToFile(file, key));
    TzrtEmail second;
    FillSettings(second);
    ASSERT_TRUE(second.SettingsSaveToFile(file, key));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The host name in clear text would show the file is stored unencrypted.
    EXPECT_FALSE(ReadWholeFile(file).contains("smtp.x.test")); // encrypted

    ASSERT_TRUE(loaded.SettingsLoadFromFile(file, key));
    EXPECT_EQ(Settings(loaded), Settings(second));
    TKeyvaleSqlConnection connection;
    // Opens the same file with the same key, outside the component, to count the rows.
    DatabaseSetupLiteConnection(connection, file, QString(), key, false);
    connection.Connect();
    TKeyvaleSqlStatement count(connection, QStringLiteral("SELECT count(*) FROM email"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int(0), 1);

    TzrtEmail wrongKey;
    // Any other key must make the load fail.
    EXPECT_FALSE(wrongKey.SettingsLoadFromFile(file, QStringLiteral("{00000-0000-0000-00000}")));
}

TEST(EmailSettingsTest, TheVaultTableRoundTripsAndAnEmptyTableChangesNothing)
{
    const QString path = MakeTestFolder(QStringLiteral("vault")) + QStringLiteral("/V.kvd");
    // A vault with no password or key, whose email table starts empty.
    DatabaseCreateNew(path, QString(), QString(), false);
    TKeyvaleSqlConnection vault;
    DatabaseSetupLiteConnection(vault, path, QString(), QString(), false);
    vault.Connect();
    TzrtEmail loaded;
    // Loading from the empty table leaves every field at its default.
    loaded.DatabaseLoadSettings(vault);
    EXPECT_EQ(Settings(loaded), Settings(TzrtEmail()));

    TzrtEmail saved;
    FillSettings(saved);
    saved.DatabaseReplaceSettings(vault);
    saved.SenderName = QStringLiteral("Second");
    // The second replace overwrites the first row, so one row remains and it holds "Second".
    saved.DatabaseReplaceSettings(vault);
    loaded.DatabaseLoadSettings(vault);
    EXPECT_EQ(Settings(loaded), Settings(saved));
    TKeyvaleSqlStatement count(vault, QStringLiteral("SELECT count(*) FROM email"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int(0), 1);
}

} // namespace

namespace {

TEST(EmailSmtpTest, CancelEndsASendToASilentServer)
{
    // An HTTP peer never greets an SMTP client: the send waits until it is cancelled.
    const TTestCertificate& certificate = TestCertificate();
    // Only the HTTP peer's listening port is routed, on SMTP port 25.
    TPythonPeer silent(QStringLiteral("http_peer.py"), {certificate.CertFile, certificate.KeyFile});
    ASSERT_TRUE(silent.Started());
    TLoopbackRoute route(
        {QStringLiteral("mail.test:25:127.0.0.1:") + QString::number(silent.Port(0))});
    TzrtEmail email;
    Configure(email, 25, false, false);
    // The long read timeout ensures the test ends because of Cancel, not because of a timeout.
    email.ReadTimeoutMs = 60000;
    email.ToAddress = QStringLiteral("friend@example.test");
    email.Subject = QStringLiteral("S");
    // The send runs on its worker while this thread's timers keep firing.
    QSignalSpy finished(&email, &TzrtEmail::Finished);
    ASSERT_TRUE(email.Start(TzrtEmail::TTask::Send));
    EXPECT_TRUE(email.Running());
    // While a task runs, a second Start is refused and returns false.
    EXPECT_FALSE(email.Start(TzrtEmail::TTask::Send)); // one at a time
    // The cancel fires on this thread's event loop, which finished.wait keeps running.
    QTimer::singleShot(200, &email, [&email] { email.Cancel(); });
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(email.Cancelled());
    EXPECT_FALSE(email.Running());
    EXPECT_EQ(email.Log.last(), QStringLiteral("Error: Cancelled."));

    // A component that goes while its send runs stops it instead of waiting out the server.
    {
        // The 20-second watchdog is far shorter than the 60-second read timeout, so destroying a
        // component must not wait out the silent server.
        TWatchdog watchdog(std::chrono::seconds(20), "a running send held its component");
        auto running = std::make_unique<TzrtEmail>();
        Configure(*running, 25, false, false);
        running->ReadTimeoutMs = 60000;
        running->ToAddress = QStringLiteral("friend@example.test");
        ASSERT_TRUE(running->Start(TzrtEmail::TTask::Send));
        // Destroying the component here, mid-send, is the step under test.
        running.reset();
    }
}

TEST(EmailSmtpTest, AStartedSendReportsItsLinesHereAndThenItsOutcome)
{
    TPeer peer =
        StartPeer(QStringLiteral("smtp_peer.py"),
                  {QStringLiteral("implicit"), kUser + QLatin1Char(':') + kPassword}, 2525);
    ASSERT_TRUE(peer.Process->Started());
    TzrtEmail email;
    Configure(email, peer.Port, true, true);
    email.ToAddress = QStringLiteral("friend@example.test");
    email.Subject = QStringLiteral("Hello");
    email.Body = QStringLiteral("Body text");
    QStringList reported;
    // Set by the Finished handler if the last log line had not yet reached OnStatus when the
    // outcome came.
    bool finishedBeforeLastLine = false;
    email.OnStatus = [&](const QString& line) { reported << line; };
    QSignalSpy finished(&email, &TzrtEmail::Finished);
    // The handler runs on this thread, so it sees reported exactly as it was when Finished was
    // handled.
    QObject::connect(&email, &TzrtEmail::Finished, &email, [&] {
        finishedBeforeLastLine = reported.isEmpty() || reported.last() != email.Log.last();
    });
    ASSERT_TRUE(email.Start(TzrtEmail::TTask::Send));
    // Status lines come back through this thread's event loop, so none can arrive before it runs.
    EXPECT_TRUE(reported.isEmpty()); // nothing has come back yet
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.first().first().toBool());
    // The outcome must follow every status line, the last one included.
    EXPECT_FALSE(finishedBeforeLastLine);
    EXPECT_EQ(reported, email.Log);
    EXPECT_EQ(email.Log.first(), QStringLiteral("Starting SMTP Send..."));
    EXPECT_EQ(email.Log.last(), QStringLiteral("SMTP Send Done."));
    EXPECT_TRUE(ReceivedMessage(*peer.Process).contains("Body text"));
    ExpectNoSecretIn(email.Log);
}

} // namespace

namespace {

TEST(EmailSmtpTest, ARefusalNamingTheWebMailSignInPageGivesTheHint)
{
    // The extra ":hint" field in the peer's account argument asks for the refusal this test is
    // named after.
    TPeer peer = StartPeer(QStringLiteral("smtp_peer.py"),
                           {QStringLiteral("implicit"),
                            kUser + QLatin1Char(':') + kPassword + QStringLiteral(":hint")},
                           465);
    ASSERT_TRUE(peer.Process->Started());
    TzrtEmail email;
    Configure(email, peer.Port, true, true);
    EXPECT_FALSE(email.TestSMTPConnection());
    // At least one line must come before the last three, so those three cannot include the start
    // line.
    ASSERT_GE(email.Log.size(), 4);
    // The hint is set off by an empty log line on each side, and its text keeps its own line
    // breaks.
    EXPECT_EQ(
        email.Log.mid(email.Log.size() - 3),
        (QStringList{QString(),
                     QStringLiteral("Error: You may need to turn on \"Allow less secure apps\" "
                                    "in your\nGoogle Account settings.\nSee: "
                                    "https://support.google.com/accounts/answer/6010255"),
                     QString()}));
}

} // namespace
