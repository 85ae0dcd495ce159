// Telling equal values apart among many, in one pass.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::vault {

// The group of each of the values 0 … n-1, the groups numbered in order of
// first appearance, and in `firsts` the first value of each group. hash(i)
// places value i in a table open-addressed on it; same(first, i) is asked
// only where two places meet with the same hash bits beside, so it may
// cost more than the hash. Linear in n, where a sort would cost more at
// every size and grow faster than the vault.
template <class Hash, class Same>
std::vector<std::uint32_t> group_equal(std::size_t n, Hash hash, Same same,
                                       std::vector<std::uint32_t>& firsts) {
    // A slot holds a group and, in its high half, bits of the hash of the
    // group's first value that its place does not tell: two values whose
    // bits differ are told apart without a look at either. At a hundred
    // thousand values the values lie beyond the caches, and each look at
    // one waits on memory.
    constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();
    const int bits = std::bit_width(std::max<std::size_t>(2 * n, 16) - 1);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<std::uint64_t> slots(mask + 1, kFree);
    std::vector<std::uint32_t> group_of(n);
    firsts.clear();
    // Spread over the table's bits whatever the hash leaves in its low ones.
    const auto spread = [&hash](std::uint32_t i) {
        return static_cast<std::uint64_t>(hash(i)) * 0x9e3779b97f4a7c15u;
    };
    const auto home = [bits](std::uint64_t spread_hash) {
        return static_cast<std::size_t>(spread_hash >> (64 - bits));
    };
    // The slots of the values a few ahead are asked for from memory while
    // this one is placed: the table too outgrows the caches.
    constexpr std::uint32_t kAhead = 8;
    std::array<std::uint64_t, kAhead> ahead{};
    for (std::uint32_t i = 0; i < std::min<std::size_t>(n, kAhead); ++i) {
        ahead[i] = spread(i);
        __builtin_prefetch(&slots[home(ahead[i])]);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t mine = ahead[i % kAhead];
        if (i + kAhead < n) {
            ahead[i % kAhead] = spread(i + kAhead);
            __builtin_prefetch(&slots[home(ahead[i % kAhead])]);
        }
        const std::uint64_t tag = (mine & 0xffffffffu) << 32;
        for (std::size_t slot = home(mine);; slot = (slot + 1) & mask) {
            const std::uint64_t held = slots[slot];
            if (held == kFree) {
                const auto group = static_cast<std::uint32_t>(firsts.size());
                slots[slot] = tag | group;
                group_of[i] = group;
                firsts.push_back(i);
                break;
            }
            const auto group = static_cast<std::uint32_t>(held);
            if ((held & ~std::uint64_t{0xffffffffu}) == tag && same(firsts[group], i)) {
                group_of[i] = group;
                break;
            }
        }
    }
    return group_of;
}

}  // namespace qv::vault
