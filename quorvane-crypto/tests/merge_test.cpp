/*
 * Checks how two copies of a vault file are joined name by name, and how one copy takes over
 * another's header. Apart from one test on real encrypted vaults, the files are built raw from
 * literal entries, serialised and parsed back, so a merge works on what the parser yields. The
 * receiving copy is changed in place and the merge returns how many names it changed. The same
 * content must survive for a name whichever copy receives the other, or two devices that exchange
 * copies would not settle on one state.
 */
#include <gtest/gtest.h>

#include <map>

#include "quorvane/crypto/vault.hpp"
#include "quorvane/crypto/vault_file.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::filled;
using test::live;
using test::RawEntry;
using test::RawFile;
using test::tomb;

// The version is a parameter because a successful merge also lifts a version 1 file to version 2;
// tests that watch for that pass 1.
VaultFile file_of(std::vector<RawEntry> entries, std::uint8_t version = 2) {
    RawFile raw;
    raw.version = version;
    raw.entries = std::move(entries);
    return test::parsed(raw.bytes());
}

// What each name holds, whatever the order of the list.
std::map<std::string, VaultEntry> by_name(const VaultFile& file) {
    std::map<std::string, VaultEntry> out;
    for (const VaultEntry& e : file.entries()) {
        // emplace keeps the first entry of a repeated name, so a duplicate would vanish here. A
        // test that must rule duplicates out has to check the size of the entry list as well.
        out.emplace(e.entry_name, e);
    }
    return out;
}

// incoming_wins is false for identical entries too: nothing is replaced, so the merge must count
// nothing.
struct VersusCase {
    const char* what;
    RawEntry local;
    RawEntry incoming;
    bool incoming_wins;
};

TEST(MergeTest, OneNameTwoVersions) {
    // The cases walk down the order of decision: the higher stamp, then a tombstone over a live
    // entry, then the greater ciphertext, then the greater wrapped key. Bytes compare as unsigned
    // and from the front, so {1, 0x80} beats {1, 0x7F, 0} although it is shorter; length decides
    // only when one is a prefix of the other.
    const VersusCase cases[] = {
        {"newer stamp", live("n", 4), live("n", 5), true},
        {"older stamp", live("n", 5), live("n", 4), false},
        {"newer tombstone", live("n", 4), tomb("n", 5), true},
        {"newer live over tombstone", tomb("n", 4), live("n", 5), true},
        {"tombstone at the same stamp", live("n", 5), tomb("n", 5), true},
        {"live against tombstone, same stamp", tomb("n", 5), live("n", 5), false},
        {"ciphertext 0x80 over 0x7F", live("n", 5, Bytes{1, 0x7F, 0}), live("n", 5, Bytes{1, 0x80}),
         true},
        {"ciphertext 0x7F under 0x80", live("n", 5, Bytes{1, 0x80}),
         live("n", 5, Bytes{1, 0x7F, 9}), false},
        {"incoming ciphertext a proper prefix", live("n", 5, Bytes{1, 2, 3}),
         live("n", 5, Bytes{1, 2}), false},
        {"incoming ciphertext longer", live("n", 5, Bytes{1, 2}), live("n", 5, Bytes{1, 2, 3}),
         true},
        {"greater wrapped key", live("n", 5, Bytes{1}, Bytes{2, 0}),
         live("n", 5, Bytes{1}, Bytes{2, 1}), true},
        {"smaller wrapped key", live("n", 5, Bytes{1}, Bytes{2, 1}),
         live("n", 5, Bytes{1}, Bytes{2, 0}), false},
        {"identical", live("n", 5), live("n", 5), false},
        {"identical tombstones", tomb("n", 5), tomb("n", 5), false},
    };
    for (const VersusCase& c : cases) {
        // The neighbours on both sides show that a replaced entry keeps its position: the winner
        // must still be at index 1 of 3, not moved to the end.
        VaultFile local = file_of({live("before", 1), c.local, live("after", 1)});
        const VaultFile incoming = file_of({c.incoming});
        EXPECT_EQ(local.merge(incoming), c.incoming_wins ? 1u : 0u) << c.what;
        ASSERT_EQ(local.entries().size(), 3u) << c.what;
        const VaultEntry kept = local.entries()[1];  // in place
        const RawEntry& expected = c.incoming_wins ? c.incoming : c.local;
        EXPECT_EQ(kept, (VaultEntry{"n", expected.wrapped_key, expected.ciphertext, expected.stamp,
                                    expected.flags != 0}))
            << c.what;

        // The other way round keeps the same content for the name.
        VaultFile reverse = file_of({c.incoming});
        // The stamp, tombstone and byte comparisons must not depend on which side is local. In the
        // identical cases neither side wins, yet the content is equal anyway.
        reverse.merge(file_of({c.local}));
        EXPECT_EQ(reverse.entries()[0], kept) << c.what << " (reversed)";
    }
}

TEST(MergeTest, EmptyIncomingStillSwitchesToVersion2) {
    VaultFile local = file_of({live("a", 0)}, 1);
    // A count of 0 therefore does not mean that the file's bytes are unchanged: the version still
    // moves from 1 to 2.
    EXPECT_EQ(local.merge(file_of({})), 0u);
    EXPECT_EQ(local.format_version(), 2);
}

TEST(MergeTest, BytesThatAreNoVaultLeaveTheLocalCopyAlone) {
    VaultFile local = file_of({live("a", 0)}, 1);
    const Bytes before = local.to_bytes();
    const Bytes valid = RawFile{}.bytes();
    // Nothing at all, 50 bytes of text, and a real file cut after 60 bytes. Each must be refused
    // before the local copy is touched, including its version, which a merge that succeeds would
    // raise to 2.
    for (const Bytes& junk : {Bytes{}, Bytes(50, 'x'), Bytes(valid.begin(), valid.begin() + 60)}) {
        const auto merged = local.merge_bytes(junk);
        ASSERT_FALSE(merged);
        EXPECT_TRUE(merged.error() == VaultError(VaultErrorKind::BadMagic) ||
                    merged.error() == VaultError(VaultErrorKind::Corrupt));
        EXPECT_EQ(local.to_bytes(), before);
        EXPECT_EQ(local.format_version(), 1);
    }
}

TEST(MergeTest, NewNamesAreAppendedInIncomingOrder) {
    VaultFile local = file_of({live("a", 1), live("b", 1)});
    RawFile incoming;
    // The incoming "a" has stamp 0 against the local 1, so it loses and is not counted; "z" and
    // "y" make the count 2. The tombstone "y" is appended although there is no local entry to
    // delete, so that the deletion travels on to further copies.
    incoming.entries = {live("z", 1), live("a", 0), tomb("y", 2)};
    const auto merged = local.merge_bytes(incoming.bytes());
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, 2u);
    std::vector<std::string> names;
    for (const VaultEntry& e : local.entries()) {
        names.push_back(e.entry_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "z", "y"}));
    EXPECT_TRUE(local.entries()[3].deleted);
}

// The count counts names: an incoming copy that repeats a name counts it once.
TEST(MergeTest, RepeatedIncomingNameAddsOneEntry) {
    VaultFile local = file_of({live("a", 1)});
    RawFile incoming;
    // Stamp 7 sits between 3 and 5, so taking either the first or the last repeat would give the
    // wrong entry. For "a", stamp 2 replaces the local 1 and the later 0 must not undo it.
    incoming.entries = {live("n", 3), live("n", 7, Bytes{9}), live("n", 5), live("a", 2),
                        live("a", 0)};
    // n appended as its stamp-7 version; a replaced.
    EXPECT_EQ(local.merge_bytes(incoming.bytes()).value(), 2u);
    ASSERT_EQ(local.entries().size(), 2u);
    EXPECT_EQ(local.entries()[1].stamp, 7u);
    EXPECT_EQ(local.entries()[1].ciphertext, Bytes{9});
    EXPECT_EQ(local.entries()[0].stamp, 2u);
}

TEST(MergeTest, SecondMergeOfTheSameCopyChangesNothing) {
    VaultFile local = file_of({live("a", 1), tomb("b", 5), live("c", 9)});
    // The first merge replaces "a" and appends "d" once, at stamp 2, which makes 2; "b" stays
    // deleted because 4 is below the tombstone's 5. On the second pass the repeated "d" at stamp 1
    // must lose to the stored 2, or the copy would keep changing.
    const VaultFile incoming = file_of({live("a", 2), live("b", 4), live("d", 1), live("d", 2)});
    EXPECT_EQ(local.merge(incoming), 2u);
    const Bytes once = local.to_bytes();
    EXPECT_EQ(local.merge(incoming), 0u);
    EXPECT_EQ(local.to_bytes(), once);
}

TEST(MergeTest, BothDirectionsAgreeOnEveryName) {
    const std::vector<RawEntry> a = {
        live("same", 5),   live("a-newer", 9),       live("b-newer", 1),  tomb("deleted-a", 7),
        live("only-a", 3), live("tie", 4, Bytes{2}), live("deleted-b", 6)};
    const std::vector<RawEntry> b = {
        live("b-newer", 2),       live("only-b", 1),    live("a-newer", 8), live("deleted-a", 7),
        live("tie", 4, Bytes{1}), tomb("deleted-b", 6), live("same", 5)};
    VaultFile a_then_b = file_of(a);
    a_then_b.merge(file_of(b));
    VaultFile b_then_a = file_of(b);
    b_then_a.merge(file_of(a));
    EXPECT_EQ(by_name(a_then_b), by_name(b_then_a));
    // Seven names come from a, and "only-b" is the one that b adds.
    EXPECT_EQ(a_then_b.entries().size(), 8u);
    EXPECT_TRUE(by_name(a_then_b).at("deleted-a").deleted);
    EXPECT_TRUE(by_name(a_then_b).at("deleted-b").deleted);
    EXPECT_EQ(by_name(a_then_b).at("tie").ciphertext, Bytes{2});
    // Only the order of the appended entries differs.
    EXPECT_EQ(a_then_b.entries().back().entry_name, "only-b");
    EXPECT_EQ(b_then_a.entries().back().entry_name, "only-a");
}

TEST(MergeTest, RemovalLeavesNoTraceAndComesBack) {
    VaultFile local = file_of({live("att", 3), live("x", 1)});
    const VaultFile other = file_of({live("att", 3), live("x", 1)});
    // remove drops the entry without a tombstone, so the merge cannot tell that it was deleted and
    // appends it again, now after "x". A deletion that should reach other copies has to be a
    // tombstone.
    EXPECT_TRUE(local.remove("att"));
    EXPECT_EQ(local.merge(other), 1u);
    EXPECT_EQ(local.names(), (std::vector<std::string_view>{"x", "att"}));
}

TEST(MergeTest, HeaderIsNotLookedAt) {
    RawFile theirs;
    theirs.identity_public = filled(32, 0x99);
    theirs.salt = filled(8, 1);
    theirs.recovery = filled(62, 2);
    theirs.entries = {live("n", 1)};
    VaultFile local = file_of({});
    const Bytes before = local.to_bytes();
    // 237 is where the entry count starts: 23 + 16 + 32 + 4 + 62 + 4 + 96. The comparison stops
    // there because adding "n" has to change the count and what follows.
    const Bytes header_before(before.begin(), before.begin() + 237);
    ASSERT_TRUE(local.merge_bytes(theirs.bytes()));
    const Bytes after = local.to_bytes();
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 237), header_before);
    EXPECT_FALSE(local.recovery_wrapped_identity());
}

// Two copies of one real vault changed apart, merged, and read.
TEST(MergeTest, CopiesOfOneVaultMergeAndDecrypt) {
    auto created = Vault::create(as_bytes("pw"), test::kCheapKdf);
    ASSERT_TRUE(created);
    Vault desktop = std::move(created).value();
    ASSERT_TRUE(desktop.put("kept", as_bytes("v1"), 100));
    ASSERT_TRUE(desktop.put("edited", as_bytes("old"), 100));
    ASSERT_TRUE(desktop.put("deleted", as_bytes("x"), 100));
    auto phone_open = Vault::open_with_password(desktop.to_bytes(), as_bytes("pw"));
    ASSERT_TRUE(phone_open);
    Vault phone = std::move(phone_open).value();

    // The phone's changes carry stamp 200 against 100, so they win whichever way the merge runs.
    ASSERT_TRUE(phone.put("edited", as_bytes("new"), 200));
    ASSERT_TRUE(phone.put("added", as_bytes("phone"), 200));
    phone.container().tombstone("deleted", 200);
    ASSERT_TRUE(desktop.put("desktop-only", as_bytes("here"), 150));

    // Both copies must belong to the same identity, since the merge itself does not compare
    // headers and the entries are decrypted below with the desktop's keys.
    ASSERT_EQ(phone.container().identity_public(), desktop.container().identity_public());
    const auto merged = desktop.container().merge_bytes(phone.to_bytes());
    ASSERT_TRUE(merged);
    // "edited", "added" and "deleted" changed; "kept" is identical and "desktop-only" is not in
    // the phone's copy.
    EXPECT_EQ(*merged, 3u);
    auto text = [&](std::string_view name) {
        const auto plain = desktop.get(name);
        return plain ? std::string(plain->begin(), plain->end()) : std::string("<none>");
    };
    EXPECT_EQ(text("kept"), "v1");
    EXPECT_EQ(text("edited"), "new");
    EXPECT_EQ(text("added"), "phone");
    EXPECT_EQ(text("desktop-only"), "here");
    // The merged tombstone is still in the container, but reading it gives the same error as an
    // absent name.
    EXPECT_EQ(desktop.get("deleted").error(), VaultError(VaultErrorKind::NotFound));
}

}  // namespace
}  // namespace qv::crypto

namespace qv::crypto {
namespace {

TEST(TakeHeaderTest, TakesEveryHeaderFieldButTheIdentityAndKeepsTheEntries) {
    test::RawFile mine;
    mine.entries = {test::live("a", 1)};
    test::RawFile theirs;
    theirs.m_cost = 16;
    theirs.t_cost = 2;
    theirs.salt = test::filled(16, 0x77);
    theirs.identity_public = test::filled(32, 0x99);
    // The wrapped identity and the recovery field have the same length, 62 bytes, so their
    // different fill bytes are what would reveal a swap.
    theirs.wrapped_identity = test::filled(62, 0x44);
    theirs.sealed_vault_key = test::filled(96, 0x55);
    theirs.recovery = test::filled(62, 0x66);
    theirs.entries = {test::live("b", 2)};

    VaultFile local = test::parsed(mine.bytes());
    const VaultFile other = test::parsed(theirs.bytes());
    local.take_header(other);

    test::RawFile expected = theirs;
    // The expected file starts as theirs and gets back the two things that must stay local.
    // Comparing whole files also catches a header field that was left behind.
    expected.identity_public = mine.identity_public;
    expected.entries = mine.entries;
    EXPECT_EQ(local.to_bytes(), expected.bytes());
}

}  // namespace
}  // namespace qv::crypto
