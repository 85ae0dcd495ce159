/*
 * Tells item entries from the others by name, and turns item records into stored JSON and back. A
 * read reports Unreadable when the vault yields no plaintext and Corrupt when the plaintext does
 * not parse as a record. Plaintext buffers made here are wiped before returning.
 */
#include "vault/base/steps.hpp"

namespace qv::vault {

bool is_attachment_name(std::string_view name) noexcept {
    return name.starts_with(kAttachmentPrefix);
}

bool is_item_name(std::string_view name) noexcept {
    // Whatever is neither the meta entry nor an attachment counts as an item, so a new kind of
    // entry must be excluded here or it will be listed as one.
    return name != kMetaEntryName && !is_attachment_name(name);
}

std::vector<std::string_view> live_item_names(const crypto::VaultFile& container) {
    // These are views, not copies: the text they point to must outlive the returned list.
    std::vector<std::string_view> names = container.names();
    std::erase_if(names, [](std::string_view name) { return !is_item_name(name); });
    return names;
}

Result<records::ItemRecord, ItemReadFailure> read_item(const crypto::Vault& vault,
                                                       std::string_view id) {
    auto plaintext = vault.get(id);
    if (!plaintext) {
        return fail(ItemReadFailure::Unreadable);
    }
    auto record = records::parse_item_record(*plaintext);
    // Wiped before the parse result is checked, so a corrupt record leaves no plaintext behind
    // either.
    crypto::secure_wipe(*plaintext);
    if (!record) {
        return fail(ItemReadFailure::Corrupt);
    }
    return std::move(record).value();
}

Result<records::ItemRecord, ItemReadFailure> read_item(crypto::EntryReader& reader,
                                                       std::string_view id) {
    // The plaintext stays in the reader, which wipes it.
    const auto plaintext = reader.get(id);
    if (!plaintext) {
        return fail(ItemReadFailure::Unreadable);
    }
    auto record = records::parse_item_record(*plaintext);
    if (!record) {
        return fail(ItemReadFailure::Corrupt);
    }
    return std::move(record).value();
}

Result<bool, crypto::VaultError> store_item(crypto::Vault& vault, std::string_view id,
                                            const records::ItemRecord& record,
                                            std::uint64_t stamp) {
    std::vector<std::uint8_t> json = records::item_record_to_json(record);
    auto stored = vault.put(id, json, stamp);
    // Runs whether or not the put succeeded; its result is passed on unchanged.
    crypto::secure_wipe(json);
    return stored;
}

}  // namespace qv::vault
