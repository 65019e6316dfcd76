#pragma once

// Tethering peers for tests: managers on loopback, with a discovery port of the test's own.

#include "KeyvaleTether.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

// Settings that keep everything on loopback, with a discovery port nobody else uses now and
// short waits.
inline TKeyvaleTetherSettings LoopbackTetherSettings()
{
    TKeyvaleTetherSettings settings;
    settings.BroadcastAddress = QHostAddress(QStringLiteral("127.255.255.255"));
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    settings.DiscoveryPort = probe.localPort();
    settings.DiscoveryTime = 400;
    settings.PairingTimeout = 1000;
    return settings;
}

// A manager with one application profile, enabled.
struct TTetherPeer
{
    TTetherPeer(const TKeyvaleTetherSettings& settings, const QString& managerText,
                const QString& profileText = QStringLiteral("KeyvaleProfile"),
                const QString& group = QStringLiteral("KeyvaleTether"))
        : Manager(std::make_unique<TKeyvaleTetherManager>(managerText, settings)),
          Profile(std::make_unique<TKeyvaleTetherAppProfile>(*Manager, profileText, group))
    {
        Manager->SetEnabled(true);
    }
    ~TTetherPeer()
    {
        Profile.reset();
        Manager.reset();
    }

    // What the other side needs to pair with this one.
    TTetheringManagerInfo Info() const
    {
        return {Manager->Identifier(), Manager->Text(), QHostAddress(QHostAddress::LocalHost),
                Manager->PairingPort()};
    }

    std::unique_ptr<TKeyvaleTetherManager> Manager;
    std::unique_ptr<TKeyvaleTetherAppProfile> Profile;
};

// Waits, with the event loop running, until the condition holds or five seconds pass.
template <typename Condition> bool Eventually(Condition condition)
{
    return QTest::qWaitFor(condition, 5000);
}
