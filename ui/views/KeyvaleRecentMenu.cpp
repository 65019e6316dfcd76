// The recent-files list and its submenu.

#include "views/KeyvaleRecentMenu.h"

#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <utility>

namespace {

// The command id every recent-file item and the "(none)" item carry, so the handler the owner
// gives can tell this submenu's items from other commands.
constexpr int kOpenRecentID = 1003;

} // namespace

QString KeyvaleMenuCaption(const QString& text)
{
    QString caption = text;
    // Each '&' is doubled so Qt draws it instead of taking the next letter as a mnemonic:
    // "A&B.kvd" becomes "A&&B.kvd" and shows as A&B.kvd.
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

void KeyvaleAddNoneItem(QMenu& menu, int commandID)
{
    QAction* none = menu.addAction(QStringLiteral("(none)"));
    none->setProperty(kKeyvaleCommandIDProperty, commandID);
    // Disabled and connected to nothing, so it only tells the user that the submenu is empty.
    none->setEnabled(false);
}

TKeyvaleRecentMenu::TKeyvaleRecentMenu(std::function<void(QAction*)> chosen, QObject* parent)
    : QObject(parent), FChosen(std::move(chosen))
{}

bool TKeyvaleRecentMenu::LoadRecentList()
{
    RecentListFile = GetKeyvaleDataFolder() + QStringLiteral("KVRecent.dat");
    // Starts as Read, and only a different state reported by the loader makes this return false;
    // the filter runs either way.
    TRecentListState state = TRecentListState::Read;
    FMRUList = ::LoadRecentList(RecentListFile, &state);
    FilterRecentList(FMRUList);
    return state == TRecentListState::Read;
}

void TKeyvaleRecentMenu::SaveRecentList() const
{
    ::SaveRecentList(FMRUList, RecentListFile);
}

void TKeyvaleRecentMenu::MenuLoadRecentMenuItems()
{
    if (FMenu == nullptr)
        return;
    FMenu->clear();
    // The list keeps the most recent last, so walking it backwards puts the newest first: [a, b,
    // c] gives items c, b, a.
    for (qsizetype i = FMRUList.size() - 1; i >= 0; --i) {
        const QString& path = FMRUList[i];
        if (!QFileInfo(path).isFile())
            continue; // kept in the list; a file on a detached disk may come back
        QAction* item = FMenu->addAction(KeyvaleMenuCaption(path));
        item->setProperty(kKeyvaleCommandIDProperty, kOpenRecentID);
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, item] { FChosen(item); });
    }
    // Empty when the list is empty or none of its paths is an existing file.
    if (FMenu->isEmpty())
        KeyvaleAddNoneItem(*FMenu, kOpenRecentID);
}

void TKeyvaleRecentMenu::MenuAddRecentItem(const QString& fileName)
{
    // File names on Linux tell letter case apart: "Vault.kvd" and "vault.kvd" are two vaults.
    FMRUList.removeAll(fileName);
    // removeAll then append leaves the path in the list exactly once, at the end: [a, b, c] with b
    // gives [a, c, b].
    FMRUList.append(fileName);
    MenuLoadRecentMenuItems();
}

void TKeyvaleRecentMenu::MenuRemoveRecentMenuItem(const QString& fileName)
{
    // The submenu is rebuilt only when a path was actually removed.
    if (FMRUList.removeAll(fileName) > 0)
        MenuLoadRecentMenuItems();
}
