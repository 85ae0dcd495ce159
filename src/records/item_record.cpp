/*
 * Turns items, custom fields and attachments into JSON and back, mostly by passing the record type
 * to the shared readers and writers, which take their field lists from the schema header. What is
 * worked out here is the item kind: its names, its lookup and its two accepted forms. Text is read
 * through KindFrame one event at a time, a parsed value through from_value() in one go, and both
 * end in read_item_kind(). The pretty writers add to a JsonWriter the caller owns, while the
 * compact ones append to a string or return a new one.
 */
#include "records/item_record.hpp"

#include "records/detail/schema.hpp"

#include <array>

namespace qv::records {

namespace {

// Indexed by the numeric value of ItemKind, so the order has to match the enumerators: card is 1
// in both. A new kind needs a name here, an enumerator, and a place in the message of
// read_item_kind().
constexpr std::array<std::string_view, 4> kKindNames = {"login", "card", "note", "identity"};

}  // namespace

// The index is not range-checked, so `kind` must be one of the declared enumerators.
std::string_view item_kind_name(ItemKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ItemKind> item_kind_variant(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) {
            return static_cast<ItemKind>(i);
        }
    }
    return std::nullopt;
}

namespace detail {

// Leaves `out` untouched when the name is unknown. The message spells out the names by hand and
// does not follow kKindNames.
bool read_item_kind(ReadContext& context, ItemKind& out, std::string_view name) {
    const auto kind = item_kind_variant(name);
    if (!kind) {
        return context.fail("unknown variant `" + std::string(name) +
                            "`, expected one of `login`, `card`, `note`, `identity`");
    }
    out = *kind;
    return true;
}

bool KindFrame::key(DocumentReader& reader, std::string_view key) {
    if (m_state != State::want_key) {
        return reader.fail("expected value");
    }
    // The state moves on and the kind is stored before the null has been seen, so a document such
    // as {"card":1} fails with `out` already changed.
    m_state = State::want_null;
    return read_item_kind(reader, *m_out, key);
}

bool KindFrame::value(DocumentReader& reader, const Scalar& scalar) {
    if (scalar.kind != Scalar::Kind::null) {
        return reader.invalid_type(reader.found(scalar), "unit");
    }
    m_state = State::want_end;
    return true;
}

// Any nested object or array is refused, whatever the state: the only value a kind's member may
// have is null.
bool KindFrame::start(DocumentReader& reader, bool object) {
    return reader.invalid_type(container_name(object), "unit");
}

bool KindFrame::end(DocumentReader& reader) {
    if (m_state != State::want_end) {
        return reader.fail("expected value");
    }
    return true;
}

bool Codec<ItemKind>::from_value(ReadContext& context, ItemKind& out, const nlohmann::json& value) {
    if (value.is_object()) {
        // Both {} and an object of two members stop here. A parsed object cannot hold the same
        // name twice, so a repeated key in the source text has already been merged into one
        // member, while KindFrame refuses the repetition.
        if (value.size() != 1) {
            return context.invalid_value("map", "map with a single key");
        }
        const auto member = value.begin();
        // The name is checked before its value, so {"x":1} is reported as an unknown variant and
        // not as a wrong type.
        if (!read_item_kind(context, out, member.key())) {
            return false;
        }
        if (!member.value().is_null()) {
            return context.invalid_type(context.found(member.value()), "unit");
        }
        return true;
    }
    // Containers have to be dealt with before this point is passed, since scalar_of() below is
    // meant for single values.
    if (value.is_array()) {
        return context.invalid_type(container_name(false), expected);
    }
    return scalar(context, out, scalar_of(value));
}

}  // namespace detail

// ---------------------------------------------------------------- readers

qv::Result<ItemRecord, std::string> parse_item_record(std::span<const std::uint8_t> plaintext) {
    return detail::read_bytes<ItemRecord>(plaintext);
}

qv::Result<std::vector<ItemRecord>, std::string> parse_item_record_list(std::string_view text) {
    return detail::read_text<std::vector<ItemRecord>>(text);
}

qv::Result<ItemRecord, std::string> item_record_from_value(const nlohmann::json& value) {
    return detail::read_value<ItemRecord>(value);
}

qv::Result<ItemRecord, std::string> item_record_from_value_array(const nlohmann::json& value) {
    return detail::read_value<ItemRecord>(value);
}

qv::Result<std::vector<ItemRecord>, std::string> item_records_from_value(
    const nlohmann::json& value) {
    return detail::read_value<std::vector<ItemRecord>>(value);
}

qv::Result<CustomField, std::string> custom_field_from_value(const nlohmann::json& value) {
    return detail::read_value<CustomField>(value);
}

qv::Result<std::vector<CustomField>, std::string> custom_field_list_from_value(
    const nlohmann::json& value) {
    return detail::read_value<std::vector<CustomField>>(value);
}

qv::Result<Attachment, std::string> attachment_from_value(const nlohmann::json& value) {
    return detail::read_value<Attachment>(value);
}

qv::Result<std::vector<Attachment>, std::string> attachment_list_from_value(
    const nlohmann::json& value) {
    return detail::read_value<std::vector<Attachment>>(value);
}

// ---------------------------------------------------------------- writers

void write_item_record(const ItemRecord& record, std::string& out) {
    detail::write_compact(record, out);
}

std::vector<std::uint8_t> item_record_to_json(const ItemRecord& record) {
    const std::string text = detail::to_compact(record);
    return {text.begin(), text.end()};
}

std::string item_records_to_json(const std::vector<ItemRecord>& records) {
    return detail::to_compact(records);
}

void write_item_record_pretty(const ItemRecord& record, JsonWriter& pretty) {
    detail::Codec<ItemRecord>::write(pretty, record);
}

void write_item_list_pretty(const std::vector<ItemRecord>& records, JsonWriter& pretty) {
    detail::Codec<std::vector<ItemRecord>>::write(pretty, records);
}

std::string write_item_list_pretty(const std::vector<ItemRecord>& records) {
    return detail::to_pretty(records);
}

void write_custom_field(const CustomField& field, std::string& out) {
    detail::write_compact(field, out);
}

void write_custom_field_pretty(const CustomField& field, JsonWriter& pretty) {
    detail::Codec<CustomField>::write(pretty, field);
}

void write_attachment(const Attachment& attachment, std::string& out) {
    detail::write_compact(attachment, out);
}

void write_attachment_pretty(const Attachment& attachment, JsonWriter& pretty) {
    detail::Codec<Attachment>::write(pretty, attachment);
}

}  // namespace qv::records
