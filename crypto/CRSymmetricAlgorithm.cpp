/*
 * Provides the mode layer of the block ciphers: keying checks the length against the legal sizes,
 * and the per-block Encode and Decode are driven in ECB, CBC or CTR mode over whole buffers.
 * FVector holds the IV (in CTR mode the running counter), FFeedback the CBC chaining value, and
 * FBuffer scratch for keystream. CodeBuffer and EncodeBuffersFromIV reset the chain after each
 * buffer, while EncodeBuffer, DecodeBuffer and the ICryptoTransform calls leave it running, so
 * successive calls continue one message. Every coding call throws until a key is set, and Protect
 * wipes the IV, chain, scratch and user area.
 */
#include "CRSymmetricAlgorithm.h"

#include "CRSecureMemory.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/random.h>

namespace {

// Keys and IVs that the program makes up itself come from the kernel's generator.
void SystemRandomBytes(std::uint8_t* buffer, std::size_t size)
{
    // getrandom may return fewer bytes than asked, so the loop advances and asks again until the
    // buffer is full; an interrupted call is retried and any other error throws with the buffer
    // partly filled.
    while (size > 0) {
        const ssize_t got = getrandom(buffer, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("The system random generator failed");
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
}

void XorInto(std::uint8_t* target, const std::uint8_t* source, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size; ++i)
        target[i] ^= source[i];
}

[[noreturn]] void ThrowInvalidIV()
{
    throw std::runtime_error("Invalid Initialization Vector");
}

// Compared by subtraction so offset plus count cannot wrap: available 16, offset 10, count 8 gives
// 8 > 6 and throws.
void CheckRange(std::size_t available, std::size_t offset, std::size_t count)
{
    if (offset > available || count > available - offset)
        throw std::out_of_range("Buffer range is outside the array");
}

} // namespace

// Until SetKey runs, FKeySize is the largest legal key in bytes (MaxSize 256 bits gives 32), the
// size GenerateKey draws.
TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherContext& context)
    : FLegalKeySizes(context.KeySizes), FUserSize(context.UserSize),
      FKeySize(static_cast<std::size_t>(context.KeySizes.MaxSize / 8)), FBufSize(context.BufSize)
{
    // Only sizes that are whole 32-bit words and fit MaxBlockSize pass; zero is refused so the
    // divisions by FBufSize are defined.
    if (FBufSize == 0 || FBufSize > MaxBlockSize || FBufSize % 4 != 0)
        throw std::logic_error("Unsupported cipher block size");
    FUser.Resize(FUserSize / 4);
}

TSymmetricAlgorithm::~TSymmetricAlgorithm()
{
    // Called by class name, since a destructor reaches only this class's version.
    TSymmetricAlgorithm::Protect();
}

void TSymmetricAlgorithm::Done()
{
    // The chain is rewound to the IV so the next buffer starts a fresh message, and the last
    // chaining value is kept in FBuffer; when they already match, nothing is copied. In CTR mode
    // FVector has advanced, so the copy carries the counter forward.
    if (std::memcmp(FFeedback.data(), FVector.data(), FBufSize) != 0) {
        std::memcpy(FBuffer.data(), FFeedback.data(), FBufSize);
        std::memcpy(FFeedback.data(), FVector.data(), FBufSize);
    }
}

std::size_t TSymmetricAlgorithm::OutputBlockSize() const
{
    return FBufSize;
}

void TSymmetricAlgorithm::Protect() noexcept
{
    // Clearing FInitialized makes every coding call throw until a key is set again.
    FInitialized = false;
    SecureWipe(FVector.data(), FVector.size());
    SecureWipe(FFeedback.data(), FFeedback.size());
    SecureWipe(FBuffer.data(), FBuffer.size());
    SecureWipe(FUser.MutableData(), FUserSize);
}

void TSymmetricAlgorithm::InitBegin(std::size_t keyLength)
{
    FInitialized = false;
    Protect();
    // Lengths arrive in bytes and are checked in bits: a 16-byte key is checked as 128. The state
    // was wiped first, so a refused key leaves the cipher unkeyed rather than under its old key.
    if (keyLength > 0x10000000 || !ValidKeySize(static_cast<int>(keyLength * 8))) {
        throw std::runtime_error(
            std::string("Length from Encryption key is invalid.\r\nKeysize for ") + ClassName() +
            " must be " + std::to_string(FLegalKeySizes.MinSize / 8) + "-" +
            std::to_string(FLegalKeySizes.MaxSize / 8) + " bytes");
    }
}

void TSymmetricAlgorithm::InitEnd(const std::uint8_t* iv)
{
    // A null iv makes the IV the encryption of FVector's current contents under the new key;
    // passing FVector itself, as SetKey does, keeps its bytes. Either way the chain restarts from
    // the IV.
    if (iv == nullptr)
        Encode(FVector.data(), FBufSize);
    else if (iv != FVector.data())
        std::memcpy(FVector.data(), iv, FBufSize);
    std::memcpy(FFeedback.data(), FVector.data(), FBufSize);
    FInitialized = true;
}

void TSymmetricAlgorithm::SetKey(const std::uint8_t* key, std::size_t length)
{
    // FKeySize changes only after Init returns, so a refused length keeps the previous size.
    Init(key, length, FVector.data());
    FKeySize = length;
}

void TSymmetricAlgorithm::SetIV(const TBytes& iv)
{
    // An empty IV for any other block size reaches the count check below and throws.
    if (OutputBlockSize() == 1 && iv.empty())
        return;
    SetIV(iv, 0, iv.size());
}

void TSymmetricAlgorithm::SetIV(const TBytes& iv, std::size_t offset, std::size_t count)
{
    // A shorter IV replaces only the first count bytes: with an 8-byte block and a 4-byte IV,
    // bytes 4 to 7 keep their old values.
    if (count == 0 || count > FBufSize)
        ThrowInvalidIV();
    if (offset > iv.size() || count > iv.size() - offset)
        ThrowInvalidIV();
    std::memcpy(FVector.data(), iv.data() + offset, count);
    std::memcpy(FFeedback.data(), FVector.data(), FBufSize);
}

void TSymmetricAlgorithm::ClearIV() noexcept
{
    std::memset(FVector.data(), 0, FVector.size());
    std::memset(FFeedback.data(), 0, FFeedback.size());
}

bool TSymmetricAlgorithm::ValidKeySize(int bits) const noexcept
{
    const TKeySizes& sizes = FLegalKeySizes;
    // A cipher with a single key size has no step between sizes.
    if (sizes.SkipSize <= 0)
        return bits == sizes.MinSize;
    // Sizes run from MinSize in steps of SkipSize up to MaxSize inclusive: with 128, 256 and step
    // 64, bits 128, 192 and 256 pass, and 160 fails once n reaches 192.
    for (int n = sizes.MinSize; n < sizes.MaxSize + sizes.SkipSize; n += sizes.SkipSize) {
        if (n > bits)
            return false;
        if (n == bits)
            return true;
    }
    return false;
}

void TSymmetricAlgorithm::GenerateIV()
{
    // One block of IV from the kernel; the temporary is wiped after SetIV has copied it.
    TBytes iv(FBufSize);
    SystemRandomBytes(iv.data(), iv.size());
    SetIV(iv);
    SecureWipe(iv.data(), iv.size());
}

void TSymmetricAlgorithm::GenerateKey()
{
    // Wiped on both the success and the throwing path, since SetKey can refuse the length.
    TBytes key(FKeySize);
    SystemRandomBytes(key.data(), key.size());
    try {
        SetKey(key);
    } catch (...) {
        SecureWipe(key.data(), key.size());
        throw;
    }
    SecureWipe(key.data(), key.size());
}

void TSymmetricAlgorithm::CodeBuffer(void* buffer, std::size_t size)
{
    // Done after the in-place pass rewinds the chain, so each call encodes its buffer as a message
    // of its own.
    EncodeBuffer(buffer, buffer, size);
    Done();
}

void TSymmetricAlgorithm::EncodeBuffer(const void* source, void* destination, std::size_t size)
{
    // memmove since source and destination may overlap; the cipher then works on destination in
    // place.
    if (size != 0 && source != destination)
        std::memmove(destination, source, size);
    InternalEncodeBuffer(static_cast<std::uint8_t*>(destination), size);
}

void TSymmetricAlgorithm::EncodeBuffer(const TBytes& source, std::size_t sourceOffset,
                                       TBytes& destination, std::size_t destinationOffset,
                                       std::size_t count)
{
    // Both ranges are checked before any byte moves, so a bad range leaves destination untouched.
    CheckRange(source.size(), sourceOffset, count);
    CheckRange(destination.size(), destinationOffset, count);
    EncodeBuffer(source.data() + sourceOffset, destination.data() + destinationOffset, count);
}

void TSymmetricAlgorithm::EncodeBuffersFromIV(std::uint8_t* const* buffers, std::size_t count,
                                              std::size_t size)
{
    CheckInitialized();
    // Each buffer is a separate message from the IV. Outside CBC, Done before each buffer rewinds
    // the chain; in CTR mode it carries the advanced counter, so the buffers use successive
    // counter values.
    if (FMode != cmCBC) {
        for (std::size_t i = 0; i < count; ++i) {
            Done();
            InternalEncodeBuffer(buffers[i], size);
        }
        Done();
        return;
    }
    // With 16-byte blocks and size 40, each buffer has 2 whole blocks and an 8-byte tail; every
    // buffer's blocks are chained first, then each tail.
    const std::size_t blocks = size / FBufSize;
    const std::size_t tail = size % FBufSize;
    if (blocks > 0 && count > 0)
        EncodeChainsCBC(buffers, count, blocks);
    for (std::size_t i = 0; tail > 0 && i < count; ++i) {
        // The tail chains from the buffer's last whole block, as in InternalEncodeBuffer.
        const std::uint8_t* last = blocks > 0 ? buffers[i] + (blocks - 1) * FBufSize : IV();
        std::memcpy(FFeedback.data(), last, FBufSize);
        CodeTailCBC(buffers[i] + blocks * FBufSize, tail);
    }
    // The next call starts from the IV, as Done leaves it elsewhere.
    std::memcpy(FFeedback.data(), FVector.data(), FBufSize);
}

void TSymmetricAlgorithm::DecodeBuffer(const void* source, void* destination, std::size_t size)
{
    if (size != 0 && source != destination)
        std::memmove(destination, source, size);
    InternalDecodeBuffer(static_cast<std::uint8_t*>(destination), size);
}

void TSymmetricAlgorithm::DecodeBuffer(const TBytes& source, std::size_t sourceOffset,
                                       TBytes& destination, std::size_t destinationOffset,
                                       std::size_t count)
{
    CheckRange(source.size(), sourceOffset, count);
    CheckRange(destination.size(), destinationOffset, count);
    DecodeBuffer(source.data() + sourceOffset, destination.data() + destinationOffset, count);
}

ICryptoTransform& TSymmetricAlgorithm::CreateEncryptor() noexcept
{
    // Encryptor and decryptor are this same object: creating one switches TransformBlock for any
    // holder of the other.
    FTransformBlockMethod = &TSymmetricAlgorithm::EncodeBuffer;
    return *this;
}

ICryptoTransform& TSymmetricAlgorithm::CreateDecryptor() noexcept
{
    FTransformBlockMethod = &TSymmetricAlgorithm::DecodeBuffer;
    return *this;
}

// Runs the chosen direction in place and reports every byte as transformed. No Done follows, so
// CBC chaining and the CTR counter carry into the next call.
std::size_t TSymmetricAlgorithm::TransformBlock(std::uint8_t* buffer, std::size_t offset,
                                                std::size_t count)
{
    (this->*FTransformBlockMethod)(buffer + offset, buffer + offset, count);
    return count;
}

std::size_t TSymmetricAlgorithm::TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                                                std::size_t count, std::uint8_t* output,
                                                std::size_t outputOffset)
{
    (this->*FTransformBlockMethod)(input + inputOffset, output + outputOffset, count);
    return count;
}

TBytes TSymmetricAlgorithm::TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                                                std::size_t count)
{
    // A copy of the input, transformed in place; like TransformBlock it leaves the chain where the
    // data ended.
    TBytes result(input + offset, input + offset + count);
    (this->*FTransformBlockMethod)(result.data(), result.data(), count);
    return result;
}

void TSymmetricAlgorithm::CheckInitialized() const
{
    if (!FInitialized)
        throw std::runtime_error(std::string(ClassName()) + " is not initialized. Set Key first");
}

void TSymmetricAlgorithm::CheckWholeBlocks(std::size_t size) const
{
    // A partial block cannot be recovered after ECB encryption, so it is refused outright.
    if (size % FBufSize != 0)
        throw std::runtime_error(std::string(ClassName()) +
                                 " cannot process a partial block in ECB mode");
}

void TSymmetricAlgorithm::InternalEncodeBuffer(std::uint8_t* buffer, std::size_t size)
{
    CheckInitialized();
    // With 8-byte blocks and 20 bytes there are 2 blocks and a 4-byte tail: ECB refuses it, CBC
    // chains the blocks and XORs the tail with a keystream block, CTR covers all 20 bytes.
    const std::size_t blocks = size / FBufSize;
    const std::size_t tail = size % FBufSize;
    switch (FMode) {
    case cmECB:
        CheckWholeBlocks(size);
        for (std::size_t i = 0; i < blocks; ++i)
            Encode(buffer + i * FBufSize, FBufSize);
        break;
    case cmCBC:
        if (blocks > 0)
            EncodeBlocksCBC(buffer, blocks);
        if (tail > 0)
            CodeTailCBC(buffer + blocks * FBufSize, tail);
        break;
    case cmCTR:
        CodeCTR(buffer, size);
        break;
    }
}

void TSymmetricAlgorithm::InternalDecodeBuffer(std::uint8_t* buffer, std::size_t size)
{
    CheckInitialized();
    const std::size_t blocks = size / FBufSize;
    const std::size_t tail = size % FBufSize;
    switch (FMode) {
    case cmECB:
        CheckWholeBlocks(size);
        for (std::size_t i = 0; i < blocks; ++i)
            Decode(buffer + i * FBufSize, FBufSize);
        break;
    case cmCBC:
        if (blocks > 0)
            DecodeBlocksCBC(buffer, blocks);
        // The tail is XORed with the encryption of the chaining value on both sides, so any
        // length round-trips.
        if (tail > 0)
            CodeTailCBC(buffer + blocks * FBufSize, tail);
        break;
    case cmCTR:
        CodeCTR(buffer, size);
        break;
    }
}

void TSymmetricAlgorithm::EncodeChainsCBC(std::uint8_t* const* data, std::size_t count,
                                          std::size_t blocks)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(FFeedback.data(), FVector.data(), FBufSize);
        EncodeBlocksCBC(data[i], blocks);
    }
}

void TSymmetricAlgorithm::EncodeBlocksCBC(std::uint8_t* data, std::size_t blocks)
{
    // chain points at the previous ciphertext block inside data, so no copy is made per block; the
    // last one is saved in FFeedback so a tail or the next call chains from it.
    const std::uint8_t* chain = FFeedback.data();
    for (std::size_t i = 0; i < blocks; ++i, data += FBufSize) {
        XorInto(data, chain, FBufSize);
        Encode(data, FBufSize);
        chain = data;
    }
    std::memcpy(FFeedback.data(), chain, FBufSize);
}

void TSymmetricAlgorithm::DecodeBlocksCBC(std::uint8_t* data, std::size_t blocks)
{
    std::array<std::uint8_t, MaxBlockSize> cipher{};
    for (std::size_t i = 0; i < blocks; ++i, data += FBufSize) {
        // The ciphertext is saved before the in-place decode because it is the next block's
        // chaining value.
        std::memcpy(cipher.data(), data, FBufSize);
        Decode(data, FBufSize);
        XorInto(data, FFeedback.data(), FBufSize);
        std::memcpy(FFeedback.data(), cipher.data(), FBufSize);
    }
}

void TSymmetricAlgorithm::CodeTailCBC(std::uint8_t* tail, std::size_t size)
{
    // Only Encode is used, so encoding and decoding a tail are the same XOR. Afterwards FFeedback
    // is the chaining value XORed with its own encryption, alike on both sides, and FBuffer keeps
    // the keystream block.
    std::memcpy(FBuffer.data(), FFeedback.data(), FBufSize);
    Encode(FBuffer.data(), FBufSize);
    XorInto(tail, FBuffer.data(), size);
    XorInto(FFeedback.data(), FBuffer.data(), FBufSize);
}

void TSymmetricAlgorithm::CodeCTR(std::uint8_t* buffer, std::size_t size)
{
    while (size > 0) {
        const std::size_t n = size < FBufSize ? size : FBufSize;
        // The counter advances even after a partial last block: 20 bytes with 8-byte blocks use
        // three counter values, and the next call starts on a fresh one.
        std::memcpy(FBuffer.data(), FVector.data(), FBufSize);
        Encode(FBuffer.data(), FBufSize);
        XorInto(buffer, FBuffer.data(), n);
        IncrementVector();
        buffer += n;
        size -= n;
    }
}

void TSymmetricAlgorithm::IncrementVector() noexcept
{
    // The counter block is one big-endian number; the first byte wraps.
    for (std::size_t i = FBufSize; i-- > 0;) {
        // A counter ending 01 FF becomes 02 00; all FF wraps to all zero.
        if (++FVector[i] != 0)
            break;
    }
}
