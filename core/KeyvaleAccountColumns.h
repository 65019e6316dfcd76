#pragma once

// The columns of the accounts table, once: name, declared type, how the value travels between
// the column and its TKeyvaleAccount member, and, for the columns the grid and the details
// view show, the field number and caption, and the place in the grid's search; for the
// columns a CSV file carries, their place and header name in the export and their place and
// name in the import's list of targets. The schema statement, the row writer and reader, the
// grid's field tables and the CSV export and import are all made from it.

#include "KeyvaleAccount.h"

#include <QLatin1String>
#include <QString>

#include <array>
#include <cstddef>

// Field numbers 0-35: a grid column's tag, a details-view row's id. 0-34 may be grid columns;
// 35 is shown by the details view only.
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

inline constexpr int AccountFieldCount = 36;
inline constexpr int AccountGridFieldCount = 35;
inline constexpr int AccountSearchColumnCount = 30;
// Columns of a CSV export: all but one come from the table (see AccountExportColumns).
inline constexpr int AccountExportColumnCount = 55;
// Targets of the CSV import's match list, not counting its first entry "None".
inline constexpr int AccountImportTargetCount = 54;

// How a column's value moves between the row and the account.
enum class TKeyvaleColumnKind : unsigned char
{
    Key,      // the row id: read as an integer, never written (the engine assigns it)
    Integer,  // a 32-bit member; NULL reads as 0
    Text,     // a text member or one of the custom values or labels; NULL reads as empty
    Date,     // stored date text; an unreadable text reads as the column's fallback
    Favorite, // 1 when set, else 0; only 1 reads as set
    Icon,     // image bytes loaded from the account's freshly fetched icon file; never read
};

struct TKeyvaleAccountColumn
{
    using CustomTexts = std::array<QString, KeyvaleCustomFieldCount>;

    QLatin1String Name{};
    QLatin1String SqlType{};
    TKeyvaleColumnKind Kind = TKeyvaleColumnKind::Text;
    // The member, set according to Kind: IntegerMember for Key and Integer, TextMember (or
    // CustomMember[CustomIndex]) for Text, DateMember for Date, FlagMember for Favorite.
    qint32 TKeyvaleAccount::*IntegerMember = nullptr;
    QString TKeyvaleAccount::*TextMember = nullptr;
    CustomTexts TKeyvaleAccount::*CustomMember = nullptr;
    int CustomIndex = -1;
    TDateTime TKeyvaleAccount::*DateMember = nullptr;
    // What an unreadable date reads as: this member, read before it, or the time of reading.
    TDateTime TKeyvaleAccount::*DateFallback = nullptr;
    bool TKeyvaleAccount::*FlagMember = nullptr;
    // Field number 0-35 and caption for a column the grid or details view shows, else -1.
    int FieldNumber = -1;
    QLatin1String Caption{};
    // Place in the grid's search order, else -1.
    int SearchOrder = -1;
    // Place among the columns of a CSV export and the header name written there, else -1.
    int ExportOrder = -1;
    QLatin1String ExportName{};
    // Place in the CSV import's list of targets (after "None") and the target's name, else -1.
    int ImportOrder = -1;
    QLatin1String ImportName{};

    constexpr TKeyvaleAccountColumn Field(int number, const char* caption) const
    {
        TKeyvaleAccountColumn column = *this;
        column.FieldNumber = number;
        column.Caption = QLatin1String(caption);
        return column;
    }
    constexpr TKeyvaleAccountColumn Search(int order) const
    {
        TKeyvaleAccountColumn column = *this;
        column.SearchOrder = order;
        return column;
    }
    // A CSV column: its place in the export and in the import's targets; the header name and
    // the target name are the column's name unless given.
    constexpr TKeyvaleAccountColumn Csv(int exportOrder, int importOrder,
                                        const char* exportName = nullptr,
                                        const char* importName = nullptr) const
    {
        TKeyvaleAccountColumn column = *this;
        column.ExportOrder = exportOrder;
        column.ExportName = exportName != nullptr ? QLatin1String(exportName) : Name;
        column.ImportOrder = importOrder;
        column.ImportName = importName != nullptr ? QLatin1String(importName) : Name;
        return column;
    }

    // The text member this column reads and writes (Kind Text only).
    QString& Text(TKeyvaleAccount& account) const
    {
        return CustomMember != nullptr
                   ? (account.*CustomMember)[static_cast<std::size_t>(CustomIndex)]
                   : account.*TextMember;
    }
    const QString& Text(const TKeyvaleAccount& account) const
    {
        return CustomMember != nullptr
                   ? (account.*CustomMember)[static_cast<std::size_t>(CustomIndex)]
                   : account.*TextMember;
    }
};

namespace KeyvaleAccountColumnsDetail {

using Column = TKeyvaleAccountColumn;
using Account = TKeyvaleAccount;

inline constexpr const char* kInteger = "INTEGER";
inline constexpr const char* kText255 = "VARCHAR2(255)";
inline constexpr const char* kText1024 = "VARCHAR2(1024)";
inline constexpr const char* kMemo = "MEMO";
inline constexpr const char* kDateText = "VARCHAR2(23)";

constexpr Column Key(const char* name, qint32 Account::*member)
{
    Column c{QLatin1String(name), QLatin1String("INTEGER PRIMARY KEY"), TKeyvaleColumnKind::Key};
    c.IntegerMember = member;
    return c;
}
constexpr Column Integer(const char* name, qint32 Account::*member)
{
    Column c{QLatin1String(name), QLatin1String(kInteger), TKeyvaleColumnKind::Integer};
    c.IntegerMember = member;
    return c;
}
constexpr Column Text(const char* name, const char* type, QString Account::*member)
{
    Column c{QLatin1String(name), QLatin1String(type), TKeyvaleColumnKind::Text};
    c.TextMember = member;
    return c;
}
constexpr Column Custom(const char* name, Column::CustomTexts Account::*member, int index)
{
    Column c{QLatin1String(name), QLatin1String(kText255), TKeyvaleColumnKind::Text};
    c.CustomMember = member;
    c.CustomIndex = index;
    return c;
}
constexpr Column Value(const char* name, int index)
{
    return Custom(name, &Account::Custom, index)
        .Field(afCustom0 + index, name)
        .Search(8 + index)
        .Csv(9 + index, 14 + index);
}
constexpr Column Label(const char* name, int index)
{
    return Custom(name, &Account::CuName, index).Csv(35 + index, 34 + index);
}
constexpr Column Date(const char* name, TDateTime Account::*member,
                      TDateTime Account::*fallback = nullptr)
{
    Column c{QLatin1String(name), QLatin1String(kDateText), TKeyvaleColumnKind::Date};
    c.DateMember = member;
    c.DateFallback = fallback;
    return c;
}
constexpr Column Flag(const char* name, bool Account::*member)
{
    Column c{QLatin1String(name), QLatin1String(kInteger), TKeyvaleColumnKind::Favorite};
    c.FlagMember = member;
    return c;
}
constexpr Column Icon(const char* name)
{
    return Column{QLatin1String(name), QLatin1String("BLOB"), TKeyvaleColumnKind::Icon};
}

} // namespace KeyvaleAccountColumnsDetail

// In the order of the schema statement.
inline constexpr auto KeyvaleAccountColumns = [] {
    using namespace KeyvaleAccountColumnsDetail;
    using A = TKeyvaleAccount;
    return std::array{
        Key("AccountID", &A::AccountID),
        Integer("PreExportID", &A::PreExportID),
        Integer("GroupID", &A::GroupID)
            .Field(afCategory, "Category")
            .Csv(31, 9, "GroupName", "Category"),
        Integer("GroupImage", &A::GroupImage),
        Text("Title", kText255, &A::Title).Field(afTitle, "Title").Search(0).Csv(0, 0),
        Text("Company", kText255, &A::Company).Field(afCompany, "Company").Search(2).Csv(6, 1),
        Text("Username", kText255, &A::Username).Field(afUsername, "UserID").Search(3).Csv(1, 2),
        Text("Password", kText255, &A::Password).Field(afPassword, "Password").Search(4).Csv(2, 3),
        Text("Url", kText1024, &A::URL).Field(afURL, "URL").Search(5).Csv(3, 4, "Website", "URL"),
        Text("Email1", kText255, &A::Email1).Field(afEmail1, "Email1").Search(6).Csv(4, 5),
        Text("Email2", kText255, &A::Email2).Field(afEmail2, "Email2").Search(7).Csv(5, 6),
        Value("Custom0", 0),
        Value("Custom1", 1),
        Value("Custom2", 2),
        Value("Custom3", 3),
        Value("Custom4", 4),
        Value("Custom5", 5),
        Value("Custom6", 6),
        Value("Custom7", 7),
        Value("Custom8", 8),
        Value("Custom9", 9),
        Text("RegKey", kMemo, &A::RegKey).Field(afRegKey, "RegKey").Search(28).Csv(30, 7),
        Text("Note", kMemo, &A::Note).Field(afNote, "Note").Search(1).Csv(8, 8),
        Integer("Files", &A::Files).Field(afFiles, "Files"),
        Value("Custom10", 10),
        Value("Custom11", 11),
        Value("Custom12", 12),
        Value("Custom13", 13),
        Value("Custom14", 14),
        Value("Custom15", 15),
        Value("Custom16", 16),
        Value("Custom17", 17),
        Value("Custom18", 18),
        Value("Custom19", 19),
        Text("Application", kText1024, &A::Application)
            .Field(afApplication, "Application")
            .Search(29)
            .Csv(29, 10),
        Icon("FavIcon"),
        Text("FavIconPath", kText1024, &A::FavIconPath),
        Date("CreationDate", &A::CreationDate).Field(afCreated, "Created").Csv(32, 11),
        Date("ModifiedDate", &A::ModifiedDate).Field(afModified, "Last Modified").Csv(33, 12),
        Date("ExpireDate", &A::ExpireDate),
        // A row without a password date has had its password since it was made.
        Date("PWModifiedDate", &A::PWModifiedDate, &A::CreationDate)
            .Field(afPWModified, "PW Modified")
            .Csv(34, 13),
        Flag("Favorite", &A::Favorite),
        Integer("PWStrength", &A::PasswordStrength).Field(afStrength, "Strength"),
        Label("CuName0", 0),
        Label("CuName1", 1),
        Label("CuName2", 2),
        Label("CuName3", 3),
        Label("CuName4", 4),
        Label("CuName5", 5),
        Label("CuName6", 6),
        Label("CuName7", 7),
        Label("CuName8", 8),
        Label("CuName9", 9),
        Label("CuName10", 10),
        Label("CuName11", 11),
        Label("CuName12", 12),
        Label("CuName13", 13),
        Label("CuName14", 14),
        Label("CuName15", 15),
        Label("CuName16", 16),
        Label("CuName17", 17),
        Label("CuName18", 18),
        Label("CuName19", 19),
    };
}();

inline constexpr std::size_t KeyvaleAccountColumnCount = KeyvaleAccountColumns.size();

// The entry of a column, found by name without regard to case; null when there is none.
const TKeyvaleAccountColumn* KeyvaleFindAccountColumn(const QString& name);
// The column names as QString, made once, in table order.
const std::array<QString, KeyvaleAccountColumnCount>& KeyvaleAccountColumnNames();

namespace KeyvaleAccountColumnsDetail {

// How many of the places 0..count-1 no column takes; -1 when a column takes a place outside
// them or two columns take the same place.
constexpr int FreePlaces(int count, int Column::*member)
{
    int free = 0;
    for (int n = 0; n < count; ++n) {
        int found = 0;
        for (const Column& c : KeyvaleAccountColumns)
            found += c.*member == n ? 1 : 0;
        if (found > 1)
            return -1;
        free += found == 0 ? 1 : 0;
    }
    for (const Column& c : KeyvaleAccountColumns) {
        if (c.*member < -1 || c.*member >= count)
            return -1;
    }
    return free;
}
// Every field number, search place and import target taken by exactly one column; every
// export place but the attachment's name too.
static_assert(FreePlaces(AccountFieldCount, &Column::FieldNumber) == 0);
static_assert(FreePlaces(AccountSearchColumnCount, &Column::SearchOrder) == 0);
static_assert(FreePlaces(AccountImportTargetCount, &Column::ImportOrder) == 0);
static_assert(FreePlaces(AccountExportColumnCount, &Column::ExportOrder) == 1);

// A date's fallback member is read before it.
constexpr bool FallbacksReadFirst()
{
    for (std::size_t i = 0; i < KeyvaleAccountColumns.size(); ++i) {
        const auto fallback = KeyvaleAccountColumns[i].DateFallback;
        if (fallback == nullptr)
            continue;
        bool before = false;
        for (std::size_t j = 0; j < i; ++j)
            before = before || KeyvaleAccountColumns[j].DateMember == fallback;
        if (!before)
            return false;
    }
    return true;
}
static_assert(FallbacksReadFirst());

template <int Count>
constexpr std::array<QLatin1String, Count> ByNumber(int Column::*number,
                                                    QLatin1String Column::*text)
{
    std::array<QLatin1String, Count> result{};
    for (const Column& c : KeyvaleAccountColumns) {
        if (c.*number >= 0)
            result[static_cast<std::size_t>(c.*number)] = c.*text;
    }
    return result;
}

template <int Count> constexpr std::array<const Column*, Count> ColumnsByPlace(int Column::*place)
{
    std::array<const Column*, Count> result{};
    for (const Column& c : KeyvaleAccountColumns) {
        if (c.*place >= 0)
            result[static_cast<std::size_t>(c.*place)] = &c;
    }
    return result;
}

} // namespace KeyvaleAccountColumnsDetail

namespace KeyvaleAccountColumnsDetail {

// The column whose member of that kind is the given one.
template <typename T>
consteval const Column& ColumnWith(T Account::*Column::*slot, T Account::*member)
{
    for (const Column& c : KeyvaleAccountColumns) {
        if (c.*slot == member)
            return c;
    }
    throw "no column of that member";
}

} // namespace KeyvaleAccountColumnsDetail

// The column of a member of TKeyvaleAccount, and the icon's column; a member without a column
// does not compile.
consteval const TKeyvaleAccountColumn& KeyvaleAccountColumnOf(qint32 TKeyvaleAccount::*member)
{
    return KeyvaleAccountColumnsDetail::ColumnWith(&TKeyvaleAccountColumn::IntegerMember, member);
}
consteval const TKeyvaleAccountColumn& KeyvaleAccountColumnOf(QString TKeyvaleAccount::*member)
{
    return KeyvaleAccountColumnsDetail::ColumnWith(&TKeyvaleAccountColumn::TextMember, member);
}
consteval const TKeyvaleAccountColumn& KeyvaleAccountColumnOf(TDateTime TKeyvaleAccount::*member)
{
    return KeyvaleAccountColumnsDetail::ColumnWith(&TKeyvaleAccountColumn::DateMember, member);
}
consteval const TKeyvaleAccountColumn& KeyvaleAccountIconColumn()
{
    for (const TKeyvaleAccountColumn& c : KeyvaleAccountColumns) {
        if (c.Kind == TKeyvaleColumnKind::Icon)
            return c;
    }
    throw "no icon column";
}

namespace KeyvaleAccountColumnsDetail {

constexpr std::array<const Column*, KeyvaleCustomFieldCount>
CustomColumns(Column::CustomTexts Account::*member)
{
    std::array<const Column*, KeyvaleCustomFieldCount> result{};
    for (const Column& c : KeyvaleAccountColumns) {
        if (c.CustomMember == member)
            result[static_cast<std::size_t>(c.CustomIndex)] = &c;
    }
    return result;
}

// Each custom value and each label has exactly one column.
constexpr bool EachCustomOnce(Column::CustomTexts Account::*member)
{
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i) {
        int found = 0;
        for (const Column& c : KeyvaleAccountColumns)
            found += c.CustomMember == member && c.CustomIndex == i ? 1 : 0;
        if (found != 1)
            return false;
    }
    return true;
}
static_assert(EachCustomOnce(&Account::Custom) && EachCustomOnce(&Account::CuName));

} // namespace KeyvaleAccountColumnsDetail

// The columns of the custom values ("Custom0".."Custom19") and of their labels ("CuName0"..
// "CuName19"), by number.
inline constexpr std::array<const TKeyvaleAccountColumn*, KeyvaleCustomFieldCount>
    AccountCustomValueColumns =
        KeyvaleAccountColumnsDetail::CustomColumns(&TKeyvaleAccount::Custom);
inline constexpr std::array<const TKeyvaleAccountColumn*, KeyvaleCustomFieldCount>
    AccountCustomLabelColumns =
        KeyvaleAccountColumnsDetail::CustomColumns(&TKeyvaleAccount::CuName);

// The columns of a CSV export in the file's order. The one null entry is the attachment's
// name, which the account carries while it is edited but the table never stores.
inline constexpr std::array<const TKeyvaleAccountColumn*, AccountExportColumnCount>
    AccountExportColumns = KeyvaleAccountColumnsDetail::ColumnsByPlace<AccountExportColumnCount>(
        &TKeyvaleAccountColumn::ExportOrder);

// The columns a CSV import can fill, in the order its match list offers their targets.
inline constexpr std::array<const TKeyvaleAccountColumn*, AccountImportTargetCount>
    AccountImportColumns = KeyvaleAccountColumnsDetail::ColumnsByPlace<AccountImportTargetCount>(
        &TKeyvaleAccountColumn::ImportOrder);

// Caption of each field: the details view's default label and the column picker's entry.
inline constexpr std::array<QLatin1String, AccountFieldCount> AccountFieldCaptions =
    KeyvaleAccountColumnsDetail::ByNumber<AccountFieldCount>(&TKeyvaleAccountColumn::FieldNumber,
                                                             &TKeyvaleAccountColumn::Caption);

// Column of the accounts table behind each field: the accounts are loaded in order of the sort
// field's column. The only source of a column name in the loading query.
inline constexpr std::array<QLatin1String, AccountFieldCount> AccountFieldColumns =
    KeyvaleAccountColumnsDetail::ByNumber<AccountFieldCount>(&TKeyvaleAccountColumn::FieldNumber,
                                                             &TKeyvaleAccountColumn::Name);

// Columns the grid's search looks in, in this order.
inline constexpr std::array<QLatin1String, AccountSearchColumnCount> AccountSearchColumns =
    KeyvaleAccountColumnsDetail::ByNumber<AccountSearchColumnCount>(
        &TKeyvaleAccountColumn::SearchOrder, &TKeyvaleAccountColumn::Name);
