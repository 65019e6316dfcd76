// The tethering dialog against peers on loopback in the same process.

#include "ScriptedUiServices.h"
#include "TetherSupport.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleTetherForm.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The manager text a peer must share exactly, case included, to pair with the dialog's manager.
const QString kManager = QStringLiteral("KeyvaleManager");

} // namespace

class TetherDialogTest : public ::testing::Test
{
protected:
    // The dialog, shown: showing it starts the search at once.
    std::unique_ptr<TfrmKeyvaleTether> Open()
    {
        // The dialog has no parent; the unique_ptr owns it. With the fixture's loopback settings,
        // peers in the same process can find it.
        auto dialog = std::make_unique<TfrmKeyvaleTether>(nullptr, settings);
        dialog->show();
        return dialog;
    }

    static QString Status(const TfrmKeyvaleTether& dialog)
    {
        return Child<QLabel>(dialog, "lblStatus")->text();
    }

    // The search is over: Refresh can be pressed again.
    static bool Settled(const TfrmKeyvaleTether& dialog)
    {
        // Refresh (btnConnect) stays disabled while a search runs, so its being enabled again
        // marks the search's end. The result is whatever Eventually returns for that condition.
        return Eventually([&] { return Child<QPushButton>(dialog, "btnConnect")->isEnabled(); });
    }

    static bool ShowsConnected(const TfrmKeyvaleTether& dialog)
    {
        // Both must hold together: the status text alone is not taken as a working connection
        // without Send enabled.
        return Eventually([&] {
            return Status(dialog) == QStringLiteral("Connected") &&
                   Child<QPushButton>(dialog, "btnSend")->isEnabled();
        });
    }

    // Each test gets fresh loopback settings and may change them before Open, as the
    // pairing-timeout test does.
    TKeyvaleTetherSettings settings = LoopbackTetherSettings();
};

TEST_F(TetherDialogTest, OpeningSearchesPairsAndConnectsWithTheOtherCopy)
{
    // The peer exists before the dialog is shown, so it is there to answer the search that showing
    // starts.
    TTetherPeer peer(settings, kManager);
    const auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tethering"));
    EXPECT_EQ(dialog->size(), QSize(640, 209));
    // Right after show the search is running: the status reads Connecting... and both buttons are
    // disabled.
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connecting..."));
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnConnect")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());

    ASSERT_TRUE(ShowsConnected(*dialog));
    EXPECT_TRUE(Settled(*dialog));
    // The peer sees exactly one connected profile, and it is the dialog's own tpProfile.
    ASSERT_EQ(peer.Profile->ConnectedProfiles().size(), 1);
    EXPECT_EQ(peer.Profile->ConnectedProfiles().at(0).ProfileIdentifier,
              Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile")->Identifier());

    // Send has nothing to send: the state stays as it is.
    Child<QPushButton>(*dialog, "btnSend")->click();
    // Send with nothing to send changes neither the status nor the peer's single pairing.
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));
    EXPECT_EQ(peer.Manager->PairedManagers().size(), 1);
}

TEST_F(TetherDialogTest, OnlyExactTextsArePairedAndConnected)
{
    struct Case
    {
        const char* Label;
        QString ManagerText, ProfileText, Group;
        bool Pairs;
    };
    // A different manager text, even one differing only in case, keeps the copies from pairing. A
    // different profile text or group still pairs, yet no profile connects.
    const Case cases[] = {
        {"no other copy", QString(), QString(), QString(), false},
        {"another manager text", QStringLiteral("KeyvaleManager2"),
         QStringLiteral("KeyvaleProfile"), QStringLiteral("KeyvaleTether"), false},
        {"manager text in another case", QStringLiteral("keyvalemanager"),
         QStringLiteral("KeyvaleProfile"), QStringLiteral("KeyvaleTether"), false},
        {"another profile text", kManager, QStringLiteral("KeyvaleProfile "),
         QStringLiteral("KeyvaleTether"), true},
        {"another group", kManager, QStringLiteral("KeyvaleProfile"), QStringLiteral("OtherGroup"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        std::unique_ptr<TTetherPeer> peer;
        // An empty manager text stands for the case with no other copy at all.
        if (!c.ManagerText.isEmpty())
            peer = std::make_unique<TTetherPeer>(settings, c.ManagerText, c.ProfileText, c.Group);
        const auto dialog = Open();
        // Whatever was found, the search ends with Refresh enabled again.
        ASSERT_TRUE(Settled(*dialog));
        EXPECT_EQ(Status(*dialog), QStringLiteral("Not Connected"));
        EXPECT_FALSE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());
        EXPECT_TRUE(
            Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile")->ConnectedProfiles().isEmpty());
        if (peer) {
            // Pairing is checked only from the peer's side. Connecting fails in every case.
            EXPECT_EQ(peer->Manager->PairedManagers().size(), c.Pairs ? 1 : 0);
            EXPECT_TRUE(peer->Profile->ConnectedProfiles().isEmpty());
        }
    }
}

TEST_F(TetherDialogTest, ThePeersExitShowsNotConnected)
{
    // Held in a unique_ptr so the test can destroy the peer partway through.
    auto peer = std::make_unique<TTetherPeer>(settings, kManager);
    const auto dialog = Open();
    ASSERT_TRUE(ShowsConnected(*dialog));
    QList<QThread*> threads;
    // Records the thread of each Disconnect emission. The later check expects exactly one, on the
    // dialog's thread.
    QObject::connect(Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile"),
                     &TKeyvaleTetherAppProfile::Disconnect,
                     [&threads] { threads << QThread::currentThread(); });
    // Destroying the peer ends its side of the connection, and the dialog must notice.
    peer.reset();
    EXPECT_TRUE(Eventually([&] { return Status(*dialog) == QStringLiteral("Not Connected"); }));
    // The controls are touched on the thread that owns them.
    EXPECT_EQ(threads, QList<QThread*>{dialog->thread()});
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());
    EXPECT_TRUE(Child<TKeyvaleTetherManager>(*dialog, "tmManager")->PairedManagers().isEmpty());
}

TEST_F(TetherDialogTest, RefreshUnpairsEveryManagerAndConnectsAgain)
{
    TTetherPeer peer(settings, kManager);
    const auto dialog = Open();
    ASSERT_TRUE(ShowsConnected(*dialog));
    ASSERT_TRUE(Settled(*dialog));

    // Counts the peer's Unpaired signals across one Refresh.
    QSignalSpy unpaired(peer.Manager.get(), &TKeyvaleTetherManager::Unpaired);
    Child<QPushButton>(*dialog, "btnConnect")->click();
    // Right after the click the dialog is searching again: the status goes back to Connecting...
    // and Send and Refresh are disabled.
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connecting..."));
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnConnect")->isEnabled());
    EXPECT_TRUE(Child<TKeyvaleTetherManager>(*dialog, "tmManager")
                    ->PairedManagers()
                    .isEmpty()); // unpaired at once

    ASSERT_TRUE(ShowsConnected(*dialog));
    EXPECT_TRUE(Settled(*dialog));
    // One Refresh unpairs the peer exactly once and then pairs with it again.
    EXPECT_EQ(unpaired.size(), 1);
    EXPECT_EQ(peer.Manager->PairedManagers().size(), 1);
}

TEST_F(TetherDialogTest, TwoConnectedPeersShowConnectedUntilTheLastLeaves)
{
    auto first = std::make_unique<TTetherPeer>(settings, kManager);
    const auto dialog = Open();
    ASSERT_TRUE(ShowsConnected(*dialog));

    // A second copy pairs with this one from its side.
    auto second = std::make_unique<TTetherPeer>(settings, kManager);
    // Built by hand from the dialog manager's identifier, the shared manager text, localhost and
    // its pairing port, so the second copy can pair without a search.
    const TTetheringManagerInfo dialogsManager{
        Child<TKeyvaleTetherManager>(*dialog, "tmManager")->Identifier(), kManager,
        QHostAddress(QHostAddress::LocalHost),
        Child<TKeyvaleTetherManager>(*dialog, "tmManager")->PairingPort()};
    QSignalSpy paired(second->Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
    second->Manager->PairManager(dialogsManager);
    ASSERT_TRUE(paired.wait(5000));
    // The second copy paired only with the dialog's manager, so its first remote profile is the
    // dialog's.
    ASSERT_TRUE(second->Profile->Connect(second->Manager->RemoteProfiles().at(0)));
    ASSERT_TRUE(Eventually([&] {
        return Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile")->ConnectedProfiles().size() ==
               2;
    }));
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));

    // With one of the two connections gone, the status must stay Connected.
    first.reset();
    EXPECT_TRUE(Eventually([&] {
        return Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile")->ConnectedProfiles().size() ==
               1;
    }));
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));
    second.reset();
    EXPECT_TRUE(Eventually([&] { return Status(*dialog) == QStringLiteral("Not Connected"); }));
}

// Peers that pair with the dialog's manager, more than it has places for, make room for each
// other: the connection with the other copy stands and is shown, and another copy still pairs.
TEST_F(TetherDialogTest, PeersThatPairLeaveTheConnectionAndRoomForAnotherCopy)
{
    // 10 × 60 × 1000 ms is 600000 ms, ten minutes.
    settings.PairingTimeout = 10 * 60 * 1000; // no pairing time runs out during the test
    auto first = std::make_unique<TTetherPeer>(settings, kManager);
    const auto dialog = Open();
    ASSERT_TRUE(ShowsConnected(*dialog));
    ASSERT_TRUE(Settled(*dialog));
    auto* manager = Child<TKeyvaleTetherManager>(*dialog, "tmManager");
    auto* profile = Child<TKeyvaleTetherAppProfile>(*dialog, "tpProfile");
    const TTetheringManagerInfo dialogsManager{manager->Identifier(), kManager,
                                               QHostAddress(QHostAddress::LocalHost),
                                               manager->PairingPort()};
    // Pairs peer with the dialog's manager; false as soon as that failed.
    const auto pairs = [&](TTetherPeer& peer) {
        QSignalSpy paired(peer.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
        QSignalSpy failed(peer.Manager.get(), &TKeyvaleTetherManager::PairingFailed);
        peer.Manager->PairManager(dialogsManager);
        // Waits until either signal has come, then reports success only if pairing did; a failure
        // ends the wait early.
        return Eventually([&] { return !paired.isEmpty() || !failed.isEmpty(); }) &&
               !paired.isEmpty();
    };

    std::vector<std::unique_ptr<TTetherPeer>> flood;
    // Forty extra peers pair but never connect a profile. Each must still pair, and the status
    // must stay Connected throughout.
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<TTetherPeer>(settings, kManager));
        EXPECT_TRUE(pairs(*flood.back())) << "intruder " << i;
        EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));
    }
    // After the flood only the first copy's connection stands.
    ASSERT_EQ(profile->ConnectedProfiles().size(), 1);
    EXPECT_EQ(profile->ConnectedProfiles().at(0).ProfileIdentifier, first->Profile->Identifier());

    // Another copy pairs from its side and connects.
    auto second = std::make_unique<TTetherPeer>(settings, kManager);
    ASSERT_TRUE(pairs(*second));
    // The second copy sees exactly one remote profile, the dialog's, even with the flood still
    // paired.
    const QList<TTetheringProfileInfo> offered = second->Manager->RemoteProfiles();
    ASSERT_EQ(offered.size(), 1);
    ASSERT_TRUE(second->Profile->Connect(offered.at(0)));
    ASSERT_TRUE(Eventually([&] { return profile->ConnectedProfiles().size() == 2; }));
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));

    // The dialog follows each copy's leaving, whatever else is paired.
    first.reset();
    EXPECT_TRUE(Eventually([&] { return profile->ConnectedProfiles().size() == 1; }));
    EXPECT_EQ(Status(*dialog), QStringLiteral("Connected"));
    EXPECT_TRUE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());
    second.reset();
    EXPECT_TRUE(Eventually([&] { return Status(*dialog) == QStringLiteral("Not Connected"); }));
    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnSend")->isEnabled());
}

TEST_F(TetherDialogTest, ClosingTheDialogClosesItsSockets)
{
    TTetherPeer peer(settings, kManager);
    auto dialog = Open();
    ASSERT_TRUE(ShowsConnected(*dialog));
    // The pairing port is read while the dialog is open, so the probe below can try it after
    // closing.
    const quint16 port = Child<TKeyvaleTetherManager>(*dialog, "tmManager")->PairingPort();

    QSignalSpy gone(peer.Profile.get(), &TKeyvaleTetherAppProfile::Disconnect);
    Child<QPushButton>(*dialog, "btnClose")->click();
    EXPECT_FALSE(dialog->isVisible());
    // Closing the dialog ends the peer's connection within five seconds, and the peer's pairing
    // goes with it.
    EXPECT_TRUE(gone.wait(5000));
    EXPECT_TRUE(peer.Manager->PairedManagers().isEmpty());

    // Nobody answers a search or a connection any more.
    QSignalSpy ended(peer.Manager.get(), &TKeyvaleTetherManager::EndManagersDiscovery);
    peer.Manager->DiscoverManagers();
    ASSERT_TRUE(ended.wait(5000));
    // The search finishes with an empty list of managers: the dialog's manager no longer answers.
    EXPECT_TRUE(ended.at(0).at(0).value<QList<TTetheringManagerInfo>>().isEmpty());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // Nothing listens on the former pairing port any more, so the connect attempt fails within a
    // second.
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST(TetherShowRoutine, OpensTheDialogWithItsCaptionsOverLoopback)
{
    // The test's own defaults keep the dialog on loopback.
    EXPECT_TRUE(TetherDefaultSettings().BroadcastAddress.isLoopback());
    TScriptedUiServices user;
    bool seen = false;
    // ShowKeyvaleTetherDialog builds the dialog itself; the scripted user hands it to this script.
    user.RunDialog([&seen](QDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tethering"));
        EXPECT_EQ(Child<QLabel>(dialog, "lblTitle")->text(), QStringLiteral("Tether"));
        EXPECT_TRUE(Child<QLabel>(dialog, "lblTitle")->font().bold());
        EXPECT_EQ(Child<QLabel>(dialog, "lblInstruction")->text(),
                  QStringLiteral("Send or Receive from another computer"));
        EXPECT_EQ(Child<QLabel>(dialog, "lbl1")->text(), QStringLiteral("Status:"));
        EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text(), QStringLiteral("Connecting..."));
        EXPECT_EQ(Child<QPushButton>(dialog, "btnConnect")->text(), QStringLiteral("Refresh"));
        EXPECT_EQ(Child<QPushButton>(dialog, "btnSend")->text(), QStringLiteral("Send"));
        // Closing ends the dialog, so the show routine returns.
        Child<QPushButton>(dialog, "btnClose")->click();
    });
    ShowKeyvaleTetherDialog(nullptr);
    // seen proves the script ran; Done proves no queued answer is left over.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(user.Done());
}
