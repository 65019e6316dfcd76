// The category tree's section labels, "Categories" and "Security Checks": they share a row with
// an item but are no part of it, so a click on one changes nothing and the selection's
// highlight never covers one.

#include "GridTestSupport.h"
#include "MainWindowTestSupport.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QTreeView>

namespace {

const QColor kHighlight(0x2A, 0x6F, 0xB0);

} // namespace

class CategoryLabelsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UnlockSampleVault();
        window->resize(window->minimumSize());
        window->show();
        QCoreApplication::processEvents();
        tree = window->findChild<QTreeView*>(QStringLiteral("tvGroups"));
        ASSERT_NE(tree, nullptr);
    }

    QModelIndex IndexOf(int id) const
    {
        const QModelIndexList found =
            tree->model()->match(tree->model()->index(0, 0), GroupIdRole, id, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    int SelectedId() const
    {
        const QModelIndexList selected = tree->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.first().data(GroupIdRole).toInt() : 0;
    }

    // Points on a label, across the row: in the branch area at the left, under its text and
    // towards the right.
    std::vector<QPoint> LabelPoints(const QModelIndex& index, bool below) const
    {
        const QRect row = WholeRow(index, below);
        const int y = below ? row.bottom() - 12 : row.top() + 12;
        return {QPoint(2, y), QPoint(row.left() + 20, y),
                QPoint(tree->viewport()->width() - 20, y)};
    }

    // The item's row: the item's own rectangle (what the view reports for it) and the space
    // of its section label, below or above it.
    QRect WholeRow(const QModelIndex& index, bool below) const
    {
        constexpr int kLabelSpace = 32;
        QRect row = tree->visualRect(index);
        if (below)
            row.setBottom(row.bottom() + kLabelSpace);
        else
            row.setTop(row.top() - kLabelSpace);
        return row;
    }

    QTreeView* tree = nullptr;
};

TEST_F(CategoryLabelsTest, AClickOnALabelChangesNeitherTheSelectionNorTheGrid)
{
    const QModelIndex trash = IndexOf(kcTrash);
    const QModelIndex veryWeak = IndexOf(kcVeryWeak);
    ASSERT_TRUE(trash.isValid());
    ASSERT_TRUE(veryWeak.isValid());
    ClickWidget(tree->viewport(), tree->visualRect(IndexOf(kcFavorites)).center());
    ASSERT_EQ(SelectedId(), kcFavorites);
    const QStringList shown = GridTitles();

    struct Case
    {
        const char* name;
        QModelIndex item;
        bool below;
    };
    const Case cases[] = {
        {"Categories, below Trash", trash, true},
        {"Security Checks, above Very Weak Passwords", veryWeak, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->scrollTo(c.item); // the window's least height does not show the whole tree
        for (const QPoint& point : LabelPoints(c.item, c.below)) {
            SCOPED_TRACE(point.x());
            EXPECT_FALSE(tree->indexAt(point).isValid()); // no item is there to select
            ClickWidget(tree->viewport(), point);
            EXPECT_EQ(SelectedId(), kcFavorites) << "after the left click";
            QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point,
                                         tree->viewport()->mapToGlobal(point));
            QCoreApplication::sendEvent(tree->viewport(), &rightClick);
            EXPECT_EQ(SelectedId(), kcFavorites);
            EXPECT_EQ(tree->currentIndex(), IndexOf(kcFavorites));
            EXPECT_EQ(GridTitles(), shown);
        }
    }

    // The item's own part of the same row still selects it.
    tree->scrollTo(trash);
    const QRect trashRow = tree->visualRect(trash);
    ClickWidget(tree->viewport(), QPoint(trashRow.center().x(), trashRow.top() + 14));
    EXPECT_EQ(SelectedId(), kcTrash);
    tree->scrollTo(veryWeak);
    const QRect veryWeakRow = tree->visualRect(veryWeak);
    ClickWidget(tree->viewport(), QPoint(veryWeakRow.center().x(), veryWeakRow.bottom() - 14));
    EXPECT_EQ(SelectedId(), kcVeryWeak);
}

TEST_F(CategoryLabelsTest, TheHighlightCoversTheSelectedItemButNotItsLabel)
{
    for (const auto& [id, below] : {std::pair{kcTrash, true}, std::pair{kcVeryWeak, false}}) {
        SCOPED_TRACE(id);
        const QModelIndex item = IndexOf(id);
        tree->setCurrentIndex(item);
        tree->scrollTo(item);
        ASSERT_EQ(SelectedId(), id);
        const QImage shown = tree->viewport()->grab().toImage();
        const QRect row = WholeRow(item, below);
        // Just inside the item's edge next to its label, clear of its text.
        const int itemY = below ? row.top() + 27 : row.bottom() - 27;
        for (const int x : {2, row.left() + 4, row.center().x()})
            EXPECT_EQ(QColor(shown.pixel(x, itemY)), kHighlight) << "item at x " << x;
        for (const QPoint& point : LabelPoints(item, below))
            EXPECT_NE(QColor(shown.pixel(point)), kHighlight) << "label at x " << point.x();
    }
}
