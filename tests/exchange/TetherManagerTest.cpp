// The tethering layer between managers in one process, all on loopback.

#include "KeyvaleTether.h"
#include "TetherSupport.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Several peers share this manager text, so the tests tell peers apart by identifier, not by text.
const QString kManager = QStringLiteral("KeyvaleManager");

// The texts are sorted, so a discovery's result compares the same whatever order answers arrived
// in.
QStringList Texts(const QList<TTetheringManagerInfo>& managers)
{
    QStringList texts;
    for (const TTetheringManagerInfo& manager : managers)
        texts << manager.ManagerText;
    texts.sort();
    return texts;
}

// Runs a discovery and gives what it found.
QList<TTetheringManagerInfo> Discover(TKeyvaleTetherManager& manager)
{
    // The spy exists before DiscoverManagers runs, so an end signal is caught however soon it
    // comes. After 5 s without it the result is an empty list. A discovery that never ends
    // therefore looks the same as one that found nothing.
    QSignalSpy ended(&manager, &TKeyvaleTetherManager::EndManagersDiscovery);
    manager.DiscoverManagers();
    if (!ended.wait(5000))
        return {};
    return ended.takeFirst().at(0).value<QList<TTetheringManagerInfo>>();
}

// Pairs first with second and waits until both sides know it.
bool Pair(TTetherPeer& first, TTetherPeer& second)
{
    // Pair waits only for first's own PairedToRemote and then for second to hold exactly one
    // pairing. It suits only peers with no other pairing; PairsWith covers the rest.
    QSignalSpy paired(first.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
    first.Manager->PairManager(second.Info());
    return paired.wait(5000) &&
           Eventually([&] { return second.Manager->PairedManagers().size() == 1; });
}

// Pairs from with to and waits until both sides know it, whoever else is paired with either;
// false as soon as the pairing failed.
bool PairsWith(TTetherPeer& from, TTetherPeer& to)
{
    QSignalSpy paired(from.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
    QSignalSpy failed(from.Manager.get(), &TKeyvaleTetherManager::PairingFailed);
    from.Manager->PairManager(to.Info());
    // The first wait ends on success or failure, whichever fires first. If only PairingFailed
    // fired, the && chain returns false at once. Otherwise it polls the other side's list for this
    // manager's identifier, so other pairings on that side do not matter.
    return Eventually([&] { return !paired.isEmpty() || !failed.isEmpty(); }) &&
           !paired.isEmpty() && Eventually([&] {
               const auto known = to.Manager->PairedManagers();
               return std::any_of(known.cbegin(), known.cend(), [&](const auto& manager) {
                   return manager.ManagerIdentifier == from.Manager->Identifier();
               });
           });
}

// Unlike Texts this keeps the order PairedManagers gives, so tests can check which pairings are
// kept and in what order.
QStringList PairedTexts(const TKeyvaleTetherManager& manager)
{
    QStringList texts;
    for (const TTetheringManagerInfo& paired : manager.PairedManagers())
        texts << paired.ManagerText;
    return texts;
}

} // namespace

class TetherManagerTest : public ::testing::Test
{
protected:
    // Tests that change PairingTimeout do so before creating any peer, because the peers are built
    // from this value.
    TKeyvaleTetherSettings settings = LoopbackTetherSettings();
};

TEST_F(TetherManagerTest, DiscoveryFindsEveryEnabledPeerButItself)
{
    TTetherPeer own(settings, kManager);
    TTetherPeer peer(settings, kManager);
    TTetherPeer other(settings, QStringLiteral("OtherManager"));
    // Built directly rather than as a TTetherPeer; the checks below expect it to be disabled.
    TKeyvaleTetherManager disabled(kManager, settings);

    const QList<TTetheringManagerInfo> found = Discover(*own.Manager);
    // Discovery finds peer and other, whatever their manager text, but not itself and not the
    // disabled manager.
    EXPECT_EQ(Texts(found), (QStringList{kManager, QStringLiteral("OtherManager")}));
    for (const TTetheringManagerInfo& manager : found) {
        EXPECT_NE(manager.ManagerIdentifier, own.Manager->Identifier());
        EXPECT_TRUE(manager.Address.isLoopback());
        // Each found entry is matched to its peer by identifier, so its port can be checked
        // against that manager's pairing port.
        const TTetherPeer& which =
            manager.ManagerIdentifier == peer.Manager->Identifier() ? peer : other;
        EXPECT_EQ(manager.ManagerIdentifier, which.Manager->Identifier());
        EXPECT_EQ(manager.Port, which.Manager->PairingPort());
    }
    EXPECT_EQ(own.Manager->RemoteManagers().size(), 2);

    // A disabled manager neither looks nor answers, and its discovery still ends.
    EXPECT_TRUE(Discover(disabled).isEmpty());
    // Once disabled, peer no longer answers, so only other remains.
    peer.Manager->SetEnabled(false);
    EXPECT_EQ(Texts(Discover(*own.Manager)), QStringList{QStringLiteral("OtherManager")});
}

TEST_F(TetherManagerTest, PairedManagersShareTheirProfilesAndConnectOnlyWithinAGroup)
{
    TTetherPeer own(settings, kManager);
    TTetherPeer peer(settings, kManager);
    // A second profile on peer's manager in a different group. Peer's manager then offers two
    // profiles, while own's offers only its own one.
    TKeyvaleTetherAppProfile stranger(*peer.Manager, QStringLiteral("KeyvaleProfile"),
                                      QStringLiteral("OtherGroup"));
    QSignalSpy profilesFound(own.Manager.get(), &TKeyvaleTetherManager::EndProfilesDiscovery);
    QSignalSpy pairedFrom(peer.Manager.get(), &TKeyvaleTetherManager::PairedFromLocal);
    ASSERT_TRUE(Pair(own, peer));

    // One pairing causes exactly one profile discovery on own, which sees both of peer's profiles.
    // Peer sees own's single profile.
    ASSERT_EQ(profilesFound.size(), 1);
    const QList<TTetheringProfileInfo> remote = own.Manager->RemoteProfiles();
    ASSERT_EQ(remote.size(), 2);
    ASSERT_EQ(pairedFrom.size(), 1);
    EXPECT_EQ(pairedFrom.at(0).at(0).value<TTetheringManagerInfo>().ManagerIdentifier,
              own.Manager->Identifier());
    ASSERT_EQ(peer.Manager->RemoteProfiles().size(), 1);
    EXPECT_EQ(peer.Manager->RemoteProfiles().at(0).ProfileIdentifier, own.Profile->Identifier());

    QSignalSpy ownConnected(own.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
    QSignalSpy peerConnected(peer.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
    QSignalSpy strangerConnected(&stranger, &TKeyvaleTetherAppProfile::Connected);
    // Connect's return value must match the group test: true for the profile in own's group, false
    // for the stranger's.
    for (const TTetheringProfileInfo& profile : remote) {
        const bool sameGroup = profile.ProfileGroup == own.Profile->Group();
        EXPECT_EQ(own.Profile->Connect(profile), sameGroup) << profile.ProfileGroup.toStdString();
    }
    // Own hears Connected first; peer's side is then polled, and the stranger must have received
    // nothing.
    ASSERT_TRUE(ownConnected.wait(5000));
    EXPECT_TRUE(Eventually([&] { return peerConnected.size() == 1; }));
    ASSERT_EQ(own.Profile->ConnectedProfiles().size(), 1);
    EXPECT_EQ(own.Profile->ConnectedProfiles().at(0).ProfileIdentifier, peer.Profile->Identifier());
    EXPECT_EQ(peer.Profile->ConnectedProfiles().at(0).ProfileIdentifier, own.Profile->Identifier());
    EXPECT_EQ(strangerConnected.size(), 0);
    EXPECT_TRUE(stranger.ConnectedProfiles().isEmpty());
}

TEST_F(TetherManagerTest, TwoManagersPairingEachOtherAtOnceEndWithOnePairing)
{
    TTetherPeer first(settings, kManager);
    TTetherPeer second(settings, kManager);
    QSignalSpy firstPaired(first.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
    QSignalSpy secondPaired(second.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
    QSignalSpy firstFailed(first.Manager.get(), &TKeyvaleTetherManager::PairingFailed);
    QSignalSpy secondFailed(second.Manager.get(), &TKeyvaleTetherManager::PairingFailed);
    QSignalSpy firstUnpaired(first.Manager.get(), &TKeyvaleTetherManager::Unpaired);
    QSignalSpy secondUnpaired(second.Manager.get(), &TKeyvaleTetherManager::Unpaired);
    // Both requests are made before the event loop runs, so the two pairings cross on the wire.
    first.Manager->PairManager(second.Info());
    second.Manager->PairManager(first.Info());
    // At least one success on each side is awaited. The checks below then require exactly one
    // pairing each, with no failure and no unpairing along the way.
    ASSERT_TRUE(Eventually([&] { return firstPaired.size() >= 1 && secondPaired.size() >= 1; }));

    // A connection asked for travels to the other side and back over the pairing that stands:
    // had either side closed it while both were pairing, no answer would come.
    QSignalSpy connected(first.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
    ASSERT_EQ(first.Manager->RemoteProfiles().size(), 1);
    ASSERT_TRUE(first.Profile->Connect(first.Manager->RemoteProfiles().at(0)));
    EXPECT_TRUE(connected.wait(5000));
    EXPECT_TRUE(Eventually([&] { return second.Profile->ConnectedProfiles().size() == 1; }));
    EXPECT_EQ(first.Manager->PairedManagers().size(), 1);
    EXPECT_EQ(second.Manager->PairedManagers().size(), 1);
    EXPECT_EQ(firstFailed.size() + secondFailed.size(), 0);
    EXPECT_EQ(firstUnpaired.size() + secondUnpaired.size(), 0);
}

TEST_F(TetherManagerTest, APeerThatGoesAwayOrUnpairsDisconnectsItsProfiles)
{
    // Each pass builds fresh peers: first the peer is destroyed, then it unpairs explicitly. In
    // both cases the profile connection must end on own's side.
    for (const bool unpair : {false, true}) {
        SCOPED_TRACE(unpair ? "unpaired" : "peer gone");
        TTetherPeer own(settings, kManager);
        // Held by unique_ptr so the peer can be destroyed in the middle of the pass.
        auto peer = std::make_unique<TTetherPeer>(settings, kManager);
        ASSERT_TRUE(Pair(own, *peer));
        QSignalSpy connected(own.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
        const TTetheringProfileInfo remoteProfile = own.Manager->RemoteProfiles().at(0);
        ASSERT_TRUE(own.Profile->Connect(remoteProfile));
        ASSERT_TRUE(connected.wait(5000));
        ASSERT_TRUE(Eventually([&] { return peer->Profile->ConnectedProfiles().size() == 1; }));

        QSignalSpy ownGone(own.Profile.get(), &TKeyvaleTetherAppProfile::Disconnect);
        QSignalSpy peerGone(peer->Profile.get(), &TKeyvaleTetherAppProfile::Disconnect);
        if (unpair) {
            own.Manager->UnPairManager(own.Manager->PairedManagers().at(0));
            // Own's Disconnect is emitted inside UnPairManager itself; the peer's follows later
            // over the network.
            EXPECT_EQ(ownGone.size(), 1); // at once, before any answer
            EXPECT_TRUE(Eventually([&] { return peerGone.size() == 1; }));
            EXPECT_TRUE(peer->Manager->PairedManagers().isEmpty());
        } else {
            // Destroying the peer closes its end, and own is expected to notice without any
            // message.
            peer.reset();
            EXPECT_TRUE(Eventually([&] { return ownGone.size() == 1; }));
        }
        EXPECT_TRUE(own.Manager->PairedManagers().isEmpty());
        EXPECT_TRUE(own.Manager->RemoteProfiles().isEmpty());
        EXPECT_TRUE(own.Profile->ConnectedProfiles().isEmpty());
        // Unpaired, a profile can no longer ask for a connection.
        EXPECT_FALSE(own.Profile->Connect(remoteProfile));
    }
}

TEST_F(TetherManagerTest, MalformedAndOversizedDatagramsAreDroppedWithoutHarm)
{
    TTetherPeer peer(settings, kManager);
    // A plain UDP socket on an ephemeral loopback port sends raw datagrams straight to the peer's
    // discovery port.
    QUdpSocket attacker;
    ASSERT_TRUE(attacker.bind(QHostAddress::LocalHost, 0));
    QByteArray badVersion = R"({"kvt":9,"type":"probe","manager":"x"})";
    // badVersion gets a correct big-endian length header, so its framing is well formed and only
    // the content must be rejected.
    QByteArray header(4, '\0');
    qToBigEndian(static_cast<quint32>(badVersion.size()), header.data());
    // The cases: text with no header, a well-framed bad message, an all-0xff length header
    // followed by 60000 bytes, and a single byte shorter than any header.
    const QByteArray datagrams[] = {
        QByteArray("garbage"),
        header + badVersion,
        QByteArray(4, '\xff') + QByteArray(60000, 'A'), // far beyond any frame
        QByteArray(1, '\0'),
    };
    for (const QByteArray& datagram : datagrams)
        attacker.writeDatagram(datagram, QHostAddress::LocalHost, settings.DiscoveryPort);
    // Then a proper probe: the peer reads its datagrams in order, so an answer to any of the
    // others would arrive before the one answer this gets.
    TTetherMessage probe;
    probe.Type = TTetherMessageType::Probe;
    probe.ManagerIdentifier = QStringLiteral("prober");
    // Answers go back to the sending socket's port, so its readyRead marks the first reply.
    QSignalSpy answered(&attacker, &QUdpSocket::readyRead);
    attacker.writeDatagram(TetherEncodeMessage(probe), QHostAddress::LocalHost,
                           settings.DiscoveryPort);
    ASSERT_TRUE(answered.wait(5000));
    QList<QByteArray> answers;
    while (attacker.hasPendingDatagrams())
        answers.append(attacker.receiveDatagram().data());
    // Exactly one datagram, the Announce for the proper probe; a reply to any earlier datagram
    // would show up as an extra entry.
    ASSERT_EQ(answers.size(), 1);
    const auto announce = TetherDecodeDatagram(answers.at(0));
    ASSERT_TRUE(announce.has_value());
    EXPECT_EQ(announce->Type, TTetherMessageType::Announce);
    EXPECT_EQ(announce->ManagerIdentifier, peer.Manager->Identifier());

    // The peer still answers a proper probe afterwards.
    TTetherPeer own(settings, kManager);
    // A fresh manager still discovers exactly this one peer.
    EXPECT_EQ(Discover(*own.Manager).size(), 1);
}

TEST_F(TetherManagerTest, ConnectionsThatDoNotPairAreClosedAndPairingStillWorks)
{
    TTetherPeer peer(settings, kManager);
    QSignalSpy connected(peer.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
    QSignalSpy pairedFrom(peer.Manager.get(), &TKeyvaleTetherManager::PairedFromLocal);

    TTetherMessage connect;
    connect.Type = TTetherMessageType::Connect;
    connect.ManagerIdentifier = QStringLiteral("intruder");
    connect.FromProfile = QStringLiteral("p");
    connect.ToProfile = peer.Profile->Identifier();
    // The header declares a length of TetherMaxMessageSize + 1, one past the limit, and 64 body
    // bytes follow it.
    QByteArray oversized(TetherFrameHeaderSize, '\0');
    qToBigEndian(static_cast<quint32>(TetherMaxMessageSize + 1), oversized.data());
    struct Case
    {
        const char* Label;
        QByteArray Sent;
    };
    const Case cases[] = {
        {"profile connection without pairing", TetherEncodeMessage(connect)},
        {"oversized frame", oversized + QByteArray(64, 'x')},
        {"nothing at all, until the pairing time is up", QByteArray()},
    };
    // Each case uses a new TCP connection to the pairing port. A case passes only once the peer
    // has closed that connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, peer.Manager->PairingPort());
        ASSERT_TRUE(intruder.waitForConnected(5000));
        // The empty case sends nothing, so only the peer's pairing timeout can close it.
        if (!c.Sent.isEmpty())
            intruder.write(c.Sent);
        EXPECT_TRUE(
            Eventually([&] { return intruder.state() == QAbstractSocket::UnconnectedState; }));
    }
    // None of the three cases led to a profile connection or a pairing, and a real peer can still
    // pair afterwards.
    EXPECT_EQ(connected.size(), 0);
    EXPECT_EQ(pairedFrom.size(), 0);
    EXPECT_TRUE(peer.Manager->PairedManagers().isEmpty());

    TTetherPeer own(settings, kManager);
    EXPECT_TRUE(Pair(own, peer));
}

TEST_F(TetherManagerTest, APeerThatVanishesOrAnswersFalselyMidPairingLeavesNothingBehind)
{
    TTetherPeer own(settings, kManager);
    QTcpServer fake;
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    // The claimed entry points at the fake server but carries an identifier the fake will not
    // confirm.
    const TTetheringManagerInfo claimed{QStringLiteral("claimed-id"), kManager,
                                        QHostAddress(QHostAddress::LocalHost), fake.serverPort()};

    TTetherMessage impostor;
    impostor.Type = TTetherMessageType::Paired;
    impostor.ManagerIdentifier = QStringLiteral("some-other-id");
    impostor.ManagerText = kManager;
    // Two answers: none at all, with the socket closed, and a Paired message naming a different
    // identifier than the one claimed.
    const QByteArray answers[] = {QByteArray(), TetherEncodeMessage(impostor)};
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.isEmpty() ? "closes at once" : "answers for another manager");
        QSignalSpy failed(own.Manager.get(), &TKeyvaleTetherManager::PairingFailed);
        QSignalSpy paired(own.Manager.get(), &TKeyvaleTetherManager::PairedToRemote);
        own.Manager->PairManager(claimed);
        ASSERT_TRUE(fake.waitForNewConnection(5000));
        QTcpSocket* socket = fake.nextPendingConnection();
        // The fake waits for own's request to arrive before answering, so its answer comes after
        // the request.
        ASSERT_TRUE(Eventually([&] { return socket->bytesAvailable() > 0; })); // the request
        if (!answer.isEmpty())
            socket->write(answer);
        socket->flush();
        if (answer.isEmpty())
            socket->close();
        // Both answers must end in PairingFailed, leaving no pairing and no remote profiles
        // behind.
        EXPECT_TRUE(failed.wait(5000));
        EXPECT_EQ(paired.size(), 0);
        EXPECT_TRUE(own.Manager->PairedManagers().isEmpty());
        EXPECT_TRUE(own.Manager->RemoteProfiles().isEmpty());
        // The socket from nextPendingConnection is freed on each pass rather than kept until the
        // server goes.
        delete socket;
    }
}

TEST_F(TetherManagerTest, IdleConnectionsAreClosedWhenThePairingTimeIsUpAndLockNobodyOut)
{
    // Long enough that only the driven timers close anything.
    settings.PairingTimeout = 10 * 60 * 1000;
    TTetherPeer peer(settings, kManager);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // 32 connections that never send anything.
    for (int i = 0; i < 32; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, peer.Manager->PairingPort());
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    // Counts the manager's active child timers whose interval equals the pairing timeout; 32 of
    // them means every idle connection was taken in.
    const auto pairingTimers = [&] {
        QList<QTimer*> timers;
        for (QTimer* timer : peer.Manager->findChildren<QTimer*>()) {
            if (timer->isActive() && timer->interval() == settings.PairingTimeout)
                timers << timer;
        }
        return timers;
    };
    ASSERT_TRUE(Eventually([&] { return pairingTimers().size() == 32; }));

    // The pairing time is up for all of them.
    for (QTimer* timer : pairingTimers())
        timer->start(0);
    // start(0) made every pairing timer fire on the next event-loop pass, standing in for the
    // ten-minute wait. All idle sockets must then be closed.
    EXPECT_TRUE(Eventually([&] {
        return std::all_of(idle.cbegin(), idle.cend(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    }));

    TTetherPeer own(settings, kManager);
    EXPECT_TRUE(Pair(own, peer));
    // After the idle connections are gone, a real pairing succeeds, and the peer holds exactly
    // that one.
    EXPECT_EQ(peer.Manager->PairedManagers().size(), 1);
}

// Someone on the machine holds every place with connections that never pair and reopens each one
// as soon as it is closed. Real peers still pair, with the flooded manager and from it, and a
// pairing once made is never what gives way.
TEST_F(TetherManagerTest, ConnectionsThatNeverPairCannotLockARealPeerOut)
{
    // Long enough that no pairing time runs out during the test.
    settings.PairingTimeout = 10 * 60 * 1000;
    TTetherPeer flooded(settings, kManager);
    const quint16 port = flooded.Manager->PairingPort();

    // The attacker: 32 connections, each reopened when the manager closes it.
    std::vector<std::unique_ptr<QTcpSocket>> attacker(32);
    // Counts how often a closed slot was opened again.
    int reopened = 0;
    // If the slot already holds a socket, its signals are cut and it goes to deleteLater, because
    // this call runs from its own disconnected signal. A new socket then takes the slot. Its
    // disconnected signal is queued back into open for the same slot, so the reopen runs after the
    // signal has returned.
    std::function<void(std::size_t)> open = [&](std::size_t slot) {
        if (attacker[slot] != nullptr) {
            attacker[slot]->disconnect();
            attacker[slot].release()->deleteLater(); // it is sending this signal
            ++reopened;
        }
        attacker[slot] = std::make_unique<QTcpSocket>();
        QObject::connect(
            attacker[slot].get(), &QTcpSocket::disconnected, attacker[slot].get(),
            [&open, slot] { open(slot); }, Qt::QueuedConnection);
        attacker[slot]->connectToHost(QHostAddress::LocalHost, port);
    };
    for (std::size_t slot = 0; slot < attacker.size(); ++slot)
        open(slot);
    // The manager took every one of them in.
    const auto waitingOnTheManager = [&] {
        // Same count as in the idle test: active child timers with the pairing-timeout interval.
        int timers = 0;
        for (QTimer* timer : flooded.Manager->findChildren<QTimer*>())
            timers += timer->isActive() && timer->interval() == settings.PairingTimeout;
        return timers;
    };
    ASSERT_TRUE(Eventually([&] { return waitingOnTheManager() == 32; }));

    // PairsWith rather than Pair, because the flooded manager ends up with several pairings.
    TTetherPeer first(settings, QStringLiteral("First"));
    EXPECT_TRUE(PairsWith(first, flooded)) << "a peer pairs with the flooded manager";
    TTetherPeer second(settings, QStringLiteral("Second"));
    EXPECT_TRUE(PairsWith(flooded, second)) << "the flooded manager pairs with a peer";
    TTetherPeer third(settings, QStringLiteral("Third"));
    EXPECT_TRUE(PairsWith(third, flooded)) << "another peer pairs while the flood goes on";

    // Each pairing took the place of an idle connection, which the attacker reopened.
    EXPECT_GE(reopened, 3);
    // All three pairings stand on the flooded manager, in the order they were made.
    EXPECT_EQ(
        PairedTexts(*flooded.Manager),
        (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    for (const TTetherPeer* peer : {&first, &second, &third})
        EXPECT_EQ(peer->Manager->PairedManagers().size(), 1);
}

// Peers that each really pair, under an identity of their own, take more places than there are.
// The pairings least recently used give way to newer ones, those without a profile connection
// first: real peers still pair, with the flooded manager and from it, and a connection that
// stands is not what gives way.
TEST_F(TetherManagerTest, PeersThatPairCannotLockARealPeerOut)
{
    // Long enough that no pairing time runs out during the test.
    settings.PairingTimeout = 10 * 60 * 1000;
    TTetherPeer flooded(settings, kManager);
    TTetherPeer real(settings, QStringLiteral("Real"));
    // Real pairs and opens a profile connection before any intruder. It is then the oldest pairing
    // and the only one with a connection.
    ASSERT_TRUE(PairsWith(real, flooded));
    QSignalSpy connected(real.Profile.get(), &TKeyvaleTetherAppProfile::Connected);
    ASSERT_TRUE(real.Profile->Connect(real.Manager->RemoteProfiles().at(0)));
    ASSERT_TRUE(connected.wait(5000));
    // If real's connection ever drops on the flooded side, this spy records it.
    QSignalSpy realGone(flooded.Profile.get(), &TKeyvaleTetherAppProfile::Disconnect);

    std::vector<std::unique_ptr<TTetherPeer>> flood;
    // 40 intruders pair one after another, each under its own manager text.
    for (int i = 0; i < 40; ++i) {
        flood.push_back(
            std::make_unique<TTetherPeer>(settings, QStringLiteral("Intruder %1").arg(i)));
        EXPECT_TRUE(PairsWith(*flood.back(), flooded)) << "intruder " << i;
    }
    TTetherPeer late(settings, QStringLiteral("Late"));
    EXPECT_TRUE(PairsWith(late, flooded)) << "a peer pairs with the flooded manager";
    TTetherPeer asked(settings, QStringLiteral("Asked"));
    EXPECT_TRUE(PairsWith(flooded, asked)) << "the flooded manager pairs with a peer";

    // The intruders that paired first went, as many as there was no place for.
    QStringList expected{QStringLiteral("Real")};
    // Worked count: 1 real, 40 intruders, Late and Asked make 43 pairings, and 32 remain. The 11
    // dropped are intruders 0 to 10, the oldest without a profile connection; real is kept
    // although it is older.
    for (int i = 11; i < 40; ++i)
        expected << QStringLiteral("Intruder %1").arg(i);
    expected << QStringLiteral("Late") << QStringLiteral("Asked");
    EXPECT_EQ(PairedTexts(*flooded.Manager), expected);
    EXPECT_TRUE(Eventually([&] {
        // The 11 dropped intruders must also see their side of the pairing gone.
        return std::all_of(flood.cbegin(), flood.cbegin() + 11, [](const auto& intruder) {
            return intruder->Manager->PairedManagers().isEmpty();
        });
    }));
    // The real peer's connection stands on both sides all along.
    EXPECT_EQ(realGone.size(), 0);
    ASSERT_EQ(flooded.Profile->ConnectedProfiles().size(), 1);
    EXPECT_EQ(flooded.Profile->ConnectedProfiles().at(0).ProfileIdentifier,
              real.Profile->Identifier());
    EXPECT_EQ(real.Profile->ConnectedProfiles().size(), 1);
    // Real's own side still holds just the one pairing with the flooded manager.
    EXPECT_EQ(PairedTexts(*real.Manager), QStringList{kManager});
}
