// Page-supplied addresses and request paths: the URL parser, the scope
// check, the page-origin check and the asset resolver must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets.hpp"
#include "shell/core/url_scope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*",
                                                   "https://support.quorvane.invalid/*"};
    if (const auto url = qv::shell::parse_url(text)) {
        for (const std::string& pattern : scope) {
            (void)qv::shell::pattern_matches(pattern, *url);
        }
        // A parsed URL's parts never carry what the parser refuses.
        for (const char c : url->host) {
            if (c == '@' || c == '\\' || c == '/' || static_cast<unsigned char>(c) <= 0x20) {
                __builtin_trap();
            }
        }
    }
    (void)qv::shell::scope_allows(scope, text);
    (void)qv::shell::is_local_page("main", text);
    (void)qv::shell::percent_decode(text);
    static const std::uint8_t empty_stream[] = {0x06};
    static const qv::shell::AssetEntry entries[] = {{"/index.html", empty_stream}};
    qv::shell::FrontEnd front_end;
    front_end.assets = entries;
    if (qv::shell::resolve_request(front_end, text) == nullptr) {
        __builtin_trap();  // the start page is always the last fallback
    }
    return 0;
}
