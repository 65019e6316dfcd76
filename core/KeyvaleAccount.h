#pragma once

#include "KeyvaleDateTime.h"

#include <QString>

#include <array>

// The operation passed to the modify routines of categories and accounts.
enum class TKeyvaleModifyMode : int
{
    kmmAdd = 0,
    kmmEdit = 1,
    kmmDelete = 2
};

inline constexpr int KeyvaleCustomFieldCount = 20;

// One account in memory: the columns of the accounts table as plain public fields. It reads
// and writes nothing itself; the row mapping moves it between an object and a table row.
class TKeyvaleAccount
{
public:
    // Creation, modification and password-change dates all take one reading of the clock.
    TKeyvaleAccount();
    // The same with a reading the caller already took (a load of many rows reads it once).
    explicit TKeyvaleAccount(TDateTime now);

    qint32 AccountID = -1;
    qint32 PreExportID = 0;
    QString Title;
    qint32 GroupID = 0;
    qint32 GroupImage = 0;
    QString FavIcon; // transient: freshly fetched icon file, loaded into the row on next write
    QString FavIconPath;
    QString Company;
    QString Username;
    QString Password;
    qint32 PasswordStrength = 0;
    QString URL;
    QString Email1;
    QString Email2;
    std::array<QString, KeyvaleCustomFieldCount> Custom; // Custom0 .. Custom19
    QString RegKey;
    QString Note;
    QString FileName; // transient, never stored
    qint32 Files = 0;
    QString Application;
    bool ReAttachFile = false; // transient, never stored
    TDateTime CreationDate = 0;
    TDateTime ModifiedDate = 0;
    TDateTime ExpireDate = 0;
    TDateTime PWModifiedDate = 0;
    bool Favorite = false;
    std::array<QString, KeyvaleCustomFieldCount> CuName; // CuName0 .. CuName19, labels of Custom

    // Value and label of custom field 0..19; any other index gives an empty text.
    QString GetCustomValue(int customIndex) const;
    QString GetCustomName(int customIndex) const;
    // Sets label and value of custom field 0..19 together; any other index changes nothing.
    void SetCustomValues(int index, const QString& customName, const QString& customValue);
};
