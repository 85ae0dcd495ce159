// The command dispatcher: one named call from the page, with the JSON text
// of its arguments, becomes one answer. Plain C++ and synchronous: the body
// runs on the caller's thread, to its end, before the answer is returned.
#pragma once

#include "bridge/state.hpp"
#include "commands/args.hpp"
#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::commands {

// What the adapters hand the bodies: the application's environment and its
// managed state, owned by the program for the life of the process.
struct Context {
    vault::Env& env;
    vault::Session& session;
    vault::ActivePath& active;
    bridge::BridgeState& bridge;
    const bridge::HostPlaces& host_places;
    // The phone sync host's state, and what its threads borrow from the
    // program (a default handle starts none).
    sync_host::PairState& pair;
    const sync_host::AppHandle& sync_app;
    // The answer of the last call. Kept from call to call so that its memory
    // is taken once and reused, not asked of the system for every answer;
    // wipe_answer overwrites it once the caller has passed it on.
    std::string answer{};
    // An answer the session keeps cached, shared in place of a copy into
    // `answer`; wipe_answer lets go of it, and whoever lets go last wipes it.
    std::shared_ptr<const std::string> cached_answer{};
    // Set by an unlock, taken by the listing after it: that listing read
    // every item on several threads, and the memory their reading freed
    // stays with each thread's arena of the allocator unless handed back.
    bool hand_back_after_listing = false;
    // What the last answer leaves to do once the page has it; null for none.
    void (*after_read)() = nullptr;
};

// An answer that lies in the context's buffer: valid until the next call
// with that context or wipe_answer. ok: the compact JSON text of the result;
// otherwise the text for the user, to be shown unchanged.
struct AnswerView {
    bool ok = false;
    std::string_view body;
    // When the body is a cached answer: the bytes it lies in, which the
    // caller may hold past the call instead of copying them.
    std::shared_ptr<const std::string> cached{};
    // Work to run once the page has read the answer, away from the
    // commands; null for none.
    void (*after_read)() = nullptr;
};

// The two differ only in a name that is none of the commands. The name must
// match byte for byte; the parsed arguments are wiped before either returns.
// Nothing for an unknown name, whose payload is then not looked at: the
// tools' call, which word that failure themselves.
std::optional<AnswerView> dispatch_if_known(Context& context, std::string_view name,
                                            std::string_view args_json);
// The not-found text as the answer for an unknown name: the page's call.
AnswerView dispatch_or_not_found(Context& context, std::string_view name,
                                 std::string_view args_json);
// Overwrites the last answer with zeros (a shared one is let go of); the
// memory stays for the next one.
void wipe_answer(Context& context) noexcept;

// What the start page carries: {"profiles":<the list_profiles answer>}, so
// that the first screen is drawn whole, or {} when the list cannot be had.
// Reads only files, so the window's thread may make it beside the commands.
std::string start_page_data(const vault::Env& env);

// One command of the table: its name and its arguments in the order they
// are read.
struct CommandInfo {
    std::string_view name;
    std::span<const ArgSpec> args;
};

// Every command, in declaration order.
std::span<const CommandInfo> commands();

// The table as compact JSON, for the front end's tests:
// [{"name":"vault_status","args":[{"key":"profile","kind":"optional_text"}]},...]
std::string command_table_json();

}  // namespace qv::commands
