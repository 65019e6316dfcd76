#pragma once

// The category tree of the main window: the fixed views, the vault's categories in two levels
// and the security checks, each with a count badge; selecting an item shows its accounts. It
// holds the vault session it shows and follows it: it fills when a vault opens or its
// categories change, empties when the vault closes, and shows the session's counts after each
// write of accounts. What it needs of the window around it (the page shown, the grid's load of
// the selected item, the menus) it asks through TKeyvaleCategoryTreeHost. Its view carries the
// object name "tvGroups" and the accessible name "Categories".

#include <QHash>
#include <QObject>
#include <QPointer>

#include <vector>

class QMenu;
class QPoint;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QVariantAnimation;
class QWidget;
class TKeyvaleGridPane;
class TKeyvaleKeyTracker;
class TKeyvaleVaultSession;
struct TKeyvaleAccountsUpdate;

// The category tree's items in display order, children right after their parent.
std::vector<QStandardItem*> KeyvaleTreeItemsInOrder(QStandardItemModel& model);

// What the tree asks of the window it sits in.
class TKeyvaleCategoryTreeHost
{
public:
    // The commands that depend on the tree's selection follow it.
    virtual void SetMenuStatesAll() = 0;
    // The user selected another item: the window leaves its other pages for the main one.
    virtual void TreeSelectionChanging() = 0;
    // The user selected the item, now the session's selected item: the grid shows its
    // accounts.
    virtual void TreeItemSelected(int groupID) = 0;
    // A key typed on the tree is the user at work.
    virtual void TreeKeyActivity() = 0;
    // The grid pane, whose load of an item also counts the tree's items in its pass over the
    // vault.
    virtual TKeyvaleGridPane& Grid() = 0;

protected:
    virtual ~TKeyvaleCategoryTreeHost() = default;
};

class TKeyvaleCategoryTree : public QObject
{
    Q_OBJECT

public:
    // The view is made in parent; popup is the window's menu for a right click on the tree.
    TKeyvaleCategoryTree(TKeyvaleVaultSession& session, TKeyvaleKeyTracker& keys,
                         TKeyvaleCategoryTreeHost& host, QMenu& popup, QWidget* parent);

    // The view and its items, for the window's layout, its menus and the editor's category
    // list.
    QTreeView* View() const { return tvGroups; }
    QStandardItemModel* Model() const { return FGroupsModel; }
    // The Trash item; null without a vault.
    QStandardItem* RecycleItem() const { return nodeRecycle; }

    // Connects the tree to the session's signals; connected once however often it is called.
    // The tree reads only the session and what a signal tells, so it may hear of a change
    // before or after the grid and the window.
    void FollowSession();

    static constexpr int TreeItemHeight = 28;
    // Width of a count badge for its text.
    static int CountBadgeWidth(const QString& countText);

    // The tree built again from the vault's categories and counts, that item selected (-1:
    // All Items).
    void DatabaseLoadGroups(int selectGroupID);
    // The tree built again from the session's categories and counts, that item selected;
    // with readVault both are read from the vault first.
    void BuildGroupTree(int selectGroupID, bool readVault);
    // Every item counted afresh in one pass over the vault, the badges showing the changes.
    void UpdateGroupCounts(bool indicateChanges);
    // Selects the item of the id as a click does (the grid shows its accounts) and gives the
    // tree the focus.
    void SelectAndFocusGroup(int groupID);
    // The item of the id, a child's too; null when the tree has none.
    QStandardItem* GetGroupTreeItem(int groupID) const;
    // The selected item; null when none is selected or no vault is open.
    const QStandardItem* SelectedTreeItem() const;
    // The Trash item keeps its caption whatever the count.
    void SetRecycleBinCount(int count);

    void tvGroupsChange();
    void tvGroupsKeyUp(int key);
    void pumGroupsPopup(const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupGroupsTree();
    void ShowVaultOpened();
    // The tree built again from the session's categories after they changed (FollowGroups),
    // unless it shows them already.
    void ShowGroupsChanged();
    // True when the tree's categories are the session's: the same ids, names and parents.
    bool ShowsSessionGroups() const;
    // The tree built from the session's categories: the selected item selected again without
    // the grid loading it anew, or, when its category went, its parent or All Items selected.
    void FollowGroups();
    // The items emptied (the vault closed).
    void ClearTree();
    // The counts that moved with written accounts, each with the flash of its change; all of
    // them from the session when the update does not tell which.
    void ShowAccountsUpdate(const TKeyvaleAccountsUpdate& update);
    // The rebuild behind BuildGroupTree; with quietSelection the item is selected again
    // without counting as the user's choice.
    void RebuildGroupTree(int selectGroupID, bool readVault, bool quietSelection);
    void ApplySelectionStyling();
    QStandardItem* AddTreeNode(QStandardItem* parent, const QString& text, int id, int count);
    // Shows the count on the item's badge, with the flash of a change when it differs from
    // the number shown.
    void SetBadgeCount(QStandardItem* item, int count);
    // Every badge shows the session's count of its item.
    void ShowSessionCounts();
    // Shows the count on the item's badge as it is, without the flash of a change.
    void ShowBadgeCount(QStandardItem* item, int count);
    // What a screen reader hears after the item's name: its count and the section it opens.
    void DescribeForReaders(QStandardItem* item);

    TKeyvaleVaultSession& FSession;
    TKeyvaleKeyTracker& FKeys;
    TKeyvaleCategoryTreeHost& FHost;
    QMenu& pumGroups;
    QTreeView* tvGroups = nullptr;
    QStandardItemModel* FGroupsModel = nullptr;
    QStandardItem* nodeRecycle = nullptr; // the Trash item; null without a vault
    QHash<int, QPointer<QVariantAnimation>> FBadgeAnimations;
    bool FBuilding = false;      // a rebuild is under way: the categories it reads are its own
    bool FGroupsPending = false; // the categories changed and no rebuild has shown them yet
};
