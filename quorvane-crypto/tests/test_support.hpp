// Helpers shared by the library's tests: hex, printers for the error values,
// and a writer of vault files of its own, so that the reader is tested
// against bytes the library did not make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "primitives.hpp"
#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/random_source.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/crypto/vault_file.hpp"

namespace qv::crypto {

inline std::ostream& operator<<(std::ostream& os, CryptoError e) {
    static const char* const names[] = {"Kdf", "Encrypt", "Decrypt", "Malformed", "KeyLength"};
    const auto i = static_cast<std::size_t>(e);
    return os << (i < std::size(names) ? names[i] : "?");
}

inline std::ostream& operator<<(std::ostream& os, const VaultError& e) {
    static const char* const names[] = {"Crypto",         "BadMagic", "UnsupportedVersion",
                                        "UnsupportedKdf", "Corrupt",  "NotFound"};
    const auto i = static_cast<std::size_t>(e.kind);
    os << (i < std::size(names) ? names[i] : "?");
    if (e.kind == VaultErrorKind::Crypto) {
        return os << "/" << static_cast<CryptoError>(e.detail);
    }
    return os << "/" << int{e.detail};
}

}  // namespace qv::crypto

namespace qv::crypto::test {

inline Bytes hex(std::string_view text) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        ADD_FAILURE() << "not hex: " << c;
        return 0;
    };
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return out;
}

inline std::string to_hex(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

inline Key32 key_of(std::string_view hex_text) {
    return *Key32::from_bytes(hex(hex_text));
}

inline Key32 key_filled(std::uint8_t value) {
    Key32 key;
    std::fill(key.bytes().begin(), key.bytes().end(), value);
    return key;
}

inline Bytes filled(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

// Cheapest valid cost: quick tests that still go through Argon2id.
inline constexpr KdfParams kCheapKdf{8, 1, 1};

struct RawEntry {
    std::string name;
    Bytes wrapped_key;
    Bytes ciphertext;
    std::uint64_t stamp = 0;
    std::uint8_t flags = 0;  // version 2 only
};

// A vault file described field by field and written independently of the
// library. The defaults are well formed but carry no real keys.
struct RawFile {
    std::uint8_t version = 2;
    std::uint8_t kdf_id = 1;
    std::uint32_t m_cost = 8, t_cost = 1, p_cost = 1;
    Bytes salt = filled(16, 0x5A);
    Bytes identity_public = filled(32, 0x11);
    Bytes wrapped_identity = filled(62, 0x22);
    Bytes sealed_vault_key = filled(96, 0x33);
    std::vector<RawEntry> entries;
    std::optional<std::uint32_t> count;  // overrides the entry count written
    std::optional<Bytes> recovery;

    Bytes bytes() const {
        Bytes out = {'Q', 'R', 'V', 'N', 'E', 'V', 'L', 'T', version, kdf_id};
        auto u16 = [&](std::uint32_t v) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        };
        auto u32 = [&](std::uint32_t v) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        };
        auto raw = [&](ByteView b) { out.insert(out.end(), b.begin(), b.end()); };
        auto blob = [&](ByteView b) {
            u32(static_cast<std::uint32_t>(b.size()));
            raw(b);
        };
        u32(m_cost);
        u32(t_cost);
        u32(p_cost);
        out.push_back(static_cast<std::uint8_t>(salt.size()));
        raw(salt);
        raw(identity_public);
        blob(wrapped_identity);
        blob(sealed_vault_key);
        u32(count.value_or(static_cast<std::uint32_t>(entries.size())));
        for (const RawEntry& e : entries) {
            u16(static_cast<std::uint32_t>(e.name.size()));
            raw(as_bytes(e.name));
            blob(e.wrapped_key);
            blob(e.ciphertext);
            if (version == 2) {
                u32(static_cast<std::uint32_t>(e.stamp >> 32));
                u32(static_cast<std::uint32_t>(e.stamp));
                out.push_back(e.flags);
            }
        }
        if (recovery) {
            blob(*recovery);
        }
        return out;
    }
};

// A small live entry of version 2.
inline RawEntry live(std::string name, std::uint64_t stamp, Bytes ciphertext = filled(31, 0xC1),
                     Bytes wrapped_key = filled(62, 0xA1)) {
    return RawEntry{std::move(name), std::move(wrapped_key), std::move(ciphertext), stamp, 0};
}

inline RawEntry tomb(std::string name, std::uint64_t stamp) {
    return RawEntry{std::move(name), {}, {}, stamp, 1};
}

// The container of bytes that must parse; a test that gets here with bad
// bytes is broken, so it stops.
inline VaultFile parsed(const Bytes& bytes) {
    auto file = VaultFile::parse(bytes);
    if (!file) {
        ADD_FAILURE() << "does not parse: " << file.error();
        std::abort();
    }
    return std::move(file).value();
}

// Puts a generator in that always fails, for the life of the object.
class FailingRandom {
public:
    FailingRandom()
        : m_previous(detail::set_random_source([](std::uint8_t* out, std::size_t size) {
              // Leave something in the buffer: a caller that ignored the
              // failure would hand out these bytes.
              std::fill(out, out + size, std::uint8_t{0xEE});
              return false;
          })) {}
    ~FailingRandom() { detail::set_random_source(m_previous); }
    FailingRandom(const FailingRandom&) = delete;
    FailingRandom& operator=(const FailingRandom&) = delete;

private:
    detail::RandomSource m_previous;
};

// Puts a generator in that hands out the given bytes in order, for the life
// of the object: a known nonce or key where a published vector needs one.
// Fails once they are used up.
class ScriptedRandom {
public:
    explicit ScriptedRandom(Bytes script)
        : m_previous(detail::set_random_source([](std::uint8_t* out, std::size_t size) {
              Bytes& rest = remaining();
              if (size > rest.size()) {
                  return false;
              }
              std::copy_n(rest.begin(), size, out);
              rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size));
              return true;
          })) {
        remaining() = std::move(script);
    }
    ~ScriptedRandom() {
        detail::set_random_source(m_previous);
        remaining().clear();
    }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

private:
    static Bytes& remaining() {
        static Bytes bytes;
        return bytes;
    }
    detail::RandomSource m_previous;
};

}  // namespace qv::crypto::test
