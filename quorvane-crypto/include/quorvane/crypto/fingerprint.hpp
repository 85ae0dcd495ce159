// Telling equal secrets apart from unequal ones without keeping them, and
// naming the content of a file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

// The library's digest state, kept out of this header.
struct evp_md_ctx_st;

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

// A SHA-256 digest of bytes handed over in pieces, so that a file streamed
// to disk is named by what it holds without a second pass.
class ContentHasher final {
public:
    // std::bad_alloc when the library cannot set up a digest, as an
    // allocation would.
    ContentHasher();
    ContentHasher(ContentHasher&&) noexcept = default;
    ContentHasher& operator=(ContentHasher&&) noexcept = default;
    ~ContentHasher();

    void add(ByteView piece) noexcept;
    // Once; the hasher is spent afterwards.
    ContentDigest finish() noexcept;

    static ContentDigest of(ByteView bytes);

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_ctx;
};

}  // namespace qv::crypto
