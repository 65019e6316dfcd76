#pragma once

// The key presses whose releases count as user activity. The window's tree, its search field
// and its grid note each press here; a release is new activity only when its press reached the
// same widget and no user action began since: the release of a key that ran a shortcut,
// answered a dialog or was held through a command belongs to that command. The user actions
// themselves and the automatic backup they guard belong to the vault session.

#include <QtGlobal>

#include <optional>
#include <vector>

class QEvent;
class QObject;
class TKeyvaleVaultSession;

class TKeyvaleKeyTracker
{
public:
    explicit TKeyvaleKeyTracker(TKeyvaleVaultSession& session) : FSession(session) {}

    void NoteKeyPress(const QObject* target, int key);
    bool KeyReleaseIsActivity(const QObject* target, int key);
    // For a watched widget's event filter: notes a key press on target, and gives the key of
    // a release that is new activity; nothing for any other event.
    std::optional<int> KeyUpOf(const QObject* target, const QEvent& event);

private:
    struct TKeyDown
    {
        const QObject* Target;
        int Key;
        quint64 LastAction; // the last user action begun when the key went down
    };

    TKeyvaleVaultSession& FSession;
    std::vector<TKeyDown> FKeysDown; // keys pressed on the watched widgets, not yet released
};
