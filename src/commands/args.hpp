// Reading one command's arguments out of the call's JSON payload. Every
// failure is the framework's invalid-arguments text, which names the key and
// the command, so the page always learns which argument was wrong.
#pragma once

#include "records/item_record.hpp"
#include "records/meta.hpp"

#include <quorvane/crypto/secret.hpp>
#include <quorvane/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::commands {

// The arguments of one call, as every reader sees them.
struct Call {
    std::string_view command;
    // The parsed payload; nullptr when the payload was not JSON at all, so
    // that no argument can be read from it. A payload that is JSON but not
    // an object is kept: it simply has no keys.
    const nlohmann::json* args = nullptr;
};

enum class ArgKind : std::uint8_t {
    text,
    optional_text,
    flag,
    text_list,
    item_record,
    meta,
    item_records,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The kind's name in the command table: "text", "optional_text", ...
std::string_view arg_kind_name(ArgKind kind);

// A JSON string, exactly as sent.
Result<std::string, std::string> text_arg(const Call& call, std::string_view key);
// None when the key is absent or null; an empty string stays an empty text.
Result<std::optional<std::string>, std::string> optional_text_arg(const Call& call,
                                                                  std::string_view key);
// true or false only: 0, 1 and strings are not flags.
Result<bool, std::string> flag_arg(const Call& call, std::string_view key);
// An array of strings, possibly empty; one element of another type refuses
// the whole list.
Result<std::vector<std::string>, std::string> text_list_arg(const Call& call, std::string_view key);
// The records' readers, behind the same check of the payload.
Result<records::ItemRecord, std::string> item_record_arg(const Call& call, std::string_view key);
Result<records::Meta, std::string> meta_arg(const Call& call, std::string_view key);
Result<std::vector<records::ItemRecord>, std::string> item_records_arg(const Call& call,
                                                                       std::string_view key);

// The decoded value of each kind.
template <ArgKind K>
struct ArgValue;
template <>
struct ArgValue<ArgKind::text> {
    using type = std::string;
};
template <>
struct ArgValue<ArgKind::optional_text> {
    using type = std::optional<std::string>;
};
template <>
struct ArgValue<ArgKind::flag> {
    using type = bool;
};
template <>
struct ArgValue<ArgKind::text_list> {
    using type = std::vector<std::string>;
};
template <>
struct ArgValue<ArgKind::item_record> {
    using type = records::ItemRecord;
};
template <>
struct ArgValue<ArgKind::meta> {
    using type = records::Meta;
};
template <>
struct ArgValue<ArgKind::item_records> {
    using type = std::vector<records::ItemRecord>;
};

template <ArgKind K>
Result<typename ArgValue<K>::type, std::string> read_arg(const Call& call, std::string_view key) {
    if constexpr (K == ArgKind::text) {
        return text_arg(call, key);
    } else if constexpr (K == ArgKind::optional_text) {
        return optional_text_arg(call, key);
    } else if constexpr (K == ArgKind::flag) {
        return flag_arg(call, key);
    } else if constexpr (K == ArgKind::text_list) {
        return text_list_arg(call, key);
    } else if constexpr (K == ArgKind::item_record) {
        return item_record_arg(call, key);
    } else if constexpr (K == ArgKind::meta) {
        return meta_arg(call, key);
    } else {
        return item_records_arg(call, key);
    }
}

// Decoded arguments may hold passwords and recovery keys: their texts are
// overwritten once the body has returned. A record handed on to a body is
// wiped by it; what the move leaves here (a short text's bytes) is wiped
// here. Folders and members are no secret.
inline void wipe_arg(std::string& text) noexcept {
    crypto::secure_wipe(text);
}
inline void wipe_arg(std::optional<std::string>& text) noexcept {
    if (text) {
        crypto::secure_wipe(*text);
    }
}
inline void wipe_arg(std::vector<std::string>& texts) noexcept {
    for (auto& text : texts) {
        crypto::secure_wipe(text);
    }
}
inline void wipe_arg(bool&) noexcept {}
void wipe_arg(records::ItemRecord& record) noexcept;
inline void wipe_arg(records::Meta&) noexcept {}
void wipe_arg(std::vector<records::ItemRecord>& records) noexcept;

}  // namespace qv::commands
