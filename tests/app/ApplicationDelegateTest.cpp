/*
 * Tests the open-file delegate. Each test installs a callback with InstallApplicationDelegate2,
 * sends a QFileOpenEvent to the application object, and checks whether the event was accepted and
 * what the callback and the exception reporter received. SetUp collects reported messages in
 * shown; TearDown uninstalls the delegate and clears the reporter, so each test starts with none
 * installed.
 */
#include "ApplicationDelegate.h"

#include "KeyvaleApplication.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <gtest/gtest.h>

class ApplicationDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationExceptionReporter([this](const QString& message) { shown << message; });
    }
    void TearDown() override
    {
        UninstallApplicationDelegate2();
        SetApplicationExceptionReporter({});
    }

    // Sends the desktop's open-file request the way Qt delivers it; answers whether the
    // request was taken.
    static bool RequestOpen(const QString& path)
    {
        QFileOpenEvent event(path);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        // Acceptance of the event is the delegate's answer to the desktop.
        return event.isAccepted();
    }

    QStringList shown;
};

TEST_F(ApplicationDelegateTest, OpenFileRequestReachesTheCallbackWithTheFullPath)
{
    QStringList opened;
    InstallApplicationDelegate2([&opened](const QString& path) { opened << path; });
    EXPECT_TRUE(RequestOpen(QStringLiteral("/home/u/My Vault.kvd")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/home/u/My Vault.kvd")});
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ApplicationDelegateTest, ErrorInTheCallbackIsShownAndTheAnswerIsFalse)
{
    // The exception's text reaches the reporter unchanged, and the event is left unaccepted.
    InstallApplicationDelegate2([](const QString&) { throw std::runtime_error("File Not Found"); });
    EXPECT_FALSE(RequestOpen(QStringLiteral("/missing.kvd")));
    EXPECT_EQ(shown, QStringList{QStringLiteral("File Not Found")});
}

TEST_F(ApplicationDelegateTest, WithoutCallbackTheAnswerIsFalse)
{
    // An empty callback counts as none.
    InstallApplicationDelegate2({});
    EXPECT_FALSE(RequestOpen(QStringLiteral("/v.kvd")));
}

TEST_F(ApplicationDelegateTest, SecondInstallStopsWithTheAssertion)
{
    InstallApplicationDelegate2([](const QString&) {});
    try {
        // The first delegate stays installed; TearDown removes it.
        InstallApplicationDelegate2([](const QString&) {});
        FAIL() << "a second delegate was installed";
    } catch (const EAssertionFailed& error) {
        // Only the prefix is checked, since the rest of the message is not fixed here.
        EXPECT_TRUE(
            QString::fromUtf8(error.what()).startsWith(QStringLiteral("Assertion failure (")));
    }
}
