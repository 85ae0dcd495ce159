/*
 * Checks reading minisign keys and signatures and verifying data against them, with key pairs
 * generated afresh for the tests. Broken files are made from good ones: the text is split into
 * lines, one line is changed, often inside its decoded bytes, and the lines are joined again.
 * Malformed files must be refused by the parsers. Forged or altered ones must parse and then fail
 * in verify_minisign(), so the two kinds of refusal are tested apart.
 */
#include "shell/core/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "update_signing.hpp"

namespace qv::shell {
namespace {

using testing::base64;
using testing::bytes_of;
using testing::TestKeyPair;

// A line counts once its newline is found, so text after the last newline is dropped: "a\nb" gives
// just "a". For text that ends in a newline, join_lines() restores it exactly.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// The signature file with line `n` (0-based) put through `change`.
std::string with_line(const std::string& file, std::size_t n,
                      const std::function<std::string(std::string)>& change) {
    std::vector<std::string> lines = split_lines(file);
    // at() throws when the file has fewer lines, so a wrong index fails the test instead of
    // touching stray memory.
    lines.at(n) = change(lines.at(n));
    return join_lines(lines);
}

// Line 1 decoded, bytes [from, from + with.size()) replaced, encoded again.
std::string patch_signature_line(const std::string& line, std::size_t from,
                                 const std::vector<std::uint8_t>& with) {
    auto raw = decode_base64(line).value();
    // Overwrites in place and never grows the buffer, so from + with.size() must not exceed the
    // decoded length. The encoded line keeps its length too, which means a patched line can't be
    // refused for its size.
    std::copy(with.begin(), with.end(), raw.begin() + static_cast<std::ptrdiff_t>(from));
    return base64(raw);
}

TEST(Minisign, TheConfiguredKeyIsAKeyFileIn152Base64Characters) {
    EXPECT_EQ(configured_update_public_key().size(), 152u);
    EXPECT_TRUE(parse_wrapped_minisign_key(configured_update_public_key()).ok());
}

// Covers both layers: the key file's own lines, and the Base64 wrapped around the whole file.
TEST(Minisign, AKeyFileReadsBackAsTheKeyItWrites) {
    const TestKeyPair pair = TestKeyPair::generate();
    const auto key = parse_wrapped_minisign_key(pair.wrapped_key());
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key_id, pair.key_id);
    EXPECT_EQ(key->public_key, pair.public_key);
    EXPECT_EQ(pair.wrapped_key().size(), 152u);
}

TEST(Minisign, MalformedKeyFilesAreRefused) {
    const std::string good = TestKeyPair::generate().key_file();
    const std::vector<std::string> lines = split_lines(good);
    // The first two bytes name the algorithm, so this line differs from a good one in nothing
    // else.
    const std::string other_algorithm = patch_signature_line(lines[1], 0, {'E', 'C'});
    // A key line holds 42 bytes (2 of algorithm, 8 of key id, 32 of key) in 56 characters. Cut to
    // 52 it decodes to 39 bytes, and with AAAA added to 45. Both are valid Base64, so the length
    // check has to catch them.
    const std::string cases[] = {
        "",
        lines[1] + "\n",                                     // no comment line
        "comment: minisign public key\n" + lines[1] + "\n",  // not an untrusted comment
        lines[0] + "\n" + lines[1] + "\n\n",                 // a third line
        lines[0] + "\n" + lines[1].substr(0, 52) + "\n",     // short key
        lines[0] + "\n" + lines[1] + "AAAA\n",               // long key
        lines[0] + "\n" + "!" + lines[1].substr(1) + "\n",   // not Base64
        lines[0] + "\n" + other_algorithm + "\n",
        std::string(5000, 'A'),
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(parse_minisign_key(c).ok()) << c;
    }
    // The unchanged file still parses, so the refusals above come from the changes made.
    EXPECT_TRUE(parse_minisign_key(good).ok());
    // Line ends as another system writes them, and no final one.
    EXPECT_TRUE(parse_minisign_key(lines[0] + "\r\n" + lines[1]).ok());
    EXPECT_FALSE(parse_wrapped_minisign_key("not base64").ok());
}

TEST(Minisign, Base64IsTheStandardPaddedAlphabetOnly) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"", true},      {"Zm9v", true},  {"Zm8=", true},      {"Zg==", true},
        {"Zm8", false},  {"Zg=", false},  {"Zm9v\n", false},   {"Zm-v", false},
        {"Zm_v", false}, {"Z m9", false}, {"Zg==Zm9v", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64(c.text).has_value(), c.ok) << c.text;
    }
    // Covers the two characters in which the standard and URL alphabets differ: + is 62, / is 63
    // and 8 is 60, so "+/8=" gives the bits 111110 111111 111100, that is 0xfb 0xff and two
    // padding bits.
    EXPECT_EQ(decode_base64("Zm9v+/8=").value(),
              (std::vector<std::uint8_t>{'f', 'o', 'o', 0xfb, 0xff}));
}

TEST(Minisign, SignaturesAcceptedAndRefused) {
    const TestKeyPair key = TestKeyPair::generate();
    const TestKeyPair other = TestKeyPair::generate();
    const std::string file = "#!/bin/sh\necho the new program\n";
    const std::string plain = key.sign(bytes_of(file), false);
    const std::string hashed = key.sign(bytes_of(file), true);
    // Signs with the other pair's secret under our key id, so it gets past the id comparison and
    // has to fail on the signature itself.
    TestKeyPair impostor = other;
    impostor.key_id = key.key_id;  // another key that claims our key id
    const std::vector<std::uint8_t> own_id(key.key_id.begin(), key.key_id.end());
    std::vector<std::uint8_t> wrong_id = own_id;
    // One flipped bit is enough to make the id differ, while the signature bytes stay genuine.
    wrong_id[0] ^= 1;

    const struct {
        const char* what;
        std::string signature;
        std::string data;
        bool accepted;
    } cases[] = {
        {"plain Ed25519", plain, file, true},
        {"prehashed", hashed, file, true},
        {"an empty file", key.sign({}, true), "", true},
        {"another key", other.sign(bytes_of(file), true), file, false},
        {"another key under our key id", impostor.sign(bytes_of(file), true), file, false},
        {"tampered file", hashed, file + " ", false},
        {"tampered file, plain", plain, file.substr(1), false},
        {"tampered trusted comment", with_line(hashed, 2, [](std::string l) { return l + "x"; }),
         file, false},
        {"wrong key id",
         with_line(hashed, 1, [&](std::string l) { return patch_signature_line(l, 2, wrong_id); }),
         file, false},
        {"prehashed marked plain",
         with_line(hashed, 1, [&](std::string l) { return patch_signature_line(l, 1, {'d'}); }),
         file, false},
        {"plain marked prehashed",
         with_line(plain, 1, [&](std::string l) { return patch_signature_line(l, 1, {'D'}); }),
         file, false},
    };
    const MinisignKey trusted = parse_minisign_key(key.key_file()).value();
    for (const auto& c : cases) {
        const auto parsed = parse_minisign_signature(c.signature);
        // Each signature must parse, so a refusal in the next line is the verifier's and not the
        // parser's.
        ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error();
        EXPECT_EQ(verify_minisign(trusted, *parsed, bytes_of(c.data)).ok(), c.accepted) << c.what;
    }
}

TEST(Minisign, AWrongKeyIdIsToldApart) {
    const TestKeyPair key = TestKeyPair::generate();
    const TestKeyPair other = TestKeyPair::generate();
    const auto signature = parse_minisign_signature(other.sign(bytes_of("x"), true)).value();
    const auto verdict =
        verify_minisign(parse_minisign_key(key.key_file()).value(), signature, bytes_of("x"));
    ASSERT_FALSE(verdict.ok());
    // The text is fixed because it separates a key mismatch from a damaged file or signature.
    EXPECT_EQ(verdict.error(), "The update is signed with another key.");
}

TEST(Minisign, MalformedSignatureFilesAreRefused) {
    const TestKeyPair key = TestKeyPair::generate();
    const std::string good = key.sign(bytes_of("data"), true);
    const std::vector<std::string> l = split_lines(good);
    const std::string cases[] = {
        "",
        join_lines({l[0], l[1], l[2]}),
        join_lines({l[0], l[1], l[2], l[3], ""}),
        join_lines({"comment: x", l[1], l[2], l[3]}),
        join_lines({l[0], l[1], "comment: x", l[3]}),
        join_lines({l[0], l[1].substr(4), l[2], l[3]}),
        join_lines({l[0], l[1], l[2], l[3].substr(4)}),
        join_lines({l[0], patch_signature_line(l[1], 0, {'R', 'S'}), l[2], l[3]}),
        join_lines({l[0], patch_signature_line(l[1], 1, {'x'}), l[2], l[3]}),
        join_lines({l[0], l[1], "trusted comment: " + std::string(5000, 'c'), l[3]}),
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(parse_minisign_signature(c).ok()) << c;
    }
    const auto parsed = parse_minisign_signature(good);
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed->prehashed);
    // The comment comes back without its "trusted comment: " prefix and with the tab intact.
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1781000000\tfile:desktop");
}

}  // namespace
}  // namespace qv::shell
