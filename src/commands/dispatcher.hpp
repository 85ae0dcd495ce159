// The command dispatcher: one named call from the page, with the JSON text
// of its arguments, becomes one answer. Plain C++ and synchronous: the body
// runs on the caller's thread, to its end, before the answer is returned.
#pragma once

#include "bridge/state.hpp"
#include "commands/args.hpp"
#include "sync_host/app_handle.hpp"
#include "sync_host/pair_state.hpp"
#include "vault/core/env.hpp"
#include "vault/core/session.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::commands {

struct Answer {
    bool ok = false;
    // ok: the compact JSON text of the result; otherwise the text for the
    // user, to be shown unchanged.
    std::string body;
};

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
    // An answer the session keeps written, shared in place of a copy into
    // `answer`; wipe_answer lets go of it, and whoever lets go last wipes it.
    std::shared_ptr<const std::string> shared_answer{};
};

// An answer that lies in the context's buffer: valid until the next call
// with that context or wipe_answer.
struct AnswerView {
    bool ok = false;
    std::string_view body;
};

// Nothing when the name is none of the commands: then the payload has not
// been looked at. The name must match byte for byte. The parsed arguments
// are wiped before this returns.
std::optional<AnswerView> dispatch_into(Context& context, std::string_view name,
                                        std::string_view args_json);
// The same for arguments already parsed (keys in ascending order).
std::optional<AnswerView> dispatch_parsed_into(Context& context, std::string_view name,
                                               const nlohmann::json& args);
// Overwrites the last answer with zeros (a shared one is let go of); the
// memory stays for the next one.
void wipe_answer(Context& context) noexcept;

// As above, with a copy of the answer; the context's buffer is wiped.
std::optional<Answer> dispatch(Context& context, std::string_view name, std::string_view args_json);
std::optional<Answer> dispatch_parsed(Context& context, std::string_view name,
                                      const nlohmann::json& args);

// dispatch, with the not-found text for a name that matches nothing.
Answer handle(Context& context, std::string_view name, std::string_view args_json);
// The same into the context's buffer.
AnswerView handle_into(Context& context, std::string_view name, std::string_view args_json);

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
