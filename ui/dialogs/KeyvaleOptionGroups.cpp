/*
 * Gives each group of exclusive radio buttons under a root a single Tab stop, at its checked
 * button. GroupOf collects the buttons exclusive with an option: those of its QButtonGroup, or
 * else its auto-exclusive direct siblings that have no group. MakeTabStop adds Tab focus to the
 * chosen button, strips it from the others, and keeps their other focus bits.
 */
#include "dialogs/KeyvaleOptionGroups.h"

#include <QButtonGroup>
#include <QList>
#include <QRadioButton>

namespace {

// The buttons the option is exclusive with, itself included.
QList<QAbstractButton*> GroupOf(QRadioButton& option)
{
    if (QButtonGroup* group = option.group())
        return group->exclusive() ? group->buttons() : QList<QAbstractButton*>{&option};
    QList<QAbstractButton*> buttons;
    // A button that is not auto-exclusive, or that has no parent, is exclusive only with itself.
    if (!option.autoExclusive() || option.parentWidget() == nullptr)
        return {&option};
    for (QRadioButton* other :
         option.parentWidget()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (other->autoExclusive() && other->group() == nullptr)
            buttons << other;
    return buttons;
}

// The chosen option is the group's one Tab stop.
void MakeTabStop(QRadioButton& chosen)
{
    for (QAbstractButton* button : GroupOf(chosen)) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        button->setFocusPolicy(button == &chosen ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                 : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

} // namespace

void KeyvaleTabToChosenOptions(QWidget& root)
{
    for (QRadioButton* option : root.findChildren<QRadioButton*>()) {
        if (option->isChecked())
            MakeTabStop(*option);
        QObject::connect(option, &QAbstractButton::toggled, option, [option](bool checked) {
            if (checked)
                MakeTabStop(*option);
        });
    }
}
