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

#include <string>
#include <string_view>

struct TKeyvaleStoredText;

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
