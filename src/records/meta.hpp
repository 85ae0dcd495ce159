// The vault's organisation record (household members and folders), kept in
// the metadata entry and exchanged with `get_meta` and `save_meta`.
#pragma once

#include <quorvane/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::records {

struct FolderEntry {
    std::string id;
    std::string name;

    bool operator==(const FolderEntry&) const = default;
};

struct Meta {
    std::vector<FolderEntry> members;
    std::vector<FolderEntry> folders;

    bool operator==(const Meta&) const = default;
};

// The plaintext of the metadata entry.
qv::Result<Meta, std::string> parse_meta(std::span<const std::uint8_t> plaintext);

// A parsed command argument; each takes either form.
qv::Result<Meta, std::string> meta_from_value(const nlohmann::json& value);
qv::Result<Meta, std::string> meta_from_array(const nlohmann::json& value);
qv::Result<FolderEntry, std::string> folder_entry_from_value(const nlohmann::json& value);
qv::Result<FolderEntry, std::string> folder_entry_from_array(const nlohmann::json& value);

// The compact text that is stored and answered: always both lists.
std::string meta_to_json(const Meta& meta);
void write_folder_entry(const FolderEntry& entry, std::string& out);

}  // namespace qv::records
