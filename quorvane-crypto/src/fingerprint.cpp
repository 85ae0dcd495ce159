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

}  // namespace qv::crypto
