#include "vault/access/base32.hpp"

#include <quorvane/crypto/secret.hpp>

#include <array>

namespace qv::vault {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// The value of each byte: 0-31 for the alphabet and its lower-case letters,
// kNotInAlphabet for everything else (every byte of a non-ASCII character
// included).
constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        const auto c = static_cast<unsigned char>(kAlphabet[i]);
        values[c] = static_cast<std::uint8_t>(i);
        if (c >= 'A' && c <= 'Z') {
            values[c - 'A' + 'a'] = static_cast<std::uint8_t>(i);
        }
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

// The bit buffers hold pieces of a key or secret.
void wipe_word(std::uint32_t& word) noexcept {
    crypto::secure_wipe(std::span(reinterpret_cast<std::uint8_t*>(&word), sizeof word));
}

}  // namespace

std::string base32_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += kAlphabet[(buffer >> bits) & 0x1F];
        }
    }
    if (bits > 0) {
        text += kAlphabet[(buffer << (5 - bits)) & 0x1F];
    }
    wipe_word(buffer);
    return text;
}

std::optional<crypto::Bytes> base32_decode(std::string_view text, std::string_view skipped) {
    crypto::Bytes bytes;
    // Room for the most the text can give, so the secret is never copied
    // to a larger buffer and left behind in the old one.
    bytes.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (skipped.find(c) != std::string_view::npos) {
            continue;
        }
        const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet) {
            crypto::secure_wipe(bytes);
            wipe_word(buffer);
            return std::nullopt;
        }
        buffer = (buffer << 5) | value;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    wipe_word(buffer);
    return bytes;
}

}  // namespace qv::vault
