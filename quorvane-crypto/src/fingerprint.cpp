/*
 * Computes two kinds of digest: a keyed BLAKE2b fingerprint of a secret and a plain SHA-256 of
 * content. A Fingerprinter draws a random key when created, so its fingerprints compare only with
 * others made under that same key. A ContentHasher is set up by its constructor, fed in order
 * through add and closed by finish; the static `of` runs that sequence for a single buffer.
 */
#include "quorvane/crypto/fingerprint.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <new>

#include "quorvane/crypto/random.hpp"

namespace qv::crypto {

Result<Fingerprinter, CryptoError> Fingerprinter::create() noexcept {
    auto key = random_key32();
    if (!key) {
        return key.failure();
    }
    return Fingerprinter(std::move(*key));
}

Fingerprint Fingerprinter::of(ByteView secret) const noexcept {
    Fingerprint out{};
    // Cannot fail for these lengths: a 16-byte digest under a 32-byte key.
    crypto_generichash(out.data(), out.size(), secret.data(), secret.size(), m_key.data(),
                       m_key.size());
    return out;
}

void ContentHasher::Free::operator()(evp_md_ctx_st* ctx) const noexcept {
    EVP_MD_CTX_free(ctx);
}

ContentHasher::ContentHasher() : m_ctx(EVP_MD_CTX_new()) {
    if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(ByteView piece) noexcept {
    // Cannot fail once set up: SHA-256 takes any length.
    EVP_DigestUpdate(m_ctx.get(), piece.data(), piece.size());
}

// Ends the hash: the context is not set up again, so add and finish must not follow.
ContentDigest ContentHasher::finish() noexcept {
    ContentDigest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx.get(), out.data(), &length);
    return out;
}

ContentDigest ContentHasher::of(ByteView bytes) {
    ContentHasher hasher;
    hasher.add(bytes);
    return hasher.finish();
}

}  // namespace qv::crypto
