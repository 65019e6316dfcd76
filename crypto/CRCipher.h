#pragma once

#include "CRSymmetricAlgorithm.h"

#include <cstdint>

// Blowfish: 8-byte blocks, keys of 4 to 56 bytes. The key schedule holds the four S-boxes
// (256 words each) followed by the 18-word P-array. Block halves are big-endian.
class TCipher_Blowfish : public TSymmetricAlgorithm
{
public:
    TCipher_Blowfish();
    ~TCipher_Blowfish() override = default;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_Blowfish"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;

protected:
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;
    void EncodeBlocksCBC(std::uint8_t* data, std::size_t blocks) override;
    void DecodeBlocksCBC(std::uint8_t* data, std::size_t blocks) override;
    void EncodeChainsCBC(std::uint8_t* const* data, std::size_t count, std::size_t blocks) override;
};

// AES: 16-byte blocks, keys of 16, 24 or 32 bytes (10, 12 or 14 rounds). The key schedule holds
// the encryption round keys and those of the equivalent inverse cipher.
class TCipher_Rijndael : public TSymmetricAlgorithm
{
public:
    TCipher_Rijndael();
    ~TCipher_Rijndael() override = default;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_Rijndael"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;

protected:
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;

private:
    std::uint32_t FRounds = 0;
};

// DES: 8-byte blocks, an 8-byte key whose parity bits are ignored. The key schedule holds the 16
// encryption subkeys followed by the 16 decryption subkeys, two words each.
class TCipher_1DES : public TSymmetricAlgorithm
{
public:
    TCipher_1DES();
    ~TCipher_1DES() override = default;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_1DES"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;

protected:
    explicit TCipher_1DES(const TCipherContext& context);
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;
};

// Triple DES, encrypt-decrypt-encrypt: a 16-byte key (K1, K2, with K1 again as K3) or a 24-byte
// key (K1, K2, K3).
class TCipher_3DES : public TCipher_1DES
{
public:
    TCipher_3DES();
    ~TCipher_3DES() override = default;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_3DES"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;

protected:
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;
};

// CAST-128: 8-byte blocks, keys of 5 to 16 bytes; keys of up to 10 bytes run 12 rounds.
class TCipher_Cast128 : public TSymmetricAlgorithm
{
public:
    TCipher_Cast128();
    ~TCipher_Cast128() override = default;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_Cast128"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;

protected:
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;

private:
    std::uint8_t FRounds = 0;
};

// RC4 key stream in 32-byte groups (output block size 1), keys of 5 to 256 bytes. The key
// schedule keeps the working state and a copy saved after keying; Done returns to that copy, so
// the key stream starts again.
class TCipher_RC4 : public TSymmetricAlgorithm
{
public:
    TCipher_RC4();
    ~TCipher_RC4() override;
    static TCipherContext GetContext() noexcept;
    const char* ClassName() const noexcept override { return "TCipher_RC4"; }
    void Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv) override;
    void Done() override;
    std::size_t OutputBlockSize() const override { return 1; }

protected:
    void Encode(std::uint8_t* block, std::size_t size) override;
    void Decode(std::uint8_t* block, std::size_t size) override;
    void Protect() noexcept override;

private:
    std::uint8_t FI = 0;
    std::uint8_t FJ = 0;
    std::uint8_t FSI = 0;
    std::uint8_t FSJ = 0;
};
