#pragma once

#include "CRCryptoTransformIntf.h"

#include <cstdint>
#include <random>
#include <string>

// OpenSSL's libcrypto as the reference that our ciphers and digests are checked against.

// ECB, CBC or stream encryption (or decryption) without padding; name is an EVP cipher name
// such as "BF-CBC", and the key length is set from the key.
TBytes OpenSslCipher(const std::string& name, bool encrypt, const TBytes& key, const TBytes& iv,
                     const TBytes& data);
TBytes OpenSslDigest(const std::string& name, const TBytes& data);

TBytes HexBytes(const std::string& hex);
std::string BytesHex(const TBytes& bytes);
TBytes RandomBytes(std::mt19937& random, std::size_t size);
TBytes AsciiBytes(const std::string& text);
