/*
 * Gathers the application's fixed settings into one context and prepares HTML pages for use under
 * a content security policy. `build_app_context` fills the context and fails when the version text
 * does not parse; `page_policy` then joins the context's script hashes with those of a single
 * page. `inject_policy` puts a policy at the start of a page's head, and `inject_start_data` puts
 * a block of JSON at its end. Both find their place by scanning the text, without an HTML parser.
 */
#include "shell/core/app_context.hpp"

#include "shell/core/version.hpp"

#include <algorithm>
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

// The hashes are added to `script-src` as they come, so each has to arrive in the quoted form that
// a policy expects, such as `'sha256-...'`. With no hashes, only scripts from the page's own
// origin are allowed.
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

// Works in one pass over the input, so the `&` of an entity just written is not escaped again:
// `a&"` becomes `a&amp;&quot;`. Single quotes pass unchanged, which suits an attribute in double
// quotes whose value is full of words like `'self'`.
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

// The policy less what a meta element cannot carry: the engine ignores
// frame-ancestors there, and says so on the console at every load. The page
// is framed by nothing anyway: it opens no frames and no other page can
// reach its scheme.
std::string meta_form(std::string_view policy) {
    std::string out;
    while (!policy.empty()) {
        const std::size_t end = policy.find(';');
        // Without a further `;` the search gives `npos`, so `substr` takes all that is left and
        // the next line empties `policy`, which ends the loop.
        std::string_view directive = policy.substr(0, end);
        policy = end == std::string_view::npos ? std::string_view() : policy.substr(end + 1);
        while (!directive.empty() && directive.front() == ' ') {
            directive.remove_prefix(1);
        }
        // Compares the name alone, up to the first space, so the directive is dropped whatever its
        // value. For example, `base-uri 'self'; frame-ancestors 'none'` leaves `base-uri 'self'`.
        if (directive.empty() || directive.substr(0, directive.find(' ')) == "frame-ancestors") {
            continue;
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += directive;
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
            // Upper and lower case both match. The cast matters because `tolower` is undefined for
            // the negative values that bytes beyond ASCII can have as plain `char`.
            is_head = std::tolower(static_cast<unsigned char>(tag[k])) == "head"[k];
        }
        if (!is_head || i + 5 >= html.size()) {
            continue;
        }
        // The character after the four letters decides: `<head>` and `<head lang="en">` match,
        // while `<header>` has an `e` here and the search goes on.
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
            // Pixels lie row by row with four bytes each, so the pixel at x 0, y 1 starts at byte
            // 64.
            std::uint8_t* px = &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            const bool corner = (x == 0 || x == kIconSize - 1) && (y == 0 || y == kIconSize - 1);
            // Doubled coordinates allow a centre between pixels, here at 7.5 across and 5.5 down,
            // without fractions. The pixel at 9, 7 gives 3 and 3, so 18, and is inside the limit
            // of 20; the one at 10, 5 gives 5 and -1, so 26, and is outside.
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

// Accepts exactly three numbers with dots between them: `1.2.3` parses, while `1.2`, `01.2.3` and
// `1.2.3-beta` do not.
std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        // The test for the end comes first, since the others read the character. A zero is refused
        // only when another digit follows it, so `0.1.0` is accepted.
        if (p == end || !std::isdigit(static_cast<unsigned char>(*p)) ||
            (*p == '0' && p + 1 != end && std::isdigit(static_cast<unsigned char>(p[1])))) {
            return std::nullopt;
        }
        const auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // A digit is certain at this point, so what fails here is a number too large for
        // `unsigned`.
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
    // Text left after the third number refuses the whole version.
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
    // The list holds views into the context, which are needed only until `join_policy` has copied
    // them into its text. The shared hashes come first, and a key without hashes of its own gets
    // the shared ones alone.
    std::vector<std::string_view> hashes(context.front_end.script_hashes.begin(),
                                         context.front_end.script_hashes.end());
    if (const PageHashes* page = find_page_hashes(context.front_end, key)) {
        hashes.insert(hashes.end(), page->script_hashes.begin(), page->script_hashes.end());
    }
    return join_policy(context.support_origin, hashes);
}

namespace {

// `html` with `piece` put in at `at`.
std::string inserted(std::string_view html, std::size_t at, std::string_view piece) {
    std::string out;
    out.reserve(html.size() + piece.size());
    // `at` must not be greater than the size of `html`, or `substr` throws. The callers pass 0, a
    // position found in the text, or its size, which appends.
    out.append(html.substr(0, at));
    out.append(piece);
    out.append(html.substr(at));
    return out;
}

// Where the head's closing tag starts, or html.size() when there is none.
std::size_t head_end(std::string_view html) {
    // Searches from the back, so the last closing tag is the one found. Testing before the
    // decrement lets the unsigned index reach 0 without wrapping round.
    for (std::size_t i = html.size(); i-- > 0;) {
        if (html[i] != '<' || html.size() - i < 7) {
            continue;
        }
        std::string tag(html.substr(i, 7));
        std::transform(tag.begin(), tag.end(), tag.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (tag == "</head>") {
            return i;
        }
    }
    return html.size();
}

}  // namespace

std::string inject_policy(std::string_view html, std::string_view policy) {
    // The policy is filtered before it is escaped. In the other order, the `;` at the end of an
    // entity such as `&quot;` would be taken for the end of a directive.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             escape_attribute(meta_form(policy)) + "\">";
    const std::size_t at = after_head_tag(html);
    // Without a head the parser makes one around the first element, so the
    // policy still comes before anything the document runs.
    return inserted(html, at == std::string_view::npos ? 0 : at, meta);
}

std::string inject_start_data(std::string_view html, std::string_view json) {
    std::string block = "<script type=\"application/json\" id=\"start-data\">";
    block.reserve(block.size() + json.size() + 16);
    for (const char c : json) {
        if (c == '<') {
            block += "\\u003c";
        } else {
            block += c;
        }
    }
    block += "</script>";
    // At the end of the head, so that however long the list, the character
    // set still comes within the bytes the engine looks for it in; the page
    // reads the block only once the whole document is parsed.
    return inserted(html, head_end(html), block);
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
    // Carries only the hashes shared by all pages; `page_policy` builds the fuller form for a
    // single page.
    c.content_security_policy = join_policy(support_origin, front_end.script_hashes);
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
