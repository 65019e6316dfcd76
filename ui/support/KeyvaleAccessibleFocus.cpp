#include "support/KeyvaleAccessibleFocus.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>

// Qt keeps its table and cell interfaces to itself, so they are wrapped here: the view's
// interface hands out a stand-in for each of Qt's cells and forwards everything else. The
// stand-ins change one thing, the focused state. Both hold Qt's interfaces by their ids in
// the accessibility cache and look them up on each call, because Qt deletes its cells when
// the model changes and everything at exit, in an order of its own.

namespace {

constexpr char kTiedProperty[] = "keyvaleCellFocusTied";
constexpr char kNamedProperty[] = "keyvaleNamedCombo";

// While set, the factory below lets Qt make its own interface for a view.
bool gMakingQtInterface = false;

QAccessibleInterface* Lookup(QAccessible::Id id)
{
    return id != 0 ? QAccessible::accessibleInterface(id) : nullptr;
}

// Everything asked of it is asked of the interface it stands for; without that interface it
// answers nothing.
class TForwarding : public QAccessibleInterface
{
public:
    explicit TForwarding(QAccessible::Id target) : FTarget(target) {}

    QAccessible::Id TargetId() const { return FTarget; }
    QAccessibleInterface* Target() const { return Lookup(FTarget); }

    bool isValid() const override
    {
        const QAccessibleInterface* target = Target();
        return target != nullptr && target->isValid();
    }
    QObject* object() const override { return Ask(&QAccessibleInterface::object); }
    QWindow* window() const override { return Ask(&QAccessibleInterface::window); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return Ask(&QAccessibleInterface::relations, match);
    }
    QAccessibleInterface* focusChild() const override
    {
        return Ask(&QAccessibleInterface::focusChild);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return Ask(&QAccessibleInterface::childAt, x, y);
    }
    QAccessibleInterface* parent() const override { return Ask(&QAccessibleInterface::parent); }
    QAccessibleInterface* child(int index) const override
    {
        return Ask(&QAccessibleInterface::child, index);
    }
    int childCount() const override { return Ask(&QAccessibleInterface::childCount); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessibleInterface* target = Target();
        return target != nullptr ? target->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override { return Ask(&QAccessibleInterface::text, t); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (QAccessibleInterface* target = Target())
            target->setText(t, text);
    }
    QRect rect() const override { return Ask(&QAccessibleInterface::rect); }
    QAccessible::Role role() const override
    {
        const QAccessibleInterface* target = Target();
        return target != nullptr ? target->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override { return Ask(&QAccessibleInterface::state); }
    QColor foregroundColor() const override { return Ask(&QAccessibleInterface::foregroundColor); }
    QColor backgroundColor() const override { return Ask(&QAccessibleInterface::backgroundColor); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* target = Target();
        return target != nullptr ? target->interface_cast(type) : nullptr;
    }
    void virtual_hook(int id, void* data) override
    {
        if (QAccessibleInterface* target = Target())
            target->virtual_hook(id, data);
    }

private:
    template <typename R, typename... Args, typename... Given>
    R Ask(R (QAccessibleInterface::*call)(Args...) const, Given... given) const
    {
        const QAccessibleInterface* target = Target();
        return target != nullptr ? (target->*call)(given...) : R();
    }

    QAccessible::Id FTarget;
};

// Qt's cell but for the focused state, which the view holds for it, except while an editor
// open in the view has the keyboard focus: the editor is no object on the bus of its own, so
// the current cell, the one being edited, speaks for it. The entries of a drop-down list speak
// for their list instead: its current entry is focused while the list has the focus.
class TTiedCell final : public TForwarding
{
public:
    TTiedCell(QAbstractItemView* view, QAccessible::Id cell, bool entry)
        : TForwarding(cell), FView(view), FEntry(entry)
    {}

    bool isValid() const override { return FView != nullptr && TForwarding::isValid(); }
    // While a drop-down of the cell's editor is open, the editor is the cell's child: the
    // drop-down's entry that has the focus is then found under the view, as the bus finds
    // every other focused object (the drop-down is a window of its own, which the bus does not
    // list).
    int childCount() const override
    {
        return OpenEditor() != nullptr ? 1 : TForwarding::childCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        if (QWidget* editor = OpenEditor())
            return index == 0 ? QAccessible::queryAccessibleInterface(editor) : nullptr;
        return TForwarding::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QWidget* editor = OpenEditor())
            return child != nullptr && child->object() == editor ? 0 : -1;
        return TForwarding::indexOfChild(child);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = TForwarding::state();
        if (state.focused && FEntry) {
            state.focused = FView != nullptr && FView->hasFocus();
        } else if (state.focused) {
            const QWidget* focus = QApplication::focusWidget();
            state.focused = FView != nullptr && focus != nullptr && focus != FView.data() &&
                            FView->isAncestorOf(focus);
        }
        return state;
    }

private:
    // The editor open in this cell whose pop-up (a window of its own) holds the focus; null
    // when there is none.
    QWidget* OpenEditor() const
    {
        QWidget* focus = QApplication::focusWidget();
        if (FView == nullptr || focus == nullptr || focus->window() == FView->window())
            return nullptr;
        QWidget* editor = focus;
        while (editor != nullptr && editor->parentWidget() != FView->viewport())
            editor = editor->parentWidget();
        if (editor == nullptr)
            return nullptr;
        const QModelIndex current = FView->currentIndex();
        QAccessibleInterface* qt = Target();
        const QAccessibleTableCellInterface* cell =
            qt != nullptr ? qt->tableCellInterface() : nullptr;
        if (cell == nullptr || cell->rowIndex() != current.row() ||
            cell->columnIndex() != current.column())
            return nullptr;
        return editor;
    }

    QPointer<QAbstractItemView> FView;
    bool FEntry;
};

// A part of a control that passes the focus on to it (a scroll area's viewport, an editable
// combo box's line edit): Qt has it report the focused state as well as the control. It
// leaves that state to the control and is Qt's in everything else.
class TQuietPart final : public TForwarding
{
public:
    explicit TQuietPart(QAccessible::Id part) : TForwarding(part) {}
    ~TQuietPart() override { QAccessible::deleteAccessibleInterface(TargetId()); }
    TQuietPart(const TQuietPart&) = delete;
    TQuietPart& operator=(const TQuietPart&) = delete;

    QAccessible::State state() const override
    {
        QAccessible::State state = TForwarding::state();
        state.focused = false;
        return state;
    }
};

// A combo box named by its accessible name: on Linux Qt names a combo box by its text and
// leaves its caption to a label, which a combo box without one (a custom field's label) has
// not.
class TNamedCombo final : public TForwarding
{
public:
    TNamedCombo(QComboBox* combo, QAccessible::Id qt) : TForwarding(qt), FCombo(combo) {}
    ~TNamedCombo() override { QAccessible::deleteAccessibleInterface(TargetId()); }
    TNamedCombo(const TNamedCombo&) = delete;
    TNamedCombo& operator=(const TNamedCombo&) = delete;

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && FCombo != nullptr && !FCombo->accessibleName().isEmpty())
            return FCombo->accessibleName();
        return TForwarding::text(t);
    }

private:
    QPointer<QComboBox> FCombo;
};

// Qt's view, handing out the stand-ins of its cells.
class TTiedView final : public TForwarding, public QAccessibleTableInterface
{
public:
    TTiedView(QAbstractItemView* view, QAccessible::Id qtView, bool entries)
        : TForwarding(qtView), FView(view), FEntries(entries)
    {}

    ~TTiedView() override
    {
        for (const QAccessible::Id tied : std::as_const(FTiedOf))
            QAccessible::deleteAccessibleInterface(tied);
        QAccessible::deleteAccessibleInterface(TargetId());
    }
    TTiedView(const TTiedView&) = delete;
    TTiedView& operator=(const TTiedView&) = delete;

    // --- the view ---
    QObject* object() const override { return FView; }
    QAccessible::State state() const override
    {
        QAccessible::State state = TForwarding::state();
        if (FEntries)
            state.focused = false; // its current entry says it
        return state;
    }
    QAccessibleInterface* focusChild() const override { return Tie(TForwarding::focusChild()); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return Tie(TForwarding::childAt(x, y));
    }
    QAccessibleInterface* child(int index) const override { return Tie(TForwarding::child(index)); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const auto* tied = dynamic_cast<const TTiedCell*>(child))
            child = tied->Target();
        return child != nullptr ? TForwarding::indexOfChild(child) : -1;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return QtTable() != nullptr ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
        return TForwarding::interface_cast(type);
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
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        if (QAccessibleTableInterface* table = QtTable())
            table->modelChange(event);
        // Qt dropped the cells the change made stale; their stand-ins go with them.
        for (auto it = FTiedOf.begin(); it != FTiedOf.end();) {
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

    QAccessibleTableInterface* QtTable() const
    {
        QAccessibleInterface* qt = Target();
        return qt != nullptr ? qt->tableInterface() : nullptr;
    }
    // Qt's answer to a question of its table, or nothing when the table is gone.
    template <typename R, typename... Args, typename... Given>
    R Table(R (Table_::*call)(Args...) const, Given... given) const
    {
        const QAccessibleTableInterface* table = QtTable();
        return table != nullptr ? (table->*call)(given...) : R();
    }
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
        if (QAccessibleInterface* tied = Lookup(FTiedOf.value(cellId)))
            return tied;
        auto* tied = new TTiedCell(FView, cellId, FEntries);
        FTiedOf.insert(cellId, QAccessible::registerAccessibleInterface(tied));
        return tied;
    }

    QPointer<QAbstractItemView> FView;
    bool FEntries; // a drop-down list: its current entry is focused, not the list
    mutable QHash<QAccessible::Id, QAccessible::Id> FTiedOf; // Qt's cell -> its stand-in
};

// Qt's own interface for the object, which a wrapper forwards to. The cache keeps it under an
// id of its own; the object is then answered by the wrapper, which deletes Qt's interface when
// it goes itself.
QAccessibleInterface* QtInterface(QObject* object)
{
    gMakingQtInterface = true;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    gMakingQtInterface = false;
    return qt;
}

// The drop-down list of a combo box.
bool IsComboList(const QWidget& widget)
{
    const QWidget* container = widget.parentWidget();
    const auto* combo =
        container != nullptr ? qobject_cast<const QComboBox*>(container->parentWidget()) : nullptr;
    return combo != nullptr && combo->findChild<QAbstractItemView*>() == &widget;
}

// A part that passes the focus on to the control it belongs to.
bool PassesFocusOn(const QWidget& widget)
{
    const QWidget* control = widget.focusProxy();
    if (control == nullptr)
        return false;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(control);
    const auto* combo = qobject_cast<const QComboBox*>(control);
    return (area != nullptr && area->viewport() == &widget) ||
           (combo != nullptr && combo->lineEdit() == &widget);
}

QAccessibleInterface* TiedViewFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (gMakingQtInterface || object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(kNamedProperty).toBool()) {
        auto* combo = qobject_cast<QComboBox*>(object);
        QAccessibleInterface* qt = combo != nullptr ? QtInterface(combo) : nullptr;
        return qt != nullptr ? new TNamedCombo(combo, QAccessible::uniqueId(qt)) : nullptr;
    }
    if (PassesFocusOn(*widget)) {
        QAccessibleInterface* qt = QtInterface(widget);
        return qt != nullptr ? new TQuietPart(QAccessible::uniqueId(qt)) : nullptr;
    }
    const bool list = IsComboList(*widget);
    if (!list && !object->property(kTiedProperty).toBool())
        return nullptr;
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view == nullptr)
        return nullptr;
    QAccessibleInterface* qt = QtInterface(view);
    if (qt == nullptr)
        return nullptr;
    return new TTiedView(view, QAccessible::uniqueId(qt), list);
}

void InstallFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(TiedViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Drops the interface Qt made for the object before the factory could answer for it; the next
// question makes the factory's.
void DropQtInterface(QObject* object, bool (*ours)(QAccessibleInterface*))
{
    if (object == nullptr)
        return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
    if (made != nullptr && !ours(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void KeyvaleTieCellFocusToView(QAbstractItemView& view)
{
    InstallFactory();
    view.setProperty(kTiedProperty, true);
    // A view made with a model of its own (a table or tree widget) tells the bus of its model
    // in its constructor, and while a screen reader listens that made Qt's interface already:
    // it goes, and the next question makes the tied one.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
    if (made != nullptr && dynamic_cast<TTiedView*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void TKeyvaleFocusTiedTableView::currentChanged(const QModelIndex& current,
                                                const QModelIndex& previous)
{
    // The table's own step adds only the focus announcement to the item view's.
    if (hasFocus())
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void KeyvaleOneFocusedObject(QWidget& control)
{
    InstallFactory();
    const auto quiet = [](QAccessibleInterface* face) {
        return dynamic_cast<TQuietPart*>(face) != nullptr;
    };
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&control))
        DropQtInterface(area->viewport(), quiet);
    if (auto* combo = qobject_cast<QComboBox*>(&control)) {
        DropQtInterface(combo->lineEdit(), quiet);
        // The drop-down's list, when the combo box has made it already.
        DropQtInterface(combo->findChild<QAbstractItemView*>(), [](QAccessibleInterface* face) {
            return dynamic_cast<TTiedView*>(face) != nullptr;
        });
    }
}

void KeyvaleNameComboByItsName(QComboBox& combo)
{
    KeyvaleOneFocusedObject(combo);
    combo.setProperty(kNamedProperty, true);
    DropQtInterface(&combo, [](QAccessibleInterface* face) {
        return dynamic_cast<TNamedCombo*>(face) != nullptr;
    });
}
