/*
 * Pins down how addresses are parsed and which of them the allow-lists let through. The Url tests
 * fix the parsed form: lower-case scheme and host, default ports dropped, ambiguous text refused.
 * The Scope tests build on that form, since patterns are compared with parsed addresses, and the
 * LocalPage test decides which window and address count as the program's own page. The tables mix
 * accepted addresses with near misses that differ in one part, so a loosened rule shows up as a
 * named case.
 */
#include "shell/core/url_scope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::shell {
namespace {

TEST(Url, ParsesTheParts) {
    // Scheme and host are folded to lower case, while path, query and fragment stay together,
    // unsplit, in `rest`.
    const auto url = parse_url("HTTPS://Support.Example.invalid:8443/api/x?y=1#z");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_TRUE(url->hierarchical);
    EXPECT_EQ(url->host, "support.example.invalid");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->rest, "/api/x?y=1#z");
    EXPECT_FALSE(url->has_userinfo);

    // Without "//" after the colon there is no host to split off, so all that follows "mailto:"
    // lands in `rest`.
    const auto mail = parse_url("mailto:?subject=Hi%20there");
    ASSERT_TRUE(mail);
    EXPECT_FALSE(mail->hierarchical);
    EXPECT_EQ(mail->rest, "?subject=Hi%20there");

    const auto bare = parse_url("https://host");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->rest, "/");
    EXPECT_FALSE(bare->port);

    // The brackets stay part of the host, and the colons inside them must not be taken for the
    // start of a port.
    const auto v6 = parse_url("http://[::1]:8080/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[::1]");
    EXPECT_EQ(v6->port, 8080);
}

// A default port is dropped so that both spellings of an address compare equal. The default
// belongs to the scheme: 443 vanishes under https but is kept under http.
TEST(Url, DefaultPortsAreNoPort) {
    EXPECT_FALSE(parse_url("https://h:443/")->port);
    EXPECT_FALSE(parse_url("http://h:80/")->port);
    EXPECT_EQ(parse_url("http://h:443/")->port, 443);
}

TEST(Url, RefusesWhatCouldParseTwoWays) {
    // In the non-ASCII entry the letter after \xb6 is an "o", which is no hex digit and so ends
    // the escape; a letter from a to f there would be swallowed by it.
    for (const char* text : {
             "https://good.invalid\\@evil.invalid/",  // backslash
             "https://good.invalid /",                // blank
             "https://good.invalid/\tx",              // control character
             "https://g\xc3\xb6od.invalid/",          // raw non-ASCII
             "https://good.invalid:0/",               // port 0
             "https://good.invalid:65536/",           // port too large
             "https://good.invalid:12ab/",            // port not digits
             "https:///path",                         // no host
             "https://[::1/",                         // broken literal
             "https://ho%73t/",                       // escapes in a host
             "://nothing",                            // no scheme
             "1http://x/",                            // scheme must start with a letter
             "no-colon-at-all",
             "",
         }) {
        EXPECT_FALSE(parse_url(text)) << text;
    }
}

TEST(Scope, HttpScopeAdmitsTheSupportHostOverHttpsOnly) {
    // The pattern names no port, so it stands for the default one: ":443" passes and ":8443" does
    // not. User information is refused even before the right host, and text before an "@" never
    // counts as the host.
    const std::vector<std::string> scope = {"https://support.quorvane.invalid/*"};
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://support.quorvane.invalid/api/config/vault", true},
        {"https://support.quorvane.invalid", true},
        {"https://support.quorvane.invalid:443/x", true},
        {"https://SUPPORT.quorvane.invalid/x", true},
        {"http://support.quorvane.invalid/api", false},
        {"https://support.quorvane.invalid:8443/x", false},
        {"https://support.quorvane.invalid@evil.invalid/", false},
        {"https://user@support.quorvane.invalid/", false},
        {"https://support.quorvane.invalid.evil.invalid/", false},
        {"https://evil.invalid/?https://support.quorvane.invalid/", false},
        {"https://evil.invalid/support.quorvane.invalid/", false},
        {"wss://support.quorvane.invalid/", false},
        {"https://support.quorvane.invalid\\@evil.invalid/", false},
    };
    for (const auto& c : cases) {
        // scope_allows takes raw text, so an address that does not parse, such as the one with a
        // backslash, has to come back as false.
        EXPECT_EQ(scope_allows(scope, c.url), c.allowed) << c.url;
    }
}

// An address without a port means 443 here, which is not 8443. Hosts are compared as written, so
// "localhost" does not match 127.0.0.1.
TEST(Scope, HttpScopeWithAPortMatchesThatPortOnly) {
    const std::vector<std::string> scope = {"https://127.0.0.1:8443/*"};
    EXPECT_TRUE(scope_allows(scope, "https://127.0.0.1:8443/api"));
    EXPECT_FALSE(scope_allows(scope, "https://127.0.0.1/api"));
    EXPECT_FALSE(scope_allows(scope, "https://127.0.0.1:8444/api"));
    EXPECT_FALSE(scope_allows(scope, "https://localhost:8443/api"));
}

TEST(Scope, OpenerScopeAdmitsWebMailAndPhoneAddressesOnly) {
    const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://quorvane.invalid/my-vault", true},
        {"http://example.invalid", true},
        {"HTTPS://Example.invalid/", true},
        {"mailto:?subject=a&body=b", true},
        {"tel:+15551234", true},
        {"https://user:pw@example.invalid/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quorvane://app/index.html", false},
        {"data:text/html,hi", false},
        {"smb://server/share", false},
        {"mailto", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope_allows(scope, c.url), c.allowed) << c.url;
    }
}

TEST(Scope, GlobMatchesRunsAndLiterals) {
    const Url url = *parse_url("https://h.invalid/api/tickets/42");
    EXPECT_TRUE(pattern_matches("https://h.invalid/api/*", url));
    EXPECT_TRUE(pattern_matches("https://h.invalid/*/tickets/*", url));
    EXPECT_TRUE(pattern_matches("https://h.invalid/api/tickets/42", url));
    EXPECT_FALSE(pattern_matches("https://h.invalid/api/tickets/4", url));
    EXPECT_FALSE(pattern_matches("https://h.invalid/other/*", url));
    EXPECT_FALSE(pattern_matches("http://*", url));
    EXPECT_TRUE(pattern_matches("https://*", url));
}

// Label, scheme and host must all fit, and a port or user information spoils the match. The host
// is compared whole after case folding, so "APP" passes and "app.evil" does not.
TEST(LocalPage, OnlyOurOriginInWindowMain) {
    const struct {
        const char* label;
        const char* url;
        bool local;
    } cases[] = {
        {"main", "quorvane://app/index.html", true},
        {"main", "quorvane://app/", true},
        {"main", "quorvane://app", true},
        {"main", "quorvane://APP/x", true},
        {"other", "quorvane://app/index.html", false},
        {"main", "quorvane://app.evil/index.html", false},
        {"main", "quorvane://evil@app/", false},
        {"main", "quorvane://app:8080/", false},
        {"main", "https://app/", false},
        {"main", "quorvane:app", false},
        {"main", "about:blank", false},
        {"main", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_local_page(c.label, c.url), c.local) << c.label << " " << c.url;
    }
}

}  // namespace
}  // namespace qv::shell
