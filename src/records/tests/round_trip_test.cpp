// Whatever a writer writes, the readers read back to the same record.

#include "records/device.hpp"
#include "records/item_record.hpp"
#include "records/meta.hpp"
#include "records/profile.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qv::records;
using qv::records::testing::bytes;

// Makes records from a seeded engine. Every draw advances the same engine, so a record depends on
// all the draws before it: adding a field or reordering the calls changes everything that follows,
// while an unchanged sequence repeats on each run with the same library.
class RandomRecords {
public:
    explicit RandomRecords(std::uint64_t seed) : m_rng(seed) {}

    // Valid UTF-8 of every width, with the characters the writer escapes.
    std::string text() {
        // Each piece is whole characters, so whatever order they are joined in, the result stays
        // valid UTF-8. The zero byte needs the counted constructor, since a string made from a
        // plain literal would end before it.
        static const std::vector<std::string> pieces = {"a",
                                                        "Z",
                                                        "0",
                                                        " ",
                                                        "\"",
                                                        "\\",
                                                        "/",
                                                        "\n",
                                                        "\t",
                                                        "\r",
                                                        "\b",
                                                        "\f",
                                                        std::string(1, '\0'),
                                                        "\x1b",
                                                        "\x7f",
                                                        "\xC3\xA9",
                                                        "\xE2\x82\xAC",
                                                        "\xEF\xBF\xBD",
                                                        "\xF0\x9F\x94\x91",
                                                        "\xF4\x8F\xBF\xBF",
                                                        "att:",
                                                        "{}",
                                                        "[,]"};
        std::string out;
        // Between 0 and 11 pieces, so empty texts turn up as well.
        const auto n = below(12);
        for (std::uint64_t i = 0; i < n; ++i) {
            out += pieces[below(pieces.size())];
        }
        return out;
    }
    // Half of the draws are the two ends of the range, which a plain random draw would practically
    // never hit. The largest value would not survive a detour through a double, which holds whole
    // numbers exactly only up to 2^53.
    std::uint64_t number() {
        switch (below(4)) {
            case 0:
                return 0;
            case 1:
                return std::numeric_limits<std::uint64_t>::max();
            case 2:
                return below(1000);
            default:
                return m_rng();
        }
    }
    bool flag() { return below(2) == 1; }
    // The distribution includes both of its ends, hence `n - 1`: `below(4)` gives 0 to 3. `n` must
    // be at least 1, because 0 would wrap round to the largest number.
    std::uint64_t below(std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(m_rng);
    }

    ItemRecord item() {
        ItemRecord r;
        r.schema = static_cast<std::uint8_t>(below(256));
        // Draws the numbers 0 to 3, so a kind with a higher number is not covered until this bound
        // grows.
        r.kind = static_cast<ItemKind>(below(4));
        r.title = text();
        r.username = text();
        r.password = text();
        r.url = text();
        r.notes = text();
        r.totp = text();
        // The count is drawn once, before the loop, and gives 0 to 3 fields, so the empty list is
        // covered too. Inside the braces the draws run from left to right, as the language fixes
        // for braced lists, unlike for the arguments of a call.
        for (auto n = below(4); n > 0; --n) {
            r.custom.push_back({text(), text(), flag()});
        }
        for (auto n = below(3); n > 0; --n) {
            r.attachments.push_back({text(), text(), text(), number(), text()});
        }
        for (auto n = below(4); n > 0; --n) {
            r.tags.push_back(text());
        }
        r.favorite = flag();
        r.archived = flag();
        r.folder = text();
        r.created_at = number();
        r.updated_at = number();
        return r;
    }
    std::vector<FolderEntry> entries() {
        std::vector<FolderEntry> out;
        for (auto n = below(4); n > 0; --n) {
            out.push_back({text(), text()});
        }
        return out;
    }
    Device device() { return {text(), text(), text(), text(), text(), number(), number()}; }

private:
    std::mt19937_64 m_rng;
};

// Also the length of the lists that each test collects and reads back as one document at its end.
constexpr int kRounds = 300;

// Takes each record through text and bytes and through text and a parsed tree, then takes all of
// them together through the indented list and the compact list. Every path has to end in a record
// equal to the first.
TEST(RoundTrip, ItemsOnEveryPath) {
    RandomRecords random(0x5eed0001);
    std::vector<ItemRecord> all;
    for (int i = 0; i < kRounds; ++i) {
        const ItemRecord record = random.item();
        // With a fixed seed, the round number in a failure message is enough to find the same
        // record again.
        SCOPED_TRACE(i);
        const auto plaintext = item_record_to_json(record);
        const auto from_bytes = parse_item_record(plaintext);
        // Stops the test here on a refusal, because the next line reads the record out of the
        // result.
        ASSERT_TRUE(from_bytes.ok()) << from_bytes.error();
        EXPECT_EQ(*from_bytes, record);

        const auto parsed = nlohmann::json::parse(plaintext.begin(), plaintext.end());
        const auto from_value = item_record_from_value(parsed);
        ASSERT_TRUE(from_value.ok()) << from_value.error();
        EXPECT_EQ(*from_value, record);
        all.push_back(record);
    }
    const auto exported = parse_item_record_list(write_item_list_pretty(all));
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(*exported, all);
    // The compact list is parsed into a tree first, so this covers the list reader for values,
    // where the lines above covered the one for text.
    const auto preview = item_records_from_value(nlohmann::json::parse(item_records_to_json(all)));
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(*preview, all);
}

// A meta record is checked in its own round, on both paths. Profiles and devices are only gathered
// there and are compared after the loop, since their readers and writers work on whole lists.
TEST(RoundTrip, MetaProfilesAndDevices) {
    RandomRecords random(0x5eed0002);
    std::vector<Profile> profiles;
    std::vector<Device> devices;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        const Meta meta{random.entries(), random.entries()};
        const std::string text = meta_to_json(meta);
        EXPECT_EQ(*parse_meta(bytes(text)), meta);
        EXPECT_EQ(*meta_from_value(nlohmann::json::parse(text)), meta);
        profiles.push_back({random.text(), random.text(), random.text()});
        devices.push_back(random.device());
    }
    EXPECT_EQ(*parse_profile_list(write_profile_list_pretty(profiles)), profiles);
    EXPECT_EQ(*parse_device_list(write_device_list_pretty(devices)), devices);
}

}  // namespace
