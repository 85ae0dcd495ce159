// The error values of the vault library: small codes without text. The
// callers word every failure for the user themselves.
#pragma once

#include <cstdint>

namespace qv::crypto {

// What went wrong in a keyed operation.
enum class CryptoError : std::uint8_t {
    Kdf,        // invalid cost parameters, or the password derivation refused its input
    Encrypt,    // encryption failed, or the random generator failed
    Decrypt,    // authentication failed
    Malformed,  // an envelope or sealed box too short for its header, or a wrong header
    KeyLength,  // a decrypted key or sealed value is not 32 bytes
};

enum class VaultErrorKind : std::uint8_t {
    Crypto,              // detail: the CryptoError
    BadMagic,            // detail: 0
    UnsupportedVersion,  // detail: the version byte read
    UnsupportedKdf,      // detail: the key-derivation id read
    Corrupt,             // detail: 0
    NotFound,            // detail: 0
};

struct VaultError {
    VaultErrorKind kind;
    std::uint8_t detail = 0;

    // Only so that a Result can hold one before it is set; a default value
    // stands for no particular failure.
    constexpr VaultError() noexcept : kind(VaultErrorKind::Crypto) {}
    constexpr VaultError(VaultErrorKind k, std::uint8_t d = 0) noexcept : kind(k), detail(d) {}
    // A CryptoError travels inside a VaultError as the kind Crypto.
    constexpr VaultError(CryptoError e) noexcept
        : kind(VaultErrorKind::Crypto), detail(static_cast<std::uint8_t>(e)) {}

    friend constexpr bool operator==(const VaultError&, const VaultError&) = default;
};

}  // namespace qv::crypto
