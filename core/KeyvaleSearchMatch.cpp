#include "KeyvaleSearchMatch.h"

#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSecretText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The search columns in their search order: the likeliest places of a hit come first, so a
// matching row is decided early.
const std::vector<std::size_t>& SearchColumnIndices()
{
    static const std::vector<std::size_t> indices = [] {
        std::vector<std::size_t> result(AccountSearchColumnCount);
        for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
            if (KeyvaleAccountColumns[i].SearchOrder >= 0)
                result[static_cast<std::size_t>(KeyvaleAccountColumns[i].SearchOrder)] = i;
        }
        return result;
    }();
    return indices;
}

// The ASCII upper-casing of a code unit; anything beyond ASCII stays as it is.
template <class Unit> constexpr unsigned AsciiUpper(Unit unit)
{
    const auto value = static_cast<unsigned>(unit);
    return value >= 'a' && value <= 'z' ? value - ('a' - 'A') : value;
}

// Whether the units from pos on begin with the needle, ignoring ASCII case: the needle is
// ASCII and upper-case, so a unit beyond ASCII never equals its unit.
template <class Unit>
bool AsciiMatchAt(const Unit* text, std::size_t size, std::size_t pos, const std::string& needle)
{
    if (size - pos < needle.size())
        return false;
    for (std::size_t j = 0; j < needle.size(); ++j) {
        if (AsciiUpper(text[pos + j]) != static_cast<unsigned char>(needle[j]))
            return false;
    }
    return true;
}

// Looks for the ASCII needle in text ignoring ASCII case, up to the first unit beyond ASCII.
// True on a hit, which lies wholly in the ASCII part before such a unit; otherwise nonAscii
// tells whether the text holds one, so that only then the Unicode upper-casing must decide.
template <class Unit>
bool AsciiFind(const Unit* text, std::size_t size, const std::string& needle, bool& nonAscii)
{
    nonAscii = false;
    const unsigned first = static_cast<unsigned char>(needle[0]);
    std::size_t i = 0;
    if constexpr (sizeof(Unit) == 1 && std::endian::native == std::endian::little) {
        // Eight bytes at a time: a byte beyond ASCII ends the fast part, and only bytes that
        // equal the needle's first byte ignoring case (OR 0x20, which may let a few others
        // through) are compared in full.
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t pattern = kOnes * (first | 0x20U);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        for (; i < size; i += 8) {
            // The last stretch is read padded with zero bytes; a place in the padding is no hit.
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, std::min<std::size_t>(8, size - i));
            if ((word & kHigh) != 0)
                break;
            const std::uint64_t diff = (word | (kOnes * 0x20U)) ^ pattern;
            // A high bit for each byte of diff that is zero, exactly.
            std::uint64_t zeros = ~(((diff & kLow) + kLow) | diff | kLow);
            while (zeros != 0) {
                const std::size_t pos = i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
                if (pos < size && AsciiMatchAt(text, size, pos, needle))
                    return true;
                zeros &= zeros - 1;
            }
        }
    }
    for (; i < size; ++i) {
        const auto unit = static_cast<unsigned>(text[i]);
        if (unit >= 0x80) {
            nonAscii = true;
            return false;
        }
        if (AsciiUpper(unit) == first && AsciiMatchAt(text, size, i, needle))
            return true;
    }
    return false;
}

// Whether every unit is ASCII.
template <class Unit> bool IsAscii(const Unit* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString KeyvaleSearchFold(const QString& text)
{
    return text.toUpper();
}

TKeyvaleSearchNeedle::TKeyvaleSearchNeedle(const QString& searchText)
    : FText(searchText), FFolded(KeyvaleSearchFold(searchText))
{
    FIsAscii = IsAscii(FFolded.utf16(), static_cast<std::size_t>(FFolded.size()));
    if (FIsAscii)
        FAscii = FFolded.toStdString();
}

bool TKeyvaleSearchNeedle::MatchesFolded(QString text) const
{
    // The upper-cased copy may share the value's buffer when nothing changed; wiping it first
    // only lets go of it, and the value's own copy is wiped next.
    QString folded = KeyvaleSearchFold(text);
    const bool found = folded.contains(FFolded);
    KeyvaleWipeString(folded);
    KeyvaleWipeString(text);
    return found;
}

bool TKeyvaleSearchNeedle::MatchesUtf8(std::string_view text) const
{
    if (IsEmpty())
        return true;
    bool nonAscii = false;
    if (FIsAscii) {
        if (AsciiFind(text.data(), text.size(), FAscii, nonAscii))
            return true;
    } else {
        // Upper-cased ASCII is ASCII: it cannot hold a search text that is not.
        nonAscii = !IsAscii(text.data(), text.size());
    }
    return nonAscii &&
           MatchesFolded(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TKeyvaleSearchNeedle::MatchesText(const QString& text) const
{
    if (IsEmpty())
        return true;
    const auto* units = text.utf16();
    const auto size = static_cast<std::size_t>(text.size());
    bool nonAscii = false;
    if (FIsAscii) {
        if (AsciiFind(units, size, FAscii, nonAscii))
            return true;
    } else {
        nonAscii = !IsAscii(units, size);
    }
    // A copy of its own, so that wiping it never touches the account's text.
    return nonAscii && MatchesFolded(QString(text.constData(), text.size()));
}

bool TKeyvaleSearchNeedle::MatchesAccount(const TKeyvaleAccount& account) const
{
    if (IsEmpty())
        return true;
    for (const std::size_t index : SearchColumnIndices()) {
        if (MatchesText(KeyvaleAccountColumns[index].Text(account)))
            return true;
    }
    return false;
}

bool TKeyvaleSearchNeedle::MatchesPacked(std::string_view packed) const
{
    if (IsEmpty())
        return true;
    static const std::bitset<KeyvaleAccountColumnCount> searched = [] {
        std::bitset<KeyvaleAccountColumnCount> result;
        for (const std::size_t index : SearchColumnIndices())
            result.set(index);
        return result;
    }();
    // Kept from row to row, so that judging one writes only its search columns.
    thread_local std::array<std::string_view, KeyvaleAccountColumnCount> texts;
    if (packed.empty() || !KeyvaleUnpackTexts(packed, searched, texts))
        return false;
    for (const std::size_t index : SearchColumnIndices()) {
        if (!texts[index].empty() && MatchesUtf8(texts[index]))
            return true;
    }
    return false;
}
