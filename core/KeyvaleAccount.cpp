/*
 * Stamps a new account's creation, modification and password dates from one clock reading, and
 * guards the twenty custom values and labels so an index outside 0..19 reads as empty text and
 * writes nothing.
 */
#include "KeyvaleAccount.h"

namespace {

bool IsCustomIndex(int index)
{
    // Index 20, equal to KeyvaleCustomFieldCount, fails here, so it never reaches the arrays.
    return index >= 0 && index < KeyvaleCustomFieldCount;
}

} // namespace

TKeyvaleAccount::TKeyvaleAccount() : TKeyvaleAccount(KeyvaleNow()) {}

TKeyvaleAccount::TKeyvaleAccount(TDateTime now)
{
    CreationDate = now;
    ModifiedDate = now;
    PWModifiedDate = now;
}

QString TKeyvaleAccount::GetCustomValue(int customIndex) const
{
    return IsCustomIndex(customIndex) ? Custom[static_cast<std::size_t>(customIndex)] : QString();
}

QString TKeyvaleAccount::GetCustomName(int customIndex) const
{
    return IsCustomIndex(customIndex) ? CuName[static_cast<std::size_t>(customIndex)] : QString();
}

void TKeyvaleAccount::SetCustomValues(int index, const QString& customName,
                                      const QString& customValue)
{
    if (!IsCustomIndex(index))
        return;
    CuName[static_cast<std::size_t>(index)] = customName;
    Custom[static_cast<std::size_t>(index)] = customValue;
}
