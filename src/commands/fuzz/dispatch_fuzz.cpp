// Any command name and payload, as a page could send them. The first line is
// the name, the rest the payload. Checks that dispatch never crashes, that
// every answer that succeeds is JSON, and that no call unlocks anything.
//
// The data folder cannot be named and no vault is unlocked, so no body
// writes a file; the commands that read a file the payload names are left
// out, so the fuzzer cannot make one read a device without end.

#include "commands/dispatcher.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view payload =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    if (name == "preview_import" || name == "import_items" || name == "add_attachment") {
        return 0;
    }

    static qv::vault::Env env(
        qv::fail(std::string("unknown path")),
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); },
        qv::crypto::KdfParams{8, 1, 1});
    static qv::vault::Session session;
    static qv::vault::ActivePath active;
    // No data folder and no program folder: the switch writes nothing.
    static qv::bridge::BridgeState bridge;
    static const qv::bridge::HostPlaces places;
    // A fresh device list each time, so pairings do not pile up; no folder
    // and no threads.
    qv::sync_host::PairState pair;
    static const qv::sync_host::AppHandle sync_app;
    qv::commands::Context context{env, session, active, bridge, places, pair, sync_app};

    const qv::commands::AnswerView answer =
        qv::commands::dispatch_or_not_found(context, name, payload);
    if (answer.ok && !nlohmann::json::accept(answer.body)) {
        std::abort();
    }
    if (!answer.ok && answer.body.empty()) {
        std::abort();
    }
    if (qv::vault::is_unlocked(session)) {
        std::abort();
    }
    return 0;
}
