#include "records/wipe.hpp"
#include "vault/transfer/csv.hpp"
#include "vault/transfer/importers.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace qv::vault {

namespace {

using nlohmann::json;
using records::CustomField;
using records::ItemKind;
using records::ItemRecord;

// The deepest level the importer reads: the root object, "items", an
// element, its "login", "uris" and the first of those (whose "uri" is a
// scalar inside it); a field sits at level five. Containers below are
// parsed but not kept (they stand as null), so a file of deep nesting costs
// no more memory than a flat one.
constexpr std::size_t kKeptDepth = 6;

// The document as the parser's own tree builder makes it (a repeated key
// keeps its last value), short of the levels nothing reads.
class ShallowDocument final : public nlohmann::json_sax<json> {
public:
    // At most this many values are kept: a file of tiny values would
    // otherwise cost many times its size (the same bound as the records').
    static constexpr std::size_t kMaxKept = 8'000'000;

    ShallowDocument() = default;
    ShallowDocument(const ShallowDocument&) = delete;
    ShallowDocument& operator=(const ShallowDocument&) = delete;
    // The tree holds every password of the file.
    ~ShallowDocument() override { records::wipe_texts(m_root); }

    json& root() { return m_root; }
    bool too_large() const { return m_too_large; }

    bool null() override { return place(json(nullptr)); }
    bool boolean(bool value) override { return place(json(value)); }
    bool number_integer(number_integer_t value) override { return place(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(json(value)); }
    bool string(string_t& value) override { return place(json(std::move(value))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& name) override {
        if (m_skipped == 0) {
            m_key = std::move(name);
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Puts a value where the parser stands: the root, the next element of
    // the open array, or the member of the key just read.
    json* put(json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& member = parent[m_key];
        member = std::move(value);
        return &member;
    }
    // Counts one more kept value; false stops the parse past the bound.
    bool keep() {
        if (++m_kept > kMaxKept) {
            m_too_large = true;
            return false;
        }
        return true;
    }
    bool place(json value) {
        if (m_skipped == 0) {
            if (!keep()) {
                return false;
            }
            put(std::move(value));
        }
        return true;
    }
    bool open(json container) {
        if (m_skipped == 0 && !keep()) {
            return false;
        }
        if (m_skipped > 0 || m_open.size() >= kKeptDepth) {
            if (m_skipped == 0) {
                put(json(nullptr));
            }
            ++m_skipped;
            return true;
        }
        // The open containers are each the newest value of their parent, so
        // these pointers stay valid until they close.
        m_open.push_back(put(std::move(container)));
        return true;
    }
    bool close() {
        if (m_skipped > 0) {
            --m_skipped;
        } else {
            m_open.pop_back();
        }
        return true;
    }

    json m_root;
    std::vector<json*> m_open;
    std::size_t m_skipped = 0;
    std::size_t m_kept = 0;
    bool m_too_large = false;
    std::string m_key;
};

// A member of an object; nothing for any other value.
const json* member(const json& value, const char* name) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

const std::string* string_member(const json& value, const char* name) {
    const json* found = member(value, name);
    return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::string string_or_empty(const json& value, const char* name) {
    const std::string* found = string_member(value, name);
    return found != nullptr ? *found : std::string();
}

std::optional<CustomField> bitwarden_field(const json& element) {
    const std::string* name = string_member(element, "name");
    if (name == nullptr) {
        return std::nullopt;
    }
    // Only the integer 1 marks a hidden field: not 1.0, not "1".
    const json* type = member(element, "type");
    const bool secret =
        type != nullptr && type->is_number_unsigned() && type->get<std::uint64_t>() == 1;
    return CustomField{*name, string_or_empty(element, "value"), secret};
}

std::vector<CustomField> bitwarden_fields(const json& elements) {
    std::vector<CustomField> fields;
    for (const json& element : elements) {
        if (auto field = bitwarden_field(element)) {
            fields.push_back(std::move(*field));
        }
    }
    return fields;
}

ItemRecord bitwarden_item(const json& element) {
    ItemRecord record;
    const std::string* name = string_member(element, "name");
    record.title = name != nullptr ? *name : "Untitled";
    record.notes = string_or_empty(element, "notes");
    const json* favorite = member(element, "favorite");
    record.favorite = favorite != nullptr && favorite->is_boolean() && favorite->get<bool>();

    // Any "login" member makes a login, even null; its parts are read only
    // from an object.
    if (const json* login = member(element, "login")) {
        record.kind = ItemKind::login;
        record.username = string_or_empty(*login, "username");
        record.password = string_or_empty(*login, "password");
        record.totp = string_or_empty(*login, "totp");
        const json* uris = member(*login, "uris");
        if (uris != nullptr && uris->is_array() && !uris->empty()) {
            record.url = string_or_empty(uris->front(), "uri");
        }
    } else {
        record.kind = ItemKind::note;
    }

    const json* fields = member(element, "fields");
    if (fields != nullptr && fields->is_array()) {
        record.custom = bitwarden_fields(*fields);
    }
    return record;
}

}  // namespace

ImportResult import_bitwarden_json(std::string_view text, std::size_t max_items) {
    // The parser would take a NUL byte for the end of the text; valid JSON
    // holds none anywhere.
    if (text.find('\0') != std::string_view::npos) {
        return fail(ErrorKind::InvalidJson);
    }
    ShallowDocument document;
    bool parsed = false;
    try {
        // The parser skips one byte-order mark at the very start itself.
        parsed = json::sax_parse(text, &document);
    } catch (const json::exception&) {
        parsed = false;
    }
    if (document.too_large()) {
        return fail(ErrorKind::ImportTooLarge);
    }
    if (!parsed) {
        return fail(ErrorKind::InvalidJson);
    }
    const json* items = member(document.root(), "items");
    if (items == nullptr || !items->is_array()) {
        return fail(ErrorKind::NoItemsArray);
    }
    if (items->size() > max_items) {
        return fail(ErrorKind::ImportTooLarge);
    }
    std::vector<ItemRecord> records;
    records.reserve(items->size());
    for (const json& element : *items) {
        records.push_back(bitwarden_item(element));
    }
    return records;
}

ImportResult import_own_json(std::string_view text, std::size_t max_items) {
    auto records = records::parse_item_record_list(skip_byte_order_mark(text));
    if (!records) {
        return fail(ErrorKind::NotOwnExport);
    }
    if (records->size() > max_items) {
        return fail(ErrorKind::ImportTooLarge);
    }
    return std::move(records).value();
}

}  // namespace qv::vault
