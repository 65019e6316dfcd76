// The key presses whose releases count as user activity; the user actions themselves and the
// automatic backup they guard belong to the vault session.

#include "window/KeyvaleMain.h"

#include <algorithm>

void TfrmKeyvaleMain::NoteKeyPress(const QObject* target, int key)
{
    std::erase_if(FKeysDown, [key](const TKeyDown& down) { return down.Key == key; });
    FKeysDown.push_back({target, key, FSession.LastUserAction()});
}

bool TfrmKeyvaleMain::KeyReleaseIsActivity(const QObject* target, int key)
{
    const auto down = std::find_if(FKeysDown.begin(), FKeysDown.end(), [&](const TKeyDown& d) {
        return d.Key == key && d.Target == target;
    });
    if (down == FKeysDown.end())
        return false; // its press went elsewhere: to a shortcut, a dialog, another widget
    const bool activity = down->LastAction == FSession.LastUserAction();
    FKeysDown.erase(down);
    return activity;
}
