/*
 * Rates the passwords of a vault's items as weak, reused or strong and checks the counts, the list
 * of issues and the written form of the report. Items go in through add(), and audit_passwords
 * reads them back from the session. Archived items and items without a password do not count, and
 * an unreadable item is left out. The last test covers the grouping by equality on its own, with
 * hashes chosen to collide.
 */
#include "vault/items/audit.hpp"
#include "vault/items/grouping.hpp"
#include "vault/items/items.hpp"

#include "vault/testing/vault_fixture.hpp"

namespace {

using namespace qv::vault;
using qv::records::AuditIssue;
using qv::records::ItemKind;
using qv::records::ItemRecord;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

class Audit : public UnlockedVaultTest {
protected:
    // A failed audit is recorded as a test failure and gives an empty report, so the caller's own
    // checks can still run.
    qv::records::AuditReport audit() {
        auto report = audit_passwords(m_session);
        EXPECT_TRUE(report.ok());
        return report.ok() ? std::move(report).value() : qv::records::AuditReport{};
    }
};

// Repeats a piece of several bytes, which the string constructor that repeats a single char cannot
// do.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST_F(Audit, RatesLengthAndCharacterClasses) {
    // The scores fit one point each for reaching 8, 12 and 16 characters and one for three or more
    // character classes, with less than 3 being weak. So abcdefgh123! gets 1 + 1 + 1 = 3 and
    // passes, while 15 lower-case letters get 2. Eleven é would pass at 22 if bytes were counted,
    // but as 11 characters they get 1.
    const std::pair<std::string, bool> cases[] = {
        {"Abcdefg1", true},                     // 8, three classes: score 2
        {"Abcdefgh1", true},                    // 9, three classes: score 2
        {"abcdefgh1234", true},                 // 12, two classes: score 2
        {"abcdefgh123!", false},                // 12, three classes: score 3
        {"Abcdefghijk1", false},                // 12, three classes
        {"abcdefghijklmno", true},              // 15, one class
        {"abcdefghijklmnop", false},            // 16, one class: score 3
        {"  leading space ", false},            // 16 untrimmed: the spaces count
        {repeat("\xc3\xa9", 11), true},         // eleven é: 11 characters, 22 bytes
        {repeat("\xc3\xa9", 15) + "1", false},  // 16 characters
        {"\xc3\xa9"
         "abcdefghij1",
         false},            // 12: é is in the fourth class
        {"Short1!", true},  // 7, four classes: score 1
    };
    std::vector<std::string> ids;
    for (const auto& [password, weak] : cases) {
        // The password serves as the title too. The passwords all differ, so none counts as reused
        // and weakness alone decides whether an item is an issue.
        ids.push_back(add(login(password, password)));
    }
    const auto report = audit();
    EXPECT_EQ(report.total, std::size(cases));
    std::uint64_t expected_weak = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool weak = cases[i].second;
        expected_weak += weak ? 1 : 0;
        // Looked up by id, since strong passwords have no issue and the positions in the two lists
        // drift apart.
        const auto issue = std::find_if(report.issues.begin(), report.issues.end(),
                                        [&](const AuditIssue& x) { return x.id == ids[i]; });
        EXPECT_EQ(issue != report.issues.end(), weak) << cases[i].first;
    }
    EXPECT_EQ(report.weak, expected_weak);
    EXPECT_EQ(report.strong, std::size(cases) - expected_weak);
    EXPECT_EQ(report.reused, 0u);
}

TEST_F(Audit, CountsReuseAmongNonArchivedItemsOnly) {
    const std::string long_pw = "correct horse battery staple";
    const std::string a = add(login("A", long_pw));
    const std::string b = add(login("B", long_pw));
    ItemRecord card = login("Card", long_pw);
    // Reuse is counted across kinds: the card shares its password with two logins.
    card.kind = ItemKind::card;
    const std::string c = add(card);
    ItemRecord old = login("Old", "weak");
    old.archived = true;
    add(old);
    // Shares its password with the archived item alone, so it must come out weak but not reused.
    const std::string weak_only = add(login("W", "weak"));
    const std::string x = add(login("X", "sh0rt"));
    const std::string y = add(login("Y", "sh0rt"));
    // Differs from the shared password in its first letter's case; comparison is exact, so it
    // stays strong.
    add(login("Case", "Correct horse battery staple"));
    add(login("Empty", ""));
    ItemRecord note = login("Note", "");
    note.kind = ItemKind::note;
    add(note);

    const auto report = audit();
    // Ten items were added; the archived one and the two without a password drop out, which leaves
    // 7. Weak are W, X and Y; reused are A, B, the card, X and Y. X and Y are both, so 3 + 5 - 2 =
    // 6 items have an issue and one is strong.
    EXPECT_EQ(report.total, 7u);
    EXPECT_EQ(report.weak, 3u);
    EXPECT_EQ(report.reused, 5u);
    EXPECT_EQ(report.strong, 1u) << "only the case-differing password";
    const std::vector<std::tuple<std::string, bool, bool>> expected = {
        {a, false, true}, {b, false, true},
        {c, false, true}, {weak_only, true, false},  // the archived copy does not make it reused
        {x, true, true},  {y, true, true},
    };
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(report.issues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, weak, reused] = expected[i];
        EXPECT_EQ(report.issues[i].id, id) << "issues stand in stored order";
        EXPECT_EQ(report.issues[i].weak, weak) << i;
        EXPECT_EQ(report.issues[i].reused, reused) << i;
    }
    EXPECT_EQ(report.issues[0].title, "A");
}

TEST_F(Audit, AnEmptyOrAllArchivedVaultCountsNothing) {
    // The first audit sees a vault without items; the second sees items of which none counts.
    EXPECT_EQ(audit().total, 0u);
    ItemRecord old = login("Old", "pw");
    old.archived = true;
    add(old);
    add(login("No password"));
    const auto report = audit();
    EXPECT_EQ(report.total + report.weak + report.reused + report.strong, 0u);
    EXPECT_TRUE(report.issues.empty());
}

// An item that does not read is left out: the others are still rated.
TEST_F(Audit, AnUnreadableItemIsLeftOutOfTheAudit) {
    // Both items have the same password, so Fine would be reported as reused if the unreadable one
    // still took part.
    const std::string bad = add(login("Bad", "pw"));
    const std::string fine = add(login("Fine", "pw"));
    for (const bool decrypts : {false, true}) {
        if (decrypts) {
            // Replaces the damaged entry of the first round with text that decrypts but has an
            // unknown kind, so reading fails at the record and no longer at the decryption.
            put_raw(bad, "{\"kind\":\"boat\",\"title\":\"x\"}");
        } else {
            make_undecryptable(bad);
        }
        const auto report = audit();
        EXPECT_EQ(report.total, 1u);
        EXPECT_EQ(report.reused, 0u) << "the unreadable item's password is not known";
        ASSERT_EQ(report.issues.size(), 1u);
        EXPECT_EQ(report.issues[0].id, fine);
        EXPECT_TRUE(report.issues[0].weak);
    }
}

// The answer the command writes from the remembered beginnings is, byte
// for byte, the report as the JSON writer writes it, failures included.
TEST_F(Audit, TheWrittenAnswerIsTheReportAsTheWriterWritesIt) {
    // Compares the two ways to the same answer: write_answer appends JSON to a string, and
    // audit_passwords builds a report that is then written out. The label tells which state of the
    // vault failed.
    const auto check = [this](const char* when) {
        // Text already in the string must stay, since the answer is appended to it.
        std::string written = "kept ";
        const auto wrote = write_answer(m_session, CachedAnswer::audit, written);
        const auto report = audit_passwords(m_session);
        // ASSERT leaves the lambda alone, so the later states are still checked after a mismatch.
        ASSERT_EQ(wrote.ok(), report.ok()) << when;
        if (!report.ok()) {
            EXPECT_EQ(wrote.error(), report.error()) << when;
            return;
        }
        std::string expected = "kept ";
        qv::records::append_audit_report(*report, expected);
        EXPECT_EQ(written, expected) << when;
    };
    check("empty");
    // The quote, the backslash and the control character need escapes in JSON; the next title has
    // characters of two and four bytes.
    add(login("Weak \" \\ \x01", "pw"));
    add(login("\xc3\xa9t\xc3\xa9 \xf0\x9f\x94\x91", "Correct-Horse-9-Battery"));
    const std::string second = add(login("Reuse", "Correct-Horse-9-Battery"));
    add(login("Strong", "Another-Long-Passphrase-7"));
    add(login("No password"));
    check("weak, reused and strong");
    auto record = stored(second);
    // This changes the answer for another item too: the login that shared the old password is no
    // longer reused, so a remembered result for it would be out of date.
    record.password = "now different 1 A";
    // Stores straight into the vault, not through the save command, so the answer has to notice a
    // change that no command announced.
    ASSERT_TRUE(store_item(vault(), second, record, 2).ok());
    check("after a change");
    make_undecryptable(second);
    check("an unreadable item");
}

}  // namespace

// The table that tells reused passwords apart, over hashes that meet: all
// in one place with the same bits beside it, in different places with the
// same bits, and spread out. Only equal values share a group, and the
// groups are numbered in order of first appearance.
TEST(GroupEqual, OnlyEqualValuesShareAGroupWhateverTheirHashesTell) {
    // Read by position: 5 opens group 0, 7 group 1, 9 group 2 and 11 group 3, and later copies
    // take the number of the first. The groups first appear at positions 0, 1, 3 and 6.
    const std::vector<int> values = {5, 7, 5, 9, 7, 7, 11, 5};
    const std::vector<std::uint32_t> groups = {0, 1, 0, 2, 1, 1, 3, 0};
    const std::vector<std::uint32_t> first_of_group = {0, 1, 3, 6};
    const std::pair<const char*, std::uint64_t (*)(int)> hashes[] = {
        {"one place, same bits", [](int) -> std::uint64_t { return 42; }},
        // Multiplied by the table's spreading constant these land in
        // different places with the same bits beside them.
        {"other places, same bits",
         [](int v) -> std::uint64_t { return 0x100000000ull * static_cast<std::uint64_t>(v); }},
        {"spread out", [](int v) -> std::uint64_t { return std::hash<int>{}(v)*31 + 1; }},
    };
    for (const auto& [label, hash] : hashes) {
        std::vector<std::uint32_t> firsts;
        // Both callbacks get positions, not values, so the table needs no knowledge of what it
        // groups. The equality test has to settle what the hash leaves open: with the constant 42
        // all eight positions look alike.
        const std::vector<std::uint32_t> grouped = group_equal(
            values.size(), [&, &hash = hash](std::uint32_t i) { return hash(values[i]); },
            [&](std::uint32_t a, std::uint32_t b) { return values[a] == values[b]; }, firsts);
        EXPECT_EQ(grouped, groups) << label;
        EXPECT_EQ(firsts, first_of_group) << label;
    }
    // Starts with a leftover value, to show that the list of firsts is cleared even when there is
    // nothing to group.
    std::vector<std::uint32_t> firsts{3};
    EXPECT_TRUE(group_equal(
                    0, [](std::uint32_t) { return 0; },
                    [](std::uint32_t, std::uint32_t) { return true; }, firsts)
                    .empty());
    EXPECT_TRUE(firsts.empty());
}
