#include "KeyvaleTether.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Connections that may stand at once, paired or not: enough for a handful of copies of the
// program, too few for a flood to matter. When they are all taken, a new one always gets a
// place: the oldest connection that has not paired yet gives way, else the paired connection
// least recently used, one without a profile connection before one with. So whoever keeps
// connections open, paired or not (reopening each as it is closed), cannot lock a real peer out,
// and a pairing the user made stays while idle ones go.
constexpr std::size_t kMaxLinks = 32;

QString NewIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TTetheringProfileInfo ProfileInfo(const QString& managerIdentifier,
                                  const TTetherProfileEntry& entry)
{
    return {managerIdentifier, entry.Identifier, entry.Text, entry.Group};
}

} // namespace

TKeyvaleTetherSettings TetherDefaultSettings()
{
    TKeyvaleTetherSettings settings;
    const QByteArray broadcast = qgetenv("KEYVALE_TETHER_BROADCAST");
    if (!broadcast.isEmpty()) {
        const QHostAddress address(QString::fromLatin1(broadcast));
        // A value that is not an address must not fall back to the whole network.
        settings.BroadcastAddress =
            address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address;
    }
    bool ok = false;
    const uint port = qEnvironmentVariable("KEYVALE_TETHER_DISCOVERY_PORT").toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        settings.DiscoveryPort = static_cast<quint16>(port);
    return settings;
}

// One TCP connection with another manager, made by either side.
class TKeyvaleTetherManager::TLink
{
public:
    enum class TState
    {
        AwaitingPair,   // accepted; the other side must pair first
        AwaitingPaired, // we asked to pair
        Paired,
    };

    QPointer<QTcpSocket> Socket;
    TTetherFrameReader Reader;
    TState State = TState::AwaitingPair;
    TTetheringManagerInfo Remote;
    QList<TTetheringProfileInfo> Profiles;
    QPointer<QTimer> PairTimer;
    bool Closed = false;
    bool AskedHere = false; // this side asked for the pairing
    quint64 LastUsed = 0;   // the manager's use count when something last went over the link
};

TKeyvaleTetherManager::TKeyvaleTetherManager(const QString& text,
                                             const TKeyvaleTetherSettings& settings,
                                             QObject* parent)
    : QObject(parent), FText(text), FIdentifier(NewIdentifier()), FSettings(settings)
{
    FDiscoveryTimer = new QTimer(this);
    FDiscoveryTimer->setSingleShot(true);
    connect(FDiscoveryTimer, &QTimer::timeout, this,
            [this] { Q_EMIT EndManagersDiscovery(FRemoteManagers); });
}

TKeyvaleTetherManager::~TKeyvaleTetherManager()
{
    // Whoever listens may be half destroyed already (the manager is usually a child of it).
    blockSignals(true);
    for (TKeyvaleTetherAppProfile* profile : std::as_const(FProfiles)) {
        profile->blockSignals(true);
        profile->FManager = nullptr;
    }
    SetEnabled(false);
}

bool TKeyvaleTetherManager::PeerAllowed(const QHostAddress& address) const
{
    // A manager that broadcasts on loopback keeps to loopback: it answers, accepts and pairs
    // with nothing from outside the machine.
    if (FSettings.BroadcastAddress.isLoopback())
        return address.isLoopback();
    return !address.isNull();
}

bool TKeyvaleTetherManager::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return true;
    if (!enabled) {
        FEnabled = false;
        FDiscoveryTimer->stop();
        // By index: a handler of the signals this sends may start a new pairing. The closed
        // links go later, as the handlers running on them may still hold them.
        for (std::size_t i = 0; i < FLinks.size(); ++i)
            CloseLink(*FLinks[i]);
        for (QObject* object :
             std::initializer_list<QObject*>{FDiscoverySocket, FProbeSocket, FServer})
            delete object;
        FDiscoverySocket = nullptr;
        FProbeSocket = nullptr;
        FServer = nullptr;
        return true;
    }

    const bool loopback = FSettings.BroadcastAddress.isLoopback();
    const QHostAddress local(loopback ? QHostAddress::LocalHost : QHostAddress::AnyIPv4);
    FServer = new QTcpServer(this);
    FDiscoverySocket = new QUdpSocket(this);
    FProbeSocket = new QUdpSocket(this);
    // Every copy on the machine shares the discovery port, and each gets every broadcast.
    const bool opened =
        FServer->listen(local, FSettings.PairingPort) &&
        FDiscoverySocket->bind(QHostAddress::AnyIPv4, FSettings.DiscoveryPort,
                               QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
        FProbeSocket->bind(local, 0);
    FEnabled = true;
    if (!opened) {
        SetEnabled(false);
        return false;
    }
    connect(FServer, &QTcpServer::newConnection, this, &TKeyvaleTetherManager::AcceptConnections);
    connect(FDiscoverySocket, &QUdpSocket::readyRead, this,
            [this] { ReadDatagrams(*FDiscoverySocket); });
    connect(FProbeSocket, &QUdpSocket::readyRead, this, [this] { ReadDatagrams(*FProbeSocket); });
    return true;
}

quint16 TKeyvaleTetherManager::PairingPort() const
{
    return FServer != nullptr ? FServer->serverPort() : 0;
}

void TKeyvaleTetherManager::DiscoverManagers()
{
    FRemoteManagers.clear();
    if (FEnabled) {
        TTetherMessage probe;
        probe.Type = TTetherMessageType::Probe;
        probe.ManagerIdentifier = FIdentifier;
        FProbeSocket->writeDatagram(TetherEncodeMessage(probe), FSettings.BroadcastAddress,
                                    FSettings.DiscoveryPort);
    }
    // Disabled, nobody can answer: the discovery still ends, empty.
    FDiscoveryTimer->start(FSettings.DiscoveryTime);
}

void TKeyvaleTetherManager::ReadDatagrams(QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        // One byte more than a frame may have: a longer datagram arrives cut and is dropped.
        const QNetworkDatagram datagram =
            socket.receiveDatagram(TetherFrameHeaderSize + TetherMaxMessageSize + 1);
        const QHostAddress sender = datagram.senderAddress();
        if (!datagram.isValid() || !PeerAllowed(sender) || datagram.senderPort() <= 0)
            continue;
        const std::optional<TTetherMessage> message = TetherDecodeDatagram(datagram.data());
        if (!message || message->ManagerIdentifier == FIdentifier)
            continue;
        if (&socket == FDiscoverySocket && message->Type == TTetherMessageType::Probe) {
            HandleDatagram(*message, sender, static_cast<quint16>(datagram.senderPort()));
        } else if (&socket == FProbeSocket && message->Type == TTetherMessageType::Announce &&
                   FDiscoveryTimer->isActive()) {
            HandleDatagram(*message, sender, static_cast<quint16>(datagram.senderPort()));
        }
    }
}

void TKeyvaleTetherManager::HandleDatagram(const TTetherMessage& message, const QHostAddress& from,
                                           quint16 port)
{
    if (message.Type == TTetherMessageType::Probe) {
        TTetherMessage answer;
        answer.Type = TTetherMessageType::Announce;
        answer.ManagerIdentifier = FIdentifier;
        answer.ManagerText = FText;
        answer.Port = PairingPort();
        FDiscoverySocket->writeDatagram(TetherEncodeMessage(answer), from, port);
        return;
    }
    const bool known =
        std::any_of(FRemoteManagers.cbegin(), FRemoteManagers.cend(),
                    [&message](const TTetheringManagerInfo& manager) {
                        return manager.ManagerIdentifier == message.ManagerIdentifier;
                    });
    if (!known && FRemoteManagers.size() < static_cast<qsizetype>(kMaxLinks))
        FRemoteManagers.append(
            {message.ManagerIdentifier, message.ManagerText, from, message.Port});
}

QList<TTetheringManagerInfo> TKeyvaleTetherManager::PairedManagers() const
{
    QList<TTetheringManagerInfo> paired;
    for (const auto& link : FLinks) {
        if (!link->Closed && link->State == TLink::TState::Paired)
            paired.append(link->Remote);
    }
    return paired;
}

QList<TTetheringProfileInfo> TKeyvaleTetherManager::RemoteProfiles() const
{
    QList<TTetheringProfileInfo> profiles;
    for (const auto& link : FLinks) {
        if (!link->Closed && link->State == TLink::TState::Paired)
            profiles.append(link->Profiles);
    }
    return profiles;
}

TKeyvaleTetherManager::TLink*
TKeyvaleTetherManager::PairedLink(const QString& managerIdentifier) const
{
    for (const auto& link : FLinks) {
        if (!link->Closed && link->State == TLink::TState::Paired &&
            link->Remote.ManagerIdentifier == managerIdentifier)
            return link.get();
    }
    return nullptr;
}

QList<TTetherProfileEntry> TKeyvaleTetherManager::LocalProfiles() const
{
    QList<TTetherProfileEntry> profiles;
    for (const TKeyvaleTetherAppProfile* profile : FProfiles)
        profiles.append({profile->Identifier(), profile->Text(), profile->Group()});
    return profiles;
}

TKeyvaleTetherAppProfile* TKeyvaleTetherManager::LocalProfile(const QString& identifier) const
{
    for (TKeyvaleTetherAppProfile* profile : FProfiles) {
        if (profile->Identifier() == identifier)
            return profile;
    }
    return nullptr;
}

void TKeyvaleTetherManager::PairManager(const TTetheringManagerInfo& manager)
{
    if (PairedLink(manager.ManagerIdentifier) != nullptr) {
        Q_EMIT PairedToRemote(manager);
        Q_EMIT EndProfilesDiscovery(RemoteProfiles());
        return;
    }
    if (!FEnabled || !PeerAllowed(manager.Address) || manager.Port == 0 ||
        manager.ManagerIdentifier == FIdentifier || !MakeRoomForLink()) {
        Q_EMIT PairingFailed(manager);
        return;
    }
    auto link = std::make_unique<TLink>();
    link->State = TLink::TState::AwaitingPaired;
    link->AskedHere = true;
    link->Remote = manager;
    Touch(*link);
    link->Socket = new QTcpSocket(this);
    TLink* raw = link.get();
    FLinks.push_back(std::move(link));
    connect(raw->Socket, &QTcpSocket::connected, this, [this, raw] {
        TTetherMessage pair;
        pair.Type = TTetherMessageType::Pair;
        pair.ManagerIdentifier = FIdentifier;
        pair.ManagerText = FText;
        pair.Profiles = LocalProfiles();
        SendOnLink(*raw, pair);
    });
    WatchLink(*raw);
    raw->Socket->connectToHost(manager.Address, manager.Port);
}

void TKeyvaleTetherManager::AcceptConnections()
{
    while (FServer != nullptr && FServer->hasPendingConnections()) {
        QTcpSocket* socket = FServer->nextPendingConnection();
        if (socket == nullptr)
            break;
        if (!PeerAllowed(socket->peerAddress()) || !MakeRoomForLink()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        auto link = std::make_unique<TLink>();
        link->State = TLink::TState::AwaitingPair;
        link->Socket = socket;
        link->Remote.Address = socket->peerAddress();
        Touch(*link);
        TLink* raw = link.get();
        FLinks.push_back(std::move(link));
        WatchLink(*raw);
        if (socket->bytesAvailable() > 0)
            ReadLink(*raw);
    }
}

bool TKeyvaleTetherManager::MakeRoomForLink()
{
    const std::size_t open = static_cast<std::size_t>(std::count_if(
        FLinks.cbegin(), FLinks.cend(), [](const auto& link) { return !link->Closed; }));
    if (open < kMaxLinks)
        return true;
    // The links are kept in the order they were made: the oldest connection another side
    // opened and has not paired on gives way first.
    const auto oldest = std::find_if(FLinks.cbegin(), FLinks.cend(), [](const auto& link) {
        return !link->Closed && link->State == TLink::TState::AwaitingPair;
    });
    if (oldest != FLinks.cend()) {
        CloseLink(**oldest);
        return true;
    }
    // Every place holds a pairing (or one this side asked for and waits on, which never gives
    // way). Anyone can pair, so pairings must give way too, or peers that pair would take every
    // place for good: the least recently used, idle ones before those in use.
    TLink* victim = nullptr;
    bool victimInUse = false;
    for (const auto& link : FLinks) {
        if (link->Closed || link->State != TLink::TState::Paired)
            continue;
        const bool inUse = LinkInUse(*link);
        if (victim == nullptr ||
            std::pair(inUse, link->LastUsed) < std::pair(victimInUse, victim->LastUsed)) {
            victim = link.get();
            victimInUse = inUse;
        }
    }
    if (victim == nullptr)
        return false;
    CloseLink(*victim);
    return true;
}

void TKeyvaleTetherManager::Touch(TLink& link)
{
    link.LastUsed = ++FUseCount;
}

bool TKeyvaleTetherManager::LinkInUse(const TLink& link) const
{
    if (link.AskedHere)
        return true;
    const QString& remote = link.Remote.ManagerIdentifier;
    const auto onLink = [&remote](const TTetheringProfileInfo& profile) {
        return profile.ManagerIdentifier == remote;
    };
    return std::any_of(FProfiles.cbegin(), FProfiles.cend(), [&](const auto* profile) {
        return std::any_of(profile->FConnected.cbegin(), profile->FConnected.cend(), onLink) ||
               std::any_of(profile->FRequested.cbegin(), profile->FRequested.cend(), onLink);
    });
}

void TKeyvaleTetherManager::WatchLink(TLink& link)
{
    TLink* raw = &link;
    connect(link.Socket, &QTcpSocket::readyRead, this, [this, raw] { ReadLink(*raw); });
    connect(link.Socket, &QTcpSocket::disconnected, this, [this, raw] { CloseLink(*raw); });
    connect(link.Socket, &QTcpSocket::errorOccurred, this, [this, raw] { CloseLink(*raw); });
    // A peer that never pairs (or never answers) must not leave a half-made pairing behind.
    link.PairTimer = new QTimer(link.Socket);
    link.PairTimer->setSingleShot(true);
    connect(link.PairTimer, &QTimer::timeout, this, [this, raw] {
        if (raw->State != TLink::TState::Paired)
            CloseLink(*raw);
    });
    link.PairTimer->start(FSettings.PairingTimeout);
}

void TKeyvaleTetherManager::ReadLink(TLink& link)
{
    // A closed link's socket is only deleted later, from the event loop: it stays valid for
    // the whole of this call.
    QTcpSocket* const socket = link.Socket;
    if (socket == nullptr)
        return;
    while (!link.Closed && socket->bytesAvailable() > 0) {
        // A frame at a time at most, so the reader never holds more than it must.
        link.Reader.Append(socket->read(TetherFrameHeaderSize + TetherMaxMessageSize));
        while (!link.Closed) {
            const std::optional<QByteArray> body = link.Reader.Next();
            if (!body)
                break;
            // A malformed or unknown message is dropped; the stream goes on.
            if (const auto message = TetherDecodeMessage(*body))
                HandleLinkMessage(link, *message);
        }
        // An impossible length: the frames cannot be told apart any more.
        if (link.Reader.Broken())
            CloseLink(link);
    }
}

void TKeyvaleTetherManager::SendOnLink(TLink& link, const TTetherMessage& message)
{
    const QByteArray frame = TetherEncodeMessage(message);
    if (link.Closed || link.Socket.isNull() || frame.isEmpty())
        return;
    link.Socket->write(frame);
}

void TKeyvaleTetherManager::HandleLinkMessage(TLink& link, const TTetherMessage& message)
{
    Touch(link);
    switch (link.State) {
    case TLink::TState::AwaitingPair:
        // Whoever has not paired gets nothing but the pairing itself.
        if (message.Type != TTetherMessageType::Pair || message.ManagerIdentifier == FIdentifier ||
            PairedLink(message.ManagerIdentifier) != nullptr) {
            CloseLink(link);
            return;
        }
        {
            // Both sides asked at once: the connection made by the smaller identifier stands,
            // on both sides alike.
            TLink* ours = nullptr;
            for (const auto& other : FLinks) {
                if (!other->Closed && other->State == TLink::TState::AwaitingPaired &&
                    other->Remote.ManagerIdentifier == message.ManagerIdentifier)
                    ours = other.get();
            }
            if (ours != nullptr && FIdentifier < message.ManagerIdentifier) {
                CloseLink(link);
                return;
            }
            link.Remote.ManagerIdentifier = message.ManagerIdentifier;
            link.Remote.ManagerText = message.ManagerText;
            for (const TTetherProfileEntry& entry : message.Profiles)
                link.Profiles.append(ProfileInfo(message.ManagerIdentifier, entry));
            TTetherMessage answer;
            answer.Type = TTetherMessageType::Paired;
            answer.ManagerIdentifier = FIdentifier;
            answer.ManagerText = FText;
            answer.Profiles = LocalProfiles();
            SendOnLink(link, answer);
            link.State = TLink::TState::Paired;
            const TTetheringManagerInfo remote = link.Remote;
            Q_EMIT PairedFromLocal(remote);
            if (ours != nullptr)
                CloseLink(*ours);
        }
        return;
    case TLink::TState::AwaitingPaired:
        // Only the manager that was asked may answer.
        if (message.Type != TTetherMessageType::Paired ||
            message.ManagerIdentifier != link.Remote.ManagerIdentifier) {
            CloseLink(link);
            return;
        }
        // Both sides asked at once and the other one's pairing came first: that one stands.
        if (PairedLink(message.ManagerIdentifier) != nullptr) {
            CloseLink(link);
            return;
        }
        link.Remote.ManagerText = message.ManagerText;
        for (const TTetherProfileEntry& entry : message.Profiles)
            link.Profiles.append(ProfileInfo(message.ManagerIdentifier, entry));
        link.State = TLink::TState::Paired;
        Q_EMIT PairedToRemote(link.Remote);
        if (!link.Closed)
            Q_EMIT EndProfilesDiscovery(RemoteProfiles());
        return;
    case TLink::TState::Paired:
        break;
    }

    if (message.ManagerIdentifier != link.Remote.ManagerIdentifier ||
        (message.Type != TTetherMessageType::Connect &&
         message.Type != TTetherMessageType::Connected))
        return;
    const auto remote = std::find_if(link.Profiles.cbegin(), link.Profiles.cend(),
                                     [&message](const TTetheringProfileInfo& profile) {
                                         return profile.ProfileIdentifier == message.FromProfile;
                                     });
    TKeyvaleTetherAppProfile* local = LocalProfile(message.ToProfile);
    if (remote == link.Profiles.cend() || local == nullptr ||
        local->Group() != remote->ProfileGroup)
        return;
    const TTetheringProfileInfo remoteProfile = *remote;
    if (message.Type == TTetherMessageType::Connect) {
        TTetherMessage answer;
        answer.Type = TTetherMessageType::Connected;
        answer.ManagerIdentifier = FIdentifier;
        answer.FromProfile = local->Identifier();
        answer.ToProfile = remoteProfile.ProfileIdentifier;
        SendOnLink(link, answer);
        local->MarkConnected(remoteProfile);
        return;
    }
    // Connected: only an answer to what this side asked.
    const bool asked =
        std::any_of(local->FRequested.cbegin(), local->FRequested.cend(),
                    [&remoteProfile](const TTetheringProfileInfo& profile) {
                        return profile.ProfileIdentifier == remoteProfile.ProfileIdentifier;
                    });
    if (asked)
        local->MarkConnected(remoteProfile);
}

void TKeyvaleTetherManager::CloseLink(TLink& link)
{
    if (link.Closed)
        return;
    link.Closed = true;
    if (!link.Socket.isNull()) {
        QTcpSocket* socket = link.Socket;
        socket->disconnect(this);
        if (!link.PairTimer.isNull())
            link.PairTimer->stop();
        socket->abort();
        socket->deleteLater();
    }
    const TLink::TState state = link.State;
    const TTetheringManagerInfo remote = link.Remote;
    // The link goes once the handlers that may still be running on it have returned.
    QMetaObject::invokeMethod(
        this, [this] { PurgeClosedLinks(); }, Qt::QueuedConnection);
    if (state == TLink::TState::Paired) {
        for (TKeyvaleTetherAppProfile* profile : std::as_const(FProfiles))
            profile->ManagerGone(remote.ManagerIdentifier);
        Q_EMIT Unpaired(remote);
    } else if (state == TLink::TState::AwaitingPaired) {
        // Asked by both sides at once, the pairing may stand on the other side's connection:
        // then what this side asked for is done all the same.
        if (const TLink* existing = PairedLink(remote.ManagerIdentifier); existing && FEnabled) {
            Q_EMIT PairedToRemote(existing->Remote);
            Q_EMIT EndProfilesDiscovery(RemoteProfiles());
        } else {
            Q_EMIT PairingFailed(remote);
        }
    }
}

void TKeyvaleTetherManager::PurgeClosedLinks()
{
    FLinks.erase(
        std::remove_if(FLinks.begin(), FLinks.end(), [](const auto& link) { return link->Closed; }),
        FLinks.end());
}

void TKeyvaleTetherManager::UnPairManager(const TTetheringManagerInfo& manager)
{
    if (TLink* link = PairedLink(manager.ManagerIdentifier))
        CloseLink(*link);
}

void TKeyvaleTetherManager::AddProfile(TKeyvaleTetherAppProfile* profile)
{
    FProfiles.append(profile);
}

void TKeyvaleTetherManager::RemoveProfile(TKeyvaleTetherAppProfile* profile)
{
    FProfiles.removeAll(profile);
}

bool TKeyvaleTetherManager::RequestProfileConnection(TKeyvaleTetherAppProfile& local,
                                                     const TTetheringProfileInfo& remote)
{
    TLink* link = PairedLink(remote.ManagerIdentifier);
    if (link == nullptr)
        return false;
    const bool known =
        std::any_of(link->Profiles.cbegin(), link->Profiles.cend(),
                    [&remote](const TTetheringProfileInfo& profile) {
                        return profile.ProfileIdentifier == remote.ProfileIdentifier &&
                               profile.ProfileGroup == remote.ProfileGroup;
                    });
    // Profiles connect within their group only.
    if (!known || remote.ProfileGroup != local.Group())
        return false;
    TTetherMessage request;
    request.Type = TTetherMessageType::Connect;
    request.ManagerIdentifier = FIdentifier;
    request.FromProfile = local.Identifier();
    request.ToProfile = remote.ProfileIdentifier;
    local.FRequested.append(remote);
    Touch(*link);
    SendOnLink(*link, request);
    return true;
}

TKeyvaleTetherAppProfile::TKeyvaleTetherAppProfile(TKeyvaleTetherManager& manager,
                                                   const QString& text, const QString& group,
                                                   QObject* parent)
    : QObject(parent), FManager(&manager), FText(text), FGroup(group), FIdentifier(NewIdentifier())
{
    manager.AddProfile(this);
}

TKeyvaleTetherAppProfile::~TKeyvaleTetherAppProfile()
{
    if (FManager != nullptr)
        FManager->RemoveProfile(this);
}

bool TKeyvaleTetherAppProfile::Connect(const TTetheringProfileInfo& remote)
{
    return FManager != nullptr && FManager->RequestProfileConnection(*this, remote);
}

void TKeyvaleTetherAppProfile::MarkConnected(const TTetheringProfileInfo& remote)
{
    FRequested.removeIf([&remote](const TTetheringProfileInfo& profile) {
        return profile.ProfileIdentifier == remote.ProfileIdentifier;
    });
    const bool already = std::any_of(
        FConnected.cbegin(), FConnected.cend(), [&remote](const TTetheringProfileInfo& profile) {
            return profile.ProfileIdentifier == remote.ProfileIdentifier;
        });
    if (already)
        return;
    FConnected.append(remote);
    Q_EMIT Connected(remote);
}

void TKeyvaleTetherAppProfile::ManagerGone(const QString& managerIdentifier)
{
    FRequested.removeIf([&managerIdentifier](const TTetheringProfileInfo& profile) {
        return profile.ManagerIdentifier == managerIdentifier;
    });
    QList<TTetheringProfileInfo> gone;
    FConnected.removeIf([&](const TTetheringProfileInfo& profile) {
        if (profile.ManagerIdentifier != managerIdentifier)
            return false;
        gone.append(profile);
        return true;
    });
    for (const TTetheringProfileInfo& profile : std::as_const(gone))
        Q_EMIT Disconnect(profile);
}
