/*
 * Builds minisign key and signature texts from raw OpenSSL Ed25519 and BLAKE2b calls. A pair comes
 * from generate(), which draws the key id and seed at random and derives the public key from the
 * seed; key_file() and sign() then write the same key id into their output, which ties a signature
 * to its key. A failed OpenSSL call checked here ends in a std::runtime_error, so a test never
 * goes on with a half-made key.
 */
#include "update_signing.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace qv::shell::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 32>& seed,
                                          std::span<const std::uint8_t> message) {
    // For Ed25519 the raw private key is the 32-byte seed itself; OpenSSL derives the rest from
    // it.
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
            EVP_PKEY_free);
    check(key != nullptr, "key");
    Ctx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    std::size_t length = sig.size();
    // The digest arguments stay null because Ed25519 does its own hashing, and the message must go
    // in with one call. `length` enters as the room in `sig`, 64 bytes.
    check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx.get(), sig.data(), &length, message.data(), message.size()) == 1,
          "sign");
    return sig;
}

std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 64> hash{};
    unsigned length = 0;
    check(
        EVP_Digest(data.data(), data.size(), hash.data(), &length, EVP_blake2b512(), nullptr) == 1,
        "hash");
    return hash;
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Walks from the last byte to the first, so the id reads as a little-endian number: bytes 01
    // 02 ... 08 print as 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    return out;
}

}  // namespace

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string base64(std::span<const std::uint8_t> bytes) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // appends: 42 bytes need 56 + 1. The resize below drops the NUL.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64(std::string_view text) {
    return base64(bytes_of(text));
}

TestKeyPair TestKeyPair::generate() {
    TestKeyPair pair;
    check(RAND_bytes(pair.key_id.data(), static_cast<int>(pair.key_id.size())) == 1 &&
              RAND_bytes(pair.secret_seed.data(), static_cast<int>(pair.secret_seed.size())) == 1,
          "random");
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.secret_seed.data(),
                                         pair.secret_seed.size()),
            EVP_PKEY_free);
    std::size_t length = pair.public_key.size();
    check(key != nullptr &&
              EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &length) == 1,
          "public key");
    return pair;
}

std::string TestKeyPair::key_file() const {
    // Two algorithm letters, 8 id bytes and 32 key bytes: 42 in all, hence Base64 without padding.
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id.begin(), key_id.end());
    raw.insert(raw.end(), public_key.begin(), public_key.end());
    return "untrusted comment: minisign public key " + hex_id(key_id) + "\n" + base64(raw) + "\n";
}

std::string TestKeyPair::wrapped_key() const {
    return base64(key_file());
}

std::string TestKeyPair::sign(std::span<const std::uint8_t> data, bool prehashed,
                              std::string_view trusted_comment) const {
    const std::array<std::uint8_t, 64> hash = blake2b512(data);
    const std::array<std::uint8_t, 64> sig =
        prehashed ? ed25519_sign(secret_seed, hash) : ed25519_sign(secret_seed, data);
    // The second letter tells the checker what was signed, the hash ('D') or the data itself
    // ('d'), so it must follow the same flag as the choice above.
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the 64 raw signature bytes followed by the comment's text,
    // without its "trusted comment: " label or newline. It is made over those bytes directly,
    // whatever `prehashed` says.
    std::vector<std::uint8_t> global(sig.begin(), sig.end());
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    return "untrusted comment: signature from minisign secret key\n" + base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(ed25519_sign(secret_seed, global)) + "\n";
}

}  // namespace qv::shell::testing
