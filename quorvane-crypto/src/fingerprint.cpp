#include "quorvane/crypto/fingerprint.hpp"

#include <sodium.h>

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

static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

namespace {

crypto_generichash_state* state_in(std::array<unsigned char, 384>& storage) noexcept {
    return reinterpret_cast<crypto_generichash_state*>(storage.data());
}

}  // namespace

ContentHasher::ContentHasher() noexcept {
    // Cannot fail for an unkeyed 32-byte digest.
    crypto_generichash_init(state_in(m_state), nullptr, 0, std::tuple_size_v<ContentDigest>);
}

void ContentHasher::add(ByteView piece) noexcept {
    crypto_generichash_update(state_in(m_state), piece.data(), piece.size());
}

ContentDigest ContentHasher::finish() noexcept {
    ContentDigest out{};
    crypto_generichash_final(state_in(m_state), out.data(), out.size());
    return out;
}

ContentDigest ContentHasher::of(ByteView bytes) noexcept {
    ContentHasher hasher;
    hasher.add(bytes);
    return hasher.finish();
}

}  // namespace qv::crypto
