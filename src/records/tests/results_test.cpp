// The command result shapes: compact, every key, fixed order.

#include "records/results.hpp"
#include "records/values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv::records;

// The type is named in each call because a braced list gives the template nothing to deduce it
// from. An empty pair of braces makes a report of zeros, and its counts and empty list are still
// written.
TEST(ResultShapes, WholeAnswersByteForByte) {
    EXPECT_EQ(write_result<VaultStatus>({true}), R"({"exists":true})");
    EXPECT_EQ(write_result<VaultStatus>({false}), R"({"exists":false})");
    EXPECT_EQ(write_result<ItemCount>({3}), R"({"item_count":3})");
    EXPECT_EQ(write_result<AuditReport>({}),
              R"({"total":0,"weak":0,"reused":0,"strong":0,"issues":[]})");
    EXPECT_EQ(write_result<CreatedVault>({1, "ABCD-EFGH"}),
              R"({"item_count":1,"recovery_key":"ABCD-EFGH"})");
    EXPECT_EQ(
        write_result<PairingInfo>({"quorvane-pair:10.0.0.2:8788:ab", "10.0.0.2", 8788, "d1"}),
        R"({"code":"quorvane-pair:10.0.0.2:8788:ab","ip":"10.0.0.2","port":8788,"device_id":"d1"})");
}

TEST(ResultShapes, NestedListsInOrder) {
    // The counts are written as given and not worked out from the issues: `reused` stays 2
    // although just one of the two listed issues is marked as reused.
    AuditReport report{4, 1, 2, 1, {{"a", "Mail", true, false}, {"b", "Bank", false, true}}};
    EXPECT_EQ(
        write_result(report),
        R"({"total":4,"weak":1,"reused":2,"strong":1,"issues":[{"id":"a","title":"Mail","weak":true,"reused":false},{"id":"b","title":"Bank","weak":false,"reused":true}]})");

    DuplicateGroup group{
        "example.com",
        "example.com",
        {{"a", "One", "ann", "https://example.com", 10, 3}, {"b", "Two", "", "", 0, 0}},
        true};
    // The single-record writers put their text into a string the caller supplies, while
    // `write_result` returns a new one.
    std::string out;
    write_duplicate_group(group, out);
    EXPECT_EQ(
        out,
        R"({"key":"example.com","domain":"example.com","items":[{"id":"a","title":"One","username":"ann","url":"https://example.com","updated_at":10,"password_len":3},{"id":"b","title":"Two","username":"","url":"","updated_at":0,"password_len":0}],"passwords_differ":true})");
    EXPECT_EQ(write_result<std::vector<DuplicateGroup>>({}), "[]");
    EXPECT_EQ(write_result<std::vector<DuplicateGroup>>({DuplicateGroup{}}),
              R"([{"key":"","domain":"","items":[],"passwords_differ":false}])");
}

// A kind is written as a word, such as `identity`, and not as its number. Quotes and line breaks
// inside a text are escaped.
TEST(ResultShapes, ListElementsAndEmptyTexts) {
    ItemSummary summary;
    summary.id = "1f";
    summary.kind = ItemKind::identity;
    summary.title = "Me \"myself\"\n";
    summary.updated_at = 99;
    // The same summary is given twice, which shows the comma between elements without a second
    // record to set up.
    EXPECT_EQ(
        item_summaries_to_json({summary, summary}),
        R"([{"id":"1f","kind":"identity","title":"Me \"myself\"\n","username":"","url":"","favorite":false,"archived":false,"folder":"","updated_at":99},{"id":"1f","kind":"identity","title":"Me \"myself\"\n","username":"","url":"","favorite":false,"archived":false,"folder":"","updated_at":99}])");
    EXPECT_EQ(item_summaries_to_json({}), "[]");

    EXPECT_EQ(
        write_result<std::vector<ProfileInfo>>(
            {{"default", "Primary", "primary", true}, {"7a", "Kid", "", false}}),
        R"([{"id":"default","name":"Primary","role":"primary","has_vault":true},{"id":"7a","name":"Kid","role":"","has_vault":false}])");
    EXPECT_EQ(write_result<std::vector<DeviceInfo>>({{"d", "Pixel \xC3\xA9", "wiped", 5, 0}}),
              "[{\"id\":\"d\",\"name\":\"Pixel \xC3\xA9\",\"status\":\"wiped\",\"paired_at\":5,"
              "\"last_seen\":0}]");

    // No whitespace anywhere when no text holds any.
    std::string one;
    write_item_summary({}, one);
    write_profile_info({"a", "b", "c", false}, one);
    write_device_info({}, one);
    write_audit_issue({}, one);
    write_duplicate_entry({}, one);
    // The records written above hold no text with a space or a line break in it, so one found here
    // could come only from the writers' own punctuation.
    EXPECT_EQ(one.find(' '), std::string::npos);
    EXPECT_EQ(one.find('\n'), std::string::npos);
}

}  // namespace
