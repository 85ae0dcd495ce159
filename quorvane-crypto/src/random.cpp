#include "quorvane/crypto/random.hpp"

#include <openssl/rand.h>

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

}  // namespace

namespace detail {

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

}  // namespace qv::crypto
