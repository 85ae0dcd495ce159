// The merge of two copies of one vault: last writer wins per entry name.
#include <type_traits>

#include "quorvane/crypto/vault_file.hpp"

namespace qv::crypto {
namespace {

// The total order that decides a name: stamp, then a tombstone over a live
// entry, then the greater ciphertext, then the greater wrapped key (byte
// strings compare as unsigned bytes, a proper prefix below the longer one).
// Because it is a total order on the content, both sides of a merge keep the
// same version of a name whichever way they are merged.
bool incoming_wins(const VaultEntry& incoming, const VaultEntry& local) {
    if (incoming.stamp != local.stamp) {
        return incoming.stamp > local.stamp;
    }
    if (incoming.deleted != local.deleted) {
        return incoming.deleted;
    }
    if (incoming.ciphertext != local.ciphertext) {
        return local.ciphertext < incoming.ciphertext;
    }
    return local.wrapped_key < incoming.wrapped_key;
}

}  // namespace

// Entries is a const list (copied from) or a list that is dropped afterwards
// (moved from).
template <class Entries>
std::size_t VaultFile::merge_entries(Entries&& incoming) {
    constexpr bool kMove = !std::is_const_v<std::remove_reference_t<Entries>>;
    m_format_version = 2;
    std::size_t changed = 0;
    for (auto& entry : incoming) {
        // The index covers entries appended earlier in this same merge, so a
        // name repeated in the incoming copy is compared, not added twice.
        if (const auto i = first_of(entry.entry_name)) {
            VaultEntry& local = m_entries[*i];
            if (incoming_wins(entry, local)) {
                if constexpr (kMove) {
                    local.wrapped_key = std::move(entry.wrapped_key);
                    local.ciphertext = std::move(entry.ciphertext);
                } else {
                    local.wrapped_key = entry.wrapped_key;
                    local.ciphertext = entry.ciphertext;
                }
                local.stamp = entry.stamp;
                local.deleted = entry.deleted;
                renew_revision(*i);
                ++changed;
            }
        } else {
            if constexpr (kMove) {
                push_entry(std::move(entry));
            } else {
                push_entry(entry);
            }
            ++changed;
        }
    }
    return changed;
}

std::size_t VaultFile::merge(const VaultFile& incoming) {
    return merge_entries(incoming.m_entries);
}

Result<std::size_t, VaultError> VaultFile::merge_bytes(ByteView bytes) {
    auto parsed = parse(bytes);
    if (!parsed) {
        return parsed.failure();
    }
    return merge_entries(std::move(parsed->m_entries));
}

}  // namespace qv::crypto
