#pragma once

#include <QTableView>

class QAbstractItemView;
class QComboBox;
class QWidget;

// Qt's cells of a table or tree tell the accessibility bus they are focused whenever they are
// the view's current index, also while the keyboard focus is in another control, and the view
// with the focus says so too: whoever counts the focused objects on the bus finds two, or a
// cell of a view the user left. After this call the view alone reports the focused state, as
// every other control does, under the name that holds its caption; its focus events still name
// the current cell, so a screen reader says which row the user is on. The cells' roles, names,
// texts, selection and every other state stay what Qt gives them. Call it right after the view
// is made; an interface the bus had Qt make for the view meanwhile is replaced.
void KeyvaleTieCellFocusToView(QAbstractItemView& view);

// A scroll area's viewport and an editable combo box's line edit pass the focus on to their
// control, and Qt has them tell the accessibility bus they are focused as well; a combo box's
// open drop-down list says so beside its current entry. After this call the control (or, while
// its drop-down is open, the drop-down's current entry) is the one focused object. Call it on a
// text box or a combo box once it is made (a combo box after it was made editable).
void KeyvaleOneFocusedObject(QWidget& control);

// The combo box is named on the bus by its accessible name, and is one focused object as
// above. Qt names a combo box on Linux by its text and leaves its caption to a label's
// relation, which a combo box without a label beside it cannot have.
void KeyvaleNameComboByItsName(QComboBox& combo);

// A table view that tells the accessibility bus of a new current cell as a focus change only
// while it has the focus: Qt's table announces it whatever holds the focus, so a reader's
// focus would jump to the grid when a search in the search field makes its first row current.
class TKeyvaleFocusTiedTableView final : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
