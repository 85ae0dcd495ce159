/*
 * Runs a command given by name and JSON text, and leaves its answer in the context. The name
 * selects a row of a compile-time table; the row's argument list drives the decoding, and its
 * adapter calls the vault, bridge or sync body and turns the result into text. Answers go either
 * into the context's one reused buffer or, for those cached with the items, into cached_answer.
 * Either stays in the context until wipe_answer is called or the next known command starts, so one
 * context serves one call at a time.
 */
#include "commands/dispatcher.hpp"

#include "bridge/integration.hpp"
#include "commands/respond.hpp"
#include "commands/texts.hpp"
#include "platform/memory.hpp"
#include "records/json_writer.hpp"
#include "records/wipe.hpp"
#include "sync_host/pairing/pairing.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/access/lifecycle.hpp"
#include "vault/access/profiles.hpp"
#include "vault/access/recovery.hpp"
#include "vault/access/totp.hpp"
#include "vault/items/attachments.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/items.hpp"
#include "vault/items/meta.hpp"
#include "vault/transfer/transfer.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace qv::commands {

namespace {

using Text = std::string;
using OptionalText = std::optional<std::string>;

// ---------------------------------------------------------------- adapters
//
// One per command: the body with the state it needs and the arguments
// already decoded, and the responder of its result.

Outcome invoke_vault_status(Context& c, OptionalText& profile) {
    return respond(vault::vault_status(c.env, profile));
}

// The vault screen opens after every unlock and asks for the list first:
// it is made while the answer of the unlock goes to the page.
template <class T>
Outcome respond_unlocked(Context& c, BodyResult<T> unlocked) {
    // Only a successful unlock starts the listing; a failed one goes straight to its error text.
    // The test must come before the move below, which gives the result away.
    if (unlocked) {
        vault::prefetch_list(c.session);
        // This flag outlives the call. The next list_items takes it and clears it.
        c.hand_back_after_listing = true;
    }
    return respond(std::move(unlocked));
}

Outcome invoke_create_vault(Context& c, OptionalText& profile, Text& password) {
    return respond_unlocked(c, vault::create_vault(c.env, c.session, c.active, profile, password));
}

Outcome invoke_unlock_vault(Context& c, OptionalText& profile, Text& password) {
    return respond_unlocked(c, vault::unlock_vault(c.env, c.session, c.active, profile, password));
}

Outcome invoke_unlock_with_recovery(Context& c, OptionalText& profile, Text& recovery_key) {
    return respond_unlocked(
        c, vault::unlock_with_recovery(c.env, c.session, c.active, profile, recovery_key));
}

Outcome invoke_check_recovery_key(Context& c, OptionalText& profile, Text& recovery_key) {
    return respond(vault::check_recovery_key(c.env, profile, recovery_key));
}

Outcome invoke_reset_with_recovery(Context& c, OptionalText& profile, Text& recovery_key,
                                   Text& new_password) {
    return respond_unlocked(c, vault::reset_with_recovery(c.env, c.session, c.active, profile,
                                                          recovery_key, new_password));
}

Outcome invoke_dev_unlock(Context& c) {
    // Uses plain respond, so this unlock neither prefetches the list nor sets the flag for handing
    // memory back.
    return respond(vault::dev_unlock(c.env, c.session, c.active));
}

Outcome invoke_lock_vault(Context& c) {
    vault::lock_vault(c.session, c.active);
    // The body returns nothing, so an empty successful result is made up for the responder. The
    // other adapters of such bodies do the same.
    return respond<void>({});
}

Outcome invoke_is_unlocked(Context& c) {
    // The type is spelled out because the body gives a plain bool and not a result from which it
    // could be deduced.
    return respond<bool>(vault::is_unlocked(c.session));
}

Outcome invoke_reset_vault(Context& c, OptionalText& profile) {
    return respond(vault::reset_vault(c.env, c.session, c.active, profile));
}

// The answers that read only the items are cached with them, written once
// after each change: the caller reads the session's own text, which no
// later change alters. The listing is the largest and is asked for after
// every change.
Outcome answer_from_cache(Context& c, vault::CachedAnswer which) {
    // On failure nothing is stored in the context, and the error text travels through the ordinary
    // buffer.
    auto cached = vault::cached_answer(c.session, which);
    if (!cached) {
        return fail(vault::error_text(cached.error()));
    }
    c.cached_answer = std::move(cached).value();
    // The empty text only reports success. answer_row sees that cached_answer is set and answers
    // with that instead.
    return std::string();
}

Outcome invoke_list_items(Context& c) {
    // Reading and clearing in one step gives the memory step to the first listing after an unlock
    // and to no later one, until another unlock sets the flag again.
    if (std::exchange(c.hand_back_after_listing, false)) {
        // Only noted here, not run: the listing has yet to be read, so the step is passed along
        // with the answer.
        c.after_read = &platform::hand_back_freed_memory;
    }
    return answer_from_cache(c, vault::CachedAnswer::list);
}

Outcome invoke_get_item(Context& c, Text& id) {
    return respond(vault::get_item(c.session, id));
}

Outcome invoke_save_item(Context& c, OptionalText& id, records::ItemRecord& record) {
    // The record is moved out of the slot that run keeps for it; run still wipes the slot
    // afterwards, which covers bytes a move can leave behind.
    return respond(vault::save_item(c.env, c.session, c.active, id, std::move(record)));
}

Outcome invoke_delete_item(Context& c, Text& id) {
    return respond(vault::delete_item(c.env, c.session, c.active, id));
}

Outcome invoke_get_meta(Context& c) {
    return respond(vault::get_meta(c.session));
}

Outcome invoke_save_meta(Context& c, records::Meta& meta) {
    return respond(vault::save_meta(c.env, c.session, c.active, std::move(meta)));
}

Outcome invoke_remove_entry(Context& c, Text& id) {
    return respond(vault::remove_entry(c.env, c.session, c.active, id));
}

Outcome invoke_totp_status(Context& c, OptionalText& profile) {
    return respond(vault::totp_status(c.env, profile));
}

Outcome invoke_totp_enable(Context& c, OptionalText& profile, Text& secret, Text& code) {
    return respond(vault::totp_enable(c.env, profile, secret, code));
}

Outcome invoke_totp_check(Context& c, OptionalText& profile, Text& code) {
    return respond(vault::totp_check(c.env, profile, code));
}

Outcome invoke_totp_disable(Context& c, OptionalText& profile) {
    return respond(vault::totp_disable(c.env, profile));
}

Outcome invoke_audit_passwords(Context& c) {
    return answer_from_cache(c, vault::CachedAnswer::audit);
}

Outcome invoke_export_encrypted(Context& c, Text& dest) {
    return respond(vault::export_encrypted(c.env, c.session, dest));
}

Outcome invoke_export_plaintext(Context& c, Text& dest, Text& format) {
    return respond(vault::export_plaintext(c.env, c.session, dest, format));
}

Outcome invoke_import_items(Context& c, Text& src, Text& format) {
    return respond(vault::import_items(c.env, c.session, c.active, src, format));
}

Outcome invoke_preview_import(Context&, Text& src, Text& format) {
    // The context is left unnamed because the body gets neither the session nor the environment: a
    // preview works from these two texts alone. The items come back later through commit_import.
    return respond(vault::preview_import(src, format));
}

Outcome invoke_commit_import(Context& c, std::vector<records::ItemRecord>& items) {
    return respond(vault::commit_import(c.env, c.session, c.active, std::move(items)));
}

Outcome invoke_move_items(Context& c, std::vector<std::string>& ids, Text& folder) {
    return respond(vault::move_items(c.env, c.session, c.active, ids, folder));
}

// Even a flag arrives as a non-const reference, because run passes its own slots and wipes them
// after the adapter returns.
Outcome invoke_set_archived(Context& c, Text& id, bool& archived) {
    return respond(vault::set_archived(c.env, c.session, c.active, id, archived));
}

Outcome invoke_find_duplicates(Context& c) {
    return answer_from_cache(c, vault::CachedAnswer::duplicates);
}

Outcome invoke_add_attachment(Context& c, Text& item_id, Text& src, Text& category) {
    return respond(vault::add_attachment(c.env, c.session, c.active, item_id, src, category));
}

Outcome invoke_get_attachment(Context& c, Text& att_id) {
    return respond(vault::get_attachment(c.session, att_id));
}

Outcome invoke_save_attachment(Context& c, Text& att_id, Text& dest) {
    return respond(vault::save_attachment(c.env, c.session, att_id, dest));
}

Outcome invoke_remove_attachment(Context& c, Text& item_id, Text& att_id) {
    return respond(vault::remove_attachment(c.env, c.session, c.active, item_id, att_id));
}

Outcome invoke_list_profiles(Context& c) {
    return respond(vault::list_profiles(c.env));
}

Outcome invoke_create_profile(Context& c, Text& name, Text& role) {
    return respond(vault::create_profile(c.env, name, role));
}

Outcome invoke_delete_profile(Context& c, Text& id) {
    return respond(vault::delete_profile(c.env, c.session, c.active, id));
}

Outcome invoke_regenerate_recovery_key(Context& c) {
    return respond(vault::regenerate_recovery_key(c.env, c.session, c.active));
}

Outcome invoke_bridge_status(Context& c) {
    return respond<bool>(bridge::bridge_status(c.bridge));
}

Outcome invoke_bridge_set_enabled(Context& c, bool& enabled) {
    bridge::bridge_set_enabled(c.env, c.host_places, c.bridge, enabled);
    return respond<void>({});
}

Outcome invoke_pair_start(Context& c, OptionalText& name) {
    return respond<records::PairingInfo>(sync_host::pair_start(c.sync_app, c.pair, name));
}

Outcome invoke_list_devices(Context& c) {
    return respond<std::vector<records::DeviceInfo>>(sync_host::list_devices(c.pair));
}

Outcome invoke_remove_device(Context& c, Text& id) {
    sync_host::remove_device(c.pair, id);
    return respond<void>({});
}

Outcome invoke_wipe_device(Context& c, Text& id) {
    sync_host::wipe_device(c.pair, id);
    return respond<void>({});
}

Outcome invoke_read_sync_log(Context& c) {
    return respond<std::string>(sync_host::read_sync_log(c.pair));
}

Outcome invoke_clear_sync_log(Context& c) {
    sync_host::clear_sync_log(c.pair);
    return respond<void>({});
}

// ---------------------------------------------------------------- the table

using Run = Outcome (*)(Context&, const Call&);

// The views point at string literals and at the constexpr arrays below, which last as long as the
// program, so a row owns nothing.
struct Row {
    std::string_view name;
    std::span<const ArgSpec> args;
    Run run;
};

// Reads the arguments of `Specs` in order, stopping at the first that
// fails, and only when all are read calls the adapter with them.
template <const auto& Specs, auto Adapter>
Outcome run(Context& context, const Call& call) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Outcome {
        // The outer optional tells whether the argument was read. For kSaveItem the first slot is
        // an optional of an optional text: filled but holding none when the key is absent, empty
        // only when reading failed or was never reached.
        std::tuple<std::optional<typename ArgValue<Specs[I].kind>::type>...> values;
        std::string failure;
        // Returns false to stop the reading below, leaving the slot empty and the refusal in
        // `failure`.
        const auto take = [&](auto& slot, std::string_view key, auto read) {
            auto value = read(call, key);
            if (!value) {
                failure = std::move(value).error();
                return false;
            }
            slot.emplace(std::move(value).value());
            return true;
        };
        // The fold runs left to right and stops at the first false. If "secret" of totp_enable is
        // refused, "code" is not read and the error names "secret". With no specs the fold is
        // true, so the adapter runs at once.
        const bool all_read =
            (take(std::get<I>(values), Specs[I].key, read_arg<Specs[I].kind>) && ...);
        // all_read means that each slot is filled, which is what allows the dereferences. The
        // outcome is held in a local so that the slots can be wiped after the adapter has finished
        // with them and before the return.
        Outcome outcome = all_read ? Adapter(context, *std::get<I>(values)...)
                                   : Outcome(qv::fail(std::move(failure)));
        (
            [&](auto& slot) {
                // Wiping also happens after a refusal: arguments read before the failing one may
                // already hold a password. Slots that were never filled are skipped.
                if (slot) {
                    wipe_arg(*slot);
                }
            }(std::get<I>(values)),
            ...);
        (void)take;
        return outcome;
    }
    (std::make_index_sequence<Specs.size()>{});
}

template <const auto& Specs, auto Adapter>
constexpr Row row(std::string_view name) {
    // The same array supplies both the published list and the decoding, so the two cannot drift
    // apart. An adapter whose parameters differ in number or type from the decoded values does not
    // compile.
    return {name, Specs, &run<Specs, Adapter>};
}

// The lists below are constexpr at namespace scope, which gives them the static storage needed to
// pass them to row and run as template arguments by reference.
template <std::size_t N>
using Specs = std::array<ArgSpec, N>;

// Optional, so a call without a profile is not refused here; the adapter gets an empty optional
// and hands it to the body.
constexpr ArgSpec kProfile{"profile", ArgKind::optional_text};
constexpr ArgSpec kId{"id", ArgKind::text};

// With an empty list no reader is called, so these commands run even when the payload is not JSON.
constexpr Specs<0> kNone{};
constexpr Specs<1> kProfileOnly{kProfile};
constexpr Specs<1> kIdOnly{kId};
// The order within a list counts twice: it must follow the adapter's parameters, and it decides
// which of several bad arguments is reported. Two texts swapped here would still compile, since
// both decode to the same type.
constexpr Specs<2> kProfilePassword{{kProfile, {"password", ArgKind::text}}};
constexpr Specs<2> kProfileRecoveryKey{{kProfile, {"recoveryKey", ArgKind::text}}};
constexpr Specs<3> kProfileRecoveryKeyNewPassword{
    {kProfile, {"recoveryKey", ArgKind::text}, {"newPassword", ArgKind::text}}};
// Not kId: this command accepts a call without an id, and the body receives none.
constexpr Specs<2> kSaveItem{{{"id", ArgKind::optional_text}, {"record", ArgKind::item_record}}};
constexpr Specs<1> kMeta{{{"meta", ArgKind::meta}}};
constexpr Specs<3> kProfileSecretCode{
    {kProfile, {"secret", ArgKind::text}, {"code", ArgKind::text}}};
constexpr Specs<2> kProfileCode{{kProfile, {"code", ArgKind::text}}};
constexpr Specs<1> kDest{{{"dest", ArgKind::text}}};
constexpr Specs<2> kDestFormat{{{"dest", ArgKind::text}, {"format", ArgKind::text}}};
constexpr Specs<2> kSrcFormat{{{"src", ArgKind::text}, {"format", ArgKind::text}}};
constexpr Specs<1> kItems{{{"items", ArgKind::item_records}}};
constexpr Specs<2> kIdsFolder{{{"ids", ArgKind::text_list}, {"folder", ArgKind::text}}};
constexpr Specs<2> kIdArchived{{kId, {"archived", ArgKind::flag}}};
constexpr Specs<3> kItemIdSrcCategory{
    {{"itemId", ArgKind::text}, {"src", ArgKind::text}, {"category", ArgKind::text}}};
constexpr Specs<1> kAttId{{{"attId", ArgKind::text}}};
constexpr Specs<2> kAttIdDest{{{"attId", ArgKind::text}, {"dest", ArgKind::text}}};
constexpr Specs<2> kItemIdAttId{{{"itemId", ArgKind::text}, {"attId", ArgKind::text}}};
constexpr Specs<1> kEnabled{{{"enabled", ArgKind::flag}}};
constexpr Specs<2> kNameRole{{{"name", ArgKind::text}, {"role", ArgKind::text}}};
constexpr Specs<1> kOptionalName{{{"name", ArgKind::optional_text}}};

// A new command needs an adapter, a list of its arguments and a row here. The array's size follows
// from the rows, and their order is the order in which commands() and command_table_json() list
// them.
constexpr std::array kRows{
    row<kProfileOnly, invoke_vault_status>("vault_status"),
    row<kProfilePassword, invoke_create_vault>("create_vault"),
    row<kProfilePassword, invoke_unlock_vault>("unlock_vault"),
    row<kProfileRecoveryKey, invoke_unlock_with_recovery>("unlock_with_recovery"),
    row<kProfileRecoveryKey, invoke_check_recovery_key>("check_recovery_key"),
    row<kProfileRecoveryKeyNewPassword, invoke_reset_with_recovery>("reset_with_recovery"),
    row<kNone, invoke_dev_unlock>("dev_unlock"),
    row<kNone, invoke_lock_vault>("lock_vault"),
    row<kNone, invoke_is_unlocked>("is_unlocked"),
    row<kProfileOnly, invoke_reset_vault>("reset_vault"),
    row<kNone, invoke_list_items>("list_items"),
    row<kIdOnly, invoke_get_item>("get_item"),
    row<kSaveItem, invoke_save_item>("save_item"),
    row<kIdOnly, invoke_delete_item>("delete_item"),
    row<kNone, invoke_get_meta>("get_meta"),
    row<kMeta, invoke_save_meta>("save_meta"),
    row<kIdOnly, invoke_remove_entry>("remove_entry"),
    row<kProfileOnly, invoke_totp_status>("totp_status"),
    row<kProfileSecretCode, invoke_totp_enable>("totp_enable"),
    row<kProfileCode, invoke_totp_check>("totp_check"),
    row<kProfileOnly, invoke_totp_disable>("totp_disable"),
    row<kNone, invoke_audit_passwords>("audit_passwords"),
    row<kDest, invoke_export_encrypted>("export_encrypted"),
    row<kDestFormat, invoke_export_plaintext>("export_plaintext"),
    row<kSrcFormat, invoke_import_items>("import_items"),
    row<kSrcFormat, invoke_preview_import>("preview_import"),
    row<kItems, invoke_commit_import>("commit_import"),
    row<kIdsFolder, invoke_move_items>("move_items"),
    row<kIdArchived, invoke_set_archived>("set_archived"),
    row<kNone, invoke_find_duplicates>("find_duplicates"),
    row<kItemIdSrcCategory, invoke_add_attachment>("add_attachment"),
    row<kAttId, invoke_get_attachment>("get_attachment"),
    row<kAttIdDest, invoke_save_attachment>("save_attachment"),
    row<kItemIdAttId, invoke_remove_attachment>("remove_attachment"),
    row<kNone, invoke_bridge_status>("bridge_status"),
    row<kEnabled, invoke_bridge_set_enabled>("bridge_set_enabled"),
    row<kNone, invoke_list_profiles>("list_profiles"),
    row<kNameRole, invoke_create_profile>("create_profile"),
    row<kIdOnly, invoke_delete_profile>("delete_profile"),
    row<kNone, invoke_regenerate_recovery_key>("regenerate_recovery_key"),
    row<kOptionalName, invoke_pair_start>("pair_start"),
    row<kNone, invoke_list_devices>("list_devices"),
    row<kIdOnly, invoke_remove_device>("remove_device"),
    row<kIdOnly, invoke_wipe_device>("wipe_device"),
    row<kNone, invoke_read_sync_log>("read_sync_log"),
    row<kNone, invoke_clear_sync_log>("clear_sync_log"),
};

// A name given twice would leave its second row unreachable.
constexpr bool names_are_distinct(std::span<const Row> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Starting after i compares each pair once: three rows give 0-1, 0-2 and 1-2. Fewer than
        // two rows have no pairs and count as distinct.
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].name == rows[j].name) {
                return false;
            }
        }
    }
    return true;
}
// Checked while compiling, so a repeated name stops the build and the pairwise scan costs nothing
// at run time.
static_assert(names_are_distinct(kRows));

// The public side of the table: names and arguments without the function pointers. It is built
// from kRows at compile time, so it keeps the same order and cannot list a command that has no
// row.
constexpr auto kInfos = [] {
    std::array<CommandInfo, kRows.size()> infos{};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        infos[i] = {kRows[i].name, kRows[i].args};
    }
    return infos;
}();

// Exact bytes: no case folding, no trimming, no prefix. A few dozen names
// are few enough that a scan costs nothing next to any body.
const Row* find_row(std::string_view name) {
    // The loop variable is a reference, so the address returned is that of the table's own row and
    // stays valid after the function ends.
    for (const Row& r : kRows) {
        if (r.name == name) {
            return &r;
        }
    }
    return nullptr;
}

// Puts the text into the context's buffer. The buffer keeps its memory from
// call to call; a text larger than it takes its place instead, and whatever
// is let go is wiped first.
void keep_answer(Context& context, std::string&& text) noexcept {
    // Text that already sits in the buffer is left alone; wiping the buffer first would destroy
    // the answer itself.
    if (text.data() == context.answer.data()) {
        return;
    }
    // Capacity decides, not the current length. With room for 100 bytes, a text of 40 is copied in
    // without allocating, and its source is wiped since a copy leaves the original behind. A text
    // of 400 is moved in instead.
    if (context.answer.capacity() >= text.size()) {
        crypto::secure_wipe(context.answer);
        context.answer.assign(text);
        crypto::secure_wipe(text);
    } else {
        // This must come before the assignment, which gives up the old memory and with it the last
        // chance to overwrite it.
        crypto::secure_wipe(context.answer);
        context.answer = std::move(text);
    }
}

AnswerView answer_row(Context& context, const Row& r, const Call& call) {
    if (!context.answer.empty() || context.cached_answer) {
        // The caller did not wipe the last answer.
        wipe_answer(context);
    }
    // No exception may leave the library; a body or a writer that throws
    // (out of memory) fails this one call.
    bool ok = false;
    // Cleared before the body runs, because only some calls set it; otherwise a step noted by an
    // earlier call would be passed along with this answer.
    context.after_read = nullptr;
    try {
        Outcome outcome = r.run(context, call);
        // Kept outside the try block because the outcome is gone by the time the view is made, and
        // read before the outcome's text is moved out.
        ok = outcome.ok();
        keep_answer(context, ok ? std::move(outcome).value() : std::move(outcome).error());
    } catch (const std::exception& e) {
        // `ok` is still false when the body threw, so this text goes out as a failure, like an
        // ordinary refusal.
        keep_answer(context, texts::command_failed(e.what()));
    }
    // Here the buffer holds just the empty text from answer_from_cache. The view is given
    // cached_answer itself beside its text, and the context keeps its own until wipe_answer.
    if (ok && context.cached_answer) {
        return {true, *context.cached_answer, context.cached_answer, context.after_read};
    }
    // A call that failed after setting cached_answer must not leave it behind, and the step for
    // after the reading is withheld from a failure as well.
    context.cached_answer.reset();
    return {ok, context.answer, {}, ok ? context.after_read : nullptr};
}

}  // namespace

void wipe_answer(Context& context) noexcept {
    // The whole buffer is wiped, not only the last answer's length: a
    // shorter answer leaves the end of a longer one behind it.
    crypto::secure_wipe(context.answer);
    // An empty buffer is how answer_row recognises that the last answer has been wiped, so the
    // wipe alone would not be enough.
    context.answer.clear();
    // The cached text belongs to the session, so it is let go of here and not overwritten.
    context.cached_answer.reset();
}

std::optional<AnswerView> dispatch_if_known(Context& context, std::string_view name,
                                            std::string_view args_json) {
    // The lookup comes first, so an unknown name costs no parsing and leaves the context as it
    // was. The caller can then try the name elsewhere.
    const Row* r = find_row(name);
    if (r == nullptr) {
        return std::nullopt;
    }
    // With exceptions off, malformed text, the empty text included, gives a discarded value. That
    // becomes the null payload which the argument readers refuse.
    nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    const bool is_json = !args.is_discarded();
    // The call refers to the table's copy of the name and to the local payload, which outlives it.
    // The answer is complete before the payload is wiped, and it lives in the context, so the wipe
    // cannot touch it.
    const AnswerView answer = answer_row(context, *r, Call{r->name, is_json ? &args : nullptr});
    // The parsed payload may hold passwords and recovery keys.
    records::wipe_texts(args);
    return answer;
}

AnswerView dispatch_or_not_found(Context& context, std::string_view name,
                                 std::string_view args_json) {
    if (auto answer = dispatch_if_known(context, name, args_json)) {
        return *answer;
    }
    // An unknown name never reached answer_row, so an earlier answer may still be in the buffer.
    // It has to be wiped before the assignment, which could free the memory or leave the end of a
    // longer text in place.
    wipe_answer(context);
    context.answer = texts::not_found(name);
    return {false, context.answer};
}

std::span<const CommandInfo> commands() {
    return kInfos;
}

std::string start_page_data(const vault::Env& env) {
    // Takes only the environment, with no context or session, so it does not depend on an unlocked
    // vault.
    const Outcome profiles = respond(vault::list_profiles(env));
    if (!profiles) {
        // A failure is not reported: the page gets a valid object that merely lacks the key.
        return "{}";
    }
    // The responder's text is already JSON and goes in without quotes or escaping; an answer of []
    // gives {"profiles":[]}.
    return "{\"profiles\":" + profiles.value() + "}";
}

std::string command_table_json() {
    std::string out;
    records::JsonWriter json(out, records::JsonWriter::Style::compact);
    json.begin_array();
    // Written from the same table that calls are dispatched by. The entry for delete_item holds
    // the name "delete_item" and one argument with key "id" and kind "text"; a command without
    // arguments still gets an empty array.
    for (const CommandInfo& command : kInfos) {
        json.begin_object();
        json.key("name");
        json.text(command.name);
        json.key("args");
        json.begin_array();
        for (const ArgSpec& arg : command.args) {
            json.begin_object();
            json.key("key");
            json.text(arg.key);
            json.key("kind");
            json.text(arg_kind_name(arg.kind));
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();
    return out;
}

}  // namespace qv::commands
