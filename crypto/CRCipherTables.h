#pragma once

#include <cstdint>

// Constant tables of the ciphers, as their standards publish them.
extern const std::uint32_t BlowfishInitialP[18];
extern const std::uint32_t BlowfishInitialS[4][256];
extern const std::uint32_t Cast128SBox[8][256];
