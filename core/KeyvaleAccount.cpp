#include "KeyvaleAccount.h"

namespace {

bool IsCustomIndex(int index)
{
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

QString TKeyvaleAccount::GetCustomValue(int ACustomIndex) const
{
    return IsCustomIndex(ACustomIndex) ? Custom[static_cast<std::size_t>(ACustomIndex)] : QString();
}

QString TKeyvaleAccount::GetCustomName(int ACustomIndex) const
{
    return IsCustomIndex(ACustomIndex) ? CuName[static_cast<std::size_t>(ACustomIndex)] : QString();
}

void TKeyvaleAccount::SetCustomValues(int AIndex, const QString& ACustomName,
                                      const QString& ACustomValue)
{
    if (!IsCustomIndex(AIndex))
        return;
    CuName[static_cast<std::size_t>(AIndex)] = ACustomName;
    Custom[static_cast<std::size_t>(AIndex)] = ACustomValue;
}
