// What opening a vault costs in memory, counted through the program's own
// allocations: a file may claim any number of entries, and an attempt to
// open it must stay within a small multiple of its size, and with a wrong
// password within a fraction of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "quorvane/crypto/vault.hpp"
#include "test_support.hpp"

namespace {

// Every allocation through operator new carries its size in front, so that
// the bytes held at any moment, and their peak, are known.
std::size_t g_held = 0;
std::size_t g_peak = 0;
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    g_held += size;
    g_peak = std::max(g_peak, g_held);
    return block + kPrefix;
}

void counted_delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - kPrefix;
    g_held -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void operator delete(void* p) noexcept {
    counted_delete(p);
}
void operator delete[](void* p) noexcept {
    counted_delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_delete(p);
}

namespace qv::crypto {
namespace {

// A real vault's header followed by a great many empty entries: the
// cheapest bytes an entry can take in the file.
Bytes crafted_file(std::size_t entries) {
    auto vault = Vault::create(as_bytes("pw"), test::kCheapKdf);
    EXPECT_TRUE(vault.ok());
    (void)vault->put("real", as_bytes("one real entry"), 1);  // version 2
    Bytes bytes = vault->to_bytes();
    const std::size_t count_at = 23 + 16 + 32 + 4 + 62 + 4 + 96;
    const std::uint32_t count = static_cast<std::uint32_t>(entries + 1);
    for (int i = 0; i < 4; ++i) {
        bytes[count_at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(count >> (8 * (3 - i)));
    }
    // Each one: a name of length 0, two empty byte strings, stamp and flags.
    bytes.insert(bytes.end(), entries * 19, 0);
    return bytes;
}

// The peak of what opening held beyond what was held before it.
std::size_t peak_of_opening(Bytes bytes, std::string_view password, bool* opened) {
    const std::size_t before = g_held;
    g_peak = g_held;
    auto vault = Vault::open_with_password(std::move(bytes), as_bytes(password));
    *opened = vault.ok();
    return g_peak - before;
}

TEST(OpeningMemoryTest, StaysWithinASmallMultipleOfTheFile) {
    constexpr std::size_t kEntries = 200'000;
    const Bytes file = crafted_file(kEntries);
    const std::size_t size = file.size();

    bool opened = true;
    const std::size_t wrong = peak_of_opening(file, "not the password", &opened);
    EXPECT_FALSE(opened);
    EXPECT_LT(wrong, size / 10) << "a wrong password builds nothing of the entries";

    const std::size_t right = peak_of_opening(file, "pw", &opened);
    EXPECT_TRUE(opened);
    EXPECT_LT(right, 3 * size) << "the entries stay in the file's own bytes";
}

}  // namespace
}  // namespace qv::crypto
