/*
 * Turns a password or key into a keyed cipher and encrypts values in the tagged or untagged
 * formats, as bytes or hexadecimal text. Every operation first calls CheckEncryptor, which picks
 * the hash, builds the cipher when none exists and keys it from the explicit key or else from the
 * password's material. EncryptBytes lays out tag, random IV, marker, length, data, padding and
 * digest, and Encrypt adds the hexadecimal form. Decrypt reverses both inside the caller's buffer
 * and moves the data to its start. FTmpBuffer briefly holds the first decrypted block and is wiped
 * after each use.
 */
#include "CREncryption.h"

#include "CRByteOrder.h"
#include "CRCipher.h"
#include "CRDECUtil.h"
#include "CRHash.h"
#include "CRRNG.h"
#include "CRSecureMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeadSize = 24; // tag and IV
constexpr std::size_t kIVSize = 8;
constexpr std::array<std::uint8_t, kTagSize> FormatTag = {
    0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5, 0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
constexpr std::uint32_t kMarker = 0xBAADF00D;

// The one generator behind every IV and every padding byte of the tagged formats.
TScRandom& EncryptionRandom()
{
    static TScRandomLFSR generator;
    return generator;
}

// The three AES choices build the same cipher and differ only in the key length CheckEncryptor
// passes to it. A value outside the enumeration falls out of the switch and throws.
std::unique_ptr<TSymmetricAlgorithm> CreateCipher(TCREncryptionAlgorithm algorithm)
{
    switch (algorithm) {
    case eaTripleDES:
        return std::make_unique<TCipher_3DES>();
    case eaBlowfish:
        return std::make_unique<TCipher_Blowfish>();
    case eaAES128:
    case eaAES192:
    case eaAES256:
        return std::make_unique<TCipher_Rijndael>();
    case eaCast128:
        return std::make_unique<TCipher_Cast128>();
    case eaRC4:
        return std::make_unique<TCipher_RC4>();
    }
    throw std::invalid_argument("Unknown encryption algorithm");
}

[[noreturn]] void ThrowUnsupportedKind(std::uint16_t dataType)
{
    throw std::runtime_error("Data type cannot be encrypted: " + std::to_string(dataType));
}

[[noreturn]] void ThrowInvalidSize()
{
    throw std::runtime_error("Invalid encrypted data size");
}

int HexValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Length of the text up to its terminator, at most capacity characters.
template <typename Char> std::size_t TextLength(const Char* text, std::size_t capacity) noexcept
{
    std::size_t length = 0;
    while (length < capacity && text[length] != Char{})
        ++length;
    return length;
}

// Decodes pairs of hexadecimal digits into bytes at out (which may be the text itself: each
// byte is written behind the characters it came from). Stops at the first pair that holds
// anything but a digit; returns the number of bytes.
template <typename Char>
std::size_t DecodeHex(const Char* text, std::size_t length, std::uint8_t* out) noexcept
{
    std::size_t count = 0;
    // The condition i + 1 < length leaves an odd last character unread; five characters give at
    // most two bytes.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        const int high = HexValue(static_cast<char16_t>(text[i]));
        const int low = HexValue(static_cast<char16_t>(text[i + 1]));
        if (high < 0 || low < 0)
            break;
        out[count++] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return count;
}

template <typename Text> Text EncodeHex(const TBytes& bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    Text text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(static_cast<typename Text::value_type>(kDigits[b >> 4]));
        text.push_back(static_cast<typename Text::value_type>(kDigits[b & 0x0F]));
    }
    return text;
}

// Whether the first 32 characters of a text spell the format tag in hexadecimal.
template <typename Char> bool TextHasTag(const Char* text, std::size_t length) noexcept
{
    // Decoding into a local array leaves the text unchanged when the answer is false, so an
    // unrecognised value stays as it was.
    if (length < 2 * kTagSize)
        return false;
    std::uint8_t head[kTagSize];
    return DecodeHex(text, 2 * kTagSize, head) == kTagSize &&
           std::memcmp(head, FormatTag.data(), kTagSize) == 0;
}

} // namespace

TCREncryptor::TCREncryptor()
    : FHashSHA1(std::make_unique<THash_SHA1>()), FHashMD5(std::make_unique<THash_MD5>())
{}

TCREncryptor::~TCREncryptor()
{
    SecureWipe(FTmpBuffer.data(), FTmpBuffer.size());
}

void TCREncryptor::SetEncryptionAlgorithm(TCREncryptionAlgorithm value)
{
    if (value == FEncryptionAlgorithm)
        return;
    FEncryptionAlgorithm = value;
    DropEncryptor();
}

void TCREncryptor::SetPassword(std::u16string_view value)
{
    if (FPassword.Equals(value.data(), value.size()))
        return;
    FPassword.Assign(value.data(), value.size());
    // CheckEncryptor prefers FKey over the password, so an explicit key left in place would keep
    // the old key in use.
    FKey.Clear();
    // Material of the old password is never used again.
    FKeyFromPassword.Clear();
    Password2Key();
    DropEncryptor();
    CheckEncryptor();
}

void TCREncryptor::SetKey(const TBytes& key, std::size_t offset, std::size_t count)
{
    // Written as count > size - offset so that offset + count cannot overflow. A 10-byte array
    // with offset 4 and count 7 throws, since only 6 bytes remain.
    if (offset > key.size() || count > key.size() - offset)
        throw std::out_of_range("Key range is outside the array");
    FKey.Assign(key.data() + offset, count);
    FPassword.Clear();
    FKeyFromPassword.Clear();
    DropEncryptor();
    CheckEncryptor();
}

void TCREncryptor::Password2Key()
{
    if (FPassword.IsEmpty())
        return;
    FHashSHA1->Initialize();
    FHashMD5->Initialize();
    TSecureBuffer<std::uint8_t> text;
    text.Resize(FPassword.Size() * 2);
    // Each UTF-16 unit becomes its low byte, then its high byte, so u"Ab" hashes the bytes 41 00
    // 62 00.
    for (std::size_t i = 0; i < FPassword.Size(); ++i) {
        text[2 * i] = static_cast<std::uint8_t>(FPassword[i] & 0xFF);
        text[2 * i + 1] = static_cast<std::uint8_t>(FPassword[i] >> 8);
    }
    TBytes sha1 = FHashSHA1->ComputeHash(text.Data(), 0, text.Size());
    TBytes md5 = FHashMD5->ComputeHash(text.Data(), 0, text.Size());
    // SHA-1's 20 bytes followed by MD5's 16 make 36 bytes, of which CheckEncryptor takes at most
    // 32.
    FKeyFromPassword.Resize(sha1.size() + md5.size());
    std::copy(sha1.begin(), sha1.end(), FKeyFromPassword.MutableData());
    std::copy(md5.begin(), md5.end(), FKeyFromPassword.MutableData() + sha1.size());
    SecureWipe(sha1.data(), sha1.size());
    SecureWipe(md5.data(), md5.size());
    // The hash objects live as long as the encryptor: they keep no copy of the key material.
    FHashSHA1->ForgetHash();
    FHashMD5->ForgetHash();
}

void TCREncryptor::DropEncryptor() noexcept
{
    FEncryptor.reset();
}

void TCREncryptor::CheckEncryptor()
{
    // The hash is chosen again on each call, so SetHashAlgorithm takes effect at the next
    // operation without rebuilding the cipher.
    FHash = FHashAlgorithm == haSHA1 ? FHashSHA1.get() : FHashMD5.get();
    if (!FEncryptor) {
        FEncryptor = CreateCipher(FEncryptionAlgorithm);
        FEncryptor->SetMode(cmCBC);
    }
    // RC4's key stream must restart for every call.
    if (FEncryptor->Initialized() && FEncryptionAlgorithm != eaRC4)
        return;
    if (!FKey.IsEmpty()) {
        FEncryptor->SetKey(FKey.Data(), FKey.Size());
        return;
    }
    if (FPassword.IsEmpty())
        throw std::runtime_error("Key is invalid. Set Key or Password first");
    std::size_t keySize;
    switch (FEncryptionAlgorithm) {
    case eaAES128:
        keySize = 16;
        break;
    case eaAES192:
        keySize = 24;
        break;
    case eaAES256:
        keySize = 32;
        break;
    default:
        keySize = static_cast<std::size_t>(FEncryptor->LegalKeySizes().MaxSize / 8);
        break;
    }
    // eaAES256 gives min(32, 32, 36) = 32 bytes. eaAES128 takes the first 16 bytes, all of them
    // from the SHA-1 digest.
    keySize = std::min({keySize, std::size_t{32}, FKeyFromPassword.Size()});
    FEncryptor->SetKey(FKeyFromPassword.Data(), keySize);
}

std::size_t TCREncryptor::DigestSize() const noexcept
{
    return FDataHeader == ehTagAndHash ? FHash->HashSize() : 0;
}

TBytes TCREncryptor::EncryptBytes(const std::uint8_t* data, std::uint32_t& length)
{
    CheckEncryptor();
    // The untagged output has the input's length and starts from a cleared IV each time, so equal
    // inputs give equal outputs.
    if (FDataHeader == ehNone) {
        if (length == 0)
            return {};
        TBytes result(data, data + length);
        FEncryptor->ClearIV();
        FEncryptor->EncodeBuffer(result.data(), result.data(), result.size());
        return result;
    }

    const std::size_t n = length;
    const std::size_t h = DigestSize();
    const std::size_t b = FEncryptor->BlockSize();
    // With n = 10, MD5 (h = 16) and b = 8, t = ((10 + 8 + 16) / 8 + 1) * 8 = 40. That leaves 6
    // padding bytes and a 64-byte result; the padding always comes to between 1 and b bytes.
    const std::size_t t = ((n + 8 + h) / b + 1) * b;
    if (kHeadSize + t > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Data is too long to encrypt");

    TBytes result(FormatTag.begin(), FormatTag.end());
    result.resize(kHeadSize + t);
    // The random IV is written into bytes 16 to 23 of the output and set on the cipher from there,
    // so decryption reads back the same IV.
    EncryptionRandom().Random(result, kTagSize, kIVSize);
    FEncryptor->SetIV(result, kTagSize, kIVSize);
    StoreLittleEndian32(result.data() + kHeadSize, kMarker);
    StoreLittleEndian32(result.data() + kHeadSize + 4, static_cast<std::uint32_t>(n));
    if (n > 0)
        std::memcpy(result.data() + kHeadSize + 8, data, n);
    // Padding fills the gap from just after the data to where the digest begins. In the example
    // above that is 6 bytes, at offsets 42 to 47, with the digest at 48.
    EncryptionRandom().Random(result, kHeadSize + 8 + n, t - n - 8 - h);
    if (FDataHeader == ehTagAndHash) {
        FHash->Initialize();
        const TBytes digest = FHash->ComputeHash(data, 0, n);
        std::memcpy(result.data() + kHeadSize + t - h, digest.data(), h);
    }
    FEncryptor->EncodeBuffer(result.data() + kHeadSize, result.data() + kHeadSize, t - h);
    length = static_cast<std::uint32_t>(result.size());
    return result;
}

void TCREncryptor::EncryptBytesInPlace(std::uint8_t* data, std::uint32_t length)
{
    // Tagged output is longer than its input and cannot fit in the caller's buffer.
    if (FDataHeader != ehNone)
        throw std::logic_error("Only the untagged format can be encrypted in place");
    CheckEncryptor();
    FEncryptor->ClearIV();
    FEncryptor->EncodeBuffer(data, data, length);
}

void TCREncryptor::EncryptBuffersInPlace(std::uint8_t* const* buffers, std::size_t count,
                                         std::uint32_t length)
{
    if (FDataHeader != ehNone)
        throw std::logic_error("Only the untagged format can be encrypted in place");
    CheckEncryptor();
    FEncryptor->ClearIV();
    // A stream cipher's buffers follow one another in its key stream: one at a time.
    if (FEncryptor->OutputBlockSize() != FEncryptor->BlockSize()) {
        // Each pass through EncryptBytesInPlace calls CheckEncryptor, which re-keys the cipher
        // when it is RC4, and ClearIV. Each buffer is therefore encrypted as if it were alone.
        for (std::size_t i = 0; i < count; ++i)
            EncryptBytesInPlace(buffers[i], length);
        return;
    }
    FEncryptor->EncodeBuffersFromIV(buffers, count, length);
}

TCREncryptedValue TCREncryptor::Encrypt(const std::uint8_t* data, std::uint16_t dataType,
                                        std::uint32_t& length)
{
    if (dataType != CRDataKindString && dataType != CRDataKindWideString &&
        dataType != CRDataKindBytes)
        ThrowUnsupportedKind(dataType);
    TBytes bytes = EncryptBytes(data, length);
    switch (dataType) {
    case CRDataKindString:
        // Each encrypted byte becomes two hexadecimal characters, so a 64-byte result becomes 128
        // characters.
        length *= 2;
        return EncodeHex<std::string>(bytes);
    case CRDataKindWideString:
        length *= 2;
        return EncodeHex<std::u16string>(bytes);
    default:
        return bytes;
    }
}

bool TCREncryptor::Decrypt(void* data, std::uint16_t dataType, std::uint32_t& length)
{
    CheckEncryptor();
    auto* bytes = static_cast<std::uint8_t*>(data);
    if (FDataHeader != ehNone)
        return DecryptTagged(bytes, dataType, length);

    switch (dataType) {
    case CRDataKindString: {
        const auto* text = static_cast<const char*>(data);
        length = static_cast<std::uint32_t>(DecodeHex(text, TextLength(text, length), bytes));
        break;
    }
    case CRDataKindWideString: {
        const auto* text = static_cast<const char16_t*>(data);
        length = static_cast<std::uint32_t>(DecodeHex(text, TextLength(text, length), bytes));
        break;
    }
    case CRDataKindBytes:
        break;
    default:
        ThrowUnsupportedKind(dataType);
    }
    // An untagged value cannot be recognised, so any buffer is decrypted and true is returned.
    FEncryptor->ClearIV();
    FEncryptor->DecodeBuffer(bytes, bytes, length);
    return true;
}

bool TCREncryptor::DecryptTagged(std::uint8_t* data, std::uint16_t dataType, std::uint32_t& length)
{
    // Recognition: a value without the tag is not ours and stays as it is.
    switch (dataType) {
    case CRDataKindBytes:
        if (length < kTagSize || std::memcmp(data, FormatTag.data(), kTagSize) != 0)
            return false;
        break;
    case CRDataKindString: {
        const auto* text = reinterpret_cast<const char*>(data);
        const std::size_t textLength = TextLength(text, length);
        // The length is set to the character count before the tag is checked, so a false return
        // still reports where the text ended.
        length = static_cast<std::uint32_t>(textLength);
        if (!TextHasTag(text, textLength))
            return false;
        length = static_cast<std::uint32_t>(DecodeHex(text, textLength, data));
        break;
    }
    case CRDataKindWideString: {
        const auto* text = reinterpret_cast<const char16_t*>(data);
        const std::size_t textLength = TextLength(text, length);
        length = static_cast<std::uint32_t>(textLength);
        if (!TextHasTag(text, textLength))
            return false;
        length = static_cast<std::uint32_t>(DecodeHex(text, textLength, data));
        break;
    }
    default:
        ThrowUnsupportedKind(dataType);
    }

    const std::size_t h = DigestSize();
    const std::size_t b = FEncryptor->BlockSize();
    // The smallest tagged value is the 24 head bytes, plus 8 bytes of marker and length, plus the
    // digest.
    if (length < h + 32)
        ThrowInvalidSize();
    std::size_t size = length - kHeadSize;
    FEncryptor->SetIV(TBytes(data + kTagSize, data + kHeadSize), 0, kIVSize);
    if (dataType == CRDataKindBytes) {
        // Storage may have padded the value with zero bytes: drop them and round up again.
        while (size > b && data[kHeadSize + size - 1] == 0)
            --size;
        // With b = 8, a 64-byte value stored as 70 bytes ends in six zero bytes, giving size 46.
        // Trimming brings it to 40, or below that if the value itself ended in zeros, and rounding
        // up gives 40 again.
        size = (size + b - 1) / b * b;
        // Rounding may only restore dropped zeros, never reach past the value.
        if (size > length - kHeadSize)
            ThrowInvalidSize();
    }
    // The run must hold at least the marker and the length, also after the zeros were dropped.
    if (size % b != 0 || size < h + 8)
        ThrowInvalidSize();
    if (FDataHeader == ehTagAndHash)
        FHash->Initialize();
    size -= h;

    // Only the first block is decrypted into FTmpBuffer at first, so the length can be read before
    // anything is written over the value.
    const std::size_t first = std::min(b, size);
    std::memcpy(FTmpBuffer.data(), data + kHeadSize, first);
    FEncryptor->DecodeBuffer(FTmpBuffer.data(), FTmpBuffer.data(), first);
    const std::uint32_t n = LoadLittleEndian32(FTmpBuffer.data() + 4);
    // size is at least 8 here, so size - 8 cannot wrap. A length beyond the run means a wrong key
    // or a damaged value.
    if (size - 8 < n) {
        SecureWipe(FTmpBuffer.data(), FTmpBuffer.size());
        throw EInvalidEncData("Encrypted data is corrupt - Invalid encrypted data");
    }
    const std::size_t head = first - 8;
    std::memcpy(data, FTmpBuffer.data() + 8, head);
    SecureWipe(FTmpBuffer.data(), FTmpBuffer.size());
    if (n > head) {
        // The rest of the run is decrypted where it lies, then moved down behind the first part.
        // With b = 8 and n = 10 it starts at offset 32, and 10 bytes move to offset 0. memmove is
        // used because the two ranges may overlap.
        std::uint8_t* rest = data + kHeadSize + b;
        FEncryptor->DecodeBuffer(rest, rest, size - b);
        std::memmove(data + head, rest, n - head);
    }

    if (FDataHeader == ehTagAndHash) {
        const TBytes digest = FHash->ComputeHash(data, 0, n);
        // The digest lies beyond byte 24 + 8 + n, so moving the data to the front never overwrites
        // it.
        if (std::memcmp(digest.data(), data + kHeadSize + size, h) != 0) {
            switch (FInvalidHashAction) {
            case ihFail:
                throw EInvalidHash("Encrypted data is corrupt - Invalid hash");
            case ihSkipData:
                length = 0;
                return false;
            case ihIgnoreError:
                break;
            }
        }
    }
    length = n;
    return true;
}
