// The system random generator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

// Fills the buffer from the system random generator; Encrypt when the
// generator fails (the buffer is then zeroed, never left half drawn).
Result<void, CryptoError> random_fill(std::span<std::uint8_t> out) noexcept;

// 32 fresh random bytes; Encrypt when the generator fails.
Result<Key32, CryptoError> random_key32() noexcept;

// A fresh version-4 UUID in its lower-case hyphenated text; Encrypt when the
// generator fails.
Result<std::string, CryptoError> random_uuid();

// A fresh secret token for a client to prove itself with: the 32 lower-case
// hexadecimal digits of a version-4 UUID, without hyphens. Encrypt when the
// generator fails.
Result<std::string, CryptoError> random_token();

}  // namespace qv::crypto
