// The library's own wrappers of the outside primitives, shared by its source
// files and by its tests. Not installed with the public headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/secret.hpp"

namespace qv::crypto::detail {

// HKDF-SHA-256 (RFC 5869) filling `out`. An empty salt means none (the
// standard's default of hash-length zeros). False only if the library fails.
bool hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out) noexcept;

enum class Argon2Backend {
    Sodium,     // one lane and a 16-byte salt only; about twice as fast here
    Reference,  // every valid parameter set, secret and associated data too
};

// What derive_kek uses for these inputs.
Argon2Backend argon2_backend_for(const KdfParams& params, ByteView salt) noexcept;

// Raw Argon2id, version 0x13, filling `out`. The caller has checked the
// parameters against the validity rule. The secret and associated data exist
// for the standard's test vector; the vault uses neither. The Sodium backend
// refuses them, and any salt other than 16 bytes or more than one lane.
bool argon2id(Argon2Backend backend, ByteView password, ByteView salt, ByteView secret,
              ByteView associated_data, const KdfParams& params,
              std::span<std::uint8_t> out) noexcept;

// X25519 (RFC 7748) of the scalar, clamped here, and a u-coordinate. False
// when the result is all zeros (a low-order point) or the library fails.
bool x25519(const Key32& scalar, const PublicKey& u, Key32& out) noexcept;
bool x25519_public_key(const Key32& scalar, PublicKey& out) noexcept;

}  // namespace qv::crypto::detail
