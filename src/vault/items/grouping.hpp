// Telling equal values apart among many, in one pass.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::vault {

// The group of each of the values 0 … n-1, the groups numbered in order of
// first appearance, and in `firsts` the first value of each group. hash(i)
// places value i in a table open-addressed on it; same(first, i) is asked
// only where two places meet, so it may cost more than the hash. Linear in
// n, where a sort would cost more at every size and grow faster than the
// vault.
template <class Hash, class Same>
std::vector<std::uint32_t> group_equal(std::size_t n, Hash hash, Same same,
                                       std::vector<std::uint32_t>& firsts) {
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    const int bits = std::bit_width(std::max<std::size_t>(2 * n, 16) - 1);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<std::uint32_t> group_of_slot(mask + 1, kFree);
    std::vector<std::uint32_t> group_of(n);
    firsts.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        // Spread over the table's bits whatever the hash leaves in its low
        // ones.
        const std::uint64_t spread = static_cast<std::uint64_t>(hash(i)) * 0x9e3779b97f4a7c15u;
        for (std::size_t slot = spread >> (64 - bits);; slot = (slot + 1) & mask) {
            const std::uint32_t group = group_of_slot[slot];
            if (group == kFree) {
                group_of_slot[slot] = static_cast<std::uint32_t>(firsts.size());
                group_of[i] = static_cast<std::uint32_t>(firsts.size());
                firsts.push_back(i);
                break;
            }
            if (same(firsts[group], i)) {
                group_of[i] = group;
                break;
            }
        }
    }
    return group_of;
}

}  // namespace qv::vault
