// The e-mail dialogs against loopback mail peers: what they show, store and send.

#include "BackgroundWorkSupport.h"
#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "LoopbackNetwork.h"
#include "MainWindowTestSupport.h"
#include "VaultTestPeer.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleEmailSettingsForm.h"
#include "dialogs/zrtBKEmailStatusDialogForm.h"
#include "zrtBKemail.h"

#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The one log-on the peers accept; the settings, typed fields and log checks below all use it.
const QString kUser = QStringLiteral("sender@mail.test");
const QString kPassword = QStringLiteral("s3cret-Pass");

class EmailDialogsTest : public MainWindowFixture
{
protected:
    // Local storage is turned off before unlocking so the e-mail settings are read and written in
    // the vault's table, which Stored() reads.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        EnsureKeyValeAppSettings().EmailLocalStorage = false;
        UnlockSampleVault();
    }

    void TearDown() override
    {
        // Set back so the local-storage test leaves later tests on the vault's table.
        EnsureKeyValeAppSettings().EmailLocalStorage = false;
        MainWindowFixture::TearDown();
    }

    // An SMTP peer with a log-on, reached as mail.test:587; STARTTLS unless mode says otherwise.
    void StartSmtp(const QString& mode = QStringLiteral("starttls"))
    {
        // The peer is started with the mode, "user:password" credentials and a certificate with
        // its key, the last two for the encrypted sessions.
        const TTestCertificate& certificate = TestCertificate();
        smtp = std::make_unique<TPythonPeer>(
            QStringLiteral("smtp_peer.py"), QStringList{mode, kUser + QLatin1Char(':') + kPassword,
                                                        certificate.CertFile, certificate.KeyFile});
        ASSERT_TRUE(smtp->Started());
        // The route can only be built after the peer has started, because it points the name
        // mail.test on port 587 at the peer's loopback port.
        route = std::make_unique<TLoopbackRoute>(QStringList{
            QStringLiteral("mail.test:587:127.0.0.1:") + QString::number(smtp->Port())});
    }

    // Stores working settings for the peer in the vault.
    void StoreSettings(const QString& password = kPassword)
    {
        // Only the receive log-on is filled; the send tests show that sending logs on with it,
        // since a wrong value here makes the send fail.
        TzrtEmail email;
        email.SenderName = QStringLiteral("Sam");
        email.SenderEmail = kUser;
        email.HostSend = QStringLiteral("mail.test");
        email.PortSend = 587;
        email.UserNameRecv = kUser;
        email.PasswordRecv = password;
        // The settings are written through the test's own connection to the session's vault,
        // beside the window.
        email.DatabaseReplaceSettings(TKeyvaleVaultTestPeer::Connection(window->Session()));
    }

    std::unique_ptr<TzrtEmail> Stored()
    {
        auto email = std::make_unique<TzrtEmail>();
        // Reads back what the dialogs stored, through the same connection StoreSettings writes
        // with.
        email->DatabaseLoadSettings(TKeyvaleVaultTestPeer::Connection(window->Session()));
        return email;
    }

    QByteArray ReceivedMessage()
    {
        // Finds the peer's log line for the received message and decodes the Base64 text from its
        // fourth space-separated field onward; for example "MESSAGE a b QUJD" gives "ABC".
        for (const QString& line : smtp->Lines(0, 500)) {
            if (line.startsWith(QStringLiteral("MESSAGE ")))
                return QByteArray::fromBase64(line.section(QLatin1Char(' '), 3).toLatin1());
        }
        // An empty result means the peer received no message, which the failure tests check.
        return QByteArray();
    }

    // Waits until the send dialog's send has ended (it runs while the window takes events).
    static bool SendEnded(QDialog& dialog)
    {
        // The caller must pass the send dialog; the wait keeps processing events, so the send's
        // callbacks can run.
        auto& form = static_cast<TfrmKeyvaleEmailSend&>(dialog);
        // Returns false if the send is still running after 15 seconds.
        return QTest::qWaitFor([&form] { return !form.Sending(); }, 15000);
    }

    // Kept as members so the peer and its route outlive the dialogs of the test.
    std::unique_ptr<TPythonPeer> smtp;
    std::unique_ptr<TLoopbackRoute> route;
};

TEST_F(EmailDialogsTest, SettingsShowTheDefaultsAndKeepASeparateLogOn)
{
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("E-mail Settings"));
        // The default ports are 25 for sending and 110 for receiving.
        EXPECT_EQ(Child<QSpinBox>(dialog, "spinPortSend")->value(), 25);
        EXPECT_EQ(Child<QSpinBox>(dialog, "spinPortRecv")->value(), 110);
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkSendRequireAuth")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAuthUseSame")->isChecked());
        // With the same log-on chosen, the separate log-on fields are disabled.
        EXPECT_FALSE(Child<QLineEdit>(dialog, "txtAuthUsername")->isEnabled());
        EXPECT_EQ(dialog.focusWidget(), Child<QLineEdit>(dialog, "txtRealName"));
        Child<QLineEdit>(dialog, "txtEmail")->setText(QStringLiteral("me@x.test"));
        Child<QRadioButton>(dialog, "rbAuthUseSpecified")->setChecked(true);
        EXPECT_TRUE(Child<QLineEdit>(dialog, "txtAuthUsername")->isEnabled());
        // The receive host stays disabled, since the log-on before sending is not chosen.
        EXPECT_FALSE(Child<QLineEdit>(dialog, "txtHostRecv")->isEnabled());
        Child<QLineEdit>(dialog, "txtAuthUsername")->setText(QStringLiteral("smtp-user"));
        Child<QLineEdit>(dialog, "txtAuthPassword")->setText(QStringLiteral("smtp-pass"));
        auto* password = Child<QLineEdit>(dialog, "txtAuthPassword");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        Child<QCheckBox>(dialog, "chkShowPasswords")->setChecked(true);
        // Showing passwords switches every password field, the separate one included, to plain
        // echo.
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    // Returns once the script has closed the dialog with OK, so the settings are stored by then.
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
    std::unique_ptr<TzrtEmail> stored = Stored();
    EXPECT_EQ(stored->SenderEmail, QStringLiteral("me@x.test"));
    // The separate log-on choice is stored as the flag being off, with its own name and password.
    EXPECT_FALSE(stored->SendUseSameAuth);
    EXPECT_EQ(stored->UserNameSend, QStringLiteral("smtp-user"));
    EXPECT_EQ(stored->PasswordSend, QStringLiteral("smtp-pass"));

    // Opened again: the same choice; unticking the authorization disables the choices but
    // keeps them, and stores "same log-on" off.
    user.RunDialog([](QDialog& dialog) {
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAuthUseSpecified")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtAuthUsername")->text(), QStringLiteral("smtp-user"));
        Child<QCheckBox>(dialog, "chkSendRequireAuth")->setChecked(false);
        // Without authorization the log-on choices are disabled, yet the radio keeps its checked
        // state.
        EXPECT_FALSE(Child<QRadioButton>(dialog, "rbAuthUseSpecified")->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(dialog, "txtAuthUsername")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAuthUseSpecified")->isChecked());
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
    stored = Stored();
    EXPECT_FALSE(stored->SendRequiresAuth);
    EXPECT_FALSE(stored->SendUseSameAuth);
    // The separate name is kept even though authorization is off.
    EXPECT_EQ(stored->UserNameSend, QStringLiteral("smtp-user"));

    // Cancel stores nothing.
    user.RunDialog([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtEmail")->setText(QStringLiteral("other@x.test"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
    // The text typed before Cancel was not stored.
    EXPECT_EQ(Stored()->SenderEmail, QStringLiteral("me@x.test"));
}

// Settings kept in the vault cannot be written while the vault works elsewhere (a backup copy
// under way): OK says so and the dialog stays open with what was typed; once the vault is free
// the same OK keeps them.
TEST_F(EmailDialogsTest, SettingsOkWhileTheVaultWorksElsewhereSaysSoAndKeepsTheDialogOpen)
{
    // Holds the session busy as a background job would, so the vault cannot be written until
    // LetGo.
    auto held = std::make_unique<THeldBackgroundWork>(window->Session());
    bool stayedOpen = false;
    user.RunDialog([&](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtEmail")->setText(QStringLiteral("busy@x.test"));
            Child<QPushButton>(dialog, "btnOk")->click();
            // The first OK met the busy vault: the dialog is neither accepted nor closed, and the
            // message answered below was shown.
            stayedOpen = dialog.result() != QDialog::Accepted && dialog.isVisible();
            held->LetGo();
            // The released work is run to its end before the second OK, so that OK finds the vault
            // free.
            ASSERT_TRUE(FinishBackgroundWork(window->Session()));
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrOk, QStringLiteral("The e-mail settings were not saved: the "
                                                          "vault is busy. Try again in a moment."));
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
    EXPECT_TRUE(stayedOpen);
    // The busy message was shown exactly as queued.
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(Stored()->SenderEmail, QStringLiteral("busy@x.test"));
}

TEST_F(EmailDialogsTest, LocalStorageWritesAPrivateFileInTheDataFolder)
{
    EnsureKeyValeAppSettings().EmailLocalStorage = true;
    user.RunDialog([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtEmail")->setText(QStringLiteral("local@x.test"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
    // The data folder path is expected to end with a separator, since the file name is appended
    // directly.
    const QString file = GetKeyvaleDataFolder() + QStringLiteral("KVEmail.db");
    // Zero-initialized so nothing is read from an unset field if stat fails.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(Stored()->SenderEmail.isEmpty()); // the vault's table is left alone
    // The next dialog reads the address back from the local file.
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtEmail")->text(), QStringLiteral("local@x.test"));
    });
    ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
}

TEST_F(EmailDialogsTest, TheTestWindowRunsTheTestOnTheValuesAsTheyStand)
{
    StartSmtp();
    // Run once with the right password and once with a wrong one; each run expects its own final
    // line in the status log.
    for (const auto& [password, verdict] :
         {std::pair{kPassword, QStringLiteral("TEST SUCCESSFULL!")},
          std::pair{QStringLiteral("wrong"), QStringLiteral("TEST FAILED!")}}) {
        SCOPED_TRACE(verdict.toStdString());
        QStringList shown;
        // The password is copied into the lambda, since the structured binding is captured by
        // value under another name.
        user.RunDialog([&, pw = password](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtEmail")->setText(kUser);
            Child<QLineEdit>(dialog, "txtUsername")->setText(kUser);
            Child<QLineEdit>(dialog, "txtPassword")->setText(pw);
            Child<QLineEdit>(dialog, "txtHostSend")->setText(QStringLiteral("mail.test"));
            Child<QSpinBox>(dialog, "spinPortSend")->setValue(587);
            Child<QPushButton>(dialog, "btnTestSettings")->click();
            // Cancel after the test: what was tested is never stored.
            Child<QPushButton>(dialog, "btnCancel")->click();
        });
        // This second script answers the status dialog that the test button opens.
        user.RunDialog([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Test Email Settings"));
            auto* close = Child<QPushButton>(dialog, "btnClose");
            EXPECT_FALSE(close->isEnabled());
            // The test runs beside the window's events: the close button waits for its end.
            static_cast<TfrmzrtBKEmailStatusDialog&>(dialog).timerStartTimer();
            EXPECT_FALSE(close->isEnabled());
            // Waits up to 15 seconds for the test to end and enable the close button.
            EXPECT_TRUE(QTest::qWaitFor([close] { return close->isEnabled(); }, 15000));
            shown =
                Child<QPlainTextEdit>(dialog, "memoStatus")->toPlainText().split(QLatin1Char('\n'));
            close->click();
        });
        ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), QStringLiteral("Starting SMTP Connection Test..."));
        EXPECT_EQ(shown.last(), verdict);
        // The password never appears in the status log, not even in the failed run.
        EXPECT_FALSE(shown.join(QLatin1Char('\n')).contains(kPassword));
        EXPECT_TRUE(Stored()->SenderEmail.isEmpty()); // tested, not stored
    }
}

// A server that offers no encryption on its plain port never gets the log-on; the test window
// and the send's failure message say so in a sentence, and what to change, before the log.
TEST_F(EmailDialogsTest, ALogOnRefusedForWantOfEncryptionIsToldWithWhatToChange)
{
    const TTestCertificate& certificate = TestCertificate();
    // A POP peer that offers no encryption, reached as mail.test on port 110 through the route
    // below.
    TPythonPeer pop(QStringLiteral("pop3_peer.py"),
                    {QStringLiteral("plain"), kUser + QLatin1Char(':') + kPassword,
                     certificate.CertFile, certificate.KeyFile});
    ASSERT_TRUE(pop.Started());
    StartSmtp(QStringLiteral("plain"));
    // One route covers both peers, so the log-on before sending reaches the POP peer while the
    // send reaches the SMTP peer.
    const TLoopbackRoute both(
        {QStringLiteral("mail.test:587:127.0.0.1:") + QString::number(smtp->Port()),
         QStringLiteral("mail.test:110:127.0.0.1:") + QString::number(pop.Port())});
    struct Case
    {
        const char* name;
        bool popFirst;
        QString advice;
    };
    const Case cases[] = {
        {"SMTP without STARTTLS", false,
         QStringLiteral("The SMTP server offers no encryption, so your password was not sent. "
                        "Check the SMTP port and the \"Use SSL\" setting.")},
        {"POP without STLS, before sending", true,
         QStringLiteral("The POP server offers no encryption, so your password was not sent. "
                        "Check the POP port and the \"Use SSL\" setting.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        // The settings dialog is filled, tested and then stored with OK, so the send below uses
        // the same settings.
        user.RunDialog([&c](QDialog& dialog) {
                Child<QLineEdit>(dialog, "txtEmail")->setText(kUser);
                Child<QLineEdit>(dialog, "txtUsername")->setText(kUser);
                Child<QLineEdit>(dialog, "txtPassword")->setText(kPassword);
                Child<QLineEdit>(dialog, "txtHostSend")->setText(QStringLiteral("mail.test"));
                Child<QSpinBox>(dialog, "spinPortSend")->setValue(587);
                if (c.popFirst) {
                    // Choosing the log-on before sending enables the receive host and port, which
                    // are filled next.
                    Child<QRadioButton>(dialog, "rbAuthLoginPopFirst")->setChecked(true);
                    Child<QLineEdit>(dialog, "txtHostRecv")->setText(QStringLiteral("mail.test"));
                    Child<QSpinBox>(dialog, "spinPortRecv")->setValue(110);
                }
                Child<QPushButton>(dialog, "btnTestSettings")->click();
                Child<QPushButton>(dialog, "btnOk")->click();
            })
            .RunDialog([&shown](QDialog& dialog) {
                // The status dialog of the test; the close button is enabled once the test has
                // ended.
                static_cast<TfrmzrtBKEmailStatusDialog&>(dialog).timerStartTimer();
                auto* close = Child<QPushButton>(dialog, "btnClose");
                EXPECT_TRUE(QTest::qWaitFor([close] { return close->isEnabled(); }, 15000));
                shown = Child<QPlainTextEdit>(dialog, "memoStatus")
                            ->toPlainText()
                            .split(QLatin1Char('\n'));
                close->click();
            });
        ShowEmailSettingsDialog(window.get(), &window->Session(), window.get());
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(shown.last(), QStringLiteral("TEST FAILED!"));
        // The line before the verdict is the error, starting with the advice sentence that names
        // the server and what to check.
        EXPECT_TRUE(shown[shown.size() - 2].startsWith(QStringLiteral("Error: ") + c.advice))
            << shown.join(QLatin1Char('\n')).toStdString();

        // The send with the settings so stored tells the same, in its failure message.
        user.RunDialog([](QDialog& dialog) {
                Child<QPlainTextEdit>(dialog, "memoMessage")->setPlainText(QStringLiteral("Hi"));
                Child<QPushButton>(dialog, "btnOk")->click();
                EXPECT_TRUE(SendEnded(dialog));
                EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text(),
                          QStringLiteral("Sending Error!"));
            })
            .AnswerMessage(TModalResult::mrOk,
                           QStringLiteral("An error occured during sending.\n\n") + c.advice +
                               QStringLiteral("\n\nPlease check the log and ensure your mail "
                                              "settings are correct."));
        ShowKeyValeEmailDialog(window.get(), &window->Session(),
                               QStringLiteral("friend@example.test"), QString());
        EXPECT_TRUE(user.Done());
    }
    // Neither server was ever sent the user's name or password, and nothing was sent.
    EXPECT_TRUE(Matching(smtp->Lines(0, 300), QStringLiteral("AUTH")).isEmpty());
    EXPECT_TRUE(ReceivedMessage().isEmpty());
    const QStringList popLines = pop.Lines(0, 300);
    EXPECT_TRUE(Matching(popLines, QStringLiteral("USER")).isEmpty());
    EXPECT_TRUE(Matching(popLines, QStringLiteral("PASS")).isEmpty());
    // POP was asked for its capabilities, so the refusal came from its answer, not from a failed
    // connection.
    EXPECT_FALSE(Matching(popLines, QStringLiteral("CAPA")).isEmpty()) << "POP was asked";
}

// One refusal case: the dialog's inputs and the message it must show.
struct SendCheck
{
    const char* name;
    // False stores empty settings, so the send has none to use.
    bool configured;
    const char* to;
    const char* subject;
    const char* message;
    const char* attachment; // "missing" names a file that does not exist
    // The exact text of the refusal message.
    const char* text;
};

TEST_F(EmailDialogsTest, SendNowRefusesWhatCannotBeSent)
{
    // Blank text counts as missing, and the untouched placeholders count as not filled in.
    const SendCheck checks[] = {
        {"no settings", false, "a@b.test", "S", "M", "",
         "You need to configure your e-mail settings first."},
        {"no recipient", true, "  ", "S", "M", "",
         "Please enter an e-mail address in the \"To\" field."},
        {"no subject", true, "a@b.test", " ", "M", "",
         "Please enter a subject in the \"Subject\" field."},
        {"subject placeholder", true, "a@b.test", "[Subject]", "M", "",
         "Please enter a subject in the \"Subject\" field."},
        {"address placeholder", true, "a@b.test", "S", "Write to [E-Mail] please", "",
         "Please enter your email address in the \"[e-mail]\" location."},
        {"attachment gone", true, "a@b.test", "S", "M", "missing",
         "The file attachment could not be found, please check the file name."},
    };
    for (const SendCheck& c : checks) {
        SCOPED_TRACE(c.name);
        // Settings are replaced on every pass, since the first case wipes them.
        if (c.configured)
            StoreSettings();
        else
            TzrtEmail().DatabaseReplaceSettings(
                TKeyvaleVaultTestPeer::Connection(window->Session()));
        user.RunDialog([&c](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtTo")->setText(QLatin1String(c.to));
            Child<QLineEdit>(dialog, "txtSubject")->setText(QLatin1String(c.subject));
            Child<QPlainTextEdit>(dialog, "memoMessage")->setPlainText(QLatin1String(c.message));
            // Any non-empty marker sets a path under the test home that does not exist.
            if (*c.attachment)
                Child<QLineEdit>(dialog, "txtAttachment")
                    ->setText(TestHomeFolder() + QStringLiteral("/no/such/file.kvs"));
            Child<QPushButton>(dialog, "btnOk")->click();
            // A refused send leaves the dialog open with its OK button shown and its status
            // unchanged.
            EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isVisible());
            EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text(), QStringLiteral("Status: Ready"));
        });
        user.AnswerMessage(TModalResult::mrOk, QLatin1String(c.text));
        // No recipient and no attachment are passed, so only the typed values count.
        ShowKeyValeEmailDialog(window.get(), &window->Session(), QString(), QString());
        EXPECT_TRUE(user.Done());
    }
}

TEST_F(EmailDialogsTest, ASharedFileArrivesAsAnAttachmentWithItsBytes)
{
    StartSmtp();
    StoreSettings();
    const QString shared = MakeTestFolder(QStringLiteral("share")) + QStringLiteral("/Shared.kvs");
    QByteArray bytes;
    // The low byte of i * 13 cycles through all 256 values, since 13 is odd; i = 20 gives 260,
    // whose low byte is 4.
    for (int i = 0; i < 3000; ++i)
        bytes.append(static_cast<char>(i * 13));
    WriteWholeFile(shared, bytes);
    user.RunDialog([](QDialog& dialog) {
        // With a shared file given, the subject and message start as the sharing invitation.
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtSubject")->text(),
                  QStringLiteral("Someone has just securely shared a file with you!"));
        EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "memoMessage")
                        ->toPlainText()
                        .startsWith(QStringLiteral("Hey there!\n\nSomeone has just")));
        Child<QPushButton>(dialog, "btnOk")->click();
        // The OK button is disabled while the send runs.
        EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isEnabled()); // sending
        EXPECT_TRUE(SendEnded(dialog));
        EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text(),
                  QStringLiteral("E-mail Successfully Sent!"));
        // After a successful send OK is hidden and Cancel becomes Close.
        EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isVisible());
        EXPECT_EQ(Child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("Close"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    // Closing with the Close button makes the function return false even after a successful send.
    EXPECT_FALSE(ShowKeyValeEmailDialog(window.get(), &window->Session(),
                                        QStringLiteral("friend@example.test"), shared));
    const QByteArray message = ReceivedMessage();
    // Locates the attachment's MIME part by its file name.
    const qsizetype part = message.indexOf("filename=\"Shared.kvs\"");
    ASSERT_GE(part, 0) << message.toStdString();
    // The body starts after the blank line that ends the part's headers.
    const qsizetype start = message.indexOf("\r\n\r\n", part) + 4;
    // The body ends before the next boundary line; the line breaks of the Base64 text are removed
    // before decoding.
    QByteArray encoded = message.mid(start, message.indexOf("\r\n--", start) - start);
    encoded.replace("\r\n", "");
    EXPECT_EQ(QByteArray::fromBase64(encoded), bytes);
}

TEST_F(EmailDialogsTest, AFailedSendShowsItsLogAndOffersSendingAgain)
{
    StartSmtp();
    // A wrong password, so the peer refuses the log-on and the send fails.
    StoreSettings(QStringLiteral("wrong"));
    QString details;
    user.RunDialog([&details](QDialog& dialog) {
        // Without a shared file, the subject has its own default and the message starts empty.
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtSubject")->text(), QStringLiteral("KeyVale E-mail"));
        EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "memoMessage")->toPlainText().isEmpty());
        auto* message = Child<QPlainTextEdit>(dialog, "memoMessage");
        message->setPlainText(QStringLiteral("Hello"));
        // Taken before the send, since the log shown after a failure must not take the message's
        // room.
        const int messageHeight = message->height();
        Child<QPushButton>(dialog, "btnOk")->click();
        EXPECT_TRUE(SendEnded(dialog));
        EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text(), QStringLiteral("Sending Error!"));
        // OK is enabled and visible again, so the user can send once more.
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isVisible());
        auto* log = Child<QPlainTextEdit>(dialog, "memoLog");
        EXPECT_TRUE(log->isVisible());
        details = log->toPlainText();
        // The log takes room of its own: the message stays as readable as before.
        QCoreApplication::processEvents();
        EXPECT_GE(message->height(), messageHeight);
        // The message keeps room for at least eight lines and the log for at least four, and the
        // two do not overlap.
        EXPECT_GE(message->height(), 8 * message->fontMetrics().lineSpacing());
        EXPECT_GE(log->height(), 4 * log->fontMetrics().lineSpacing());
        EXPECT_FALSE(message->geometry().intersects(log->geometry()));
    });
    // The failure box carries no advice sentence when the log-on is refused.
    user.AnswerMessage(
        TModalResult::mrOk,
        QStringLiteral("An error occured during sending.\n\nPlease check the log and "
                       "ensure your mail settings are correct."));
    ShowKeyValeEmailDialog(window.get(), &window->Session(), QStringLiteral("friend@example.test"),
                           QString());
    EXPECT_TRUE(details.startsWith(QStringLiteral("Starting SMTP Send...")));
    EXPECT_TRUE(details.contains(QStringLiteral("Error: ")));
    // The log leaves out the password that was tried.
    EXPECT_FALSE(details.contains(QStringLiteral("wrong")));
    EXPECT_TRUE(ReceivedMessage().isEmpty());
}

// Cancel during a send stops the send and closes the dialog at once; nothing of the stopped
// send reaches the closed dialog afterwards (the sanitizers watch), and no error is told.
TEST_F(EmailDialogsTest, CancelDuringASendStopsItAndClosesTheDialog)
{
    // An HTTP peer never greets an SMTP client: the send waits until it is cancelled.
    const TTestCertificate& certificate = TestCertificate();
    // Started with only the certificate and key, since an HTTP peer takes no mode or log-on.
    TPythonPeer silent(QStringLiteral("http_peer.py"), {certificate.CertFile, certificate.KeyFile});
    ASSERT_TRUE(silent.Started());
    route = std::make_unique<TLoopbackRoute>(
        QStringList{QStringLiteral("mail.test:587:127.0.0.1:") + QString::number(silent.Port())});
    StoreSettings();
    bool sending = false;
    bool closed = false;
    user.RunDialog([&](QDialog& dialog) {
        Child<QPlainTextEdit>(dialog, "memoMessage")->setPlainText(QStringLiteral("Hello"));
        Child<QPushButton>(dialog, "btnOk")->click(); // returns while the send runs
        auto* status = Child<QLabel>(dialog, "lblStatus");
        // The transfer has begun once its first log line is shown.
        EXPECT_TRUE(QTest::qWaitFor(
            [status] { return status->text() != QStringLiteral("Sending Mail..."); }, 15000));
        // Read before the cancel, to show that the cancel came while the send was still running.
        sending = static_cast<TfrmKeyvaleEmailSend&>(dialog).Sending();
        Child<QPushButton>(dialog, "btnCancel")->click();
        closed = !dialog.isVisible();
    });
    // No error box: the scripted user answers none.
    EXPECT_FALSE(ShowKeyValeEmailDialog(window.get(), &window->Session(),
                                        QStringLiteral("friend@example.test"), QString()));
    // The cancel fell inside a running send.
    EXPECT_TRUE(sending);
    EXPECT_TRUE(closed) << "one Cancel closes the dialog";
    // Delivers events posted by the stopped send, so any that would reach the freed dialog do so
    // now, within the test.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // No message box was queued, so any error box would have been left unanswered.
    EXPECT_TRUE(user.Done());
}

TEST_F(EmailDialogsTest, TheDataFolderTemplateReplacesTheInvitation)
{
    WriteWholeFile(GetKeyvaleDataFolder() + QStringLiteral("email.txt"),
                   QByteArray("\xEF\xBB\xBFHello from [e-mail] \xE2\x9C\x93"));
    const QString shared = MakeTestFolder(QStringLiteral("share")) + QStringLiteral("/S.kvs");
    WriteWholeFile(shared, "x");
    user.RunDialog([](QDialog& dialog) {
        // The template's text replaces the built-in invitation, with its placeholder left as
        // written.
        EXPECT_EQ(Child<QPlainTextEdit>(dialog, "memoMessage")->toPlainText(),
                  QStringLiteral("Hello from [e-mail] \u2713"));
        // With the message given by the template, focus starts in the subject field.
        EXPECT_EQ(dialog.focusWidget(), Child<QLineEdit>(dialog, "txtSubject"));
    });
    ShowKeyValeEmailDialog(window.get(), &window->Session(), QStringLiteral("a@b.test"), shared);
}

} // namespace
