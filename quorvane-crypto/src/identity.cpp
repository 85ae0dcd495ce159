// X25519 through OpenSSL's raw-key interface, and the identity wrap.
#include "quorvane/crypto/identity.hpp"

#include <openssl/evp.h>

#include <memory>

#include "primitives.hpp"
#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/random.hpp"

namespace qv::crypto {
namespace {

struct PkeyFree {
    // Raw private keys are cleansed when freed.
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// The secret goes in as drawn: the raw-key interface leaves clamping to the
// scalar multiplication, where the standard puts it. (Key generation would
// clamp the stored bytes and give another secret than the one kept.)
Pkey private_key(const Key32& scalar) {
    return Pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
}

}  // namespace

namespace detail {

bool x25519_public_key(const Key32& scalar, PublicKey& out) noexcept {
    const Pkey key = private_key(scalar);
    std::size_t size = out.size();
    return key && EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) == 1 &&
           size == out.size();
}

bool x25519(const Key32& scalar, const PublicKey& u, Key32& out) noexcept {
    const Pkey mine = private_key(scalar);
    const Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), u.size()));
    if (!mine || !peer) {
        return false;
    }
    const PkeyCtx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    std::size_t size = out.size();
    // The library refuses an all-zero result (a low-order peer point); that
    // comes back here as false.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                    EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) == 1 &&
                    EVP_PKEY_derive(ctx.get(), out.data(), &size) == 1 && size == out.size();
    if (!ok) {
        out.wipe();
    }
    return ok;
}

}  // namespace detail

Result<IdentityKeyPair, CryptoError> IdentityKeyPair::from_secret(const Key32& secret) noexcept {
    IdentityKeyPair pair;
    pair.secret_key = secret;
    if (!detail::x25519_public_key(pair.secret_key, pair.public_key)) {
        return fail(CryptoError::Encrypt);
    }
    return pair;
}

Result<IdentityKeyPair, CryptoError> IdentityKeyPair::generate() noexcept {
    const auto secret = random_key32();
    if (!secret) {
        return secret.failure();
    }
    return from_secret(*secret);
}

Result<WrappedIdentity, CryptoError> wrap_identity(const IdentityKeyPair& identity,
                                                   const Key32& kek) {
    auto envelope = aead_encrypt(kek, identity.secret_key.bytes(), as_bytes(kIdentityLabel));
    if (!envelope) {
        return fail(CryptoError::Encrypt);
    }
    return WrappedIdentity{std::move(*envelope), identity.public_key};
}

Result<IdentityKeyPair, CryptoError> unwrap_identity(ByteView envelope, const Key32& kek) {
    auto plaintext = aead_decrypt(kek, envelope, as_bytes(kIdentityLabel));
    if (!plaintext) {
        return plaintext.failure();
    }
    const WipeOnExit wipe_plaintext(*plaintext);
    const auto secret = Key32::from_bytes(*plaintext);
    if (!secret) {
        return secret.failure();
    }
    auto pair = IdentityKeyPair::from_secret(*secret);
    if (!pair) {
        // Only a failing curve library gets here; the wrap itself was sound.
        return fail(CryptoError::Decrypt);
    }
    return pair;
}

}  // namespace qv::crypto
