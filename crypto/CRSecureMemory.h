#pragma once

#include <cstddef>

// Overwrites a buffer that held secret material (keys, key schedules, plain text) in a way
// the compiler may not drop as a dead store.
void SecureWipe(void* data, std::size_t size) noexcept;
