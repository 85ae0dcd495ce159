/*
 * Binds Meta and FolderEntry to the shared schema templates: plaintext bytes and parsed JSON
 * values are read into records or an error text, and records are written back as compact JSON.
 */
#include "records/meta.hpp"

#include "records/detail/schema.hpp"

namespace qv::records {

qv::Result<Meta, std::string> parse_meta(std::span<const std::uint8_t> plaintext) {
    return detail::read_bytes<Meta>(plaintext);
}

qv::Result<Meta, std::string> meta_from_value(const nlohmann::json& value) {
    return detail::read_value<Meta>(value);
}

// Runs the same read as meta_from_value, so a change to how Meta is read reaches both.
qv::Result<Meta, std::string> meta_from_array(const nlohmann::json& value) {
    return detail::read_value<Meta>(value);
}

qv::Result<FolderEntry, std::string> folder_entry_from_value(const nlohmann::json& value) {
    return detail::read_value<FolderEntry>(value);
}

qv::Result<FolderEntry, std::string> folder_entry_from_array(const nlohmann::json& value) {
    return detail::read_value<FolderEntry>(value);
}

std::string meta_to_json(const Meta& meta) {
    return detail::to_compact(meta);
}

void write_folder_entry(const FolderEntry& entry, std::string& out) {
    detail::write_compact(entry, out);
}

}  // namespace qv::records
