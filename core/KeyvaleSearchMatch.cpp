#include "KeyvaleSearchMatch.h"

#include "KeyvaleAccountColumns.h"
#include "KeyvaleSecretText.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One stored value among the bytes of a packed row.
struct TKeyvaleStoredText
{
    const char* Begin;
    const char* End;
};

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

// Looks for the ASCII needle in UTF-16 units ignoring ASCII case, up to the first unit beyond
// ASCII. True on a hit, which lies wholly in the ASCII part before such a unit; otherwise
// nonAscii tells whether the text holds one, so that only then the Unicode upper-casing must
// decide.
template <class Unit>
bool AsciiFind(const Unit* text, std::size_t size, const std::string& needle, bool& nonAscii)
{
    nonAscii = false;
    const unsigned first = static_cast<unsigned char>(needle[0]);
    for (std::size_t i = 0; i < size; ++i) {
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

using TStoredText = TKeyvaleStoredText;

// The search of UTF-8 values in one pass over the bytes that hold them, which may lie apart
// (the values of a packed row, with their lengths and other columns between them). A byte
// that begins the needle and one that may end it, ignoring case, mark a candidate, compared
// in full only within the value it lies in; a byte beyond ASCII marks its value for the
// Unicode upper-casing, which alone decides for such a value when no ASCII hit was found: an
// ASCII hit stays one after upper-casing, since UTF-8 never uses ASCII bytes inside another
// character and the upper-casing maps each character on its own.
class TStoredTextScan
{
public:
    TStoredTextScan(const TStoredText* texts, std::size_t count, const std::string* needle)
        : FTexts(texts), FCount(count), FNeedle(needle)
    {}

    // True on an ASCII hit (only with a needle); otherwise Unicode tells which values, by bit
    // of their index, hold bytes beyond ASCII.
    bool Run(std::uint64_t& unicode);

private:
    // The index of the value at or after the cursor whose end lies beyond pos, or FCount.
    std::size_t ValueAt(const char* pos, std::size_t& cursor) const
    {
        while (cursor < FCount && FTexts[cursor].End <= pos)
            ++cursor;
        return cursor;
    }
    bool IsHit(const char* pos)
    {
        const std::size_t index = ValueAt(pos, FCandidateCursor);
        if (index == FCount || pos < FTexts[index].Begin)
            return false; // between values
        const TStoredText& text = FTexts[index];
        return AsciiMatchAt(text.Begin, static_cast<std::size_t>(text.End - text.Begin),
                            static_cast<std::size_t>(pos - text.Begin), *FNeedle);
    }
    void MarkUnicode(const char* pos, std::uint64_t& unicode)
    {
        const std::size_t index = ValueAt(pos, FUnicodeCursor);
        if (index < FCount && pos >= FTexts[index].Begin)
            unicode |= std::uint64_t(1) << index;
    }

    const TStoredText* FTexts;
    std::size_t FCount;
    const std::string* FNeedle; // upper-case ASCII, or null to look for bytes beyond ASCII only
    std::size_t FCandidateCursor = 0;
    std::size_t FUnicodeCursor = 0;
};

bool TStoredTextScan::Run(std::uint64_t& unicode)
{
    unicode = 0;
    if (FCount == 0)
        return false;
    const char* p = FTexts[0].Begin;
    const char* const end = FTexts[FCount - 1].End;
    // A needle's first and last byte, each with the bit that tells case set in the text's
    // byte when it is a letter: a byte ORed with 0x20 is a lower-case letter only when it was
    // that letter in either case, so for letters this compares exactly ignoring case.
    const std::size_t last = FNeedle != nullptr ? FNeedle->size() - 1 : 0;
    const auto caseBit = [](char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? 0x20 : 0);
    };
    const unsigned char firstFold = FNeedle != nullptr ? caseBit((*FNeedle)[0]) : 0;
    const unsigned char lastFold = FNeedle != nullptr ? caseBit((*FNeedle)[last]) : 0;
    const unsigned char first =
        FNeedle != nullptr ? static_cast<unsigned char>((*FNeedle)[0] | firstFold) : 0;
    const unsigned char final =
        FNeedle != nullptr ? static_cast<unsigned char>((*FNeedle)[last] | lastFold) : 0;
#if defined(__SSE2__)
    const __m128i firstVector = _mm_set1_epi8(static_cast<char>(first));
    const __m128i finalVector = _mm_set1_epi8(static_cast<char>(final));
    const __m128i firstFoldVector = _mm_set1_epi8(static_cast<char>(firstFold));
    const __m128i lastFoldVector = _mm_set1_epi8(static_cast<char>(lastFold));
    // Sixteen places from at, which stand for those from actual: of them the first valid
    // bytes are looked at, and the first validStarts as the start of a hit.
    const auto block = [&](const char* at, const char* actual, unsigned valid, unsigned validStarts)
        __attribute__((always_inline))
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes)) & valid;
        if (FNeedle != nullptr) {
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last));
            const __m128i starts =
                _mm_cmpeq_epi8(_mm_or_si128(bytes, firstFoldVector), firstVector);
            const __m128i finals = _mm_cmpeq_epi8(_mm_or_si128(ends, lastFoldVector), finalVector);
            unsigned candidates =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(starts, finals))) &
                validStarts;
            for (; candidates != 0; candidates &= candidates - 1) {
                if (IsHit(actual + std::countr_zero(candidates)))
                    return true;
            }
        }
        for (; high != 0; high &= high - 1)
            MarkUnicode(actual + std::countr_zero(high), unicode);
        return false;
    };
    // In place as long as a needle's last byte lies in the bytes, ...
    for (; end - p >= static_cast<std::ptrdiff_t>(16 + last); p += 16) {
        if (block(p, p, 0xFFFF, 0xFFFF))
            return true;
    }
    // ... then the rest in a copy padded with zero bytes, for a needle not too long: fewer
    // than 32 bytes, read in two blocks and the needle's last byte 16 further at most.
    constexpr std::size_t kPadded = 64;
    if (last <= 16) {
        const auto rest = static_cast<std::size_t>(end - p); // below 16 + last
        std::array<char, kPadded> padded{};
        std::memcpy(padded.data(), p, rest);
        const std::size_t starts = FNeedle != nullptr && rest > last ? rest - last : 0;
        const auto firstBits = [](std::size_t n) { return n >= 16 ? 0xFFFFU : (1U << n) - 1; };
        for (std::size_t offset = 0; offset < rest; offset += 16) {
            if (block(padded.data() + offset, p + offset, firstBits(rest - offset),
                      starts > offset ? firstBits(starts - offset) : 0))
                return true;
        }
        return false;
    }
#endif
    for (; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x80)
            MarkUnicode(p, unicode);
        else if (FNeedle != nullptr && static_cast<std::size_t>(end - p) > last &&
                 (byte | firstFold) == first &&
                 (static_cast<unsigned char>(p[last]) | lastFold) == final && IsHit(p))
            return true;
    }
    return false;
}

// How a packed row (TKeyvaleAccountRowReader::Pack) is read up to its last searched column:
// per read column a number (zigzag LEB128) or a text (LEB128 of its length plus one, 0 for
// NULL, then its bytes), searched or not.
enum class TPackedStep : unsigned char
{
    Number,
    Text,
    Searched,
};
struct TPackedLayout
{
    std::array<TPackedStep, KeyvaleAccountColumnCount> Steps{};
    std::size_t Count = 0;
};
constexpr TPackedLayout kPackedLayout = [] {
    TPackedLayout layout;
    std::size_t searchedEnd = 0;
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        switch (column.Kind) {
        case TKeyvaleColumnKind::Icon:
            continue; // not packed
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
        case TKeyvaleColumnKind::Favorite:
            layout.Steps[layout.Count++] = TPackedStep::Number;
            break;
        case TKeyvaleColumnKind::Text:
        case TKeyvaleColumnKind::Date:
            layout.Steps[layout.Count++] =
                column.SearchOrder >= 0 ? TPackedStep::Searched : TPackedStep::Text;
            if (column.SearchOrder >= 0)
                searchedEnd = layout.Count;
            break;
        }
    }
    layout.Count = searchedEnd;
    return layout;
}();
static_assert(AccountSearchColumnCount <= 64, "a scan marks values by bit");

// Reads one LEB128 number of more than one byte; false when the bytes end first.
bool ReadLongPackedNumber(const char*& p, const char* end, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; p != end && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// The packed row's searched values that are not empty, in the row's order; false when the
// bytes are no packed row.
bool PackedSearchedTexts(std::string_view packed, std::array<TStoredText, 64>& texts,
                         std::size_t& count)
{
    count = 0;
    const char* p = packed.data();
    const char* const end = p + packed.size();
    // One step per column, unrolled: what each column holds is known when compiling.
    const auto step = [&]<TPackedStep Kind>() __attribute__((always_inline))
    {
        // Nearly every length and number takes one byte.
        std::uint64_t number = 0;
        if (p != end && static_cast<unsigned char>(*p) < 0x80)
            number = static_cast<unsigned char>(*p++);
        else if (!ReadLongPackedNumber(p, end, number))
            return false;
        if (Kind == TPackedStep::Number || number <= 1)
            return true; // a number, NULL or empty
        if (number - 1 > static_cast<std::uint64_t>(end - p))
            return false;
        const char* const valueEnd = p + (number - 1);
        if (Kind == TPackedStep::Searched)
            texts[count++] = {p, valueEnd};
        p = valueEnd;
        return true;
    };
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return (step.template operator()<kPackedLayout.Steps[I]>() && ...);
    }
    (std::make_index_sequence<kPackedLayout.Count>());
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

// The bytes a packed row must hold after its span for a scan of the span to read whole blocks
// of 16 past any place in it, and so only bytes of the row. Every stored row has more: each
// column after the last searched one takes a byte at least.
constexpr std::size_t kSpanSlack = 16;

// Whether the needle (upper-case ASCII, not longer than the bytes) shows up in the bytes
// ignoring ASCII case, within a value or across the bytes between two. Reads up to
// kSpanSlack - 1 bytes past the end.
bool AsciiSpanMayHold(const char* text, std::size_t size, const std::string& needle)
{
    const std::size_t last = needle.size() - 1;
    const std::size_t starts = size - last; // the places a hit may begin at
    // As in TStoredTextScan: the first and last byte compared with the bit that tells case set.
    const auto caseBit = [](char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? 0x20 : 0);
    };
    const unsigned char firstFold = caseBit(needle[0]);
    const unsigned char lastFold = caseBit(needle[last]);
    const auto first = static_cast<unsigned char>(needle[0] | firstFold);
    const auto final = static_cast<unsigned char>(needle[last] | lastFold);
#if defined(__SSE2__)
    const __m128i firstVector = _mm_set1_epi8(static_cast<char>(first));
    const __m128i finalVector = _mm_set1_epi8(static_cast<char>(final));
    const __m128i firstFoldVector = _mm_set1_epi8(static_cast<char>(firstFold));
    const __m128i lastFoldVector = _mm_set1_epi8(static_cast<char>(lastFold));
    for (std::size_t at = 0; at < starts; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + last));
        const __m128i firsts = _mm_cmpeq_epi8(_mm_or_si128(bytes, firstFoldVector), firstVector);
        const __m128i finals = _mm_cmpeq_epi8(_mm_or_si128(ends, lastFoldVector), finalVector);
        unsigned candidates =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, finals)));
        if (starts - at < 16)
            candidates &= (1U << (starts - at)) - 1;
        for (; candidates != 0; candidates &= candidates - 1) {
            if (AsciiMatchAt(text, size,
                             at + static_cast<std::size_t>(std::countr_zero(candidates)), needle))
                return true;
        }
    }
    return false;
#else
    for (std::size_t at = 0; at < starts; ++at) {
        if ((static_cast<unsigned char>(text[at]) | firstFold) == first &&
            (static_cast<unsigned char>(text[at + last]) | lastFold) == final &&
            AsciiMatchAt(text, size, at, needle))
            return true;
    }
    return false;
#endif
}

} // namespace

TKeyvaleSearchSpan KeyvalePackedSearchSpan(std::string_view packed)
{
    TKeyvaleSearchSpan span;
    span.Kind = TKeyvaleSearchSpan::TKind::Other;
    std::array<TStoredText, 64> texts;
    std::size_t count = 0;
    if (packed.empty() || !PackedSearchedTexts(packed, texts, count))
        return span;
    if (count == 0) {
        span.Kind = TKeyvaleSearchSpan::TKind::Ascii; // nothing to find: an empty span
        return span;
    }
    const auto begin = static_cast<std::size_t>(texts[0].Begin - packed.data());
    const auto end = static_cast<std::size_t>(texts[count - 1].End - packed.data());
    if (begin > std::numeric_limits<std::uint16_t>::max() ||
        end > std::numeric_limits<std::uint32_t>::max() || packed.size() - end < kSpanSlack)
        return span;
    std::uint64_t unicode = 0;
    TStoredTextScan(texts.data(), count, nullptr).Run(unicode);
    if (unicode != 0)
        return span;
    span.Kind = TKeyvaleSearchSpan::TKind::Ascii;
    span.Begin = static_cast<std::uint16_t>(begin);
    span.End = static_cast<std::uint32_t>(end);
    return span;
}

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

bool TKeyvaleSearchNeedle::MatchesStored(const TStoredText* texts, std::size_t count) const
{
    // Upper-cased ASCII is ASCII: a search text that is not can only be in a value beyond it.
    TStoredTextScan scan(texts, count, FIsAscii ? &FAscii : nullptr);
    std::uint64_t unicode = 0;
    if (scan.Run(unicode))
        return true;
    for (; unicode != 0; unicode &= unicode - 1) {
        const TStoredText& text = texts[std::countr_zero(unicode)];
        if (MatchesFolded(
                QString::fromUtf8(text.Begin, static_cast<qsizetype>(text.End - text.Begin))))
            return true;
    }
    return false;
}

bool TKeyvaleSearchNeedle::MatchesUtf8(std::string_view text) const
{
    if (IsEmpty())
        return true;
    const TStoredText stored{text.data(), text.data() + text.size()};
    return MatchesStored(&stored, 1);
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
    // The row's searched values are looked at where they lie, in one pass over their bytes.
    std::array<TStoredText, 64> texts;
    std::size_t count = 0;
    if (packed.empty() || !PackedSearchedTexts(packed, texts, count))
        return false;
    return MatchesStored(texts.data(), count);
}

bool TKeyvaleSearchNeedle::MatchesPacked(std::string_view packed,
                                         const TKeyvaleSearchSpan& span) const
{
    if (span.Kind != TKeyvaleSearchSpan::TKind::Ascii)
        return MatchesPacked(packed);
    if (IsEmpty())
        return true;
    // ASCII values upper-case to ASCII: a search text that is not is in none of them.
    if (!FIsAscii)
        return false;
    const std::size_t size = span.End - span.Begin;
    if (size < FAscii.size())
        return false;
    // Nearly every row ends here. Where the text shows up in the span, it may span a length or
    // two values: the row's values decide.
    return AsciiSpanMayHold(packed.data() + span.Begin, size, FAscii) && MatchesPacked(packed);
}
