/*
 * Checks reading an update manifest and deciding whether its release is newer than the running
 * version. manifest() builds a good document with a freshly made signature, and the tests change
 * single fields of it before handing the text to parse_update_manifest(). What parses goes on to
 * newer_release(), which compares it with kCurrent. An old version is therefore no parse error; it
 * is simply not offered.
 */
#include "shell/core/update_manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "update_signing.hpp"

namespace qv::shell {
namespace {

using nlohmann::json;
using testing::base64;
using testing::bytes_of;
using testing::TestKeyPair;

// The running version in the offer test; the versions there are chosen around it.
const SemVer kCurrent{1, 0, 0};

// The signature is a whole signature file, wrapped in Base64 once more to fit in a JSON string.
// The Windows entry's signature is unreadable on purpose: reading the manifest for Linux must not
// fail over another platform's entry.
json manifest(const std::string& version, const std::string& signature) {
    return {
        {"version", version},
        {"notes", "Faster unlock.\nFixes."},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "https://releases.example/vault/1.2.0/desktop"},
            {"signature", base64(signature)}}},
          {"windows-x86_64", {{"url", "https://releases.example/x.msi"}, {"signature", "?"}}}}}};
}

TEST(UpdateManifest, TheFieldsOfOurPlatform) {
    const std::string signature = TestKeyPair::generate().sign(bytes_of("x"), true);
    const auto m = parse_update_manifest(manifest("1.2.0", signature).dump(), "linux-x86_64");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->version_text, "1.2.0");
    EXPECT_EQ(m->version, (SemVer{1, 2, 0}));
    EXPECT_EQ(m->notes, "Faster unlock.\nFixes.");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(m->url, "https://releases.example/vault/1.2.0/desktop");
    EXPECT_TRUE(m->signature.prehashed);
}

TEST(UpdateManifest, NotesAndDateMayBeAbsent) {
    const std::string signature = TestKeyPair::generate().sign(bytes_of("x"), false);
    json doc = manifest("2.0.0", signature);
    doc.erase("notes");
    // One field is removed and the other set to null, and both must read as an empty text. A value
    // of another type is still refused, as the "notes not a text" case shows.
    doc["pub_date"] = nullptr;
    const auto m = parse_update_manifest(doc.dump(), "linux-x86_64");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->notes, "");
    EXPECT_EQ(m->pub_date, "");
}

TEST(UpdateManifest, Refusals) {
    const std::string signature = TestKeyPair::generate().sign(bytes_of("x"), true);
    const json good = manifest("1.2.0", signature);
    // Works on a copy of the good manifest, so each case has exactly one thing wrong and the
    // changes don't add up.
    const auto changed = [&](auto change) {
        json doc = good;
        change(doc);
        return doc.dump();
    };
    // The oversized case puts kMaxManifestBytes + 1 spaces before a good manifest. Leading spaces
    // are valid JSON, so the size limit alone can refuse it.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"version\": "},
        {"not an object", "[1, 2]"},
        {"no version", changed([](json& d) { d.erase("version"); })},
        {"a number for a version", changed([](json& d) { d["version"] = 2; })},
        {"a version with a v", changed([](json& d) { d["version"] = "v1.2.0"; })},
        {"two parts", changed([](json& d) { d["version"] = "1.2"; })},
        {"notes not a text", changed([](json& d) { d["notes"] = json::array(); })},
        {"no platforms", changed([](json& d) { d.erase("platforms"); })},
        {"not our platform", changed([](json& d) { d["platforms"].erase("linux-x86_64"); })},
        {"no url", changed([](json& d) { d["platforms"]["linux-x86_64"].erase("url"); })},
        {"plain http", changed([](json& d) {
             d["platforms"]["linux-x86_64"]["url"] = "http://releases.example/d";
         })},
        {"a file address",
         changed([](json& d) { d["platforms"]["linux-x86_64"]["url"] = "file:///tmp/desktop"; })},
        {"no signature",
         changed([](json& d) { d["platforms"]["linux-x86_64"].erase("signature"); })},
        {"a signature not in Base64",
         changed([](json& d) { d["platforms"]["linux-x86_64"]["signature"] = "%%"; })},
        {"a signature that is no signature file",
         changed([](json& d) { d["platforms"]["linux-x86_64"]["signature"] = base64("hello\n"); })},
        {"larger than the bound", std::string(kMaxManifestBytes + 1, ' ') + good.dump()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_update_manifest(c.text, "linux-x86_64").ok()) << c.what;
    }
    // The unchanged manifest parses, which shows that the refusals come from the changes and not
    // from the shared base.
    EXPECT_TRUE(parse_update_manifest(good.dump(), "linux-x86_64").ok());
}

TEST(UpdateManifest, OnlyANewerVersionIsOffered) {
    const std::string signature = TestKeyPair::generate().sign(bytes_of("x"), true);
    // Parts count from the left: 0.99.0 is older than 1.0.0 because 0 < 1 settles it before 99 is
    // looked at. The same version again is not offered.
    const struct {
        const char* version;
        bool offered;
    } cases[] = {
        {"1.0.0", false}, {"0.9.9", false}, {"0.99.0", false}, {"1.0.1", true},
        {"1.1.0", true},  {"2.0.0", true},  {"1.0.10", true},  {"10.0.0", true},
    };
    for (const auto& c : cases) {
        auto m = parse_update_manifest(manifest(c.version, signature).dump(), "linux-x86_64");
        ASSERT_TRUE(m.ok()) << c.version;
        // The parsed manifest is moved out, so m must not be read after this.
        EXPECT_EQ(newer_release(std::move(m).value(), kCurrent).has_value(), c.offered)
            << c.version;
    }
}

TEST(UpdateManifest, MalformedVersionsAreNoVersions) {
    // Each text breaks one rule: the number of parts, a suffix, a leading zero, an empty part,
    // letters or outer spaces. 4294967296 is 2^32, one more than 32 bits can hold, and must be
    // refused rather than wrap round to 0.
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "1.0.0-beta", "01.0.0", "1..0", "a.b.c",
                             "1.0.0 ", " 1.0.0", "4294967296.0.0"}) {
        EXPECT_FALSE(parse_semver(text).has_value()) << text;
    }
    // A lone 0 is a valid part although 01 is not, and 10 is read as a whole number.
    EXPECT_EQ(parse_semver("0.10.2"), (SemVer{0, 10, 2}));
}

}  // namespace
}  // namespace qv::shell
