// Telling equal secrets apart from unequal ones without keeping them, and
// naming the content of a file.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

using Fingerprint = std::array<std::uint8_t, 16>;

// A keyed BLAKE2b digest under a key drawn at random for this object alone:
// equal secrets give equal fingerprints, and a fingerprint says nothing of
// its secret to anyone without the key, which never leaves the object and
// is wiped with it. Fingerprints of two objects cannot be compared.
class Fingerprinter final {
public:
    // Encrypt when the system random generator fails.
    static Result<Fingerprinter, CryptoError> create() noexcept;

    Fingerprint of(ByteView secret) const noexcept;

private:
    explicit Fingerprinter(Key32 key) noexcept : m_key(std::move(key)) {}

    Key32 m_key;
};

using ContentDigest = std::array<std::uint8_t, 32>;

// An unkeyed BLAKE2b digest of bytes handed over in pieces, so that a file
// streamed to disk is named by what it holds without a second pass.
class ContentHasher final {
public:
    ContentHasher() noexcept;

    void add(ByteView piece) noexcept;
    // Once; the hasher is spent afterwards.
    ContentDigest finish() noexcept;

    static ContentDigest of(ByteView bytes) noexcept;

private:
    // The library's state, kept opaque so that its header stays out of ours.
    alignas(64) std::array<unsigned char, 384> m_state{};
};

}  // namespace qv::crypto
