// Feeds arbitrary search texts and values to the accounts search. Its comparison of values as
// they lie (ASCII byte by byte, other characters through the Unicode upper-casing) must answer
// exactly as upper-casing both texts in full and looking for one in the other, for values in
// UTF-8 as stored (broken bytes included) and in UTF-16 as accounts hold them (lone surrogates
// included), and for a row's stored values packed as the grid keeps them, judged afresh or
// through what a search learns of the row.

#include "KeyvaleAccountColumns.h"
#include "KeyvaleSearchMatch.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

void AppendVarint(std::string& out, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    out.push_back(static_cast<char>(value));
}

// A row's values packed as stored (TKeyvaleAccountRowReader::Pack), made of the bytes: per
// column one byte, a number column's value, or for a text column 0 for NULL, else one more
// than the length of its text, which the next bytes give. The searched texts go to searched.
std::string PackedRowOf(const std::uint8_t* data, std::size_t size,
                        std::vector<std::string_view>& searched)
{
    std::string packed;
    std::size_t at = 0;
    const auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        switch (column.Kind) {
        case TKeyvaleColumnKind::Icon:
            break;
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
        case TKeyvaleColumnKind::Favorite:
            AppendVarint(packed, next());
            break;
        case TKeyvaleColumnKind::Text:
        case TKeyvaleColumnKind::Date: {
            const unsigned control = next();
            if (control == 0) {
                AppendVarint(packed, 0);
                break;
            }
            const std::size_t length = std::min<std::size_t>(control - 1, size - at);
            AppendVarint(packed, length + 1);
            if (column.SearchOrder >= 0)
                searched.emplace_back(reinterpret_cast<const char*>(data + at), length);
            packed.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
            break;
        }
        }
    }
    return packed;
}

// Judges the bytes as a packed row both ways, from a copy of their exact size, so that a read
// beyond them shows; the answer of both.
bool MatchesPackedBothWays(const TKeyvaleSearchNeedle& needle, std::string_view bytes)
{
    const std::unique_ptr<char[]> copy(new char[std::max<std::size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const std::string_view packed(copy.get(), bytes.size());
    const bool afresh = needle.MatchesPacked(packed);
    Check(needle.MatchesPacked(packed, KeyvalePackedSearchSpan(packed)) == afresh);
    return afresh;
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

    // The value's bytes taken as a packed row, seldom a whole one; then a row made of them.
    MatchesPackedBothWays(needle, stored);
    std::vector<std::string_view> searched;
    const std::string packed = PackedRowOf(value, valueSize, searched);
    const bool inRow = std::any_of(searched.begin(), searched.end(), [&](std::string_view text) {
        return FoldedContains(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                              searchText);
    });
    Check(MatchesPackedBothWays(needle, packed) == (inRow || searchText.isEmpty()));
    return 0;
}
