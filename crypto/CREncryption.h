#pragma once

#include "CRCryptoTransformIntf.h"
#include "CRSecureMemory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

class THashAlgorithm;
class TSymmetricAlgorithm;

enum TCREncDataHeader : std::uint8_t
{
    ehTagAndHash,
    ehTag,
    ehNone
};
enum TCREncryptionAlgorithm : std::uint8_t
{
    eaTripleDES,
    eaBlowfish,
    eaAES128,
    eaAES192,
    eaAES256,
    eaCast128,
    eaRC4
};
enum TCRHashAlgorithm : std::uint8_t
{
    haSHA1,
    haMD5
};
enum TCRInvalidHashAction : std::uint8_t
{
    ihFail,
    ihSkipData,
    ihIgnoreError
};

// Data kinds of Encrypt and Decrypt (their dataType); any other number is refused.
constexpr std::uint16_t CRDataKindString = 1;     // 8-bit text; encrypted: hexadecimal 8-bit text
constexpr std::uint16_t CRDataKindWideString = 3; // 16-bit text; encrypted: hexadecimal 16-bit text
constexpr std::uint16_t CRDataKindBytes = 27;     // raw bytes

class EInvalidEncData : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EInvalidHash : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The encrypted form of a value: 8-bit hexadecimal text (kind 1), 16-bit hexadecimal text
// (kind 3) or bytes (kind 27).
using TCREncryptedValue = std::variant<std::string, std::u16string, TBytes>;

// Turns a password or an explicit key into a keyed block cipher (CBC mode) and encrypts or
// decrypts buffers in one of three formats:
// - ehNone: the data as one CBC run from a zero IV, same length as the data;
// - ehTag and ehTagAndHash: a 16-byte format tag, an 8-byte random IV, then encrypted a marker,
//   the data length, the data and 1 to B random padding bytes, and for ehTagAndHash the plain
//   digest of the data at the end.
// The key from a password is its SHA-1 digest followed by its MD5 digest (of the UTF-16LE
// bytes); the cipher takes the first bytes it needs, at most 32.
class TCREncryptor
{
public:
    TCREncryptor();
    ~TCREncryptor();
    TCREncryptor(const TCREncryptor&) = delete;
    TCREncryptor& operator=(const TCREncryptor&) = delete;

    TCREncDataHeader DataHeader() const noexcept { return FDataHeader; }
    void SetDataHeader(TCREncDataHeader value) noexcept { FDataHeader = value; }
    TCREncryptionAlgorithm EncryptionAlgorithm() const noexcept { return FEncryptionAlgorithm; }
    void SetEncryptionAlgorithm(TCREncryptionAlgorithm value);
    TCRHashAlgorithm HashAlgorithm() const noexcept { return FHashAlgorithm; }
    void SetHashAlgorithm(TCRHashAlgorithm value) noexcept { FHashAlgorithm = value; }
    TCRInvalidHashAction InvalidHashAction() const noexcept { return FInvalidHashAction; }
    void SetInvalidHashAction(TCRInvalidHashAction value) noexcept { FInvalidHashAction = value; }
    std::u16string_view Password() const noexcept { return FPassword.View(); }
    // A new password derives new key material and rebuilds the cipher; an empty one raises
    // "Key is invalid. Set Key or Password first". The password, the key material and the
    // cipher's key schedule are wiped when they are replaced and when the encryptor goes.
    void SetPassword(std::u16string_view value);
    // An explicit key in place of the password.
    void SetKey(const TBytes& key, std::size_t offset, std::size_t count);
    void SetKey(const TBytes& key, std::size_t count) { SetKey(key, 0, count); }

    // The data in the current format; length becomes the result's length.
    TBytes EncryptBytes(const std::uint8_t* data, std::uint32_t& length);
    // The untagged format in place, without a copy: the page codec's path.
    void EncryptBytesInPlace(std::uint8_t* data, std::uint32_t length);
    // EncryptBytesInPlace on count buffers of length bytes each; the cipher may step their
    // independent chains together.
    void EncryptBuffersInPlace(std::uint8_t* const* buffers, std::size_t count,
                               std::uint32_t length);
    // EncryptBytes, then the form of the data kind (hexadecimal text for kinds 1 and 3).
    TCREncryptedValue Encrypt(const std::uint8_t* data, std::uint16_t dataType,
                              std::uint32_t& length);
    // Decrypts in place; afterwards the data lies at the start of the buffer and length is its
    // size. For text kinds data points to the text (char for kind 1, char16_t for kind 3) and
    // length holds, on entry, the number of characters the buffer has room for: the text ends at
    // its terminator or there. Returns false, leaving a raw value untouched, when a tagged
    // format is expected but the value does not carry the tag.
    bool Decrypt(void* data, std::uint16_t dataType, std::uint32_t& length);

private:
    void CheckEncryptor();
    void Password2Key();
    void DropEncryptor() noexcept;
    std::size_t DigestSize() const noexcept;
    bool DecryptTagged(std::uint8_t* data, std::uint16_t dataType, std::uint32_t& length);

    TCREncDataHeader FDataHeader = ehTagAndHash;
    TCREncryptionAlgorithm FEncryptionAlgorithm = eaBlowfish;
    TCRHashAlgorithm FHashAlgorithm = haSHA1;
    TCRInvalidHashAction FInvalidHashAction = ihFail;
    std::unique_ptr<TSymmetricAlgorithm> FEncryptor;
    std::unique_ptr<THashAlgorithm> FHashSHA1;
    std::unique_ptr<THashAlgorithm> FHashMD5;
    THashAlgorithm* FHash = nullptr;
    TSecureBuffer<char16_t> FPassword;
    TSecureBuffer<std::uint8_t> FKeyFromPassword;
    TSecureBuffer<std::uint8_t> FKey;
    std::array<std::uint8_t, 32> FTmpBuffer{};
};
