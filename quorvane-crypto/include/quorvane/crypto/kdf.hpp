// Key-encryption keys: from the master password (Argon2id, then
// HKDF-SHA-256) and from the recovery key (HKDF-SHA-256 alone).
#pragma once

#include <cstdint>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

// Argon2id cost parameters as a vault file stores them.
struct KdfParams {
    std::uint32_t m_cost = 0;  // memory in KiB
    std::uint32_t t_cost = 0;  // passes
    std::uint32_t p_cost = 0;  // lanes

    friend constexpr bool operator==(const KdfParams&, const KdfParams&) = default;
};

// What every new vault and every new master password uses: 64 MiB, 3 passes,
// 1 lane.
inline constexpr KdfParams kSystemKdfParams{65'536, 3, 1};

// The cost numbers come from an unauthenticated file header, so a hostile or
// damaged file could ask for terabytes of memory, billions of passes or
// millions of threads. These caps bound one derivation to a few seconds and
// at most 1 GiB here (the system's own cost is about a twentieth of the
// memory-times-passes cap).
inline constexpr std::uint32_t kKdfMaxMCost = 1'048'576;  // KiB, 1 GiB
inline constexpr std::uint32_t kKdfMaxTCost = 32;
inline constexpr std::uint32_t kKdfMaxPCost = 64;
inline constexpr std::uint64_t kKdfMaxMTimesT = 4'194'304;
// Lanes beyond this are computed by the same threads in turn.
inline constexpr std::uint32_t kKdfMaxThreads = 4;

// The validity rule, caps included: 1 <= p_cost <= kKdfMaxPCost,
// 1 <= t_cost <= kKdfMaxTCost, 8 <= m_cost <= kKdfMaxMCost,
// m_cost >= 8 * p_cost and m_cost * t_cost <= kKdfMaxMTimesT.
bool kdf_params_valid(const KdfParams& params) noexcept;

// The kek of the master password. Kdf on invalid parameters (checked before
// any memory is taken), on a salt Argon2id refuses (under 8 bytes) and when
// the working memory cannot be had. The password bytes are taken as given.
Result<Key32, CryptoError> derive_kek(ByteView password, ByteView salt,
                                      const KdfParams& params) noexcept;

// The kek of the recovery key. Kdf only if the hash library itself fails,
// which a 32-byte input never makes it do.
Result<Key32, CryptoError> derive_recovery_kek(const Key32& recovery_key) noexcept;

}  // namespace qv::crypto
