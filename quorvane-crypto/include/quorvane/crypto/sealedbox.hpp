// The sealed box: a 32-byte value sealed to an X25519 public key.
//
// Bytes: 0x01 0x02, the 32-byte ephemeral public key, then an envelope of the
// value under a key derived from the shared secret; 96 bytes in all.
#pragma once

#include <cstddef>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

inline constexpr std::size_t kSealedBoxSize = 96;

// HKDF-SHA-256 of the shared secret, info = kSealLabel, the ephemeral and the
// recipient public keys. Kdf only if the hash library itself fails.
Result<Key32, CryptoError> derive_seal_key(const Key32& shared_secret,
                                           const PublicKey& ephemeral_public,
                                           const PublicKey& recipient_public) noexcept;

// Only the recipient's public key is used. Encrypt on any failure.
Result<Bytes, CryptoError> seal_to(const IdentityKeyPair& recipient, const Key32& value);
// Malformed, Decrypt (also for an ephemeral key that gives no shared secret),
// or KeyLength when the sealed value is not 32 bytes.
Result<Key32, CryptoError> open_sealed(const IdentityKeyPair& recipient, ByteView box);

}  // namespace qv::crypto
