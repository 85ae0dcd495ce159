// The vault's identity: an X25519 key pair, and its wrap under a kek.
#pragma once

#include <array>
#include <cstdint>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

using PublicKey = std::array<std::uint8_t, 32>;

struct IdentityKeyPair {
    PublicKey public_key{};
    // Kept exactly as drawn; the X25519 function clamps it where it is used.
    Key32 secret_key;

    // The pair of a given secret. Encrypt only if the curve library fails.
    static Result<IdentityKeyPair, CryptoError> from_secret(const Key32& secret) noexcept;
    // A pair with a fresh random secret; Encrypt when the generator fails.
    static Result<IdentityKeyPair, CryptoError> generate() noexcept;
};

struct WrappedIdentity {
    Bytes envelope;        // the secret under the kek
    PublicKey public_key;  // a copy of the pair's public key
};

Result<WrappedIdentity, CryptoError> wrap_identity(const IdentityKeyPair& identity,
                                                   const Key32& kek);
// Malformed, Decrypt, or KeyLength when the plaintext is not 32 bytes. The
// public key is computed from the secret; nothing stored is consulted.
Result<IdentityKeyPair, CryptoError> unwrap_identity(ByteView envelope, const Key32& kek);

}  // namespace qv::crypto
