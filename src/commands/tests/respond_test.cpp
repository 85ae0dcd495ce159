// Every answer shape, golden: compact, keys in declaration order, every
// field present, 64-bit numbers exact; and a body's text passed on as it is.
#include "commands/respond.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qv::commands {
namespace {

// This is 18446744073709551615, 2^64 - 1. A path through a double would round it to
// 18446744073709551616, so its exact digits in an answer prove that the integer was written as an
// integer.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Folds an outcome into one string, so a refusal appears in the failed comparison with its text,
// and value() is read only after a success.
std::string ok(const Outcome& outcome) {
    return outcome ? outcome.value() : "refused: " + outcome.error();
}

// Sets the fields whose writing can go wrong: a quote and a newline to escape, one entry in each
// list, and two times beyond a double's exact range. Username, url, notes, totp, archived and
// folder keep their defaults, so the same record also shows that empty fields are written out.
records::ItemRecord sample_record() {
    records::ItemRecord r;
    r.kind = records::ItemKind::card;
    r.title = "Visa \"gold\"";
    r.password = "p\nw";
    r.custom = {{"PIN", "1234", true}};
    r.attachments = {{"att:1", "scan.pdf", "application/pdf", 10, "docs"}};
    r.tags = {"a"};
    r.favorite = true;
    r.created_at = kMax;
    r.updated_at = 9007199254740993;  // 2^53 + 1: not a double
    return r;
}

TEST(Responders, ScalarAnswers) {
    // A void body has no value to write, yet its success still answers with valid JSON, the
    // literal null.
    EXPECT_EQ(ok(respond<void>({})), "null");
    EXPECT_EQ(ok(respond<bool>(true)), "true");
    EXPECT_EQ(ok(respond<bool>(false)), "false");
    EXPECT_EQ(ok(respond<std::uint64_t>(std::uint64_t{0})), "0");
    EXPECT_EQ(ok(respond<std::uint64_t>(kMax)), "18446744073709551615");
    EXPECT_EQ(ok(respond<std::string>(std::string("id-1"))), R"("id-1")");
    EXPECT_EQ(ok(respond<std::string>(std::string("a\"b\\c\n\x01 \xC3\xA9"))),
              "\"a\\\"b\\\\c\\n\\u0001 \xC3\xA9\"");
}

TEST(Responders, ObjectAnswers) {
    EXPECT_EQ(ok(respond<records::ItemCount>(records::ItemCount{kMax})),
              R"({"item_count":18446744073709551615})");
    EXPECT_EQ(ok(respond<records::CreatedVault>(records::CreatedVault{0, "AAAA-BBBB"})),
              R"({"item_count":0,"recovery_key":"AAAA-BBBB"})");
    EXPECT_EQ(ok(respond<records::VaultStatus>(records::VaultStatus{true})), R"({"exists":true})");
    // The schema number is expected although sample_record() never sets it; it comes from the
    // record's default. The comparison covers the whole text, so a renamed, moved or dropped key
    // fails here, as does a nested list written differently.
    EXPECT_EQ(
        ok(respond<records::ItemRecord>(sample_record())),
        R"({"schema":1,"kind":"card","title":"Visa \"gold\"","username":"","password":"p\nw","url":"","notes":"","totp":"",)"
        R"("custom":[{"label":"PIN","value":"1234","secret":true}],)"
        R"("attachments":[{"id":"att:1","name":"scan.pdf","mime":"application/pdf","size":10,"category":"docs"}],)"
        R"("tags":["a"],"favorite":true,"archived":false,"folder":"",)"
        R"("created_at":18446744073709551615,"updated_at":9007199254740993})");
    // One list is filled and the other empty: an empty list must appear as [] and keep its key.
    EXPECT_EQ(ok(respond<records::Meta>(records::Meta{{{"m1", "Ann"}}, {}})),
              R"({"members":[{"id":"m1","name":"Ann"}],"folders":[]})");
    // The counts are written as given, not worked out from the issues: reused stays 2 although the
    // single issue listed has reused false.
    EXPECT_EQ(ok(respond<records::AuditReport>(
                  records::AuditReport{3, 1, 2, 0, {{"i1", "T", true, false}}})),
              R"({"total":3,"weak":1,"reused":2,"strong":0,)"
              R"("issues":[{"id":"i1","title":"T","weak":true,"reused":false}]})");
    // An attachment on its own has the same five keys, in the same order, as one nested in a
    // record. Its size takes the full 64-bit range, and the empty category is still written.
    EXPECT_EQ(
        ok(respond<records::Attachment>(
            records::Attachment{"att:x", "a.txt", "text/plain", kMax, ""})),
        R"({"id":"att:x","name":"a.txt","mime":"text/plain","size":18446744073709551615,"category":""})");
    // The port is a bare number in its own field, while inside the code it is just part of the
    // text.
    EXPECT_EQ(
        ok(respond<records::PairingInfo>(
            records::PairingInfo{"quorvane-pair:10.0.0.2:8788:ab", "10.0.0.2", 8788, "d1"})),
        R"({"code":"quorvane-pair:10.0.0.2:8788:ab","ip":"10.0.0.2","port":8788,"device_id":"d1"})");
}

TEST(Responders, ListAnswers) {
    using records::ItemKind;
    EXPECT_EQ(ok(respond<std::vector<records::ItemSummary>>(std::vector<records::ItemSummary>{})),
              "[]");
    // The input is deliberately unsorted by id, with "b" before "a", and its times rise from 2 to
    // the maximum. The answer must keep that order, so sorting is left to whoever builds the list.
    EXPECT_EQ(
        ok(respond<std::vector<records::ItemSummary>>(std::vector<records::ItemSummary>{
            {"b", ItemKind::identity, "B", "u", "", false, true, "f", 2},
            {"a", ItemKind::login, "a", "", "https://x", true, false, "", kMax}})),
        R"([{"id":"b","kind":"identity","title":"B","username":"u","url":"","favorite":false,)"
        R"("archived":true,"folder":"f","updated_at":2},)"
        R"({"id":"a","kind":"login","title":"a","username":"","url":"https://x","favorite":true,)"
        R"("archived":false,"folder":"","updated_at":18446744073709551615}])");
    // Only kind and title are set, which pins the defaults of the rest: schema 1, empty strings
    // and lists, false flags and both times 0. Changing a default in the record changes this
    // answer.
    records::ItemRecord note;
    note.kind = ItemKind::note;
    note.title = "n";
    EXPECT_EQ(ok(respond<std::vector<records::ItemRecord>>(std::vector<records::ItemRecord>{note})),
              R"([{"schema":1,"kind":"note","title":"n","username":"","password":"","url":"",)"
              R"("notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,)"
              R"("archived":false,"folder":"","created_at":0,"updated_at":0}])");
    EXPECT_EQ(ok(respond<std::vector<records::ItemRecord>>(std::vector<records::ItemRecord>{})),
              "[]");
    // The last two numbers of each item are easy to swap: {5, 8} means updated_at 5 and
    // password_len 8. A group carries the length of each password and whether the passwords
    // differ, but not the passwords themselves.
    EXPECT_EQ(
        ok(respond<std::vector<records::DuplicateGroup>>(
            std::vector<records::DuplicateGroup>{{"k",
                                                  "example.com",
                                                  {{"i1", "T1", "u", "https://example.com", 5, 8},
                                                   {"i2", "T2", "u", "example.com", 4, 12}},
                                                  true}})),
        R"([{"key":"k","domain":"example.com","items":[)"
        R"({"id":"i1","title":"T1","username":"u","url":"https://example.com","updated_at":5,"password_len":8},)"
        R"({"id":"i2","title":"T2","username":"u","url":"example.com","updated_at":4,"password_len":12}],)"
        R"("passwords_differ":true}])");
    EXPECT_EQ(
        ok(respond<std::vector<records::DuplicateGroup>>(std::vector<records::DuplicateGroup>{})),
        "[]");
    EXPECT_EQ(ok(respond<std::vector<records::ProfileInfo>>(std::vector<records::ProfileInfo>{
                  {"default", "Primary", "primary", true}, {"p2", "Kid", "child", false}})),
              R"([{"id":"default","name":"Primary","role":"primary","has_vault":true},)"
              R"({"id":"p2","name":"Kid","role":"child","has_vault":false}])");
    // A last_seen of 0 is written as 0; it is neither left out nor turned into null.
    EXPECT_EQ(
        ok(respond<std::vector<records::DeviceInfo>>(
            std::vector<records::DeviceInfo>{{"d1", "Phone", "active", 1700000000, 0}})),
        R"([{"id":"d1","name":"Phone","status":"active","paired_at":1700000000,"last_seen":0}])");
    EXPECT_EQ(ok(respond<std::vector<records::DeviceInfo>>(std::vector<records::DeviceInfo>{})),
              "[]");
}

// The system's text of a body's failure reaches the page as it is: no
// prefix, no escaping, no code.
TEST(Responders, SystemTextPassesUnchanged) {
    // The quotes and the newline are there to be mangled: JSON escaping would turn them into \"
    // and \n, and the comparison below would fail.
    const vault::Error error = vault::Error::system("Could not \"save\"\nthe item.");
    // One outcome for each family of result: nothing, a scalar, a string, an object and a list.
    // respond is instantiated separately for each type, so a failure has to come through every one
    // of these unchanged.
    const Outcome outcomes[] = {
        respond<void>(qv::fail(error)),
        respond<bool>(qv::fail(error)),
        respond<std::string>(qv::fail(error)),
        respond<records::ItemCount>(qv::fail(error)),
        respond<std::vector<records::ItemSummary>>(qv::fail(error)),
    };
    for (const Outcome& outcome : outcomes) {
        // ASSERT rather than EXPECT, so the test ends here if an outcome succeeded and error() is
        // not read from it.
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), error.system_text);
    }
}

// Every other failure is answered with the sentence of its kind, a limit
// written into it.
TEST(Responders, KindsAreWorded) {
    // Most rows give a bare ErrorKind, which converts to an Error. The profile limit appears
    // twice, with 5 and with 12, so a sentence with a fixed number in it could not pass both rows.
    const struct {
        vault::Error error;
        std::string_view text;
    } cases[] = {
        {vault::ErrorKind::Locked, "Vault is locked."},
        {vault::ErrorKind::NoItemsArray, "No \"items\" array found."},
        {vault::ErrorKind::ImportTooLarge, "Could not read the file."},
        {vault::ErrorKind::SomeItemCorrupt, "An item is corrupted."},
        {vault::Error::too_many_profiles(5), "You can have at most 5 profiles."},
        {vault::Error::too_many_profiles(12), "You can have at most 12 profiles."},
    };
    for (const auto& c : cases) {
        // The wording depends on the error and not on the result type, so bool serves for all
        // rows.
        const Outcome outcome = respond<bool>(qv::fail(c.error));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.text);
    }
}

}  // namespace
}  // namespace qv::commands
