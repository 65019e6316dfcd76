// The category tree: fixed views, the vault's categories in two levels and the security
// checks, each with a count badge; selecting an item shows its accounts.

#include "views/KeyvaleCategoryTree.h"

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleGroupItemRoles.h"
#include "support/KeyvaleKeyTracker.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtUIUtils.h"
#include "views/KeyvaleGridPane.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariantAnimation>

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace {

// While it lives, the grid's loads also count the wanted tree ids in their pass over the vault
// (see FillAccountsGrid); afterwards, also when a step throws, nothing of it is left behind.
class TTreeCountPass
{
public:
    TTreeCountPass(std::vector<int>& ids, std::vector<int>& counts, const std::vector<int>& wanted)
        : FIds(ids), FCounts(counts)
    {
        FIds = wanted;
        FCounts.clear();
    }
    ~TTreeCountPass()
    {
        FIds.clear();
        FCounts.clear();
    }
    TTreeCountPass(const TTreeCountPass&) = delete;
    TTreeCountPass& operator=(const TTreeCountPass&) = delete;

private:
    std::vector<int>& FIds;
    std::vector<int>& FCounts;
};

const QColor kBadgeStroke(0xFF6A6A6A);
const QColor kBadgeFill(0xFF4F4F52);
const QColor kBadgeUp(0xFF229BDA);
const QColor kBadgeDown(0xFFE87272);
constexpr int kBadgeMargin = 5;
constexpr int kItemRightPadding = 8;
constexpr int kSectionSpace = 32;
constexpr int kBadgeGap = 4; // between an item's name and its badge
constexpr int kFlashMilliseconds = 1000;

bool ShowGroupCounts()
{
    return EnsureKeyValeAppSettings().ShowGroupCounts;
}

// The part of an item's row that is the item itself: a section label takes the space above or
// below it.
QRect GroupItemPart(const QModelIndex& index, const QRect& row)
{
    QRect item = row;
    if (!index.data(GroupSectionAboveRole).toString().isEmpty())
        item.setTop(row.top() + kSectionSpace);
    else if (!index.data(GroupSectionBelowRole).toString().isEmpty())
        item.setHeight(TKeyvaleCategoryTree::TreeItemHeight);
    return item;
}

// A section label, in the space of its row that the item leaves free.
void DrawGroupSection(QPainter* painter, const QRect& area, const QString& text)
{
    painter->save();
    painter->setPen(QColor(0xFF9A9A9E));
    QFont font = painter->font();
    font.setPixelSize(11);
    font.setBold(true);
    painter->setFont(font);
    painter->drawText(area.adjusted(13, 8, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

// Draws an item in its 28 pixels and its count badge at the right; its row is taller by the
// space of its section label, if it has one.
class TKeyvaleGroupsDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(TKeyvaleCategoryTree::TreeItemHeight +
                       (HasSection(index) ? kSectionSpace : 0));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        item.rect = GroupItemPart(index, option.rect);
        item.rect.setRight(item.rect.right() - kItemRightPadding);
        FTextRight = -1;
        if (index.data(GroupBadgeVisibleRole).toBool())
            FTextRight = item.rect.right() - index.data(GroupBadgeWidthRole).toInt() - kBadgeGap;
        QStyledItemDelegate::paint(painter, item, index);
        FTextRight = -1;

        if (!index.data(GroupBadgeVisibleRole).toBool())
            return;
        const int width = index.data(GroupBadgeWidthRole).toInt();
        const int height = TKeyvaleCategoryTree::TreeItemHeight - 2 * kBadgeMargin;
        const QRectF badge(item.rect.right() - width, item.rect.top() + kBadgeMargin, width,
                           height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(kBadgeStroke);
        painter->setBrush(index.data(GroupBadgeFillRole).value<QColor>());
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setPen(QColor(0xFFEAEAEA));
        QFont font = painter->font();
        font.setPixelSize(11);
        font.setBold(false);
        painter->setFont(font);
        painter->drawText(badge, Qt::AlignCenter, index.data(GroupCountTextRole).toString());
        painter->restore();
    }

protected:
    // A long name is cut with an ellipsis before the badge instead of running under it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (FTextRight < 0 || option->text.isEmpty())
            return;
        const QWidget* widget = option->widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, option, widget);
        // The style keeps a margin on either side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int room = std::max(FTextRight - text.left() - 2 * margin, 0);
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
    }

private:
    static bool HasSection(const QModelIndex& index)
    {
        return !index.data(GroupSectionAboveRole).toString().isEmpty() ||
               !index.data(GroupSectionBelowRole).toString().isEmpty();
    }

    mutable int FTextRight = -1; // while painting: where the item's name must end
};

// The section labels share their row with an item but belong to no item: a click on a label
// lands on nothing, and the selection's highlight stays on the item's own part of the row.
class TKeyvaleGroupsTree final : public QTreeView
{
public:
    using QTreeView::QTreeView;

    QModelIndex indexAt(const QPoint& point) const override
    {
        const QModelIndex index = QTreeView::indexAt(point);
        if (!index.isValid() || FWholeRows)
            return index;
        const QRect item = GroupItemPart(index, QTreeView::visualRect(index));
        return point.y() >= item.top() && point.y() <= item.bottom() ? index : QModelIndex();
    }

    // The item's own part of its row: what the accessibility bus reports as the item's place,
    // so that a click at its centre lands on the item, not on the section label.
    QRect visualRect(const QModelIndex& index) const override
    {
        const QRect row = QTreeView::visualRect(index);
        if (!index.isValid() || FWholeRows || row.isEmpty())
            return row;
        return GroupItemPart(index, row);
    }

protected:
    // The keys select the new current row by its whole rectangle, whose corners lie on the
    // section label that row carries (the Trash's "Categories"): counted as the label, they
    // would clear the selection and the current item, and the next key would start again
    // from the top.
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override
    {
        const QScopedValueRollback wholeRows(FWholeRows, true);
        QTreeView::setSelection(rect, command);
    }

    // A press on empty space clears the view's selection; on a label it does nothing at all.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!OnLabel(event->position().toPoint()))
            QTreeView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!OnLabel(event->position().toPoint()))
            QTreeView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!OnLabel(event->position().toPoint()))
            QTreeView::mouseDoubleClickEvent(event);
    }

    // The row's highlight and branches stay on the item's part; the label is drawn plain.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override
    {
        const QRect item = GroupItemPart(index, option.rect);
        if (item == option.rect) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        painter->save();
        painter->setClipRect(item, Qt::IntersectClip);
        QTreeView::drawRow(painter, option, index);
        painter->restore();
        const bool above = item.top() > option.rect.top();
        const int left = QTreeView::visualRect(index).left();
        const QRect label(left, above ? option.rect.top() : item.bottom() + 1,
                          option.rect.right() - left + 1, kSectionSpace);
        DrawGroupSection(
            painter, label,
            index.data(above ? GroupSectionAboveRole : GroupSectionBelowRole).toString());
    }

    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override
    {
        QTreeView::drawBranches(painter, GroupItemPart(index, rect), index);
    }

private:
    bool OnLabel(const QPoint& point) const
    {
        return QTreeView::indexAt(point).isValid() && !indexAt(point).isValid();
    }

    bool FWholeRows = false; // while set, a row's label counts as the row
};

} // namespace

TKeyvaleCategoryTree::TKeyvaleCategoryTree(TKeyvaleVaultSession& session, TKeyvaleKeyTracker& keys,
                                           TKeyvaleCategoryTreeHost& host, QMenu& popup,
                                           QWidget* parent)
    : QObject(parent), FSession(session), FKeys(keys), FHost(host), pumGroups(popup)
{
    tvGroups = new TKeyvaleGroupsTree(parent);
    // Tied before anything asks for the view's accessible interface (a name set does), so
    // that the tied one is the one made.
    KeyvaleTieCellFocusToView(*tvGroups);
    tvGroups->setObjectName(QStringLiteral("tvGroups"));
    tvGroups->setAccessibleName(QStringLiteral("Categories"));
    SetupGroupsTree();
}

void TKeyvaleCategoryTree::SetupGroupsTree()
{
    FGroupsModel = new QStandardItemModel(tvGroups);
    tvGroups->setModel(FGroupsModel);
    tvGroups->setItemDelegate(new TKeyvaleGroupsDelegate(tvGroups));
    tvGroups->header()->hide();
    tvGroups->setUniformRowHeights(false);
    tvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvGroups->setSelectionMode(QAbstractItemView::SingleSelection);
    // Items are not rearranged by dragging, and nothing is dropped on the tree.
    tvGroups->setDragEnabled(false);
    tvGroups->setAcceptDrops(false);
    tvGroups->setDragDropMode(QAbstractItemView::NoDragDrop);
    tvGroups->setContextMenuPolicy(Qt::CustomContextMenu);
    tvGroups->installEventFilter(this);
    connect(tvGroups, &QTreeView::customContextMenuRequested, this,
            &TKeyvaleCategoryTree::pumGroupsPopup);
    connect(tvGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TKeyvaleCategoryTree::tvGroupsChange);
}

void TKeyvaleCategoryTree::FollowSession()
{
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultOpened, this,
            &TKeyvaleCategoryTree::ShowVaultOpened, Qt::UniqueConnection);
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this,
            &TKeyvaleCategoryTree::ClearTree, Qt::UniqueConnection);
    connect(&FSession.Categories(), &TKeyvaleCategories::GroupsChanged, this,
            &TKeyvaleCategoryTree::ShowGroupsChanged, Qt::UniqueConnection);
    connect(&FSession.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, this,
            &TKeyvaleCategoryTree::ShowAccountsUpdate, Qt::UniqueConnection);
}

void TKeyvaleCategoryTree::ShowVaultOpened()
{
    DatabaseLoadGroups(kcAllItems);
}

bool TKeyvaleCategoryTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tvGroups) {
        if (event->type() == QEvent::KeyPress &&
            KeyvaleOpenPopupForKey(*tvGroups, static_cast<const QKeyEvent&>(*event)))
            return true;
        if (const std::optional<int> key = FKeys.KeyUpOf(watched, *event))
            tvGroupsKeyUp(*key);
    }
    return QObject::eventFilter(watched, event);
}

int TKeyvaleCategoryTree::CountBadgeWidth(const QString& countText)
{
    const auto length = static_cast<int>(countText.size());
    return length == 1 ? 25 : 7 * (length + 1) + 11;
}

QStandardItem* TKeyvaleCategoryTree::AddTreeNode(QStandardItem* parent, const QString& text, int id,
                                                 int badgeCount)
{
    const int count = badgeCount;
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setDragEnabled(false);
    item->setDropEnabled(false);
    item->setData(id, GroupIdRole);
    ShowBadgeCount(item, count);
    if (parent != nullptr)
        parent->appendRow(item);
    else
        FGroupsModel->appendRow(item);
    return item;
}

void TKeyvaleCategoryTree::ShowBadgeCount(QStandardItem* item, int count)
{
    const bool shown = ShowGroupCounts();
    const QString countText = shown ? QString::number(count) : QString();
    item->setData(countText, GroupCountTextRole);
    item->setData(shown ? QVariant(count) : QVariant(), GroupCountRole);
    item->setData(CountBadgeWidth(countText), GroupBadgeWidthRole);
    item->setData(shown, GroupBadgeVisibleRole);
    item->setData(kBadgeFill, GroupBadgeFillRole);
    DescribeForReaders(item);
}

void TKeyvaleCategoryTree::DescribeForReaders(QStandardItem* item)
{
    // The badge and the section labels are painted, so a screen reader would hear neither: the
    // item's description tells its count as the badge shows it ("Trash, 3") and, for the
    // first item under a section label, that label.
    QStringList parts;
    const QString count = item->data(GroupCountTextRole).toString();
    if (item->data(GroupBadgeVisibleRole).toBool() && !count.isEmpty())
        parts << count;
    QString section = item->data(GroupSectionAboveRole).toString();
    if (section.isEmpty() && item->parent() == nullptr && item->model() == FGroupsModel &&
        item->row() > 0)
        section = FGroupsModel->item(item->row() - 1)->data(GroupSectionBelowRole).toString();
    if (!section.isEmpty())
        parts << section;
    item->setData(parts.join(QStringLiteral(", ")), Qt::AccessibleDescriptionRole);
}

void TKeyvaleCategoryTree::DatabaseLoadGroups(int selectGroupID)
{
    BuildGroupTree(selectGroupID, true);
}

void TKeyvaleCategoryTree::BuildGroupTree(int selectGroupID, bool readVault)
{
    RebuildGroupTree(selectGroupID, readVault, false);
}

void TKeyvaleCategoryTree::RebuildGroupTree(int selectGroupID, bool readVault, bool quietSelection)
{
    // Whatever change of the categories is pending, this build shows it.
    FGroupsPending = false;
    QString step = QStringLiteral("Loading Categories");
    try {
        // The rebuild's changes of the tree are no selection by the user. Like a load of the
        // grid, it runs to its end before any input is handled, so the tree keeps the focus.
        TKeyvaleBusyScope rebuilding(FSession.Work());
        // The categories this build reads are the ones it shows.
        const QScopedValueRollback building(FBuilding, true);

        // The session reads the categories; the assign-to-category menus follow its
        // GroupsChanged.
        if (readVault)
            FSession.Categories().LoadGroups();
        const TKeyvaleGroupList& groups = FSession.Categories().Groups();
        const int unspecified = FSession.Categories().UnspecifiedGroupID();

        // Every item's count from one pass over the vault: the pass in which the grid's load
        // reads the ids of the item this rebuild selects (or the one an unlock made off the UI
        // thread), else a pass of their own. Either way the counts are in place before anything
        // paints. Without reading the vault, the counts the session holds need none.
        const std::vector<int> countedIds = FSession.Categories().CountedGroupIDs();
        const bool countsKnown =
            !readVault && std::all_of(countedIds.begin(), countedIds.end(), [this](int id) {
                return FSession.Categories().GroupCount(id).has_value();
            });
        TKeyvaleGridPane& grid = FHost.Grid();
        std::optional<TTreeCountPass> countPass;
        if (!countsKnown)
            countPass.emplace(grid.TreeCountIDs(), grid.TreeCounts(), countedIds);
        const auto addNode = [this](QStandardItem* parentItem, const QString& itemText,
                                    int itemID) {
            return AddTreeNode(parentItem, itemText, itemID, 0);
        };

        FBadgeAnimations.clear();
        QStandardItem* selectItem = nullptr;
        {
            // One layout of the tree for the whole rebuild, also when a step fails.
            tvGroups->setUpdatesEnabled(false);
            struct TUpdateBracket
            {
                QTreeView* Tree;
                ~TUpdateBracket() { Tree->setUpdatesEnabled(true); }
            } bracket{tvGroups};

            FGroupsModel->clear();
            nodeRecycle = nullptr;

            step = QStringLiteral("Loading presets");
            addNode(nullptr, QStringLiteral("All Items"), kcAllItems);
            addNode(nullptr, QStringLiteral("Favorites"), kcFavorites);
            nodeRecycle = addNode(nullptr, QStringLiteral("Trash"), kcTrash);
            nodeRecycle->setData(QStringLiteral("Categories"), GroupSectionBelowRole);

            step = QStringLiteral("Adding parent categories");
            for (const auto& group : groups) {
                if (group->GroupParentID < 1 && group->GroupID != unspecified) {
                    QStandardItem* item = addNode(nullptr, group->GroupName, group->GroupID);
                    if (group->GroupID == selectGroupID)
                        selectItem = item;
                }
            }

            step = QStringLiteral("Parent categories added");
            step = QStringLiteral("Adding child categories");
            for (const auto& group : groups) {
                if (group->GroupParentID <= 0)
                    continue;
                // The parent is the last top-level item of that id; a category whose parent
                // is gone, or is itself a child, goes to the top level.
                QStandardItem* parent = nullptr;
                for (int i = FGroupsModel->rowCount() - 1; i >= 0; --i) {
                    QStandardItem* candidate = FGroupsModel->item(i);
                    if (candidate->data(GroupIdRole).toInt() == group->GroupParentID) {
                        parent = candidate;
                        break;
                    }
                }
                QStandardItem* item = addNode(parent, group->GroupName, group->GroupID);
                if (group->GroupID == selectGroupID)
                    selectItem = item;
            }

            step = QStringLiteral("Child categories added");
            if (!groups.empty() && groups.back()->GroupID == unspecified) {
                QStandardItem* item =
                    addNode(nullptr, groups.back()->GroupName, groups.back()->GroupID);
                QFont bold = tvGroups->font();
                bold.setBold(true);
                item->setFont(bold);
            }

            step = QStringLiteral("Adding security items");
            addNode(nullptr, QStringLiteral("Very Weak Passwords"), kcVeryWeak)
                ->setData(QStringLiteral("Security Checks"), GroupSectionAboveRole);
            addNode(nullptr, QStringLiteral("Weak Passwords"), kcWeak);
            addNode(nullptr, QStringLiteral("Passwords 6-12 months old"), kcSixToTwelveMonths);
            addNode(nullptr, QStringLiteral("Passwords 1+ years old"), kcOlderThanYear);
        }

        step = QStringLiteral("Security items added");
        const auto select = [this](QStandardItem* item) {
            if (QStandardItem* parent = item->parent())
                tvGroups->expand(parent->index());
            tvGroups->setCurrentIndex(item->index());
        };
        if (quietSelection) {
            // The item the grid shows is selected again while the rebuild still holds the
            // session: no new load of the grid follows.
            if (QStandardItem* item = GetGroupTreeItem(selectGroupID))
                select(item);
            ApplySelectionStyling();
        }
        rebuilding.Release();

        step = QStringLiteral("Selecting root note");
        if (quietSelection) {
            // Selected above.
        } else if (selectGroupID == kcAllItems) {
            tvGroups->setCurrentIndex(FGroupsModel->index(0, 0));
        } else if (selectItem != nullptr) {
            select(selectItem);
        }

        step = QStringLiteral("Root node selected");
        if (!countsKnown) {
            if (grid.TreeCounts().size() == countedIds.size())
                FSession.Categories().SetGroupCounts(countedIds, grid.TreeCounts());
            else
                FSession.Categories().CountGroups();
        }
        for (QStandardItem* item : KeyvaleTreeItemsInOrder(*FGroupsModel))
            ShowBadgeCount(
                item,
                FSession.Categories().GroupCount(item->data(GroupIdRole).toInt()).value_or(-1));
    } catch (const std::exception& error) {
        // A vault shown before its page check may fail to read here because it is damaged: the
        // check that follows closes it and says so, and this half-told reason would come first.
        if (FSession.Vault().CheckPending())
            qWarning().noquote() << "Categories not loaded before the page check:" << step
                                 << error.what();
        else
            ShowMessage(QStringLiteral("Error loading categories: ") + step + QLatin1Char('\n') +
                        QString::fromUtf8(error.what()));
    }
    tvGroups->setEnabled(true);
}

void TKeyvaleCategoryTree::ShowGroupsChanged()
{
    // A build reading the categories itself shows them.
    if (FBuilding || !FSession.Vault().Connected())
        return;
    if (ShowsSessionGroups()) {
        FGroupsPending = false;
        return;
    }
    // With the session's counts at hand the tree shows the change at once. A category whose
    // count the session does not know yet (one an import brought, counted once the import is
    // told) waits until the change's other followers have run: the tree would otherwise count
    // the vault on its own first.
    const std::vector<int> counted = FSession.Categories().CountedGroupIDs();
    if (std::all_of(counted.begin(), counted.end(),
                    [this](int id) { return FSession.Categories().GroupCount(id).has_value(); })) {
        FollowGroups();
        return;
    }
    if (FGroupsPending)
        return;
    FGroupsPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FGroupsPending && FSession.Vault().Connected())
                FollowGroups();
            FGroupsPending = false;
        },
        Qt::QueuedConnection);
}

bool TKeyvaleCategoryTree::ShowsSessionGroups() const
{
    // (id, name, parent id or 0) of every category, in id order.
    using TShown = std::tuple<int, QString, int>;
    std::vector<TShown> shown;
    for (QStandardItem* item : KeyvaleTreeItemsInOrder(*FGroupsModel)) {
        const int id = item->data(GroupIdRole).toInt();
        if (id <= 0)
            continue; // a fixed view or a security check
        const QStandardItem* parent = item->parent();
        shown.emplace_back(id, item->text(),
                           parent != nullptr ? parent->data(GroupIdRole).toInt() : 0);
    }
    std::vector<TShown> stored;
    for (const auto& group : FSession.Categories().Groups())
        stored.emplace_back(group->GroupID, group->GroupName, std::max(group->GroupParentID, 0));
    std::sort(shown.begin(), shown.end());
    std::sort(stored.begin(), stored.end());
    return !shown.empty() && shown == stored;
}

void TKeyvaleCategoryTree::FollowGroups()
{
    // The item shown stays selected without the grid reading it again. When its category went,
    // its parent (or All Items) is shown instead, as a click on it would show it.
    const int shown = FSession.Categories().SelectedGroupID();
    const auto stored = [this](int id) {
        return std::any_of(FSession.Categories().Groups().begin(),
                           FSession.Categories().Groups().end(),
                           [id](const auto& group) { return group->GroupID == id; });
    };
    if (shown <= 0 || stored(shown)) {
        RebuildGroupTree(shown, false, true);
        return;
    }
    int parentID = kcAllItems;
    if (const QStandardItem* item = GetGroupTreeItem(shown); item && item->parent() != nullptr)
        parentID = item->parent()->data(GroupIdRole).toInt();
    RebuildGroupTree(stored(parentID) ? parentID : kcAllItems, false, false);
}

void TKeyvaleCategoryTree::SelectAndFocusGroup(int groupID)
{
    if (QStandardItem* item = GetGroupTreeItem(groupID)) {
        if (QStandardItem* parent = item->parent())
            tvGroups->expand(parent->index());
        tvGroups->setCurrentIndex(item->index());
    }
    tvGroups->setFocus(Qt::OtherFocusReason);
}

void TKeyvaleCategoryTree::ClearTree()
{
    FGroupsPending = false;
    FBadgeAnimations.clear();
    {
        const TKeyvaleBusyScope busy(
            FSession.Work()); // emptying the tree is no selection by the user
        FGroupsModel->clear();
    }
    nodeRecycle = nullptr;
}

std::vector<QStandardItem*> KeyvaleTreeItemsInOrder(QStandardItemModel& model)
{
    std::vector<QStandardItem*> items;
    for (int i = 0; i < model.rowCount(); ++i) {
        QStandardItem* item = model.item(i);
        items.push_back(item);
        for (int j = 0; j < item->rowCount(); ++j)
            items.push_back(item->child(j));
    }
    return items;
}

void TKeyvaleCategoryTree::ShowSessionCounts()
{
    for (QStandardItem* item : KeyvaleTreeItemsInOrder(*FGroupsModel))
        SetBadgeCount(
            item, FSession.Categories().GroupCount(item->data(GroupIdRole).toInt()).value_or(0));
}

void TKeyvaleCategoryTree::UpdateGroupCounts(bool indicateChanges)
{
    Q_UNUSED(indicateChanges);
    // Every item's count from one pass over the vault: a pass per item took half a second on
    // a vault of 100,000 accounts, after every change.
    FSession.Categories().CountGroups();
    ShowSessionCounts();
}

void TKeyvaleCategoryTree::ShowAccountsUpdate(const TKeyvaleAccountsUpdate& update)
{
    // An import that brought categories of its own shows the new tree at All Items, with the
    // counts the session took afresh.
    if (update.Kind == TKeyvaleAccountsUpdate::TKind::Reloaded && update.GroupsChanged) {
        RebuildGroupTree(kcAllItems, false, false);
        return;
    }
    // The session moved its counts by the written accounts' rows: a pass over every account
    // takes a tenth of a second on a large vault. Counts it could not tell are counted afresh.
    const std::vector<QStandardItem*> items = KeyvaleTreeItemsInOrder(*FGroupsModel);
    if (items.empty() || !items.front()->data(GroupBadgeVisibleRole).toBool())
        return; // counts are not shown; they are counted when they show again
    // The write is stored: what goes wrong in showing it is logged, not taken for a failed
    // write.
    try {
        const bool known =
            std::all_of(items.begin(), items.end(), [this](const QStandardItem* item) {
                return FSession.Categories()
                    .GroupCount(item->data(GroupIdRole).toInt())
                    .has_value();
            });
        if (!known) {
            UpdateGroupCounts(false);
            return;
        }
        if (update.CountedIDs.empty()) {
            ShowSessionCounts();
            return;
        }
        std::unordered_map<int, QStandardItem*> byID;
        for (QStandardItem* item : items)
            byID.emplace(item->data(GroupIdRole).toInt(), item);
        for (const int id : update.CountedIDs) {
            const auto found = byID.find(id);
            if (found != byID.end())
                SetBadgeCount(found->second, FSession.Categories().GroupCount(id).value_or(0));
        }
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("ShowAccountsUpdate"));
    }
}

void TKeyvaleCategoryTree::SetRecycleBinCount(int count)
{
    Q_UNUSED(count); // the Trash item's caption never carries the count
    if (nodeRecycle != nullptr)
        nodeRecycle->setText(QStringLiteral("Trash"));
}

void TKeyvaleCategoryTree::SetBadgeCount(QStandardItem* item, int count)
{
    if (!ShowGroupCounts()) {
        item->setData(false, GroupBadgeVisibleRole);
        DescribeForReaders(item);
        return;
    }
    item->setData(true, GroupBadgeVisibleRole);
    // The number shown before, none when the badge showed no number.
    const QVariant shown = item->data(GroupCountRole);
    if (shown.isValid() && shown.toInt() == count) {
        DescribeForReaders(item);
        return;
    }
    const int old = shown.isValid() ? shown.toInt() : 0;
    const QString text = QString::number(count);
    item->setData(CountBadgeWidth(text), GroupBadgeWidthRole);
    item->setData(text, GroupCountTextRole);
    item->setData(count, GroupCountRole);
    DescribeForReaders(item);

    // The badge flashes blue when the number went up, red otherwise, and fades back.
    const QColor flash = old < count ? kBadgeUp : kBadgeDown;
    item->setData(flash, GroupBadgeFillRole);
    const int id = item->data(GroupIdRole).toInt();
    if (QVariantAnimation* running = FBadgeAnimations.value(id))
        running->stop();
    auto* animation = new QVariantAnimation(FGroupsModel);
    animation->setStartValue(flash);
    animation->setEndValue(kBadgeFill);
    animation->setDuration(kFlashMilliseconds);
    animation->setEasingCurve(QEasingCurve::Linear);
    const QPersistentModelIndex index(item->index());
    QStandardItemModel* model = FGroupsModel;
    connect(animation, &QVariantAnimation::valueChanged, model,
            [model, index](const QVariant& value) {
                if (index.isValid())
                    model->setData(index, value, GroupBadgeFillRole);
            });
    FBadgeAnimations.insert(id, animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QStandardItem* TKeyvaleCategoryTree::GetGroupTreeItem(int groupID) const
{
    for (int i = 0; i < FGroupsModel->rowCount(); ++i) {
        QStandardItem* item = FGroupsModel->item(i);
        if (item->data(GroupIdRole).toInt() == groupID)
            return item;
        for (int j = 0; j < item->rowCount(); ++j) {
            if (item->child(j)->data(GroupIdRole).toInt() == groupID)
                return item->child(j);
        }
    }
    return nullptr;
}

const QStandardItem* TKeyvaleCategoryTree::SelectedTreeItem() const
{
    const QModelIndexList selected = tvGroups->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : FGroupsModel->itemFromIndex(selected.first());
}

void TKeyvaleCategoryTree::ApplySelectionStyling()
{
    const QModelIndexList selected = tvGroups->selectionModel()->selectedIndexes();
    const auto style = [&selected](QStandardItem* item) {
        if (!item->isEnabled())
            return;
        QFont font = item->font();
        font.setBold(selected.contains(item->index()));
        item->setFont(font);
    };
    for (int i = 0; i < FGroupsModel->rowCount(); ++i) {
        QStandardItem* item = FGroupsModel->item(i);
        style(item);
        for (int j = 0; j < item->rowCount(); ++j)
            style(item->child(j));
    }
}

void TKeyvaleCategoryTree::tvGroupsChange()
{
    if (FSession.Work().Busy())
        return; // the tree is being rebuilt or emptied
    FHost.TreeSelectionChanging();
    ApplySelectionStyling();
    const QModelIndexList selected = tvGroups->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        FSession.Categories().SetSelectedGroupID(selected.first().data(GroupIdRole).toInt());
        FHost.TreeItemSelected(FSession.Categories().SelectedGroupID());
    }
    FHost.SetMenuStatesAll();
}

void TKeyvaleCategoryTree::tvGroupsKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || FSession.Work().Busy())
        return;
    FHost.SetMenuStatesAll();
    FHost.TreeKeyActivity();
}

void TKeyvaleCategoryTree::pumGroupsPopup(const QPoint& position)
{
    // A right click selects the item under the mouse before the pop-up shows.
    const QModelIndex index = tvGroups->indexAt(position);
    if (index.isValid())
        tvGroups->setCurrentIndex(index);
    if (!pumGroups.actions().isEmpty())
        pumGroups.popup(tvGroups->viewport()->mapToGlobal(position));
}
