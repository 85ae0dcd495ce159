// The shipped program's side of the test build's seams: nothing changes.
#include "shell/desktop/program.hpp"
#include "shell/desktop/webview_debugging.hpp"
#include "shell/framework/seams.hpp"
#include "sync_host/app_handle.hpp"

namespace qv::shell {

namespace seams {

const char* support_origin() {
    // Null, not an empty string, makes run.cpp fall back to the configured origin, since it tests
    // only for null.
    return nullptr;
}

const char* update_endpoint() {
    return nullptr;
}

const char* update_public_key() {
    return nullptr;
}

const char* program_file() {
    return nullptr;
}

const char* ca_file() {
    return nullptr;
}

const Facility* facility(std::string_view) {
    return nullptr;
}

std::optional<QJsonValue> dialog_answer() {
    // An empty optional means no answer is queued, which differs from one holding a JSON null.
    return std::nullopt;
}

}  // namespace seams

std::uint16_t lan_sync_port() {
    return sync_host::kLanSyncPort;
}

CommandHandler record_commands(CommandHandler handler) {
    return handler;
}

void install_e2e_seams(Application&) {}

bool keeps_webview_debugging() {
    // With false, drop_webview_debugging passes its early return and strips the variables and
    // switches.
    return false;
}

}  // namespace qv::shell
