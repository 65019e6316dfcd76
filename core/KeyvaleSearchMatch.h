#pragma once

// The accounts search's comparison: a search text is found in a value when the value contains
// it without regard to case, both sides going through the same full Unicode upper-casing (so
// "ß" meets "SS"). Values are judged as they lie, in the vault's UTF-8 or in an account's text,
// without a folded copy of each: ASCII, nearly every value, is compared byte by byte ignoring
// ASCII case, which for ASCII is exactly what the Unicode upper-casing does; only a value that
// holds other characters goes through the Unicode upper-casing, into storage wiped afterwards,
// since the searched values include passwords.

#include "KeyvaleAccount.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

struct TKeyvaleStoredText;

// What a search learns of a packed row (TKeyvaleAccountRowReader::Pack) once and keeps beside
// it, so that the next searches of the row need not read its columns again: where its searched
// values lie, from the first one's bytes to the end of the last, and whether all of them are
// ASCII. Such a row is searched by one scan of those bytes with the search text's ASCII case
// ignored; the few places where the text shows up there (a hit, or bytes spanning a length or
// two values) are judged as MatchesPacked judges, and rows beyond ASCII always are.
struct TKeyvaleSearchSpan
{
    enum class TKind : std::uint8_t
    {
        Unknown, // not looked at yet
        Ascii,   // Begin and End hold
        Other,   // values beyond ASCII, or a row the scan could not take
    };
    TKind Kind = TKind::Unknown;
    std::uint16_t Begin = 0; // offsets into the packed row
    std::uint32_t End = 0;
};

// Looks at a packed row for TKeyvaleSearchSpan: the span, or a Kind of Other.
TKeyvaleSearchSpan KeyvalePackedSearchSpan(std::string_view packed);

// The upper-casing both sides of a search comparison go through.
QString KeyvaleSearchFold(const QString& text);

class TKeyvaleSearchNeedle
{
public:
    // searchText as typed, trimmed by the caller; an empty one matches everything.
    explicit TKeyvaleSearchNeedle(const QString& searchText);

    const QString& Text() const { return FText; }
    bool IsEmpty() const { return FFolded.isEmpty(); }

    // Whether one value, in UTF-8 as stored, contains the search text.
    bool MatchesUtf8(std::string_view text) const;
    // The same for a value as an account holds it.
    bool MatchesText(const QString& text) const;
    // Whether one of the account's search columns contains the search text.
    bool MatchesAccount(const TKeyvaleAccount& account) const;
    // The same for a row's packed stored values (TKeyvaleAccountRowReader::Pack); a row that was
    // not found (no values) matches only the empty search text. Safe to call on several threads
    // at once.
    bool MatchesPacked(std::string_view packed) const;
    // The same, as fast as the row's span (KeyvalePackedSearchSpan of the same bytes) lets it.
    // Safe to call on several threads at once.
    bool MatchesPacked(std::string_view packed, const TKeyvaleSearchSpan& span) const;

private:
    // The value through the Unicode upper-casing, compared with the folded search text.
    bool MatchesFolded(QString text) const;
    // Whether one of count values in UTF-8, in the order they lie in memory, contains the
    // search text (not empty).
    bool MatchesStored(const TKeyvaleStoredText* texts, std::size_t count) const;

    QString FText;
    QString FFolded;       // the search text upper-cased
    std::string FAscii;    // FFolded in bytes when it is ASCII alone
    bool FIsAscii = false; // FAscii holds it
};
