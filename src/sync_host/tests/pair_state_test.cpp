// The paired-device list: its file, the token look-up and the rules that
// change the list.
#include "sync_host/pairing/pair_state.hpp"
#include "sync_host/sync_host.hpp"
#include "sync_host/tests/support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::sync_host {
namespace {

using records::FileState;

// Fills the whole token with one value and then sets the last byte, so token_of(7, 7) and
// token_of(7, 8) agree everywhere but at the end. A look-up that compared only the front of a
// token would take one for the other.
std::array<std::uint8_t, kTokenSize> token_of(std::uint8_t fill, std::uint8_t last) {
    std::array<std::uint8_t, kTokenSize> token{};
    token.fill(fill);
    token.back() = last;
    return token;
}

// The same token in the form a Device stores. hex_encode writes lower case, so a test that needs
// an upper-case token has to raise the letters itself.
std::string hex_of(std::uint8_t fill, std::uint8_t last) {
    return hex_encode(token_of(fill, last));
}

// The status comes before the rendezvous id here, the reverse of the record's own order, since
// more tests set the status than the id.
Device device(std::string id, std::string name, std::string token_hex,
              std::string status = "active", std::string rendezvous_hex = "") {
    // The values follow the field order of Device. The closing 0 is last_seen: a device starts as
    // never seen, so any other value later shows that a look-up stamped it.
    return {std::move(id),
            std::move(name),
            std::move(token_hex),
            std::move(rendezvous_hex),
            std::move(status),
            1'700'000'000,
            0};
}

// Keeps the list's order, so comparing the result checks both which devices are left and where
// they stand.
std::vector<std::string> ids(const std::vector<Device>& devices) {
    std::vector<std::string> out;
    for (const Device& d : devices) {
        out.push_back(d.id);
    }
    return out;
}

class PairStateTest : public testing::SyncHostTest {};

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0x00, 0xab, 0x5f, 0xff}), "00ab5fff");
    EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{}), "");

    struct Case {
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    // An empty text decodes to no bytes, which is a success and not the same as nullopt. The
    // refused texts are an odd number of digits, a letter past f, a leading space, an 0x prefix
    // and an embedded NUL. That last one is built with its length because a bare literal would end
    // at the NUL.
    const std::vector<Case> cases = {
        {"", std::vector<std::uint8_t>{}},
        {"00ab5fFF", std::vector<std::uint8_t>{0x00, 0xab, 0x5f, 0xff}},
        {"ABCDEF", std::vector<std::uint8_t>{0xab, 0xcd, 0xef}},
        {"abc", std::nullopt},
        {"0g", std::nullopt},
        {" 0", std::nullopt},
        {"0x00", std::nullopt},
        {std::string("0\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex_decode(c.text), c.bytes);
    }
}

// What start-up makes of the file: a list, or nothing at all when anything
// about it is wrong. The file is never touched by reading.
TEST_F(PairStateTest, LoadsOnlyAWellFormedFile) {
    // The members common to the cases, without braces, so that each case can add its own last_seen
    // and rendezvous_hex or leave them out. The token "ab" is far too short to match a phone, yet
    // the file loads: loading does not check tokens.
    const std::string fields =
        R"("id":"d1","name":"Anna","token_hex":"ab","status":"active","paired_at":5)";
    const std::string one = "[{" + fields + R"(,"rendezvous_hex":"cd","last_seen":0}])";
    struct Case {
        std::string label;
        std::optional<std::string> text;  // none: no file
        FileState state;
        std::size_t count;
    };
    // Two members may differ from the full form: rendezvous_hex may be absent, though not null,
    // and unknown keys are passed over. After the array only JSON's own white space may follow,
    // which a no-break space is not. The time 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit value holds. One bad record makes the whole list unreadable, so the good one
    // beside it is not loaded either.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, FileState::missing, 0},
        {"empty array, line feed", "[]\n", FileState::read, 0},
        {"one device", one, FileState::read, 1},
        {"white space after", one + " \t\r\n", FileState::read, 1},
        {"no rendezvous id", "[{" + fields + R"(,"last_seen":0}])", FileState::read, 1},
        {"unknown key", "[{" + fields + R"(,"last_seen":0,"model":"X"}])", FileState::read, 1},
        {"empty file", "", FileState::unreadable, 0},
        {"text after", one + "x", FileState::unreadable, 0},
        {"second array", one + "[]", FileState::unreadable, 0},
        {"no-break space after", one + "\u00a0", FileState::unreadable, 0},
        {"byte-order mark", "\xEF\xBB\xBF" + one, FileState::unreadable, 0},
        {"null rendezvous id", "[{" + fields + R"(,"rendezvous_hex":null,"last_seen":0}])",
         FileState::unreadable, 0},
        {"float time", "[{" + fields + R"(,"last_seen":1.0}])", FileState::unreadable, 0},
        {"negative time", "[{" + fields + R"(,"last_seen":-1}])", FileState::unreadable, 0},
        {"time beyond 64 bits", "[{" + fields + R"(,"last_seen":18446744073709551616}])",
         FileState::unreadable, 0},
        {"no last_seen", "[{" + fields + "}]", FileState::unreadable, 0},
        {"no status", R"([{"id":"d","name":"n","token_hex":"t","paired_at":1,"last_seen":2}])",
         FileState::unreadable, 0},
        {"one bad of two", "[" + one.substr(1, one.size() - 2) + R"(,{"id":"x"}])",
         FileState::unreadable, 0},
        {"not UTF-8", "[{" + fields + R"(,"last_seen":0,"model":"\xff"}])", FileState::unreadable,
         0},
        {"an object", "{" + fields + R"(,"last_seen":0})", FileState::unreadable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the previous case's file; otherwise a case without text would load that one
        // instead of finding none.
        std::filesystem::remove(devices_file());
        if (c.text) {
            spit(devices_file(), *c.text);
        }
        const records::ListFile<Device> file = load_paired_devices(m_data);
        // A missing file and an unreadable one both give an empty list, so only the state tells
        // them apart.
        EXPECT_EQ(file.state, c.state);
        EXPECT_EQ(file.records.size(), c.count);
        if (c.text) {
            EXPECT_EQ(slurp(devices_file()), *c.text);
        }
    }
    // A missing rendezvous id loads as an empty string, the same value a device without one has in
    // memory.
    spit(devices_file(), "[{" + fields + R"(,"last_seen":0}])");
    EXPECT_EQ(load_paired_devices(m_data).records.at(0).rendezvous_hex, "");
}

TEST_F(PairStateTest, SavesThePrettyListPrivatelyAndKeepsABadFileAside) {
    // Cut-off JSON, so the save below meets a file that it cannot read as a list.
    spit(devices_file(), "[{\"id\": broken");
    const std::vector<Device> list = {device("d1", "Anna", hex_of(1, 1))};
    save_paired_devices(m_data, list);

    EXPECT_EQ(slurp(devices_file()), records::write_device_list_pretty(list));
    // The saved text ends at the bracket with no line feed, although loading accepts one there.
    EXPECT_EQ(slurp(devices_file()).back(), ']');
    // Read and write for the owner alone, because the list holds the pairing tokens.
    EXPECT_EQ(mode_of(devices_file()), 0600u);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(m_data)) {
        const std::string name = entry.path().filename().string();
        // The name goes on after this prefix with a part the test does not fix, so copies are
        // found by prefix. Exactly one must turn up, holding the old bytes unchanged.
        if (name.starts_with("paired_devices.json.unreadable-")) {
            kept.push_back(slurp(entry.path()));
        }
    }
    EXPECT_EQ(kept, std::vector<std::string>{"[{\"id\": broken"});

    // A good file is simply replaced; nothing more is kept (beside the lock
    // that its writers take).
    save_paired_devices(m_data, {});
    EXPECT_EQ(slurp(devices_file()), "[]");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_data)) {
        // The comparison adds 1 for each entry but the lock. The two left are the list itself and
        // the copy kept from the first save; a third would mean that the good file had been kept
        // aside too.
        files += entry.path().filename() != ".paired_devices.json.lock";
    }
    EXPECT_EQ(files, 2u);
}

// What cannot be kept aside is not overwritten either.
TEST_F(PairStateTest, LeavesInPlaceWhatItCannotKeepAside) {
    // A folder stands where the list file belongs, and the folder inside it shows afterwards
    // whether the save replaced or emptied it.
    std::filesystem::create_directories(devices_file() / "inside");
    save_paired_devices(m_data, {device("d1", "Anna", hex_of(1, 1))});
    EXPECT_TRUE(std::filesystem::is_directory(devices_file() / "inside"));
}

TEST_F(PairStateTest, LooksUpTokensByTheirBytes) {
    std::string upper = hex_of(0xab, 0xcd);
    for (char& c : upper) {
        // The cast to unsigned char matters because toupper is undefined for negative values,
        // which a plain char may have.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The first three carry spoilt forms of the token 7…7: one digit short, two characters that
    // are not hex, and one whole byte short. They stand ahead of the good entries, so a look-up
    // has to step over them and go on. "first" and "second" share a token, and the earlier one
    // wins.
    const std::vector<Device> list = {
        device("odd", "Odd", hex_of(7, 7).substr(1)),
        device("junk", "Junk", "zz" + hex_of(7, 7).substr(2)),
        device("short", "Short", hex_of(7, 7).substr(2)),
        device("upper", "Upper", upper),
        device("first", "First", hex_of(7, 7)),
        device("second", "Second", hex_of(7, 7)),
    };
    struct Case {
        std::array<std::uint8_t, kTokenSize> token;
        TokenOutcome outcome;
        std::string text;
    };
    // The text is the device's name when the token is accepted and a message when it is not.
    const std::vector<Case> cases = {
        {token_of(0xab, 0xcd), TokenOutcome::Accepted, "Upper"},
        {token_of(7, 7), TokenOutcome::Accepted, "First"},
        // Equal but for the last byte.
        {token_of(7, 8), TokenOutcome::Unknown, "unrecognised pairing token"},
        {token_of(0, 0), TokenOutcome::Unknown, "unrecognised pairing token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh state for each case, since an accepted look-up changes last_seen in the list it
        // searches.
        const PairState pair = state_with(list);
        const TokenMatch match = lookup_pairing_token(pair, c.token);
        EXPECT_EQ(match.outcome, c.outcome);
        EXPECT_EQ(match.text, c.text);
        // The match carries the data folder even when the token is unknown.
        EXPECT_EQ(match.data_dir, std::optional(m_data));
        // Devices whose token does not decode stay listed.
        EXPECT_EQ(ids(listed(pair)), ids(list));
        // Only the matched device is stamped. For an unknown token the text is the message, which
        // equals no device's name, so every last_seen must still be 0.
        for (const Device& d : listed(pair)) {
            EXPECT_EQ(d.last_seen != 0, d.name == c.text) << d.id;
        }
        if (c.outcome == TokenOutcome::Unknown) {
            // An unknown token changes nothing in the list, so nothing is saved and no file
            // appears.
            EXPECT_FALSE(std::filesystem::exists(devices_file()));
        } else {
            // Saved as stored: an upper-case token stays upper-case.
            EXPECT_EQ(load_paired_devices(m_data).records, listed(pair));
        }
        // Accepted cases leave a saved list behind; it has to go before a later case checks that
        // no file exists.
        std::filesystem::remove(devices_file());
    }
}

// Of the six, only "b" goes: same name, active, and not the id being kept. "lost" stays because it
// is wiped, while "case" and "spaced" differ by a capital letter and by a trailing space, as names
// are compared without folding or trimming.
TEST(SameName, DropsOtherActiveDevicesOfExactlyThatName) {
    const std::vector<Device> list = {
        device("a", "My phone", "t"),       device("lost", "My phone", "t", "wiped"),
        device("other", "Other", "t"),      device("case", "my phone", "t"),
        device("spaced", "My phone ", "t"), device("b", "My phone", "t"),
    };
    std::vector<Device> kept = list;
    drop_same_name_devices(kept, "a", "My phone");
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"a", "lost", "other", "case", "spaced"}));

    // Starts again from the full list, as both functions edit the vector in place. This one goes
    // by id alone and, despite its name, removes the given device and keeps the others.
    kept = list;
    retain_devices_except(kept, "case");
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"a", "lost", "other", "spaced", "b"}));
}

// A new phone that takes a lost phone's name does not cancel the lost one's
// pending wipe; the wipe is delivered once, and then the token is unknown.
TEST_F(PairStateTest, APendingWipeOutlivesANewPhoneOfTheSameName) {
    const PairState pair = state_with({
        device("lost", "My phone", hex_of(1, 1), "wiped", hex_of(9, 9)),
        device("old", "My phone", hex_of(2, 2)),
        device("new", "My phone", hex_of(3, 3)),
    });
    // An accepted look-up applies the same-name rule as well: "old" is dropped when "new"
    // connects, while "lost" stays because its wipe is pending.
    EXPECT_EQ(lookup_pairing_token(pair, token_of(3, 3)).outcome, TokenOutcome::Accepted);
    EXPECT_EQ(ids(listed(pair)), (std::vector<std::string>{"lost", "new"}));
    EXPECT_EQ(ids(load_paired_devices(m_data).records), ids(listed(pair)));

    // Looking up a wiped device takes it out of the list and the saved file at once, before the
    // caller has told the phone anything. That is why a failed delivery needs
    // restore_undelivered_wipe.
    const TokenMatch wipe = lookup_pairing_token(pair, token_of(1, 1));
    EXPECT_EQ(wipe.outcome, TokenOutcome::WipePending);
    EXPECT_EQ(wipe.text, "My phone");
    EXPECT_EQ(ids(listed(pair)), std::vector<std::string>{"new"});
    EXPECT_EQ(ids(load_paired_devices(m_data).records), std::vector<std::string>{"new"});

    EXPECT_EQ(lookup_pairing_token(pair, token_of(1, 1)).outcome, TokenOutcome::Unknown);
}

// A wipe whose byte never reached the phone goes back where it stood, still
// wiped and saved, and is delivered at the next connection.
TEST_F(PairStateTest, AnUndeliveredWipeGoesBackIntoTheList) {
    // Kept in a variable so that the restored record can be compared with it field by field.
    const Device lost = device("lost", "Lost", hex_of(1, 1), "wiped", hex_of(9, 9));
    // "lost" stands in the middle, so putting it back at either end would show in the order of the
    // ids.
    const PairState pair =
        state_with({device("a", "A", hex_of(2, 2)), lost, device("b", "B", hex_of(3, 3))});
    const TokenMatch wipe = lookup_pairing_token(pair, token_of(1, 1));
    ASSERT_EQ(wipe.outcome, TokenOutcome::WipePending);
    EXPECT_EQ(ids(listed(pair)), (std::vector<std::string>{"a", "b"}));

    // The match returned by the look-up is all the caller needs to hold on to in order to undo the
    // removal.
    restore_undelivered_wipe(pair, wipe);
    restore_undelivered_wipe(pair, wipe);  // once only
    EXPECT_EQ(ids(listed(pair)), (std::vector<std::string>{"a", "lost", "b"}));
    // The whole record must come back as it was, including its wiped status and a last_seen of 0.
    EXPECT_EQ(listed(pair).at(1), lost);
    EXPECT_EQ(load_paired_devices(m_data).records, listed(pair));
    // This look-up removes "lost" a second time, and its match is not given back. The list
    // therefore holds only "a" and "b" from here on.
    EXPECT_EQ(lookup_pairing_token(pair, token_of(1, 1)).outcome, TokenOutcome::WipePending);

    // Other outcomes have nothing to give back.
    restore_undelivered_wipe(pair, lookup_pairing_token(pair, token_of(2, 2)));
    // No device has this token. The call before it passes an accepted match, so both other
    // outcomes are covered, and neither may add an entry or repeat one.
    restore_undelivered_wipe(pair, lookup_pairing_token(pair, token_of(5, 5)));
    EXPECT_EQ(ids(listed(pair)), (std::vector<std::string>{"a", "b"}));
}

// "b" is left out for its empty rendezvous id. The wiped "c" stays, since a phone has to be able
// to connect before its wipe can be delivered. The id "zz" is passed on as it is, with no check
// that it is hex.
TEST(PresenceTargets, EveryDeviceWithARendezvousIdInOrder) {
    const std::vector<PresenceEntry> targets = collect_presence_targets({
        device("a", "A", "t", "active", "r1"),
        device("b", "B", "t"),
        device("c", "C", "t", "wiped", "zz"),
    });
    // Stops the test here on a wrong count, as the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].device_id, "a");
    EXPECT_EQ(targets[0].rendezvous_hex, "r1");
    EXPECT_EQ(targets[1].device_id, "c");
    EXPECT_EQ(targets[1].rendezvous_hex, "zz");
}

// Start-up loads the list, leaves the file as it found it and counts the
// devices in its two lines.
TEST_F(PairStateTest, StartUpLoadsTheListAndLogsItsCounts) {
    struct Case {
        std::string label;
        std::optional<std::string> file;
        std::size_t devices;
        std::string app;
        std::string relay;
    };
    // Only "a" has a rendezvous id, so the two log lines must give different counts: 2 paired
    // devices, but relay presence for 1.
    const std::string two = records::write_device_list_pretty({
        device("a", "A", hex_of(1, 1), "active", hex_of(9, 9)),
        device("b", "B", hex_of(2, 2)),
    });
    const std::vector<Case> cases = {
        {"first run", std::nullopt, 0, "0 paired device(s)", "for 0 device(s)"},
        {"two devices", two, 2, "2 paired device(s)", "for 1 device(s)"},
        {"a bad file", two + "x", 0, "0 paired device(s)", "for 0 device(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the folder with its log, so each case starts without one and the count of two
        // lines is not raised by earlier rounds.
        std::filesystem::remove_all(m_data);
        const std::filesystem::path folder = m_data;
        if (c.file) {
            std::filesystem::create_directories(folder);
            spit(devices_file(), *c.file);
        }
        const PairState pair;
        start_sync_host(AppHandle{}, pair, folder);
        EXPECT_EQ(pair.copy_data_dir(), std::optional(folder));
        EXPECT_EQ(listed(pair).size(), c.devices);
        if (c.file) {
            EXPECT_EQ(slurp(devices_file()), *c.file);
        } else {
            // On a first run start-up creates the folder itself, open to its owner alone, but
            // writes no list file while there is nothing to save.
            EXPECT_EQ(mode_of(folder), 0700u);
            EXPECT_FALSE(std::filesystem::exists(devices_file()));
        }
        const std::vector<std::string> lines = lines_of(slurp(log_file()));
        ASSERT_EQ(lines.size(), 2u);
        // Looks for a fragment, because the time before it and the address after it change from
        // run to run.
        EXPECT_NE(lines[0].find("  [APP]  Quorvane Vault started \u2014 " + c.app + ", LAN IP "),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("  [RELAY]  re-establishing relay presence " + c.relay + " at "),
                  std::string::npos)
            << lines[1];
    }
}

// Without a folder the host keeps its list in memory and writes nothing.
TEST_F(PairStateTest, StartUpWithoutAFolderWritesNothing) {
    // With the folder gone, anything written to it would have to create it again, which the last
    // check would notice.
    std::filesystem::remove_all(m_data);
    const PairState pair;
    start_sync_host(AppHandle{}, pair, std::nullopt);
    EXPECT_EQ(pair.copy_data_dir(), std::nullopt);
    EXPECT_TRUE(listed(pair).empty());
    EXPECT_FALSE(std::filesystem::exists(m_data));
}

}  // namespace
}  // namespace qv::sync_host
