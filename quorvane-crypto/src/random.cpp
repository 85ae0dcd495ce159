/*
 * Supplies random bytes, keys and version 4 UUID text, all drawn through one replaceable source.
 * random_fill loads that source from an atomic, which starts as OpenSSL's generator, and the key
 * and text functions build on it. A failed draw wipes the buffer and is passed up as an error, so
 * partly filled output is never returned as a success.
 */
#include "quorvane/crypto/random.hpp"

#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <climits>

#include "primitives.hpp"
#include "quorvane/crypto/random_source.hpp"

namespace qv::crypto {
namespace {

bool system_random(std::uint8_t* out, std::size_t size) {
    // RAND_bytes takes an int count; draw in pieces that fit one.
    while (size > 0) {
        const std::size_t piece = size < INT_MAX ? size : INT_MAX;
        if (RAND_bytes(out, static_cast<int>(piece)) != 1) {
            return false;
        }
        out += piece;
        size -= piece;
    }
    return true;
}

std::atomic<detail::RandomSource> g_source{&system_random};

Result<std::string, CryptoError> random_uuid_text(bool hyphens) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto drawn = random_fill(bytes); !drawn) {
        return drawn.failure();
    }
    // The top four bits become 0100 and the rest stay random: 0xab turns into 0x4b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    // The top two bits become 10, so 0xff turns into 0xbf.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The indexes count bytes, two digits each, giving groups of 8-4-4-4-12: 36 characters
        // with hyphens, 32 without.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
            text += '-';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    secure_wipe(bytes);
    return text;
}

}  // namespace

namespace detail {

// Returns the previous source so that the caller can put it back; null selects the system
// generator again.
RandomSource set_random_source(RandomSource source) noexcept {
    return g_source.exchange(source != nullptr ? source : &system_random);
}

}  // namespace detail

Result<void, CryptoError> random_fill(std::span<std::uint8_t> out) noexcept {
    if (!g_source.load()(out.data(), out.size())) {
        secure_wipe(out);
        return fail(CryptoError::Encrypt);
    }
    return {};
}

Result<Key32, CryptoError> random_key32() noexcept {
    Key32 key;
    if (auto drawn = random_fill(key.bytes()); !drawn) {
        return drawn.failure();
    }
    return key;
}

Result<std::string, CryptoError> random_uuid() {
    return random_uuid_text(true);
}

Result<std::string, CryptoError> random_token() {
    return random_uuid_text(false);
}

}  // namespace qv::crypto
