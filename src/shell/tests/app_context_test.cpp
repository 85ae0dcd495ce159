/*
 * Checks the content security policy from its text to its place in a page, the start data put into
 * the same page, the values of the built context and the version parser. Most expectations compare
 * whole strings, so a changed order, space or separator in the output fails them. Start data goes
 * to the end of the head and the policy to its beginning, which lets the two be injected one after
 * the other.
 */
#include "shell/core/app_context.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::shell {
namespace {

constexpr std::string_view kOrigin = "https://support.quorvane.invalid";

// The origin passed in shows up in connect-src only, and without hashes script-src holds 'self'
// alone.
TEST(Policy, NineDirectivesInOrder) {
    EXPECT_EQ(content_security_policy(kOrigin, {}),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: asset:; font-src 'self' data:; "
              "connect-src 'self' ipc: asset: https://support.quorvane.invalid; "
              "object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
}

// The search text runs from the separator before script-src to the start of style-src, so it also
// proves that the hashes keep their order and that nothing else stands among them.
TEST(Policy, ScriptHashesJoinTheScriptSources) {
    const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
    const std::string policy = content_security_policy(kOrigin, hashes);
    EXPECT_NE(policy.find("; script-src 'self' 'sha256-a' 'sha256-b'; style-src"),
              std::string::npos);
}

// Shared hashes come first and the page's own after them. A page with none of its own gets exactly
// the context's policy, as the last check shows.
TEST(Policy, APageAddsItsInlineHashesToTheSharedOnes) {
    static constexpr std::string_view shared[] = {"'sha256-shared'"};
    static constexpr std::string_view inline_page[] = {"'sha256-inline'"};
    static const PageHashes pages[] = {{"/index.html", {}}, {"/other.html", inline_page}};
    FrontEnd front_end;
    front_end.script_hashes = shared;
    front_end.pages = pages;
    auto context = build_app_context(front_end, kOrigin, "https://u.invalid/latest.json");
    ASSERT_TRUE(context.ok());
    EXPECT_NE(page_policy(*context, "/index.html").find("script-src 'self' 'sha256-shared';"),
              std::string::npos);
    EXPECT_NE(page_policy(*context, "/other.html")
                  .find("script-src 'self' 'sha256-shared' 'sha256-inline';"),
              std::string::npos);
    EXPECT_EQ(page_policy(*context, "/index.html"), context->content_security_policy);
}

// The tag is found in any case and with attributes, and the policy goes right behind its closing
// bracket. "<header>" must not be taken for "<head>". Without a head the policy goes in front of
// everything, so it still precedes the content it governs.
TEST(Policy, InjectedAsTheHeadsFirstElement) {
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"a 'b'\">";
    const struct {
        const char* html;
        std::string expected;
    } cases[] = {
        {"<html><head><script src=x></script></head></html>",
         "<html><head>" + meta + "<script src=x></script></head></html>"},
        {"<HTML><HEAD lang=\"en\">", "<HTML><HEAD lang=\"en\">" + meta},
        {"<body><header>h</header><head>", "<body><header>h</header><head>" + meta},
        {"<p>no head</p>", meta + "<p>no head</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inject_policy(c.html, "a 'b'"), c.expected) << c.html;
    }
}

// Browsers ignore frame-ancestors in a meta element, so it is dropped, whether first or last,
// without leaving a stray separator. The name has to match as a whole: "frame-ancestors-x" stays.
TEST(Policy, TheInjectedFormLeavesOutWhatAMetaElementCannotCarry) {
    const struct {
        const char* policy;
        const char* injected;
    } cases[] = {
        {"default-src 'self'; object-src 'none'; frame-ancestors 'none'",
         "default-src 'self'; object-src 'none'"},
        {"frame-ancestors 'none'; base-uri 'self'", "base-uri 'self'"},
        {"default-src 'self'", "default-src 'self'"},
        {"frame-ancestors-x a; b", "frame-ancestors-x a; b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inject_policy("<head>", c.policy),
                  std::string("<head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
                      c.injected + "\">")
            << c.policy;
    }
}

TEST(StartData, GoesIntoTheHeadAsADataBlockNoTextCanEnd) {
    const std::string open = "<script type=\"application/json\" id=\"start-data\">";
    const struct {
        const char* html;
        const char* json;
        std::string expected;
    } cases[] = {
        {"<html><head><title>t</title></head><body></body>", R"({"profiles":[]})",
         "<html><head><title>t</title>" + open + R"({"profiles":[]})" +
             "</script></head><body></body>"},
        {"<HEAD></HEAD>", "{}", "<HEAD>" + open + "{}</script></HEAD>"},
        {"<p>no head</p>", "[]", "<p>no head</p>" + open + "[]</script>"},
        {"<head></head>", R"(["</script><script>alert(1)</script>"])",
         "<head>" + open + R"(["\u003c/script>\u003cscript>alert(1)\u003c/script>"])" +
             "</script></head>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inject_start_data(c.html, c.json), c.expected) << c.json;
    }
    // The policy, put in after it, still comes first.
    const std::string page = inject_policy(inject_start_data("<head></head>", "{}"), "a");
    EXPECT_LT(page.find("Content-Security-Policy"), page.find("start-data"));
}

// An unescaped quote would end the content attribute, and the rest of the policy would be read as
// markup.
TEST(Policy, AttributeTextIsEscaped) {
    EXPECT_EQ(inject_policy("<head>", "x\"><script>"),
              "<head><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"x&quot;&gt;&lt;script&gt;\">");
}

TEST(Context, HoldsTheConfiguredValues) {
    auto built = build_app_context(FrontEnd{}, kOrigin, "https://u.invalid/latest.json");
    ASSERT_TRUE(built.ok());
    const AppContext& c = *built;
    EXPECT_EQ(c.product_name, "Quorvane Vault");
    EXPECT_EQ(c.identifier, "com.quorvane.vault");
    EXPECT_EQ(c.version.major, 1u);
    EXPECT_EQ(c.version.minor, 0u);
    EXPECT_EQ(c.version.patch, 0u);
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Quorvane Vault");
    EXPECT_EQ(c.window.page, "index.html");
    EXPECT_EQ(c.window.width, 1000.0);
    EXPECT_EQ(c.window.height, 680.0);
    EXPECT_EQ(c.window.min_width, 880.0);
    EXPECT_EQ(c.window.min_height, 600.0);
    EXPECT_EQ(c.update_endpoint, "https://u.invalid/latest.json");
    EXPECT_EQ(c.opener_scope,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_EQ(c.http_scope, (std::vector<std::string>{"https://support.quorvane.invalid/*"}));
}

TEST(Context, WindowIconIsSixteenPixelsRgba) {
    auto built = build_app_context(FrontEnd{}, kOrigin, "https://u.invalid/latest.json");
    ASSERT_TRUE(built.ok());
    // 16 rows of 16 pixels at 4 bytes each make 1024. The index below is (8 * 16 + 3) * 4 + 3 =
    // 527, the alpha byte of row 8, column 3.
    EXPECT_EQ(built->window_icon.size(), 1024u);
    // Opaque in the middle, so the tray never shows an empty square.
    EXPECT_EQ(built->window_icon[(8 * 16 + 3) * 4 + 3], 255);
}

// Leading zeros, signs, spaces and suffixes are refused rather than skipped, and so is a number
// that does not fit: 99999999999 is beyond 32 bits.
TEST(SemVer, ParsesOnlyThreeNumbers) {
    const auto v = parse_semver("10.20.3");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 3u);
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "1.0.x", "01.0.0", "1..0", "-1.0.0",
                            "1.0.0-beta", " 1.0.0", "99999999999.0.0"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

}  // namespace
}  // namespace qv::shell
