#include "bridge/requests.hpp"

#include "records/item_record.hpp"
#include "records/wipe.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/base/unicode.hpp"
#include "vault/items/item_list.hpp"
#include "vault/items/site_key.hpp"
#include "vault/texts/failures.hpp"

#include <quorvane/crypto/bytes.hpp>
#include <quorvane/crypto/secret.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv::bridge {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 5> kCommands = {"status", "open", "match", "get", "save"};

json error_reply(std::string_view text) {
    return {{"error", std::string(text)}};
}

json already_saved() {
    return {{"ok", true}, {"reason", "already saved"}, {"saved", false}};
}

json stored_reply(bool updated) {
    return {{"ok", true}, {"saved", true}, {"updated", updated}};
}

// A member read as text: absent, or not a JSON string, reads as empty.
std::string text_member(const json& request, const char* key) {
    if (!request.is_object()) {
        return {};
    }
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string()) {
        return {};
    }
    return it->get<std::string>();
}

// The length of the UTF-8 sequence a lead byte opens; 1 for a byte that
// opens none, which is then taken alone.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    return lead < 0xF8 ? 4 : 1;
}

std::optional<char32_t> decode(std::string_view piece) {
    const auto lead = static_cast<unsigned char>(piece[0]);
    if (piece.size() == 1) {
        return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    }
    char32_t c = lead & (0x7F >> piece.size());
    for (std::size_t i = 1; i < piece.size(); ++i) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if ((b & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

// The last `n` bytes of the text, moved back to the start of a character
// when they would begin inside one, so a title never holds half a one.
std::string_view last_bytes(std::string_view text, std::size_t n) {
    if (text.size() <= n) {
        return text;
    }
    std::size_t start = text.size() - n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return text.substr(start);
}

std::vector<std::uint8_t> compact_bytes(const json& record) {
    std::string text = record.dump(-1, ' ', false, json::error_handler_t::replace);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    crypto::secure_wipe(text);
    return bytes;
}

// Stores the plaintext under the name, stamped with the time of the change
// like every other change a user makes, so that a later merge with the
// phone's copy keeps it; the plaintext is wiped either way.
bool put_stamped(crypto::Vault& vault, const std::string& name, std::vector<std::uint8_t> plaintext,
                 std::uint64_t stamp) {
    const bool stored = vault.put(name, plaintext, stamp).ok();
    crypto::secure_wipe(plaintext);
    return stored;
}

// The first live item, in vault order, that `matches`; entries that do not
// read or parse are passed over.
template <class Matches>
std::optional<std::pair<std::string, records::ItemRecord>> find_first(const crypto::Vault& vault,
                                                                      Matches&& matches) {
    for (const std::string_view name : vault::live_item_names(vault.container())) {
        auto record = vault::read_item(vault, name);
        const records::WipeOnExit wiped(record);
        if (record && matches(*record)) {
            return std::pair{std::string(name), std::move(record).value()};
        }
    }
    return std::nullopt;
}

// The items come from the session's listing, which only the changes of the
// vault make read again; they are matched and answered after Session is
// let go, so matches run side by side and never hold up a command.
json match(vault::Session& session, std::string_view domain) {
    json items = json::array();
    if (domain.empty()) {
        return {{"items", std::move(items)}};
    }
    std::shared_ptr<const vault::OfferableItems> offerable;
    {
        auto held = session.hold();
        if (!held.vault()) {
            return {{"items", std::move(items)}};
        }
        auto kept = vault::list_cache(held).offerable(*held.vault());
        offerable = kept ? std::move(kept).value() : vault::OfferableItems::of(*held.vault());
    }
    for (const std::size_t at : offerable->matching(vault::domain_site_key(domain))) {
        const auto offer = offerable->offer(at);
        items.push_back({{"id", std::string(offer.id)},
                         {"title", std::string(offer.title)},
                         {"url", std::string(offer.url)},
                         {"username", std::string(offer.username)}});
    }
    return {{"items", std::move(items)}};
}

json get(vault::Session& session, const std::string& id) {
    records::ItemRecord record;
    const records::WipeOnExit wiped(record);
    {
        auto held = session.hold();
        if (!held.vault()) {
            return error_reply("Vault unavailable.");
        }
        // Not filtered: the metadata entry and attachments parse as no item.
        auto read = vault::read_item(*held.vault(), id);
        if (!read) {
            return error_reply(vault::error_text(vault::item_failure(read.error())));
        }
        record = std::move(read).value();
    }
    return {{"password", std::move(record.password)},
            {"totp", std::move(record.totp)},
            {"username", std::move(record.username)}};
}

// The reply of a save that leaves the vault as it was: a refusal, the login
// or card that is there already, or the text of a step that failed.
struct Unwritten {
    json reply;
    Unwritten(json answer) : reply(std::move(answer)) {}
    Unwritten(const vault::Error& error) : reply(error_reply(vault::error_text(error))) {}
};

// What a save stores, or why it stores nothing; the record is written to
// the vault file only on a value.
using SaveOutcome = Result<json, Unwritten>;

struct SaveContext {
    const json& request;
    std::uint64_t now;       // UNIX seconds, for the records
    std::uint64_t stamp_ms;  // UNIX milliseconds, for the entries
};

SaveOutcome save_card(crypto::Vault& vault, const SaveContext& save, const std::string& number) {
    const json& request = save.request;
    auto known = find_first(vault, [&](const records::ItemRecord& item) {
        return item.kind == records::ItemKind::card && strip_whitespace(item.password) == number;
    });
    if (known) {
        records::wipe(known->second);
        return fail(Unwritten(already_saved()));
    }
    const std::string cvc = text_member(request, "cvc");
    const std::string expiry = text_member(request, "expiry");
    std::string title = text_member(request, "title");
    if (title.empty()) {
        title = "Card \u2022\u2022\u2022\u2022 " + std::string(last_bytes(number, 4));
    }
    json custom = json::array();
    if (!cvc.empty()) {
        custom.push_back({{"label", "CVC"}, {"secret", true}, {"value", cvc}});
    }
    if (!expiry.empty()) {
        custom.push_back({{"label", "Expiry"}, {"secret", false}, {"value", expiry}});
    }
    const json record = {{"created_at", save.now},
                         {"custom", std::move(custom)},
                         {"kind", "card"},
                         {"password", number},
                         {"schema", 1},
                         {"title", title},
                         {"updated_at", save.now},
                         {"username", text_member(request, "cardholder")}};
    const auto id = vault::random_uuid();
    if (!id || !put_stamped(vault, *id, compact_bytes(record), save.stamp_ms)) {
        return fail(Unwritten(error_reply("Could not save the card.")));
    }
    return stored_reply(false);
}

SaveOutcome save_login(crypto::Vault& vault, const SaveContext& save, const std::string& password) {
    const json& request = save.request;
    const std::string username = text_member(request, "username");
    const std::string url = text_member(request, "url");
    const std::string domain = text_member(request, "domain");
    std::string title = text_member(request, "title");
    if (title.empty()) {
        title = domain.empty() ? url : domain;
    }
    auto found = find_first(vault, [&](const records::ItemRecord& item) {
        return item.kind == records::ItemKind::login && item.username == username &&
               url_matches_domain(item.url, domain);
    });
    bool stored = false;
    if (found) {
        auto& [id, item] = *found;
        const records::WipeOnExit wiped(item);
        if (item.password == password) {
            return fail(Unwritten(already_saved()));
        }
        item.password = password;
        item.updated_at = save.now;
        stored = put_stamped(vault, id, records::item_record_to_json(item), save.stamp_ms);
    } else {
        const json record = {{"created_at", save.now},
                             {"kind", "login"},
                             {"password", password},
                             {"schema", 1},
                             {"title", title},
                             {"updated_at", save.now},
                             {"url", url.empty() ? domain : url},
                             {"username", username}};
        const auto id = vault::random_uuid();
        stored = id && put_stamped(vault, *id, compact_bytes(record), save.stamp_ms);
    }
    if (!stored) {
        return fail(Unwritten(error_reply("Could not save the login.")));
    }
    return stored_reply(found.has_value());
}

// Through the step every changing command takes: within a locked write of
// the vault file, after what another copy saved there is taken in, the login or card
// is stored and the vault written; a save that stores nothing, or that
// cannot be written, leaves the vault as it was in memory and on disk, and
// a file that now holds another vault locks this one instead.
json save(BridgeServices& services, const json& request) {
    auto held = services.session.hold();
    if (!held.vault()) {
        return error_reply("Vault unavailable.");
    }
    const auto path = vault::active_vault_path(services.active);
    if (!path) {
        return error_reply(vault::error_text(path.error()));
    }
    const SaveContext context{request, services.env.unix_now(), services.env.unix_now_ms()};
    const auto kind = request.is_object() ? request.find("kind") : request.end();
    const bool card = request.is_object() && kind != request.end() && kind->is_string() &&
                      kind->get_ref<const std::string&>() == "card";
    // What the request alone decides is answered before the file is touched.
    const std::string secret =
        card ? strip_whitespace(text_member(request, "number")) : text_member(request, "password");
    if (secret.empty()) {
        return error_reply(card ? "No card number to save." : "No password to save.");
    }
    auto saved =
        vault::save_session_change(held, *path, services.env.clock(), [&](crypto::Vault& vault) {
            return card ? save_card(vault, context, secret) : save_login(vault, context, secret);
        });
    return saved ? std::move(saved).value() : std::move(saved).error().reply;
}

std::optional<std::string_view> command_of(const json& request) {
    if (!request.is_object()) {
        return std::nullopt;
    }
    const auto it = request.find("cmd");
    if (it == request.end() || !it->is_string()) {
        return std::nullopt;
    }
    const std::string& name = it->get_ref<const std::string&>();
    for (const std::string_view command : kCommands) {
        if (name == command) {
            return command;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string strip_whitespace(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length = sequence_length(static_cast<unsigned char>(utf8[at]));
        if (length > utf8.size() - at) {
            length = 1;
        }
        const std::string_view piece = utf8.substr(at, length);
        const auto c = decode(piece);
        if (!c) {
            out += utf8[at];
            ++at;
            continue;
        }
        if (!vault::is_unicode_space(*c)) {
            out += piece;
        }
        at += length;
    }
    return out;
}

bool url_matches_domain(std::string_view url, std::string_view domain) {
    return !domain.empty() &&
           vault::site_keys_match(vault::url_site_key(url), vault::domain_site_key(domain));
}

json handle_bridge_request(BridgeServices& services, const json& request) {
    const bool enabled = integration_enabled(services.state);
    const auto command = command_of(request);
    if (!command) {
        return error_reply("Unknown command.");
    }
    // Each command holds Session only while it reads or changes the vault.
    if (*command == "status") {
        return {{"enabled", enabled}, {"unlocked", vault::is_unlocked(services.session)}};
    }
    if (*command == "open") {
        if (services.show_main_window) {
            services.show_main_window();
        }
        return {{"ok", true}};
    }
    if (*command == "match") {
        if (!enabled) {
            return {{"enabled", false}, {"error", "Browser integration is disabled."}};
        }
        return match(services.session, text_member(request, "domain"));
    }
    if (!enabled) {
        return error_reply("Vault unavailable.");
    }
    if (*command == "get") {
        return get(services.session, text_member(request, "id"));
    }
    return save(services, request);
}

}  // namespace qv::bridge
