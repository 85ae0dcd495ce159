// Everything the program knows about itself before its window opens, fixed
// at build time: identity, the one window, the page's content security
// policy, the updater's endpoint, the access-control data, the window icon
// and the embedded front end.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/result.hpp>

#include "shell/core/assets.hpp"
#include "shell/core/url_scope.hpp"

namespace qv::shell {

struct SemVer {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    friend auto operator<=>(const SemVer&, const SemVer&) = default;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string page;  // a path into the embedded front end
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
};

inline constexpr int kIconSize = 16;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // RGBA

struct AppContext {
    std::string product_name;
    std::string version_text;
    SemVer version;
    std::string identifier;
    WindowConfig window;
    std::string support_origin;
    std::string content_security_policy;  // before the per-page hashes
    std::string update_endpoint;
    std::vector<std::string> opener_scope;
    std::vector<std::string> http_scope;
    WindowIcon window_icon{};
    FrontEnd front_end;
};

std::optional<SemVer> parse_semver(std::string_view text);

// The policy text, nine directives joined by "; ". `script_hashes` join the
// script sources.
std::string content_security_policy(std::string_view support_origin,
                                    std::span<const std::string_view> script_hashes);

// The policy of one HTML file of the front end: the context's policy with
// that file's inline-script hashes added to its script sources.
std::string page_policy(const AppContext& context, std::string_view key);

// Puts the policy into the page as the head's first element, before any
// script can run, less the directives a meta element cannot carry.
std::string inject_policy(std::string_view html, std::string_view policy);

// Puts `json` into the page as a data block, <script type="application/json"
// id="start-data">, at the end of its head: what the program hands the
// page with the page itself, so its first screen need not ask for it. A
// data block runs nothing, so the policy does not concern it; every "<" of
// the text is written as \u003c, so no text inside it can end the element.
std::string inject_start_data(std::string_view html, std::string_view json);

// The JSON the start page carries, made each time it is served.
using StartData = std::function<std::string()>;

// Fails only if a compiled-in constant does not parse (a build fault).
Result<AppContext, std::string> build_app_context(const FrontEnd& front_end,
                                                  std::string_view support_origin,
                                                  std::string_view update_endpoint);

// The origin of the support service that this build was configured with,
// and its updater endpoint.
std::string_view configured_support_origin();
std::string_view configured_update_endpoint();

}  // namespace qv::shell
