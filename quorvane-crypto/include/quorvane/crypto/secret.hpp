// Secrets in memory: a fixed 32-byte key that cleans up after itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

// Overwrites the bytes with zeros in a way the compiler may not drop.
void secure_wipe(std::span<std::uint8_t> bytes) noexcept;
inline void secure_wipe(Bytes& bytes) noexcept {
    secure_wipe(std::span<std::uint8_t>(bytes));
}
// Zeroes the text's whole buffer, not only its characters: a text that was
// once longer, or the inline buffer of one that was moved away, keeps bytes
// past its end. The length stays; the characters become NULs.
void secure_wipe(std::string& text) noexcept;
// The same for plain objects that hold secrets (fingerprints, and the
// records that carry them side by side).
template <class T>
requires std::is_trivially_copyable_v<T>
void secure_wipe_objects(std::span<T> objects) noexcept {
    secure_wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(objects.data()),
                                        objects.size_bytes()));
}

// The text, moved (its buffer is not copied) into one that is shared and
// wiped by whichever holder lets it go last.
std::shared_ptr<std::string> shared_wiped(std::string&& text);

// Compares two byte strings of equal length in time that does not depend on
// where they differ. Strings of different lengths compare unequal.
bool constant_time_equal(ByteView a, ByteView b) noexcept;

// A 32-byte key. It is zeroed when destroyed, and a moved-from key is zeroed
// too, so a secret never outlives the object that was meant to hold it.
class Key32 final {
public:
    static constexpr std::size_t kSize = 32;

    Key32() noexcept = default;
    explicit Key32(std::span<const std::uint8_t, kSize> bytes) noexcept;
    // KeyLength unless exactly 32 bytes are given.
    static Result<Key32, CryptoError> from_bytes(ByteView bytes) noexcept;

    Key32(const Key32& other) noexcept = default;
    Key32& operator=(const Key32& other) noexcept = default;
    Key32(Key32&& other) noexcept;
    Key32& operator=(Key32&& other) noexcept;
    ~Key32();

    std::uint8_t* data() noexcept { return m_bytes.data(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::span<std::uint8_t, kSize> bytes() noexcept { return m_bytes; }
    std::span<const std::uint8_t, kSize> bytes() const noexcept { return m_bytes; }
    static constexpr std::size_t size() noexcept { return kSize; }

    void wipe() noexcept;

    // Constant time.
    friend bool operator==(const Key32& a, const Key32& b) noexcept;

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};

// Wipes a buffer when the scope ends, on every path out of it.
class WipeOnExit final {
public:
    explicit WipeOnExit(Bytes& bytes) noexcept : m_bytes(bytes) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { secure_wipe(m_bytes); }

private:
    Bytes& m_bytes;
};

}  // namespace qv::crypto
