/*
 * Clears secrets from memory and compares them. Both wipe overloads end in OPENSSL_cleanse, which
 * the optimiser cannot drop as a dead store. Key32 wipes itself on destruction and wipes the
 * source of each move.
 */
#include "quorvane/crypto/secret.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace qv::crypto {

void secure_wipe(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

void secure_wipe(std::string& text) noexcept {
    // Spare capacity may still hold the tail of a longer earlier value: with size 5 and capacity
    // 22, all 22 bytes are wiped before the size returns to 5.
    const std::size_t length = text.size();
    // Within the capacity: no allocation, so nothing can throw.
    text.resize(text.capacity());
    secure_wipe(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    text.resize(length);
}

std::shared_ptr<std::string> shared_wiped(std::string&& text) {
    return {new std::string(std::move(text)), [](std::string* dropped) noexcept {
                secure_wipe(*dropped);
                delete dropped;
            }};
}

bool constant_time_equal(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    // Two empty views are equal, and their possibly null pointers never reach CRYPTO_memcmp.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Key32::Key32(std::span<const std::uint8_t, kSize> bytes) noexcept {
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
}

Result<Key32, CryptoError> Key32::from_bytes(ByteView bytes) noexcept {
    if (bytes.size() != kSize) {
        return fail(CryptoError::KeyLength);
    }
    return Key32(bytes.first<kSize>());
}

Key32::Key32(Key32&& other) noexcept : m_bytes(other.m_bytes) {
    other.wipe();
}

Key32& Key32::operator=(Key32&& other) noexcept {
    // A self-move would otherwise wipe the only copy of the key.
    if (this != &other) {
        m_bytes = other.m_bytes;
        other.wipe();
    }
    return *this;
}

Key32::~Key32() {
    wipe();
}

void Key32::wipe() noexcept {
    secure_wipe(m_bytes);
}

bool operator==(const Key32& a, const Key32& b) noexcept {
    return constant_time_equal(a.bytes(), b.bytes());
}

}  // namespace qv::crypto
