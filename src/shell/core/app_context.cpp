#include "shell/core/app_context.hpp"

#include "shell/core/version.hpp"

#include <cctype>
#include <charconv>

namespace qv::shell {

namespace {

#ifndef QV_SUPPORT_ORIGIN
#error "QV_SUPPORT_ORIGIN must be set by the build"
#endif
#ifndef QV_UPDATE_ENDPOINT
#error "QV_UPDATE_ENDPOINT must be set by the build"
#endif

constexpr std::string_view kDevServer = "http://localhost:1420/";

std::string join_policy(std::string_view support_origin,
                        std::span<const std::string_view> script_hashes) {
    std::string script_src = "script-src 'self'";
    for (const std::string_view hash : script_hashes) {
        script_src += ' ';
        script_src += hash;
    }
    const std::string directives[] = {
        "default-src 'self'",
        script_src,
        "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob: asset:",
        "font-src 'self' data:",
        "connect-src 'self' ipc: asset: " + std::string(support_origin),
        "object-src 'none'",
        "base-uri 'self'",
        "frame-ancestors 'none'",
    };
    std::string policy;
    for (const std::string& d : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += d;
    }
    return policy;
}

std::string escape_attribute(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The head's opening tag, found without being fooled by "<header>".
std::size_t after_head_tag(std::string_view html) {
    for (std::size_t i = 0; i + 5 <= html.size(); ++i) {
        if (html[i] != '<') {
            continue;
        }
        const std::string_view tag = html.substr(i + 1, 4);
        bool is_head = tag.size() == 4;
        for (std::size_t k = 0; is_head && k < 4; ++k) {
            is_head = std::tolower(static_cast<unsigned char>(tag[k])) == "head"[k];
        }
        if (!is_head || i + 5 >= html.size()) {
            continue;
        }
        const char next = html[i + 5];
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
            next == '/') {
            const std::size_t close = html.find('>', i + 5);
            return close == std::string_view::npos ? std::string_view::npos : close + 1;
        }
    }
    return std::string_view::npos;
}

// A 16-pixel shield-blue tile with a white keyhole: the window and tray icon.
WindowIcon draw_window_icon() {
    WindowIcon icon{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            std::uint8_t* px = &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            const bool corner = (x == 0 || x == kIconSize - 1) && (y == 0 || y == kIconSize - 1);
            const int dx = 2 * x - 15;
            const int dy = 2 * y - 11;
            const bool hole_top = dx * dx + dy * dy <= 20;
            const bool hole_stem = x >= 7 && x <= 8 && y >= 6 && y <= 11;
            if (corner) {
                px[0] = px[1] = px[2] = px[3] = 0;
            } else if (hole_top || hole_stem) {
                px[0] = px[1] = px[2] = px[3] = 255;
            } else {
                px[0] = 0x2f;
                px[1] = 0x4f;
                px[2] = 0xd8;
                px[3] = 255;
            }
        }
    }
    return icon;
}

}  // namespace

std::string_view configured_support_origin() {
    return QV_SUPPORT_ORIGIN;
}
std::string_view configured_update_endpoint() {
    return QV_UPDATE_ENDPOINT;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (p == end || !std::isdigit(static_cast<unsigned char>(*p)) ||
            (*p == '0' && p + 1 != end && std::isdigit(static_cast<unsigned char>(p[1])))) {
            return std::nullopt;
        }
        const auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc{}) {
            return std::nullopt;
        }
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') {
                return std::nullopt;
            }
            ++p;
        }
    }
    if (p != end) {
        return std::nullopt;
    }
    return v;
}

std::string content_security_policy(std::string_view support_origin,
                                    std::span<const std::string_view> script_hashes) {
    return join_policy(support_origin, script_hashes);
}

std::string page_policy(const AppContext& context, std::string_view key) {
    std::vector<std::string_view> hashes(context.front_end.script_hashes.begin(),
                                         context.front_end.script_hashes.end());
    if (const PageHashes* page = find_page_hashes(context.front_end, key)) {
        hashes.insert(hashes.end(), page->script_hashes.begin(), page->script_hashes.end());
    }
    return join_policy(context.support_origin, hashes);
}

std::string inject_policy(std::string_view html, std::string_view policy) {
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             escape_attribute(policy) + "\">";
    const std::size_t at = after_head_tag(html);
    if (at == std::string_view::npos) {
        // Without a head the parser makes one around the first element, so
        // the policy still comes before anything the document runs.
        return meta + std::string(html);
    }
    std::string out;
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, at));
    out.append(meta);
    out.append(html.substr(at));
    return out;
}

Result<AppContext, std::string> build_app_context(const FrontEnd& front_end,
                                                  std::string_view support_origin,
                                                  std::string_view update_endpoint) {
    AppContext c;
    c.product_name = "Quorvane Vault";
    c.version_text = std::string(kVersion);
    c.identifier = "com.quorvane.vault";
    c.window = WindowConfig{
        std::string(kMainWindow), "Quorvane Vault", "index.html", 1000.0, 680.0, 880.0, 600.0};
    c.support_origin = std::string(support_origin);
    c.content_security_policy = join_policy(support_origin, front_end.script_hashes);
    const std::optional<Url> dev = parse_url(kDevServer);
    if (!dev) {
        return fail("the development server address does not parse: " + std::string(kDevServer));
    }
    c.dev_server = *dev;
    c.front_end_dir = "../dist";
    c.icon_set = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
    c.update_endpoint = std::string(update_endpoint);
    const std::optional<SemVer> version = parse_semver(c.version_text);
    if (!version) {
        return fail("the version does not parse: " + c.version_text);
    }
    c.version = *version;
    c.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    c.http_scope = {std::string(support_origin) + "/*"};
    c.window_icon = draw_window_icon();
    c.front_end = front_end;
    return c;
}

}  // namespace qv::shell
