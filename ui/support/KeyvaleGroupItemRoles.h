#pragma once

#include <Qt>

// Data roles of the category tree's items, read by the tree, the menus and the editor's
// category list.
enum TKeyvaleGroupItemRole
{
    GroupIdRole = Qt::UserRole + 1, // the item's id: a category id or a view's virtual id
    GroupCountTextRole,             // the badge's text ("" while counts are hidden)
    GroupBadgeWidthRole,            // the badge's width in pixels
    GroupBadgeVisibleRole,          // the badge is shown
    GroupBadgeFillRole,             // the badge's fill colour (QColor)
    GroupSectionBelowRole,          // a section label drawn below the item
    GroupSectionAboveRole,          // a section label drawn above the item
    GroupCountRole                  // the count the badge shows (int; none before the first)
};
