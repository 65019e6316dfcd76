#pragma once

#include "CRCryptoTransformIntf.h"
#include "CRSecureMemory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Legal key sizes in bits: MinSize, MinSize + SkipSize, ... up to MaxSize.
class TKeySizes
{
public:
    int MaxSize = 0;
    int MinSize = 0;
    int SkipSize = 0;
};

enum TCipherMode : std::uint8_t
{
    cmECB,
    cmCBC,
    cmCTR
};
enum TPaddingMode : std::uint8_t
{
    pmNone,
    pmPKCS7,
    pmZeros
};

// What a cipher class tells the frame about itself: block size and key-schedule size in bytes,
// and its legal key sizes.
struct TCipherContext
{
    std::size_t BufSize = 0;
    std::size_t UserSize = 0;
    TKeySizes KeySizes;
};

// Base of every cipher: owns the key schedule and the block buffers, checks key sizes, keeps the
// IV and the chaining value, and runs buffers through ECB, CBC or CTR mode by calling the
// cipher's one-block operations. Buffers of any length go through CBC and CTR; the bytes after
// the last whole block are XORed with the encryption of the chaining value (CBC) or of the
// counter (CTR), so nothing is padded and the output has the input's length.
class TSymmetricAlgorithm : public ICryptoTransform
{
public:
    static constexpr std::size_t MaxBlockSize = 32;

    ~TSymmetricAlgorithm() override;
    TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
    TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

    // Name of the cipher class, as error messages show it.
    virtual const char* ClassName() const noexcept = 0;

    // Restarts the chain from the IV.
    virtual void Done();
    // Runs the key schedule. With iv null the IV becomes the encryption of the (wiped) vector;
    // otherwise a block of bytes is copied from iv, unless iv is the vector itself.
    virtual void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) = 0;
    std::size_t OutputBlockSize() const override;

    TCipherMode Mode() const noexcept { return FMode; }
    void SetMode(TCipherMode mode) noexcept { FMode = mode; }
    TPaddingMode Padding() const noexcept { return FPadding; }
    void SetPadding(TPaddingMode padding) noexcept { FPadding = padding; }
    const TKeySizes& LegalKeySizes() const noexcept { return FLegalKeySizes; }
    // Key size in bytes: the largest legal one until a key is set, then that key's length.
    std::size_t KeySize() const noexcept { return FKeySize; }
    std::size_t BlockSize() const noexcept { return FBufSize; }
    bool Initialized() const noexcept { return FInitialized; }

    // Sets the key; the IV is all zero afterwards.
    void SetKey(const std::uint8_t* key, std::size_t length);
    void SetKey(const TBytes& key) { SetKey(key.data(), key.size()); }
    // Copies the bytes to the start of the IV (the rest keeps its bytes) and restarts the chain.
    void SetIV(const TBytes& iv);
    void SetIV(const TBytes& iv, std::size_t offset, std::size_t count);
    void ClearIV() noexcept;
    bool ValidKeySize(int bits) const noexcept;
    // A random IV of one block, a random key of KeySize() bytes, from the system's generator.
    void GenerateIV();
    void GenerateKey();

    // Encrypts in place and restarts the chain from the IV.
    void CodeBuffer(void* buffer, std::size_t size);
    void EncodeBuffer(const void* source, void* destination, std::size_t size);
    void EncodeBuffer(const TBytes& source, std::size_t sourceOffset, TBytes& destination,
                      std::size_t destinationOffset, std::size_t count);
    void DecodeBuffer(const void* source, void* destination, std::size_t size);
    // Encrypts count buffers of size bytes each in place in CBC mode, every one as EncodeBuffer
    // would with the chain restarted from the IV before it; the chain is left restarted. The
    // buffers' chains are independent, so a cipher may step them together.
    void EncodeBuffersFromIV(std::uint8_t* const* buffers, std::size_t count, std::size_t size);
    void DecodeBuffer(const TBytes& source, std::size_t sourceOffset, TBytes& destination,
                      std::size_t destinationOffset, std::size_t count);

    ICryptoTransform& CreateEncryptor() noexcept;
    ICryptoTransform& CreateDecryptor() noexcept;
    std::size_t TransformBlock(std::uint8_t* buffer, std::size_t offset,
                               std::size_t count) override;
    std::size_t TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                               std::size_t count, std::uint8_t* output,
                               std::size_t outputOffset) override;
    TBytes TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                               std::size_t count) override;

protected:
    explicit TSymmetricAlgorithm(const TCipherContext& context);

    // Encrypts or decrypts the one block at block in place (size is the block size).
    virtual void Encode(std::uint8_t* block, std::size_t size) = 0;
    virtual void Decode(std::uint8_t* block, std::size_t size) = 0;
    // Wipes the key schedule and the block buffers; the object is no longer initialised.
    virtual void Protect() noexcept;
    // Whole blocks in CBC mode, chained from FFeedback, which is left holding the last
    // ciphertext block. A cipher may replace these with faster loops of its own.
    virtual void EncodeBlocksCBC(std::uint8_t* data, std::size_t blocks);
    virtual void DecodeBlocksCBC(std::uint8_t* data, std::size_t blocks);
    // Whole blocks of count independent CBC chains, each starting from the IV (FVector); leaves
    // FFeedback as it pleases. One after the other here; a cipher may interleave them.
    virtual void EncodeChainsCBC(std::uint8_t* const* data, std::size_t count, std::size_t blocks);

    void InitBegin(std::size_t keyLength);
    void InitEnd(const std::uint8_t* iv);

    std::uint32_t* User() noexcept { return FUser.MutableData(); }
    const std::uint32_t* User() const noexcept { return FUser.Data(); }
    std::size_t UserSize() const noexcept { return FUserSize; }
    std::uint8_t* Vector() noexcept { return FVector.data(); }
    std::uint8_t* Feedback() noexcept { return FFeedback.data(); }
    const std::uint8_t* IV() const noexcept { return FVector.data(); }

private:
    void InternalEncodeBuffer(std::uint8_t* buffer, std::size_t size);
    void InternalDecodeBuffer(std::uint8_t* buffer, std::size_t size);
    void CheckInitialized() const;
    void CheckWholeBlocks(std::size_t size) const;
    void CodeTailCBC(std::uint8_t* tail, std::size_t size);
    void CodeCTR(std::uint8_t* buffer, std::size_t size);
    void IncrementVector() noexcept;

    using TTransformBlockMethod = void (TSymmetricAlgorithm::*)(const void*, void*, std::size_t);

    TTransformBlockMethod FTransformBlockMethod = &TSymmetricAlgorithm::EncodeBuffer;
    TCipherMode FMode = cmCBC;
    TPaddingMode FPadding = pmNone;
    TKeySizes FLegalKeySizes;
    std::array<std::uint8_t, MaxBlockSize> FBuffer{};
    std::array<std::uint8_t, MaxBlockSize> FFeedback{};
    std::array<std::uint8_t, MaxBlockSize> FVector{};
    bool FInitialized = false;
    // The key schedule; its storage is wiped again when it is given back.
    TSecureBuffer<std::uint32_t> FUser;
    std::size_t FUserSize = 0;
    std::size_t FKeySize = 0;
    std::size_t FBufSize = 0;
};
