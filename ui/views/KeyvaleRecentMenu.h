#pragma once

// The recent-files list and its submenu in the File menu: the list of vaults opened, most
// recent last, kept in KVRecent.dat between runs, and the submenu's items, newest first. An
// item's click goes to the handler the owner gives; the item carries the command id 1003 in
// its "CommandID" property and the vault's path in its data.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;

// The property that carries a menu item's command id.
inline constexpr char kKeyvaleCommandIDProperty[] = "CommandID";

// A file name or category name shown as a menu caption: its '&' is a letter, not a mnemonic.
QString KeyvaleMenuCaption(const QString& text);
// Adds the disabled "(none)" item of an empty submenu, carrying the command id.
void KeyvaleAddNoneItem(QMenu& menu, int commandID);

class TKeyvaleRecentMenu : public QObject
{
public:
    // chosen runs the command of a clicked item.
    TKeyvaleRecentMenu(std::function<void(QAction*)> chosen, QObject* parent);

    // The submenu the items go into; none: the list is kept without items.
    void SetMenu(QMenu* menu) { FMenu = menu; }
    // Reads the list from the file in the data folder (RecentListFile), keeping only vault
    // paths; false when the file exists but could not be read as a list (the list is empty).
    bool LoadRecentList();
    // Writes the list to the file it was read from; throws std::runtime_error when it cannot.
    void SaveRecentList() const;

    // The list as it stands, most recent last.
    const QStringList& RecentFiles() const { return FMRUList; }
    // The submenu from the list, newest first, existing files only.
    void MenuLoadRecentMenuItems();
    // Moves (or adds) the file to the end of the list; paths compare exactly.
    void MenuAddRecentItem(const QString& fileName);
    // Removes the file from the list when it is there.
    void MenuRemoveRecentMenuItem(const QString& fileName);

private:
    std::function<void(QAction*)> FChosen;
    QMenu* FMenu = nullptr;
    QStringList FMRUList;
};
