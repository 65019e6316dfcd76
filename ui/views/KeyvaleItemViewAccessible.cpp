/*
 * Installs an accessibility factory that, for item views carrying a marker property, wraps Qt's
 * own view interface in TTiedView, which forwards each call to it and wraps every cell it hands
 * out in a TTiedCell whose focused flag is cleared unless the view holds keyboard focus.
 * KeyvaleTieCellFocusToView installs the factory once and marks a view; the factory then runs when
 * Qt builds that view's interface. Both wrappers keep only cache ids and answer with empty or
 * default values once a lookup fails. TKeyvaleFocusTiedTableView applies the same rule to focus
 * events when the current cell moves.
 */
#include "views/KeyvaleItemViewAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QHash>
#include <QPointer>

// Qt keeps its table and cell interfaces to itself, so they are wrapped here: the view's
// interface hands out a stand-in for each of Qt's cells and forwards everything else. The
// stand-ins change one thing, the focused state. Both hold Qt's interfaces by their ids in
// the accessibility cache and look them up on each call, because Qt deletes its cells when
// the model changes and everything at exit, in an order of its own.

namespace {

// The marker the factory checks, set to true by KeyvaleTieCellFocusToView; views without it, or
// with it false, keep Qt's interface.
constexpr char kTiedProperty[] = "keyvaleCellFocusTied";

// While set, the factory below lets Qt make its own interface for a view.
bool gMakingQtInterface = false;

QAccessibleInterface* Lookup(QAccessible::Id id)
{
    // Id 0 counts as none, so an unknown key, for which QHash::value returns 0, yields nullptr
    // without a cache query.
    return id != 0 ? QAccessible::accessibleInterface(id) : nullptr;
}

class TTiedCell final : public QAccessibleInterface
{
public:
    // FView is a QPointer, so it turns null when the view is destroyed; from then on isValid is
    // false and state never reports focus.
    TTiedCell(QAbstractItemView* view, QAccessible::Id cell) : FView(view), FCell(cell) {}

    QAccessible::Id CellId() const { return FCell; }
    QAccessibleInterface* Cell() const { return Lookup(FCell); }

    // Valid only while both the view exists and Qt still has the wrapped cell registered.
    bool isValid() const override
    {
        const QAccessibleInterface* cell = Cell();
        return FView != nullptr && cell != nullptr && cell->isValid();
    }
    QObject* object() const override { return Forward(&QAccessibleInterface::object); }
    QWindow* window() const override { return Forward(&QAccessibleInterface::window); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->relations(match)
                               : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    QAccessibleInterface* focusChild() const override
    {
        return Forward(&QAccessibleInterface::focusChild);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->childAt(x, y) : nullptr;
    }
    QAccessibleInterface* parent() const override { return Forward(&QAccessibleInterface::parent); }
    QAccessibleInterface* child(int index) const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->child(index) : nullptr;
    }
    int childCount() const override { return Forward(&QAccessibleInterface::childCount); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->text(t) : QString();
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (QAccessibleInterface* cell = Cell())
            cell->setText(t, text);
    }
    QRect rect() const override { return Forward(&QAccessibleInterface::rect); }
    QAccessible::Role role() const override
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->role() : QAccessible::NoRole;
    }
    // Example: the grid's current cell while the search field has the focus comes back with
    // focused false; once the grid takes the focus, Qt's state passes through unchanged.
    QAccessible::State state() const override
    {
        const QAccessibleInterface* cell = Cell();
        QAccessible::State state = cell != nullptr ? cell->state() : QAccessible::State();
        // The one change: the current cell of a view without the focus is not focused.
        if (FView == nullptr || !FView->hasFocus())
            state.focused = false;
        return state;
    }
    QColor foregroundColor() const override
    {
        return Forward(&QAccessibleInterface::foregroundColor);
    }
    QColor backgroundColor() const override
    {
        return Forward(&QAccessibleInterface::backgroundColor);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* cell = Cell();
        return cell != nullptr ? cell->interface_cast(type) : nullptr;
    }
    void virtual_hook(int id, void* data) override
    {
        if (QAccessibleInterface* cell = Cell())
            cell->virtual_hook(id, data);
    }

private:
    // Calls a getter without arguments on Qt's cell; when the cell is gone it returns a
    // default-constructed value: null pointer, 0, an empty QRect or an invalid QColor.
    template <typename R> R Forward(R (QAccessibleInterface::*call)() const) const
    {
        const QAccessibleInterface* cell = Cell();
        return cell != nullptr ? (cell->*call)() : R();
    }

    QPointer<QAbstractItemView> FView;
    QAccessible::Id FCell;
};

class TTiedView final : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    TTiedView(QAbstractItemView* view, QAccessible::Id qtView) : FView(view), FQtView(qtView) {}

    // Deletes every cell wrapper still listed, then Qt's own view interface, which only this
    // wrapper refers to.
    ~TTiedView() override
    {
        for (const QAccessible::Id tied : std::as_const(FTiedOf))
            QAccessible::deleteAccessibleInterface(tied);
        QAccessible::deleteAccessibleInterface(FQtView);
    }
    TTiedView(const TTiedView&) = delete;
    TTiedView& operator=(const TTiedView&) = delete;

    // --- the view ---
    bool isValid() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr && qt->isValid();
    }
    // Answers with the view itself, not Qt's interface, so the object lookups on this wrapper
    // reach the widget.
    QObject* object() const override { return FView; }
    QWindow* window() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->window() : nullptr;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->relations(match)
                             : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    // Each cell reached through the view comes back wrapped by Tie, so focus, hit tests, children
    // and table cells all report the tied focus state.
    QAccessibleInterface* focusChild() const override
    {
        const QAccessibleInterface* qt = QtView();
        return Tie(qt != nullptr ? qt->focusChild() : nullptr);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAccessibleInterface* qt = QtView();
        return Tie(qt != nullptr ? qt->childAt(x, y) : nullptr);
    }
    QAccessibleInterface* parent() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->parent() : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        const QAccessibleInterface* qt = QtView();
        return Tie(qt != nullptr ? qt->child(index) : nullptr);
    }
    int childCount() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessibleInterface* qt = QtView();
        if (qt == nullptr || child == nullptr)
            return -1;
        // Qt's view knows only its own cells, so a wrapper is swapped for the cell it wraps; a
        // wrapper whose cell is gone gives -1.
        if (const auto* tied = dynamic_cast<const TTiedCell*>(child))
            child = tied->Cell();
        return child != nullptr ? qt->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->text(t) : QString();
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (QAccessibleInterface* qt = QtView())
            qt->setText(t, text);
    }
    QRect rect() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->rect() : QRect();
    }
    QAccessible::Role role() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->state() : QAccessible::State();
    }
    QColor foregroundColor() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->foregroundColor() : QColor();
    }
    QColor backgroundColor() const override
    {
        const QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->backgroundColor() : QColor();
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* qt = QtView();
        if (qt == nullptr)
            return nullptr;
        // The table interface is this wrapper, so cellAt and selectedCells return wrapped cells;
        // it is offered only while Qt's view has a table interface.
        if (type == QAccessible::TableInterface)
            return QtTable() != nullptr ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
        return qt->interface_cast(type);
    }
    void virtual_hook(int id, void* data) override
    {
        if (QAccessibleInterface* qt = QtView())
            qt->virtual_hook(id, data);
    }

    // --- the table ---
    QAccessibleInterface* caption() const override
    {
        QAccessibleTableInterface* table = QtTable();
        return table != nullptr ? table->caption() : nullptr;
    }
    QAccessibleInterface* summary() const override
    {
        QAccessibleTableInterface* table = QtTable();
        return table != nullptr ? table->summary() : nullptr;
    }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        QAccessibleTableInterface* table = QtTable();
        return Tie(table != nullptr ? table->cellAt(row, column) : nullptr);
    }
    int selectedCellCount() const override { return Table(&Table_::selectedCellCount); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QAccessibleTableInterface* table = QtTable();
        QList<QAccessibleInterface*> cells;
        if (table != nullptr) {
            for (QAccessibleInterface* cell : table->selectedCells())
                cells << Tie(cell);
        }
        return cells;
    }
    QString columnDescription(int column) const override
    {
        return Table(&Table_::columnDescription, column);
    }
    QString rowDescription(int row) const override { return Table(&Table_::rowDescription, row); }
    int selectedColumnCount() const override { return Table(&Table_::selectedColumnCount); }
    int selectedRowCount() const override { return Table(&Table_::selectedRowCount); }
    int columnCount() const override { return Table(&Table_::columnCount); }
    int rowCount() const override { return Table(&Table_::rowCount); }
    QList<int> selectedColumns() const override { return Table(&Table_::selectedColumns); }
    QList<int> selectedRows() const override { return Table(&Table_::selectedRows); }
    bool isColumnSelected(int column) const override
    {
        return Table(&Table_::isColumnSelected, column);
    }
    bool isRowSelected(int row) const override { return Table(&Table_::isRowSelected, row); }
    bool selectRow(int row) override { return TableDo(&Table_::selectRow, row); }
    bool selectColumn(int column) override { return TableDo(&Table_::selectColumn, column); }
    bool unselectRow(int row) override { return TableDo(&Table_::unselectRow, row); }
    bool unselectColumn(int column) override { return TableDo(&Table_::unselectColumn, column); }
    // Qt's table handles the change first because it deletes the cells the change made stale; only
    // then does the sweep find their ids gone from the cache.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        if (QAccessibleTableInterface* table = QtTable())
            table->modelChange(event);
        // Qt dropped the cells the change made stale; their stand-ins go with them.
        for (auto it = FTiedOf.begin(); it != FTiedOf.end();) {
            // Keys are Qt's cell ids: a missing cell takes its wrapper with it, while entries of
            // living cells stay for reuse.
            if (Lookup(it.key()) == nullptr) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = FTiedOf.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    using Table_ = QAccessibleTableInterface;

    QAccessibleInterface* QtView() const { return Lookup(FQtView); }
    QAccessibleTableInterface* QtTable() const
    {
        QAccessibleInterface* qt = QtView();
        return qt != nullptr ? qt->tableInterface() : nullptr;
    }
    // Qt's answer to a question of its table, or nothing when the table is gone.
    template <typename R, typename... Args, typename... Given>
    R Table(R (Table_::*call)(Args...) const, Given... given) const
    {
        const QAccessibleTableInterface* table = QtTable();
        return table != nullptr ? (table->*call)(given...) : R();
    }
    // The same as Table for the calls that change the selection, which are not const.
    template <typename R, typename... Args, typename... Given>
    R TableDo(R (Table_::*call)(Args...), Given... given)
    {
        QAccessibleTableInterface* table = QtTable();
        return table != nullptr ? (table->*call)(given...) : R();
    }

    // The stand-in of one of Qt's cells, made on first use and kept as long as the cell.
    QAccessibleInterface* Tie(QAccessibleInterface* cell) const
    {
        if (cell == nullptr || cell->object() != nullptr)
            return cell; // nothing, or a widget of its own: it speaks for itself
        const QAccessible::Id cellId = QAccessible::uniqueId(cell);
        // A cell not seen before maps to 0 and so to nothing here; an entry whose wrapper was
        // deleted elsewhere also gives nothing, and the new wrapper replaces it through insert.
        if (QAccessibleInterface* tied = Lookup(FTiedOf.value(cellId)))
            return tied;
        // The wrapper gets only the view and the cell's id; registering it hands it to the cache,
        // and modelChange or the destructor deletes it again.
        auto* tied = new TTiedCell(FView, cellId);
        FTiedOf.insert(cellId, QAccessible::registerAccessibleInterface(tied));
        return tied;
    }

    QPointer<QAbstractItemView> FView;
    QAccessible::Id FQtView;
    // Mutable because Tie, which fills it, is called from the const getters.
    mutable QHash<QAccessible::Id, QAccessible::Id> FTiedOf; // Qt's cell -> its stand-in
};

QAccessibleInterface* TiedViewFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    // While the flag is set, the nested query below reaches this factory again for the same view
    // and must get nothing, so Qt makes its default interface instead of recursing.
    if (gMakingQtInterface || object == nullptr || !object->property(kTiedProperty).toBool())
        return nullptr;
    // The marker on an object that is not an item view leaves it to Qt's interface.
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view == nullptr)
        return nullptr;
    // Qt's own interface for the view, which the wrapper forwards to.
    gMakingQtInterface = true;
    // Qt caches its interface for the view, and the wrapper afterwards finds it through the id
    // taken below.
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(view);
    gMakingQtInterface = false;
    if (qt == nullptr)
        return nullptr;
    // Only the id is kept, so the wrapper notices through the cache when Qt has deleted its
    // interface.
    return new TTiedView(view, QAccessible::uniqueId(qt));
}

} // namespace

void KeyvaleTieCellFocusToView(QAbstractItemView& view)
{
    // A function-local static is initialised once, so the factory is installed a single time
    // however many views are tied.
    static const bool installed = [] {
        QAccessible::installFactory(TiedViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The factory is consulted when Qt builds the view's interface, so the marker must be set
    // before the view is first queried.
    view.setProperty(kTiedProperty, true);
}

// Without the focus, QTableView's focus event for the new current cell is skipped, so moving the
// current row from code while another widget has the focus gives assistive tools no focus
// announcement; QAbstractItemView's handling still runs.
void TKeyvaleFocusTiedTableView::currentChanged(const QModelIndex& current,
                                                const QModelIndex& previous)
{
    // The table's own step adds only the focus announcement to the item view's.
    if (hasFocus())
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}
