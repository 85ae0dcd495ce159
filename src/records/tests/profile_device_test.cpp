// The two lists kept as files in the data folder.

#include "records/device.hpp"
#include "records/profile.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv::records;
using qv::records::testing::read_outcome;

// Fixes the layout of the file to the byte: two spaces for each level, one field to a line in the
// order id, name, role, and no line break after the closing bracket.
TEST(ProfileFileGolden, PrimaryProfileIsSevenLines) {
    const std::string golden =
        "[\n"
        "  {\n"
        "    \"id\": \"default\",\n"
        "    \"name\": \"Primary\",\n"
        "    \"role\": \"primary\"\n"
        "  }\n"
        "]";
    EXPECT_EQ(write_profile_list_pretty({{"default", "Primary", "primary"}}), golden);
    // The same text is read back, so the golden form is tied to the reader as well as to the
    // writer.
    EXPECT_EQ(*parse_profile_list(golden),
              (std::vector<Profile>{{"default", "Primary", "primary"}}));
}

// Empty and zero fields are written out too: `rendezvous_hex` appears as an empty text and
// `last_seen` as 0, and neither is left out.
TEST(DeviceFileGolden, EveryFieldOnItsLine) {
    const Device phone{"5e3c", "My phone", "ab01", "", "active", 1700000000, 0};
    const std::string golden =
        "[\n"
        "  {\n"
        "    \"id\": \"5e3c\",\n"
        "    \"name\": \"My phone\",\n"
        "    \"token_hex\": \"ab01\",\n"
        "    \"rendezvous_hex\": \"\",\n"
        "    \"status\": \"active\",\n"
        "    \"paired_at\": 1700000000,\n"
        "    \"last_seen\": 0\n"
        "  }\n"
        "]";
    EXPECT_EQ(write_device_list_pretty({phone}), golden);
    EXPECT_EQ(*parse_device_list(golden), std::vector<Device>{phone});
}

TEST(ListFiles, EmptyListBothWays) {
    // An empty list is a bare pair of brackets with no line break between them, unlike the
    // indented form of a filled one. The reader also takes white space inside the brackets and
    // after them.
    EXPECT_EQ(write_profile_list_pretty(std::vector<Profile>{}), "[]");
    EXPECT_EQ(write_device_list_pretty(std::vector<Device>{}), "[]");
    EXPECT_TRUE(parse_profile_list("[]")->empty());
    EXPECT_TRUE(parse_device_list(" [ ] \n")->empty());
}

// The text goes to the list reader as it stands, and `refused` is compared with the message after
// its position has been cut off.
struct ListCase {
    std::string text;
    std::string refused;  // empty: reads
};

// Unknown keys are passed over and the order of keys is free, but key names are case-sensitive:
// `ID` is not `id`, so that entry counts as lacking its id. White space after the list is
// accepted, other text there is not. One bad element refuses the whole list, even when the
// elements before it are good.
TEST(ProfileList, Reading) {
    const std::vector<ListCase> cases = {
        {R"([{"id":"default","name":"Primary","role":"primary"}])", ""},
        {R"([["default","Primary","primary"]])", ""},
        {R"([{"role":"r","name":"n","id":"i","avatar":"cat"}])", ""},
        {"[]\n  \n", ""},
        {"", "EOF while parsing a value"},
        {"  ", "EOF while parsing a value"},
        {"[] x", "trailing characters"},
        {"[][]", "trailing characters"},
        {R"({"id":"a","name":"b","role":"c"})", "invalid type: map, expected a sequence"},
        {R"([{}])", "missing field `id`"},
        {R"([{"ID":"a","name":"b","role":"c"}])", "missing field `id`"},
        {R"([{"id":"a","role":"c"}])", "missing field `name`"},
        {R"([{"id":"a","name":"b"}])", "missing field `role`"},
        {R"([{"id":"a","name":"b","role":"c","id":"d"}])", "duplicate field `id`"},
        {R"([["a","b"]])", "invalid length 2, expected struct Profile with 3 elements"},
        {R"([["a","b","c","d"]])", "trailing characters"},
        {R"([{"id":"a","name":"b","role":null}])", "invalid type: null, expected a string"},
        {R"([{"id":"a","name":"b","role":"c"},5])",
         "invalid type: integer `5`, expected struct Profile"},
        {R"([{"id":"a","name":"b","role":"c"},{"id":"d"}])", "missing field `name`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(read_outcome(parse_profile_list(c.text), c.refused));
    }
}

// Only `rendezvous_hex` may be absent from an object. In array form, three elements are refused as
// `invalid length 4`, not 3: the fourth position is that optional field, so the first one found
// wanting is the fifth, `status`, with four before it.
TEST(DeviceList, Reading) {
    // The five text fields without the closing brace, so that a case can add its own two numbers.
    // The value `xyz` is not hexadecimal and is still accepted: the reader takes these texts as
    // they are.
    const std::string full =
        R"("id":"d","name":"n","token_hex":"xyz","rendezvous_hex":"","status":"disabled")";
    const std::vector<ListCase> cases = {
        {"[{" + full + R"(,"paired_at":0,"last_seen":0}])", ""},
        {R"([{"id":"d","name":"n","token_hex":"t","status":"active","paired_at":1,"last_seen":2,"model":"X"}])",
         ""},
        {R"([{"id":"d","name":"n","token_hex":"t","status":"active","paired_at":1}])",
         "missing field `last_seen`"},
        {R"([{"id":"d","name":"n","token_hex":"t","last_seen":1}])", "missing field `status`"},
        {R"([{"name":"n","status":"active","paired_at":1,"last_seen":2}])", "missing field `id`"},
        {"[{" + full + R"(,"paired_at":-1,"last_seen":0}])",
         "invalid value: integer `-1`, expected u64"},
        {"[{" + full + R"(,"paired_at":1.5,"last_seen":0}])",
         "invalid type: floating point `1.5`, expected u64"},
        {R"([["d","n","t"]])", "invalid length 4, expected struct Device with 7 elements"},
        {R"([["d","n","t","r","active",1]])",
         "invalid length 6, expected struct Device with 7 elements"},
        {R"([["d","n","t","r","active",1,2]])", ""},
        {R"([["d","n","t","r","active",1,2,3]])", "trailing characters"},
        {"[{" + full + R"(,"paired_at":0,"last_seen":0}] x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(read_outcome(parse_device_list(c.text), c.refused));
    }
}

// Reading and writing back settles a record into the full form: the optional field that was absent
// gains an empty text, and the unknown key `model` is lost.
TEST(DeviceList, AbsentRendezvousIdIsWrittenBackEmpty) {
    const auto read = parse_device_list(
        R"([{"id":"d","name":"n","token_hex":"t","status":"active","paired_at":1,"last_seen":2,"model":"X"}])");
    ASSERT_TRUE(read.ok()) << read.error();
    // The size has to be certain before `front()` is called, which is undefined on an empty
    // vector.
    ASSERT_EQ(read->size(), 1U);
    EXPECT_EQ(read->front().rendezvous_hex, "");
    const std::string written = write_device_list_pretty(*read);
    // The search text includes the line breaks and the four spaces of indent, so it is found only
    // if the key stands on a line of its own.
    EXPECT_NE(written.find("\n    \"rendezvous_hex\": \"\",\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("model"), std::string::npos);
}

}  // namespace
