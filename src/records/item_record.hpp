// The vault item, its kind and the two small records it holds, with their
// JSON readers and writers. Items are read from a vault entry's plaintext
// (bytes), from the own JSON export (text) and from a command argument
// already parsed (value); they are written compact for entries and results
// and pretty for the export.
#pragma once

#include <quorvane/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::records {

class JsonWriter;

enum class ItemKind : std::uint8_t { login, card, note, identity };

struct CustomField {
    std::string label;
    std::string value;
    bool secret = false;

    bool operator==(const CustomField&) const = default;
};

// A reference to the vault entry that holds a file's bytes; `id` is that
// entry's whole name.
struct Attachment {
    std::string id;
    std::string name;
    std::string mime;
    std::uint64_t size = 0;
    std::string category;

    bool operator==(const Attachment&) const = default;
};

// One vault item. It carries no id: the item's id is the name of its entry.
struct ItemRecord {
    std::uint8_t schema = 1;
    ItemKind kind = ItemKind::login;
    std::string title;
    std::string username;
    std::string password;
    std::string url;
    std::string notes;
    std::string totp;
    std::vector<CustomField> custom;
    std::vector<Attachment> attachments;
    std::vector<std::string> tags;
    bool favorite = false;
    bool archived = false;
    std::string folder;
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;

    bool operator==(const ItemRecord&) const = default;
};

// "login", "card", "note" or "identity".
std::string_view item_kind_name(ItemKind kind);
// The kind of that exact name (letter case counts), if any.
std::optional<ItemKind> item_kind_variant(std::string_view name);

// --- readers: the error is the reader's message ---

// The plaintext of an item entry: one record, in object or array form, and
// only whitespace after it.
qv::Result<ItemRecord, std::string> parse_item_record(std::span<const std::uint8_t> plaintext);
// A file of the own JSON export: one array of records.
qv::Result<std::vector<ItemRecord>, std::string> parse_item_record_list(std::string_view text);

// A parsed command argument. Both take either form; the two names say which
// form the caller found.
qv::Result<ItemRecord, std::string> item_record_from_value(const nlohmann::json& value);
qv::Result<ItemRecord, std::string> item_record_from_value_array(const nlohmann::json& value);
qv::Result<std::vector<ItemRecord>, std::string> item_records_from_value(
    const nlohmann::json& value);

qv::Result<CustomField, std::string> custom_field_from_value(const nlohmann::json& value);
qv::Result<std::vector<CustomField>, std::string> custom_field_list_from_value(
    const nlohmann::json& value);
qv::Result<Attachment, std::string> attachment_from_value(const nlohmann::json& value);
qv::Result<std::vector<Attachment>, std::string> attachment_list_from_value(
    const nlohmann::json& value);

// --- writers: every field, in declaration order; they cannot fail ---

// Appends the compact record to `out`.
void write_item_record(const ItemRecord& record, std::string& out);
// The compact record as the plaintext of a vault entry.
std::vector<std::uint8_t> item_record_to_json(const ItemRecord& record);
// The answer of `preview_import`: a compact array of records.
std::string item_records_to_json(const std::vector<ItemRecord>& records);

void write_item_record_pretty(const ItemRecord& record, JsonWriter& pretty);
void write_item_list_pretty(const std::vector<ItemRecord>& records, JsonWriter& pretty);
// The plaintext JSON export file.
std::string write_item_list_pretty(const std::vector<ItemRecord>& records);

void write_custom_field(const CustomField& field, std::string& out);
void write_custom_field_pretty(const CustomField& field, JsonWriter& pretty);
void write_attachment(const Attachment& attachment, std::string& out);
void write_attachment_pretty(const Attachment& attachment, JsonWriter& pretty);

}  // namespace qv::records
