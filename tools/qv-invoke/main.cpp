// qv-invoke: a test tool that runs the command dispatcher headless, for
// black-box tests of whole sessions. Not part of the product.
//
//   qv-invoke [--cheap-kdf] [--sync-host]
//                             reads one JSON object per line on stdin,
//                             {"cmd": "<name>", "args": {...}}, and writes one
//                             line per answer, {"ok": <result>} or
//                             {"err": "<text>"}, in order
//   qv-invoke --table         prints the command table as JSON
//
// The data folder is the program's: the one the environment names. The
// unlocked vault and its path live as long as the process, as in the
// program. --cheap-kdf gives new vaults the cheapest valid key derivation,
// for tests; without it they get the program's own cost. --sync-host starts
// the phone sync host first, as the program's set-up does, with its
// local-network server on QV_TEST_LAN_PORT when that is set; the events it
// sends the page come out as lines {"event": "<name>"} between the answers.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/texts.hpp"
#include "platform/data_dir.hpp"
#include "records/json_writer.hpp"
#include "sync_host/sync_host.hpp"
#include "sync_host/testing/lan_port.hpp"

namespace {

using namespace qv;

constexpr int kUsage = 2;
constexpr crypto::KdfParams kCheapKdf{8, 1, 1};
constexpr std::string_view kBadLine = "Each line must be one JSON object with a string \"cmd\".";

const char kUsageText[] =
    "usage: qv-invoke [--cheap-kdf] [--sync-host]\n"
    "       qv-invoke --table\n";

std::string err_line(std::string_view text) {
    std::string out = R"({"err":)";
    records::append_json_string(out, text);
    out += '}';
    return out;
}

std::string answer_line(commands::Context& context, std::string_view line) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) {
        return err_line(kBadLine);
    }
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        return err_line(kBadLine);
    }
    const std::string& name = cmd->get_ref<const std::string&>();
    // The page sends an empty object for a call without arguments.
    const auto args = request.find("args");
    const nlohmann::json none = nlohmann::json::object();
    const nlohmann::json& given = args == request.end() || args->is_null() ? none : *args;

    const auto answer = commands::dispatch_if_known(context, name, given.dump());
    if (!answer) {
        return err_line(commands::texts::not_found(name));
    }
    std::string out =
        answer->ok ? R"({"ok":)" + std::string(answer->body) + "}" : err_line(answer->body);
    commands::wipe_answer(context);
    return out;
}

// Answers and events come from different threads; each line goes out whole.
std::mutex g_stdout;

void put_line(const std::string& line) {
    const std::lock_guard lock(g_stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool cheap_kdf = false;
    bool table = false;
    bool start_sync = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--cheap-kdf") {
            cheap_kdf = true;
        } else if (arg == "--table") {
            table = true;
        } else if (arg == "--sync-host") {
            start_sync = true;
        } else {
            std::fputs(kUsageText, stderr);
            return kUsage;
        }
    }
    if (table) {
        std::printf("%s\n", commands::command_table_json().c_str());
        return 0;
    }

    const vault::Env system = vault::Env::system();
    vault::Env env(
        system.data_dir(), [] { return std::chrono::system_clock::now(); },
        cheap_kdf ? kCheapKdf : crypto::kSystemKdfParams);
    vault::Session session;
    vault::ActivePath active;
    // No program folder: switching integration on registers nothing.
    bridge::BridgeState bridge;
    const bridge::HostPlaces places;
    sync_host::PairState pair;
    sync_host::AppHandle sync_app;
    if (start_sync) {
        sync_app.session = &session;
        sync_app.send_event = [](std::string_view event) {
            std::string out = R"({"event":)";
            records::append_json_string(out, event);
            put_line(out + '}');
        };
        sync_app.lan_port = sync_host::testing::test_lan_port();
        const auto& folder = env.data_dir();
        sync_host::start_sync_host(sync_app, pair,
                                   folder ? std::optional(folder.value()) : std::nullopt);
    }
    commands::Context context{env, session, active, bridge, places, pair, sync_app};

    std::string line;
    while (std::getline(std::cin, line)) {
        // One answer at a time, so a driver can wait for each before sending
        // the next line.
        put_line(answer_line(context, line));
    }
    return 0;
}
