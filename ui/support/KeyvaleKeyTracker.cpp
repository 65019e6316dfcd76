/*
 * Keeps each key pressed on a watched widget with the session's last user action at that moment; a
 * later release counts as activity only when it hits the same widget and that action number is
 * unchanged.
 */
#include "support/KeyvaleKeyTracker.h"

#include "KeyvaleVaultSession.h"

#include <QKeyEvent>

#include <algorithm>

void TKeyvaleKeyTracker::NoteKeyPress(const QObject* target, int key)
{
    // A new press of a key drops its earlier entry, whatever widget it was on, so each key is
    // listed once.
    std::erase_if(FKeysDown, [key](const TKeyDown& down) { return down.Key == key; });
    FKeysDown.push_back({target, key, FSession.Work().LastUserAction()});
}

bool TKeyvaleKeyTracker::KeyReleaseIsActivity(const QObject* target, int key)
{
    const auto down = std::find_if(FKeysDown.begin(), FKeysDown.end(), [&](const TKeyDown& d) {
        return d.Key == key && d.Target == target;
    });
    if (down == FKeysDown.end())
        return false; // its press went elsewhere: to a shortcut, a dialog, another widget
    const bool activity = down->LastAction == FSession.Work().LastUserAction();
    // Erased either way: a second release of the key finds nothing and gives false.
    FKeysDown.erase(down);
    return activity;
}

std::optional<int> TKeyvaleKeyTracker::KeyUpOf(const QObject* target, const QEvent& event)
{
    if (event.type() == QEvent::KeyPress) {
        NoteKeyPress(target, static_cast<const QKeyEvent&>(event).key());
    } else if (event.type() == QEvent::KeyRelease) {
        const int key = static_cast<const QKeyEvent&>(event).key();
        if (KeyReleaseIsActivity(target, key))
            return key;
    }
    return std::nullopt;
}
