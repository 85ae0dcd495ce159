/*
 * Turns one key of a call's JSON payload into a typed value or a refusal text. The readers share
 * one path: with_payload checks that there is a payload at all, find_arg looks the key up, and
 * records::read_value converts what was found. A failure at any of these steps is worded through
 * invalid_args. Optional text is the one kind that accepts an absent key or null; the others go
 * through read, which requires the key.
 */
#include "commands/args.hpp"

// The records' own value reader, so that a wrong text, flag or list is
// refused in the very words a wrong field inside a record is.
#include "records/values.hpp"
#include "records/wipe.hpp"

#include <nlohmann/json.hpp>

namespace qv::commands {

namespace {

// Every refusal names the key and the command.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

// Used when call.args is null. It comes before any lookup, so a broken payload is reported as such
// and not as a missing key.
std::string not_json_text(const Call& call, std::string_view key) {
    return invalid_args(key, call.command,
                        "command " + std::string(call.command) + " expected a value for key " +
                            std::string(key) + ", but the call's payload is not JSON");
}

// An argument may be a password or a recovery key, and the answer is shown
// and may be kept: a refusal names only the kind of value it found.
constexpr auto kFound = records::FoundValues::kind_only;

// The pointer leads into `args` and is valid only while the payload lives. nullptr covers both a
// payload without keys, such as [] or 5, and an absent key; a key whose value is null still yields
// a pointer, to a JSON null.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) {
        return nullptr;
    }
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// Every reader first needs a JSON payload to look the key up in.
template <class Reader>
auto with_payload(const Call& call, std::string_view key, Reader reader)
    -> decltype(reader(*call.args)) {
    // The return type above names *call.args only inside decltype, which is not evaluated, so this
    // test comes before the first real dereference.
    if (call.args == nullptr) {
        return qv::fail(not_json_text(call, key));
    }
    return reader(*call.args);
}

template <class T>
Result<T, std::string> read(const Call& call, std::string_view key) {
    return with_payload(call, key, [&](const nlohmann::json& args) -> Result<T, std::string> {
        const nlohmann::json* value = find_arg(args, key);
        if (value == nullptr) {
            // For `id` of get_item the text reads: invalid args `id` for command `get_item`:
            // command get_item missing required key id.
            return qv::fail(invalid_args(key, call.command,
                                         "command " + std::string(call.command) +
                                             " missing required key " + std::string(key)));
        }
        // An explicit null gets this far and is judged as a value of the wrong or right type, not
        // as a missing key.
        auto read = records::read_value<T>(*value, kFound);
        if (!read) {
            return qv::fail(invalid_args(key, call.command, read.error()));
        }
        return read;
    });
}

}  // namespace

std::string_view arg_kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::text:
            return "text";
        case ArgKind::optional_text:
            return "optional_text";
        case ArgKind::flag:
            return "flag";
        case ArgKind::text_list:
            return "text_list";
        case ArgKind::item_record:
            return "item_record";
        case ArgKind::meta:
            return "meta";
        case ArgKind::item_records:
            return "item_records";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return "unknown";
}

Result<std::string, std::string> text_arg(const Call& call, std::string_view key) {
    return read<std::string>(call, key);
}

Result<std::optional<std::string>, std::string> optional_text_arg(const Call& call,
                                                                  std::string_view key) {
    return with_payload(
        call, key,
        [&](const nlohmann::json& args) -> Result<std::optional<std::string>, std::string> {
            const nlohmann::json* value = find_arg(args, key);
            // Both {} and {"profile":null} succeed with no text, while {"profile":5} goes on to
            // the reader and is refused.
            if (value == nullptr || value->is_null()) {
                return std::optional<std::string>();
            }
            auto text = records::read_value<std::string>(*value, kFound);
            if (!text) {
                return qv::fail(invalid_args(key, call.command, text.error()));
            }
            return std::optional<std::string>(std::move(text).value());
        });
}

Result<bool, std::string> flag_arg(const Call& call, std::string_view key) {
    return read<bool>(call, key);
}

Result<std::vector<std::string>, std::string> text_list_arg(const Call& call,
                                                            std::string_view key) {
    return read<std::vector<std::string>>(call, key);
}

Result<records::ItemRecord, std::string> item_record_arg(const Call& call, std::string_view key) {
    return read<records::ItemRecord>(call, key);
}

Result<records::Meta, std::string> meta_arg(const Call& call, std::string_view key) {
    return read<records::Meta>(call, key);
}

Result<std::vector<records::ItemRecord>, std::string> item_records_arg(const Call& call,
                                                                       std::string_view key) {
    return read<std::vector<records::ItemRecord>>(call, key);
}

// Defined here and not inline because the header does not include records/wipe.hpp, which this
// needs.
void wipe_arg(records::ItemRecord& record) noexcept {
    records::wipe(record);
}

void wipe_arg(std::vector<records::ItemRecord>& records) noexcept {
    records::wipe(records);
}

}  // namespace qv::commands
