// The merge of two copies of one vault: last writer wins per entry name.
#include <algorithm>

#include "quorvane/crypto/vault_file.hpp"

namespace qv::crypto {

// Because it is a total order on the content, both sides of a merge keep the
// same version of a name whichever way they are merged, and a file that
// repeats a name reads as that file merged into an empty copy would.
bool VaultFile::supersedes(const EntryView& candidate, const EntryView& held) noexcept {
    if (candidate.stamp != held.stamp) {
        return candidate.stamp > held.stamp;
    }
    if (candidate.deleted != held.deleted) {
        return candidate.deleted;
    }
    // Byte strings compare as unsigned bytes, a proper prefix below the
    // longer one.
    if (!std::ranges::equal(candidate.ciphertext, held.ciphertext)) {
        return std::ranges::lexicographical_compare(held.ciphertext, candidate.ciphertext);
    }
    return std::ranges::lexicographical_compare(held.wrapped_key, candidate.wrapped_key);
}

std::size_t VaultFile::merge_entries(const VaultFile& incoming) {
    m_format_version = 2;
    std::size_t changed = 0;
    const auto copy_of = [](const EntryView& e) {
        return VaultEntry{std::string(e.entry_name),
                          Bytes(e.wrapped_key.begin(), e.wrapped_key.end()),
                          Bytes(e.ciphertext.begin(), e.ciphertext.end()), e.stamp, e.deleted};
    };
    for (std::size_t n = 0; n < incoming.entry_count(); ++n) {
        const EntryView entry = incoming.entry(n);
        // The incoming copy holds each name once (parse keeps one entry of a
        // name), so each name counts once.
        if (const auto i = first_of(entry.entry_name)) {
            if (supersedes(entry, this->entry(*i))) {
                replace(*i, copy_of(entry));
                ++changed;
            }
        } else {
            push_owned(copy_of(entry));
            ++changed;
        }
    }
    return changed;
}

std::size_t VaultFile::merge(const VaultFile& incoming) {
    return merge_entries(incoming);
}

Result<std::size_t, VaultError> VaultFile::merge_bytes(ByteView bytes) {
    auto parsed = parse(bytes);
    if (!parsed) {
        return parsed.failure();
    }
    return merge_entries(*parsed);
}

void VaultFile::take_header(const VaultFile& other) {
    m_kdf_params = other.m_kdf_params;
    m_salt = other.m_salt;
    m_wrapped_identity = other.m_wrapped_identity;
    m_sealed_vault_key = other.m_sealed_vault_key;
    m_recovery_wrapped_identity = other.m_recovery_wrapped_identity;
}

}  // namespace qv::crypto
