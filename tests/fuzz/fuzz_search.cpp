// Feeds arbitrary search texts and values to the accounts search. Its comparison of values as
// they lie (ASCII byte by byte, other characters through the Unicode upper-casing) must answer
// exactly as upper-casing both texts in full and looking for one in the other, for values in
// UTF-8 as stored (broken bytes included) and in UTF-16 as accounts hold them (lone surrogates
// included).

#include "KeyvaleSearchMatch.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool FoldedContains(const QString& value, const QString& search)
{
    return search.isEmpty() || KeyvaleSearchFold(value).contains(KeyvaleSearchFold(search));
}

QString Utf16Of(const std::uint8_t* data, std::size_t size)
{
    return QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
}

} // namespace

// The first byte chooses how the search text is read (bit 0: UTF-16 units, else UTF-8) and the
// second how long it is; the rest is the value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool searchInUtf16 = (data[0] & 1) != 0;
    const std::size_t searchSize = std::min<std::size_t>(data[1], size - 2);
    const std::uint8_t* search = data + 2;
    const std::uint8_t* value = search + searchSize;
    const std::size_t valueSize = size - 2 - searchSize;

    const QString searchText = searchInUtf16
                                   ? Utf16Of(search, searchSize)
                                   : QString::fromUtf8(reinterpret_cast<const char*>(search),
                                                       static_cast<qsizetype>(searchSize));
    const TKeyvaleSearchNeedle needle(searchText);

    const std::string_view stored(reinterpret_cast<const char*>(value), valueSize);
    const QString read = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
    const bool expected = FoldedContains(read, searchText);
    Check(needle.MatchesUtf8(stored) == expected);
    Check(needle.MatchesText(read) == expected);

    const QString units = Utf16Of(value, valueSize);
    Check(needle.MatchesText(units) == FoldedContains(units, searchText));
    return 0;
}
