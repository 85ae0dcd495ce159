// The system random generator.
#pragma once

#include <cstdint>
#include <span>

#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

// Fills the buffer from the system random generator; Encrypt when the
// generator fails (the buffer is then zeroed, never left half drawn).
Result<void, CryptoError> random_fill(std::span<std::uint8_t> out) noexcept;

// 32 fresh random bytes; Encrypt when the generator fails.
Result<Key32, CryptoError> random_key32() noexcept;

}  // namespace qv::crypto
