// Key derivation: Argon2id for the master password, HKDF-SHA-256 for
// everything after it and for the recovery key.
#include "quorvane/crypto/kdf.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "primitives.hpp"
#include "quorvane/crypto/labels.hpp"

namespace qv::crypto {
namespace {

// libargon2 holds lengths in 32 bits; this bound keeps the casts below from cutting them short.
constexpr std::size_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// libsodium wants a non-null pointer even for an empty password.
const std::uint8_t* nonnull(ByteView bytes) {
    // Static, so the pointer stays valid after the return. The byte is never read, as the length
    // passed with it is zero.
    static const std::uint8_t empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

bool sodium_ready() {
    // sodium_init returns 1 when the library was already set up, so only a negative value is
    // failure. The outcome is kept for the life of the process, and a failure is not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

EVP_KDF* hkdf_algorithm() {
    // Fetched once and kept: the object is shared safely between threads.
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

}  // namespace

namespace detail {

bool hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out) noexcept {
    EVP_KDF* kdf = hkdf_algorithm();
    // Empty key material is refused here, so it comes back as false like a library failure.
    if (kdf == nullptr || ikm.empty()) {
        return false;
    }
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
    if (!ctx) {
        return false;
    }
    // A writable array because the parameter builder takes a non-const pointer. The parameters
    // store pointers, not copies, so this and the input views must live until the derive call.
    char digest[] = "SHA256";
    // Room for the most that can be used: digest, key, salt, info and the end marker. Leaving out
    // the salt or info moves the end marker up.
    OSSL_PARAM params[5];
    OSSL_PARAM* p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                             const_cast<std::uint8_t*>(ikm.data()), ikm.size());
    if (!salt.empty()) {
        *p++ = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    }
    if (!info.empty()) {
        *p++ = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    }
    *p = OSSL_PARAM_construct_end();
    // With no mode set, HKDF runs both extract and expand. Expand can give at most 255 hashes of
    // 32 bytes, so asking for more than 8160 bytes fails.
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        secure_wipe(out);
        return false;
    }
    return true;
}

Argon2Backend argon2_backend_for(const KdfParams& params, ByteView salt) noexcept {
    // Both backends compute the same Argon2id function, so the choice affects speed and not the
    // key. If libsodium cannot start, the reference library does the work.
    if (params.p_cost == 1 && salt.size() == crypto_pwhash_argon2id_SALTBYTES && sodium_ready()) {
        return Argon2Backend::Sodium;
    }
    return Argon2Backend::Reference;
}

bool argon2id(Argon2Backend backend, ByteView password, ByteView salt, ByteView secret,
              ByteView associated_data, const KdfParams& params,
              std::span<std::uint8_t> out) noexcept {
    if (password.size() > kU32Max || salt.size() > kU32Max || secret.size() > kU32Max ||
        associated_data.size() > kU32Max || out.size() > kU32Max) {
        return false;
    }
    if (backend == Argon2Backend::Sodium) {
        // Tested again because a caller may name the backend itself. libsodium's call has no
        // argument for lanes, secret or associated data, so ignoring them would give a different
        // result without notice.
        if (!sodium_ready() || !secret.empty() || !associated_data.empty() ||
            salt.size() != crypto_pwhash_argon2id_SALTBYTES || params.p_cost != 1) {
            return false;
        }
        // m_cost counts KiB while libsodium wants bytes: 65536 becomes 67108864, or 64 MiB. The
        // multiplication is done in size_t so that it does not wrap at 32 bits.
        const int rc = crypto_pwhash_argon2id(
            out.data(), out.size(), reinterpret_cast<const char*>(nonnull(password)),
            password.size(), salt.data(), params.t_cost,
            static_cast<std::size_t>(params.m_cost) * 1024U, crypto_pwhash_argon2id_ALG_ARGON2ID13);
        return rc == 0;
    }

    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    // libargon2 takes non-const pointers but only writes through them with
    // the clear-password and clear-secret flags, which are not set.
    ctx.pwd = const_cast<std::uint8_t*>(password.data());
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = const_cast<std::uint8_t*>(secret.data());
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = const_cast<std::uint8_t*>(associated_data.data());
    ctx.adlen = static_cast<std::uint32_t>(associated_data.size());
    ctx.t_cost = params.t_cost;
    ctx.m_cost = params.m_cost;
    ctx.lanes = params.p_cost;
    // The lanes are what the result depends on; the threads only share the
    // work, and a file must not make us start dozens of them.
    ctx.threads = std::min(params.p_cost, kKdfMaxThreads);
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = nullptr;
    ctx.free_cbk = nullptr;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
}

}  // namespace detail

bool kdf_params_valid(const KdfParams& params) noexcept {
    // Widened so that the products below cannot wrap: in 32 bits, 65536 * 65536 would come out as
    // 0 and pass the limit.
    const std::uint64_t m = params.m_cost;
    const std::uint64_t t = params.t_cost;
    const std::uint64_t p = params.p_cost;
    // Argon2 needs at least 8 KiB for each lane, so p = 4 requires m >= 32. The limit on m * t
    // bounds the total work, even when m and t are each within their own range.
    return p >= 1 && p <= kKdfMaxPCost && t >= 1 && t <= kKdfMaxTCost && m >= 8 &&
           m <= kKdfMaxMCost && m >= 8 * p && m * t <= kKdfMaxMTimesT;
}

Result<Key32, CryptoError> derive_kek(ByteView password, ByteView salt,
                                      const KdfParams& params) noexcept {
    // Before any memory is taken: the numbers come from the file.
    if (!kdf_params_valid(params)) {
        return fail(CryptoError::Kdf);
    }
    // Argon2id makes the password costly to guess; HKDF then ties the result to the label of this
    // use. Changing either step, or the label, gives another key, and existing wraps no longer
    // open.
    Key32 stretched;
    if (!detail::argon2id(detail::argon2_backend_for(params, salt), password, salt, {}, {}, params,
                          stretched.bytes())) {
        return fail(CryptoError::Kdf);
    }
    Key32 kek;
    if (!detail::hkdf_sha256(stretched.bytes(), {}, as_bytes(kKekLabel), kek.bytes())) {
        return fail(CryptoError::Kdf);
    }
    return kek;
}

// The input is already a full-length key, so the slow Argon2id step is skipped. The separate label
// keeps this key distinct from derive_kek's output.
Result<Key32, CryptoError> derive_recovery_kek(const Key32& recovery_key) noexcept {
    Key32 kek;
    if (!detail::hkdf_sha256(recovery_key.bytes(), {}, as_bytes(kRecoveryKekLabel), kek.bytes())) {
        return fail(CryptoError::Kdf);
    }
    return kek;
}

}  // namespace qv::crypto
