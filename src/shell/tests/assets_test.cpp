/*
 * Packs short texts with Brotli, puts them into a front end's asset table and checks which entry a
 * request path gets, by unpacking it and comparing the text. The rest covers the parts on their
 * own: exact lookup, percent decoding, decompression and MIME types. Each packed buffer has to
 * outlive the entries made from it.
 */
#include "shell/core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::shell {
namespace {

std::vector<std::uint8_t> pack(const std::string& plain) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    // Goes in as the room in `out` and comes back as the length written, which the resize below
    // cuts the buffer to.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A failed stream is recorded as a test failure and gives an empty string, so the result is not
// read when there is none.
std::string unpack(const AssetEntry& entry) {
    auto plain = decompress(entry.brotli);
    EXPECT_TRUE(plain.ok());
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

class AssetTable : public ::testing::Test {
protected:
    AssetTable()
        : m_packed{pack("start"), pack("script"), pack("settings page"), pack("docs index"),
                   pack("spaced")},
          m_entries{{"/index.html", m_packed[0]},
                    {"/assets/app.js", m_packed[1]},
                    {"/settings.html", m_packed[2]},
                    {"/docs/index.html", m_packed[3]},
                    {"/a b.txt", m_packed[4]}} {
        m_front_end.assets = m_entries;
    }

    // Declared before m_entries because members are initialised in this order, and the entries are
    // built from these buffers.
    std::vector<std::uint8_t> m_packed[5];
    AssetEntry m_entries[5];
    FrontEnd m_front_end;
};

// "/settings" finds "/settings.html" and "/docs" finds "/docs/index.html". A path that matches
// nothing, such as the encoded "/../../etc/passwd", gets the start page.
TEST_F(AssetTable, RequestsResolveWithTheFallbacksInOrder) {
    const struct {
        const char* path;
        const char* served;
    } cases[] = {
        {"/", "start"},
        {"", "start"},
        {"/index.html", "start"},
        {"/assets/app.js", "script"},
        {"/assets/app.js/", "script"},
        {"/settings", "settings page"},
        {"/docs", "docs index"},
        {"/docs/", "docs index"},
        {"/a%20b.txt", "spaced"},
        {"/unknown/deep/path", "start"},
        {"/%2e%2e/%2e%2e/etc/passwd", "start"},
        {"/ASSETS/APP.JS", "start"},    // keys match exactly
        {"/assets/app.js//", "start"},  // only one trailing slash goes
    };
    for (const auto& c : cases) {
        const AssetEntry* entry = resolve_request(m_front_end, c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(unpack(*entry), c.served) << c.path;
    }
}

// find_asset takes the key as it is in the table, with its leading slash, and adds no ".html".
TEST_F(AssetTable, ExactLookupHasNoFallback) {
    EXPECT_NE(find_asset(m_front_end, "/assets/app.js"), nullptr);
    EXPECT_EQ(find_asset(m_front_end, "/settings"), nullptr);
    EXPECT_EQ(find_asset(m_front_end, "assets/app.js"), nullptr);
}

// The last fallback is itself a table entry. Without "/index.html" a miss gives null, so callers
// have to be ready for it.
TEST(Assets, WithoutAStartPageAMissIsNothing) {
    const std::vector<std::uint8_t> packed = pack("x");
    const AssetEntry entries[] = {{"/only.js", packed}};
    FrontEnd front_end;
    front_end.assets = entries;
    EXPECT_EQ(resolve_request(front_end, "/missing"), nullptr);
}

// An escape needs two hex digits, otherwise its percent sign stays. In "%%41" the first sign is
// followed by "%4" and is kept, then "%41" becomes "A".
TEST(Assets, PercentDecodingKeepsBrokenEscapes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41%62", "Ab"}, {"a%2Fb", "a/b"}, {"%4", "%4"},   {"%zz", "%zz"},
        {"%", "%"},       {"100%", "100%"}, {"%%41", "%A"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
    }
    // Built with a length, since a plain literal would end at the zero byte and compare as empty.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

// The text comes to 538,890 bytes, far larger than the other samples here.
TEST(Assets, DecompressRoundTripsLargeFiles) {
    std::string plain;
    for (int i = 0; i < 50000; ++i) {
        plain += "line " + std::to_string(i) + "\n";
    }
    const std::vector<std::uint8_t> packed = pack(plain);
    auto out = decompress(packed);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(std::string(out->begin(), out->end()), plain);
}

// A stream has to be complete and end exactly where the input ends: three bytes too few or one too
// many both fail. Empty input fails as well, since even an empty text packs to at least one byte.
TEST(Assets, DecompressRefusesBrokenStreams) {
    std::vector<std::uint8_t> packed = pack(std::string(10000, 'q') + "tail");
    std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 3);
    std::vector<std::uint8_t> trailing = packed;
    trailing.push_back(0x00);
    std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
    EXPECT_FALSE(decompress(truncated).ok());
    EXPECT_FALSE(decompress(trailing).ok());
    EXPECT_FALSE(decompress(garbage).ok());
    EXPECT_FALSE(decompress({}).ok());
}

// Only the last extension counts, in any case, so "/archive.html.gz" is not HTML. Unknown or
// missing extensions get the general binary type.
TEST(Assets, MimeTypesByExtension) {
    const struct {
        const char* key;
        const char* mime;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-Co7zpT6m.js", "text/javascript"},
        {"/assets/index.CSS", "text/css"},
        {"/icon.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/font.woff2", "font/woff2"},
        {"/noextension", "application/octet-stream"},
        {"/archive.html.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for(c.key), c.mime) << c.key;
    }
}

}  // namespace
}  // namespace qv::shell
