#pragma once

// The numbering of account fields shared by the accounts grid, the details view, the column
// picker of the preferences and the loading order of the accounts table, with the pure
// functions that turn the settings' column texts into columns and widths and back.

#include "KeyValeSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Field numbers 0-35. 0-34 may be grid columns; 35 is shown by the details view only.
inline constexpr int AccountFieldCount = 36;
inline constexpr int AccountGridFieldCount = 35;
inline constexpr int AccountSearchColumnCount = 30;

enum KeyvaleAccountField : int
{
    afTitle = 0,
    afCompany = 1,
    afUsername = 2,
    afPassword = 3,
    afStrength = 4,
    afCategory = 5,
    afURL = 6,
    afEmail1 = 7,
    afEmail2 = 8,
    afCustom0 = 9, // afCustom0 + i for Custom i, i = 0..19
    afCustom19 = 28,
    afRegKey = 29,
    afNote = 30,
    afFiles = 31,
    afApplication = 32,
    afCreated = 33,
    afModified = 34,
    afPWModified = 35,
};

// Caption of each field: the details view's default label and the column picker's entry.
inline constexpr std::array<QLatin1String, AccountFieldCount> AccountFieldCaptions = {
    QLatin1String("Title"),    QLatin1String("Company"),       QLatin1String("UserID"),
    QLatin1String("Password"), QLatin1String("Strength"),      QLatin1String("Category"),
    QLatin1String("URL"),      QLatin1String("Email1"),        QLatin1String("Email2"),
    QLatin1String("Custom0"),  QLatin1String("Custom1"),       QLatin1String("Custom2"),
    QLatin1String("Custom3"),  QLatin1String("Custom4"),       QLatin1String("Custom5"),
    QLatin1String("Custom6"),  QLatin1String("Custom7"),       QLatin1String("Custom8"),
    QLatin1String("Custom9"),  QLatin1String("Custom10"),      QLatin1String("Custom11"),
    QLatin1String("Custom12"), QLatin1String("Custom13"),      QLatin1String("Custom14"),
    QLatin1String("Custom15"), QLatin1String("Custom16"),      QLatin1String("Custom17"),
    QLatin1String("Custom18"), QLatin1String("Custom19"),      QLatin1String("RegKey"),
    QLatin1String("Note"),     QLatin1String("Files"),         QLatin1String("Application"),
    QLatin1String("Created"),  QLatin1String("Last Modified"), QLatin1String("PW Modified"),
};

// Column of the accounts table the accounts are loaded in order of, per field. The only
// source of a column name in the loading query: never take one from anywhere else.
inline constexpr std::array<QLatin1String, AccountFieldCount> AccountFieldColumns = {
    QLatin1String("Title"),        QLatin1String("Company"),      QLatin1String("Username"),
    QLatin1String("Password"),     QLatin1String("PWStrength"),   QLatin1String("GroupID"),
    QLatin1String("URL"),          QLatin1String("Email1"),       QLatin1String("Email2"),
    QLatin1String("Custom0"),      QLatin1String("Custom1"),      QLatin1String("Custom2"),
    QLatin1String("Custom3"),      QLatin1String("Custom4"),      QLatin1String("Custom5"),
    QLatin1String("Custom6"),      QLatin1String("Custom7"),      QLatin1String("Custom8"),
    QLatin1String("Custom9"),      QLatin1String("Custom10"),     QLatin1String("Custom11"),
    QLatin1String("Custom12"),     QLatin1String("Custom13"),     QLatin1String("Custom14"),
    QLatin1String("Custom15"),     QLatin1String("Custom16"),     QLatin1String("Custom17"),
    QLatin1String("Custom18"),     QLatin1String("Custom19"),     QLatin1String("RegKey"),
    QLatin1String("Note"),         QLatin1String("Files"),        QLatin1String("Application"),
    QLatin1String("CreationDate"), QLatin1String("ModifiedDate"), QLatin1String("PWModifiedDate"),
};

// Columns the grid's search looks in, in this order.
inline constexpr std::array<QLatin1String, AccountSearchColumnCount> AccountSearchColumns = {
    QLatin1String("Title"),    QLatin1String("Note"),     QLatin1String("Company"),
    QLatin1String("Username"), QLatin1String("Password"), QLatin1String("URL"),
    QLatin1String("Email1"),   QLatin1String("Email2"),   QLatin1String("Custom0"),
    QLatin1String("Custom1"),  QLatin1String("Custom2"),  QLatin1String("Custom3"),
    QLatin1String("Custom4"),  QLatin1String("Custom5"),  QLatin1String("Custom6"),
    QLatin1String("Custom7"),  QLatin1String("Custom8"),  QLatin1String("Custom9"),
    QLatin1String("Custom10"), QLatin1String("Custom11"), QLatin1String("Custom12"),
    QLatin1String("Custom13"), QLatin1String("Custom14"), QLatin1String("Custom15"),
    QLatin1String("Custom16"), QLatin1String("Custom17"), QLatin1String("Custom18"),
    QLatin1String("Custom19"), QLatin1String("RegKey"),   QLatin1String("Application"),
};

// Field numbers of the columns shown when the settings name none.
inline constexpr std::array<int, 7> AccountDefaultColumns = {
    afTitle, afUsername, afPassword, afStrength, afCategory, afURL, afNote};

// Width every column gets when the columns are rebuilt.
inline constexpr int AccountColumnDefaultWidth = 125;
// Width of the list panel when the stored width is not a whole number.
inline constexpr int AccountListPanelDefaultWidth = 200;

// True for 0-35.
bool IsAccountFieldNumber(int AField);
// True for 0-34, the field numbers a grid column may carry.
bool IsGridFieldNumber(int AField);

// Header caption of a grid column: the field's caption, except "Username" for 2, "Website"
// for 6 and "Custom 0".."Custom 19" for the custom fields. Empty for a number outside 0-35.
QString AccountFieldHeaderCaption(int AField);

// The grid's columns as field numbers, in order. Grid mode reads AColumnDisplay ("0|2|3"),
// List mode has the single column 0, Unset none; an empty result becomes the default set.
// Items that are not field numbers 0-34 (hand-edited settings) are skipped.
QList<int> AccountColumnsFromSettings(TKeyvaleViewMode AMode, const QString& AColumnDisplay);

// Column name the accounts are ordered by: the sort field's entry in AccountFieldColumns in
// Grid mode, "Title" in List mode or when there is no sort column (ASortField < 0) or the
// number is outside the table.
QLatin1String AccountsOrderColumn(TKeyvaleViewMode AMode, int ASortField);

// " ORDER BY <column> COLLATE NOCASE ASC|DESC", to end a query of the accounts table.
QString AccountsOrderBySQL(TKeyvaleViewMode AMode, int ASortField, bool AAscending);

// The whole loading query: "SELECT * FROM accounts ORDER BY <column> COLLATE NOCASE ASC|DESC".
// The column comes only from AccountFieldColumns.
QString AccountsSelectSQL(TKeyvaleViewMode AMode, int ASortField, bool AAscending);

// Grid mode: the widths truncated to whole numbers, joined with "|".
QString AccountColumnWidthsToText(const QList<double>& AWidths);

// Grid mode: the widths to apply to columns 0.., in order. Reading stops silently at the
// first piece that is not a whole number or that has no column; widths before it stay.
QList<int> AccountColumnWidthsFromText(const QString& AText, int AColumnCount);

// List mode: the list panel's width as the stored text (truncated, decimal) and back (200
// when the text is not a whole number).
QString AccountListWidthToText(double AWidth);
int AccountListWidthFromText(const QString& AText);
