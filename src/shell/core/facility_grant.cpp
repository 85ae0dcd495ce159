#include "shell/core/facility_grant.hpp"

#include "commands/texts.hpp"

#include <algorithm>
#include <array>

#include "shell/core/url_scope.hpp"

namespace qv::shell {

namespace {

// Only what the page uses is granted; the refused entries are facilities a
// page could reasonably try (change or close its window, open a second one,
// end the process, open a local path) and must be told no.
constexpr std::array<FacilityCommand, 18> kCatalogue{{
    {"event.listen", true},
    {"event.unlisten", true},
    {"window.title", true},
    {"window.set_title", false},
    {"window.close", false},
    {"webview.create", false},
    {"dialog.open", true},
    {"dialog.save", true},
    {"dialog.message", true},
    {"dialog.confirm", true},
    {"opener.open_url", true},
    {"opener.open_path", false},
    {"http.fetch", true},
    {"process.restart", true},
    {"process.exit", false},
    {"updater.check", true},
    {"updater.download_and_install", true},
    {"clipboard.write_text", true},
}};

}  // namespace

bool is_facility_name(std::string_view name) {
    return name.find('.') != std::string_view::npos;
}

std::span<const FacilityCommand> facility_catalogue() {
    return kCatalogue;
}

Access facility_access(std::string_view name, std::string_view window_label, bool local_page) {
    const auto it = std::find_if(kCatalogue.begin(), kCatalogue.end(),
                                 [name](const FacilityCommand& c) { return c.name == name; });
    if (it == kCatalogue.end()) {
        return Access::NotFound;
    }
    if (!it->granted || window_label != kMainWindow || !local_page) {
        return Access::NotAllowed;
    }
    return Access::Allowed;
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " is not allowed.";
}

std::string not_found_text(std::string_view name) {
    return commands::texts::not_found(name);
}

}  // namespace qv::shell
