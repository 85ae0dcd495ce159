/*
 * Tests the vault container: reading a file, refusing a damaged one, editing its entries, merging
 * and writing it back. Inputs are laid out by RawFile, or by hand where the header itself is
 * broken, so reader and writer are not checked against each other alone. The usual path is to
 * describe a file, serialize, parse and perhaps edit it, then compare the container or its bytes
 * with a second description. Some cases cut or patch bytes at fixed offsets: 23 bytes stand before
 * the salt (8 magic, 2 version and kdf id, 12 costs, 1 salt length), and numbers are big-endian.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quorvane/crypto/vault_file.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::filled;
using test::live;
using test::parsed;
using test::RawEntry;
using test::RawFile;
using test::tomb;

// The expected answer wherever bytes run out, are left over or hold a bad name.
const VaultError kCorrupt(VaultErrorKind::Corrupt);

Bytes magic_and(std::initializer_list<std::uint8_t> tail) {
    Bytes out = {'Q', 'R', 'V', 'N', 'E', 'V', 'L', 'T'};
    out.insert(out.end(), tail);
    return out;
}

// RawFile writes stamp and flags only for version 2, so whatever the entries here say about them
// never reaches the bytes.
RawFile v1_with(std::vector<RawEntry> entries) {
    RawFile raw;
    raw.version = 1;
    raw.entries = std::move(entries);
    return raw;
}

struct ParseErrorCase {
    const char* what;
    Bytes bytes;
    VaultError error;
};

TEST(VaultFileParseTest, ErrorTable) {
    RawFile huge_count;
    // The count claims 4294967295 entries and no byte follows it, so the reader has to notice the
    // shortage itself.
    huge_count.count = 0xFFFFFFFF;
    RawFile salt_runs_out;
    salt_runs_out.salt = filled(200, 1);
    Bytes salt_cut = salt_runs_out.bytes();
    // The length byte says 200, but only 100 bytes of salt are left after the 23 before it.
    salt_cut.resize(23 + 100);
    Bytes key_cut = RawFile{}.bytes();
    key_cut.resize(23 + 16 + 31);
    Bytes long_blob = RawFile{}.bytes();
    // Offset 71 is the high byte of the length, so 62 (0x0000003E) becomes 0x7F00003E, over two
    // billion.
    long_blob[23 + 16 + 32] = 0x7F;  // wrapped identity length far past the end

    // The order of the checks is tested too: 7 bytes of the right magic are Corrupt, but 8 wrong
    // ones are BadMagic, and a bad version or kdf id is reported even when nothing follows it. The
    // second argument of those errors is the byte that was read, such as 3 for version 3.
    const ParseErrorCase cases[] = {
        {"empty", {}, kCorrupt},
        {"7 bytes of magic", Bytes{'Q', 'R', 'V', 'N', 'E', 'V', 'L'}, kCorrupt},
        {"8 other bytes", Bytes(8, 'x'), VaultError(VaultErrorKind::BadMagic)},
        {"other magic, long", Bytes(400, 'x'), VaultError(VaultErrorKind::BadMagic)},
        {"magic alone", magic_and({}), kCorrupt},
        {"version 0 alone", magic_and({0}), VaultError(VaultErrorKind::UnsupportedVersion, 0)},
        {"version 3", magic_and({3, 1, 0, 0}), VaultError(VaultErrorKind::UnsupportedVersion, 3)},
        {"version 1 alone", magic_and({1}), kCorrupt},
        {"kdf id 2", magic_and({1, 2}), VaultError(VaultErrorKind::UnsupportedKdf, 2)},
        {"kdf id 0", magic_and({2, 0}), VaultError(VaultErrorKind::UnsupportedKdf, 0)},
        {"no salt length", magic_and({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kCorrupt},
        {"salt runs out", salt_cut, kCorrupt},
        {"public key runs out", key_cut, kCorrupt},
        {"blob length past end", long_blob, kCorrupt},
        {"count 2^32-1, nothing behind", huge_count.bytes(), kCorrupt},
    };
    for (const ParseErrorCase& c : cases) {
        const auto file = VaultFile::parse(c.bytes);
        ASSERT_FALSE(file) << c.what;
        EXPECT_EQ(file.error(), c.error) << c.what;
    }
}

TEST(VaultFileParseTest, NamesMustBeUtf8) {
    const char* const bad[] = {
        "\x80",              // lone continuation byte
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong '/'
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",  // no such lead byte
        "\xE2\x82",          // cut short
        "ok\xFF",
    };
    for (const char* name : bad) {
        const auto file = VaultFile::parse(v1_with({live(name, 0)}).bytes());
        ASSERT_FALSE(file) << test::to_hex(as_bytes(name));
        EXPECT_EQ(file.error(), kCorrupt);
    }
    // Accepted names include the empty one and the edges of the ranges: EF BF BF is U+FFFF, and F4
    // 8F BF BF is U+10FFFF, the last code point, one below the refused F4 90 80 80.
    for (const char* name : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E",
                             "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(VaultFile::parse(v1_with({live(name, 0)}).bytes()))
            << test::to_hex(as_bytes(name));
    }
}

TEST(VaultFileParseTest, FieldsAsRead) {
    RawFile raw;
    raw.m_cost = 0;
    raw.t_cost = 0;
    raw.p_cost = 0;  // cost numbers are checked only when a key is derived
    raw.salt = {};
    raw.wrapped_identity = {};
    // A tombstone and a live entry without key and ciphertext differ only in the flag. The reader
    // keeps them apart, and takes the empty name and empty fields as they are.
    raw.entries = {live("a", 7), tomb("b", 9), live("", 0, {}, {})};
    const VaultFile file = parsed(raw.bytes());
    EXPECT_EQ(file.format_version(), 2);
    EXPECT_EQ(file.kdf_params(), (KdfParams{0, 0, 0}));
    EXPECT_TRUE(file.salt().empty());
    PublicKey expected_public;
    expected_public.fill(0x11);
    EXPECT_EQ(file.identity_public(), expected_public);
    EXPECT_TRUE(file.wrapped_identity().empty());
    EXPECT_EQ(file.sealed_vault_key(), filled(96, 0x33));
    EXPECT_FALSE(file.recovery_wrapped_identity());
    ASSERT_EQ(file.entries().size(), 3u);
    EXPECT_EQ(file.entries()[0], (VaultEntry{"a", filled(62, 0xA1), filled(31, 0xC1), 7, false}));
    EXPECT_EQ(file.entries()[1], (VaultEntry{"b", {}, {}, 9, true}));
    EXPECT_EQ(file.entries()[2], (VaultEntry{"", {}, {}, 0, false}));
}

// Version 1 stores neither stamp nor flag, so the reader has to fill in both.
TEST(VaultFileParseTest, Version1EntriesAreLiveWithStampZero) {
    const VaultFile file = parsed(v1_with({live("a", 0), live("b", 0)}).bytes());
    EXPECT_EQ(file.format_version(), 1);
    for (const VaultEntry& e : file.entries()) {
        EXPECT_EQ(e.stamp, 0u);
        EXPECT_FALSE(e.deleted);
    }
}

TEST(VaultFileParseTest, RecoveryBlock) {
    RawFile raw;
    raw.entries = {live("a", 1)};
    const Bytes without = raw.bytes();
    EXPECT_FALSE(parsed(without).recovery_wrapped_identity());

    Bytes empty_block = without;
    // Four zero bytes are a recovery length of 0: the block is there and empty, which is not the
    // same as no block.
    empty_block.insert(empty_block.end(), 4, 0);
    const auto empty = parsed(empty_block).recovery_wrapped_identity();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    raw.recovery = filled(62, 0x44);
    EXPECT_EQ(parsed(raw.bytes()).recovery_wrapped_identity(), filled(62, 0x44));

    // One to three bytes after the last entry cannot hold the 4-byte length, so they are an error
    // and not ignored as padding.
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        Bytes partial = without;
        partial.insert(partial.end(), extra, 0);
        EXPECT_EQ(VaultFile::parse(partial).error(), kCorrupt) << extra;
    }
    Bytes after = raw.bytes();
    after.push_back(0);
    EXPECT_EQ(VaultFile::parse(after).error(), kCorrupt);
}

TEST(VaultFileParseTest, FlagByte) {
    RawFile raw;
    raw.entries = {live("a", 1), live("b", 2)};
    raw.entries[0].flags = 3;
    raw.entries[1].flags = 0xFE;  // only bit 0 counts
    const Bytes bytes = raw.bytes();
    const VaultFile file = parsed(bytes);
    EXPECT_TRUE(file.entries()[0].deleted);
    EXPECT_FALSE(file.entries()[1].deleted);

    // Written back with the other bits cleared.
    raw.entries[0].flags = 1;
    raw.entries[1].flags = 0;
    // The entry flagged as deleted still has its key and ciphertext, and reading and writing keeps
    // both: only the flag bytes change.
    EXPECT_EQ(file.to_bytes(), raw.bytes());

    // The flag byte may be the last byte of the file; without it the entry
    // is cut.
    Bytes cut = bytes;
    cut.pop_back();
    EXPECT_EQ(VaultFile::parse(cut).error(), kCorrupt);
}

// Every prefix of a valid file is an error, except the one that ends right
// after the last entry, which reads as the same file without its recovery
// wrap. None may crash.
TEST(VaultFileParseTest, EveryTruncation) {
    RawFile v2;
    v2.entries = {live("first", 3), tomb("gone", 4), live("caf\xC3\xA9", 5, filled(300, 7))};
    v2.recovery = filled(62, 0x44);
    // The copy takes over the recovery block too, which the size computed in the loop needs in
    // both files.
    RawFile v1 = v2;
    v1.version = 1;
    v1.entries = {live("first", 0), live("second", 0)};

    for (const RawFile& raw : {v1, v2}) {
        const Bytes full = raw.bytes();
        const std::size_t end_of_entries = full.size() - 4 - raw.recovery->size();
        for (std::size_t size = 0; size < full.size(); ++size) {
            const auto file = VaultFile::parse(ByteView(full).first(size));
            if (size == end_of_entries) {
                ASSERT_TRUE(file) << size;
                EXPECT_FALSE(file->recovery_wrapped_identity());
                EXPECT_EQ(file->entries().size(), raw.entries.size());
            } else {
                ASSERT_FALSE(file) << size;
                EXPECT_EQ(file.error(), kCorrupt) << size;
            }
        }
        EXPECT_TRUE(VaultFile::parse(full));
    }
}

TEST(VaultFileWriteTest, RewritesTheSameBytes) {
    RawFile v1 = v1_with({live("a", 0), live("b", 0, {}, {})});
    v1.recovery = filled(62, 0x44);
    RawFile v2;
    // 255 is the most the one-byte salt length can say. The bare file covers the other end: no
    // salt, and a recovery block that is present but empty, which must be written back as four
    // zero bytes and not dropped.
    v2.salt = filled(255, 9);
    v2.entries = {live("a", 1), tomb("b", 2), live("c", 3)};
    RawFile bare;
    bare.salt = {};
    bare.recovery = Bytes{};

    for (const RawFile& raw : {v1, v2, bare}) {
        const Bytes bytes = raw.bytes();
        EXPECT_EQ(parsed(bytes).to_bytes(), bytes);
    }
    // A version-2 count counts the tombstones.
    const Bytes v2_bytes = parsed(v2.bytes()).to_bytes();
    // 23 bytes before the salt, 255 of salt, 32 of public key, then blobs of 62 and 96 bytes with
    // their 4-byte lengths: the count starts at 476. It is big-endian, so its lowest byte is at
    // 479.
    const std::size_t count_at = 23 + 255 + 32 + 4 + 62 + 4 + 96;
    EXPECT_EQ(v2_bytes[count_at + 3], 3);
}

// The pieces handed to a sink are the file's bytes in order, byte strings
// larger than a piece included, and a sink that refuses stops the writer.
TEST(VaultFileWriteTest, WritesInPiecesThatMakeTheSameBytes) {
    RawFile raw;
    raw.entries = {
        live("small", 1), {"big", filled(62, 1), filled(700'000, 2), 2, 0}, live("after", 3)};
    raw.recovery = filled(62, 0x44);
    const VaultFile file = parsed(raw.bytes());

    Bytes joined;
    std::size_t pieces = 0;
    std::size_t largest = 0;
    ASSERT_TRUE(file.write_to([&](ByteView piece) {
        joined.insert(joined.end(), piece.begin(), piece.end());
        ++pieces;
        largest = std::max(largest, piece.size());
        return true;
    }));
    EXPECT_EQ(joined, file.to_bytes());
    EXPECT_GT(pieces, 2u);
    // The file is longer than its 700,000-byte ciphertext, so a piece of at most that size cannot
    // be all of it.
    EXPECT_LE(largest, 700'000u) << "no piece is the whole file";

    std::size_t calls = 0;
    // The sink accepts the first piece and refuses the second, so the count stays at 2 only if the
    // writer stops at once.
    EXPECT_FALSE(file.write_to([&](ByteView) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u) << "nothing more after the first refusal";
}

// Entries kept as they were read and entries changed since, side by side
// over several pieces' worth of file, make exactly the bytes of a file that
// holds what the container holds.
TEST(VaultFileWriteTest, AnEditedFileWritesTheBytesOfWhatItHolds) {
    std::vector<RawEntry> many;
    for (std::uint32_t i = 0; i < 3'000; ++i) {
        // A version 2 entry takes about 264 bytes here, so 3,000 of them make roughly 790,000. The
        // fill byte is the index cut to 8 bits: entry 300 is filled with 44.
        many.push_back(live("e" + std::to_string(i), i + 1,
                            filled(200, static_cast<std::uint8_t>(i)), filled(40, 7)));
    }
    RawFile incoming;
    // The stamp is far above the 21 that "e20" already has, so the merge takes the incoming entry;
    // "late" is a new name and goes to the end.
    incoming.entries = {live("e20", 90'000, filled(5, 1)), live("late", 90'001)};
    const Bytes incoming_bytes = incoming.bytes();

    // The edit changes the container through the library, and expect makes the same change by hand
    // in the description; the bytes of the two must agree.
    struct Case {
        const char* what;
        std::uint8_t version;
        std::function<void(VaultFile&)> edit;
        std::function<void(RawFile&)> expect;
    };
    const std::vector<Case> cases = {
        {"as read", 2, [](VaultFile&) {}, [](RawFile&) {}},
        {"as read, version 1", 1, [](VaultFile&) {}, [](RawFile&) {}},
        {"one in the middle made a tombstone", 2,
         [](VaultFile& f) { f.tombstone("e1500", 99'999); },
         [](RawFile& r) { r.entries[1500] = tomb("e1500", 99'999); }},
        {"the first and one in the middle removed", 2,
         [](VaultFile& f) {
             f.remove("e0");
             f.remove("e1200");
         },
         [](RawFile& r) {
             // The higher index goes first: erasing entry 0 before it would move "e1200" to index
             // 1199.
             r.entries.erase(r.entries.begin() + 1200);
             r.entries.erase(r.entries.begin());
         }},
        {"one replaced and one appended by a merge", 2,
         [&](VaultFile& f) { f.merge(parsed(incoming_bytes)); },
         [&](RawFile& r) {
             r.entries[20] = incoming.entries[0];
             r.entries.push_back(incoming.entries[1]);
         }},
        {"a tombstone turns version 1 into 2", 1, [](VaultFile& f) { f.tombstone("e7", 5); },
         [](RawFile& r) {
             // The stamps given to the entries were not written in version 1, so they were read as
             // 0 and are written as 0 once the file is version 2. Only the new tombstone has a
             // stamp of its own.
             r.version = 2;
             for (RawEntry& e : r.entries) {
                 e.stamp = 0;
             }
             r.entries[7] = tomb("e7", 5);
         }},
    };
    for (const Case& c : cases) {
        RawFile raw;
        raw.version = c.version;
        raw.entries = many;
        raw.recovery = filled(62, 0x44);
        VaultFile file = parsed(raw.bytes());
        c.edit(file);
        c.expect(raw);
        const Bytes expected = raw.bytes();
        EXPECT_EQ(file.byte_size(), expected.size()) << c.what;
        EXPECT_TRUE(file.to_bytes() == expected) << c.what;
    }
}

TEST(VaultFileEntriesTest, NamesAndLiveCount) {
    RawFile raw;
    raw.entries = {live("x", 1), tomb("y", 2), live("z", 3), live("x", 4)};
    const VaultFile file = parsed(raw.bytes());
    // The name read twice stands once, where it first stood.
    const std::vector<std::string_view> expected = {"x", "z"};
    EXPECT_EQ(file.names(), expected);
    EXPECT_EQ(file.live_count(), 2u);

    RawFile two;
    two.entries = {live("a", 1), tomb("b", 1), live("c", 1)};
    const VaultFile f2 = parsed(two.bytes());
    EXPECT_EQ(f2.names(), (std::vector<std::string_view>{"a", "c"}));
    EXPECT_EQ(f2.live_count(), 2u);
}

// Each live name with the number revision_of gives it, also in files that
// repeated a name, whatever the place of its newest entry.
TEST(VaultFileEntriesTest, LiveRevisionsAreThoseOfEachName) {
    // An empty file, one without repeats, one whose newest "x" stands last, and one where "x"
    // starts as a tombstone but is live at stamp 3.
    const std::vector<std::vector<RawEntry>> files = {
        {},
        {live("a", 1), tomb("b", 2), live("c", 3)},
        {live("x", 1), tomb("y", 2), live("z", 3), live("x", 4)},
        {tomb("x", 1), live("x", 2), live("x", 3)},
    };
    for (const auto& entries : files) {
        RawFile raw;
        raw.entries = entries;
        VaultFile file = parsed(raw.bytes());
        // An ASSERT returns from the function it stands in, here the lambda, so differing sizes
        // end this comparison before anything is indexed, but not the test.
        const auto expect_by_name = [](const VaultFile& f) {
            const auto live = f.live_revisions();
            const auto names = f.names();
            ASSERT_EQ(live.size(), names.size());
            for (std::size_t i = 0; i < live.size(); ++i) {
                EXPECT_EQ(live[i].name, names[i]);
                EXPECT_EQ(live[i].revision, f.revision_of(names[i]).value()) << names[i];
            }
        };
        expect_by_name(file);
        file.tombstone("x", 9);
        expect_by_name(file);
        file.remove("a");
        expect_by_name(file);
    }
}

TEST(VaultFileEntriesTest, Tombstone) {
    VaultFile file = parsed(v1_with({live("a", 0), live("b", 0)}).bytes());

    // False means that no live entry was deleted, though the file did change: a tombstone for the
    // unknown name is appended, and version 1 becomes 2 because it has no field for a stamp or a
    // flag.
    EXPECT_FALSE(file.tombstone("new", 50));
    EXPECT_EQ(file.format_version(), 2);
    ASSERT_EQ(file.entries().size(), 3u);
    EXPECT_EQ(file.entries()[2], (VaultEntry{"new", {}, {}, 50, true}));

    EXPECT_TRUE(file.tombstone("a", 60));
    EXPECT_EQ(file.entries()[0], (VaultEntry{"a", {}, {}, 60, true}));

    EXPECT_FALSE(file.tombstone("a", 70));  // already a tombstone: new stamp
    EXPECT_EQ(file.entries()[0].stamp, 70u);
    EXPECT_EQ(file.entries().size(), 3u);
    EXPECT_EQ(file.names(), (std::vector<std::string_view>{"b"}));
}

// A deletion of a name the file held twice leaves no copy of it readable,
// in the container and in what it writes.
TEST(VaultFileEntriesTest, TombstoneOfARepeatedNameLeavesNoCopyLive) {
    RawFile raw;
    raw.entries = {live("d", 1), live("other", 1), live("d", 2)};
    VaultFile file = parsed(raw.bytes());
    EXPECT_TRUE(file.tombstone("d", 9));
    EXPECT_EQ(file.names(), (std::vector<std::string_view>{"other"}));
    EXPECT_EQ(parsed(file.to_bytes()).names(), (std::vector<std::string_view>{"other"}));
}

TEST(VaultFileEntriesTest, TombstoneOfANameNoFileCanHoldAddsNothing) {
    VaultFile file = parsed(v1_with({live("a", 0)}).bytes());
    // The name length is written in 2 bytes, so 65,535 is the longest; 65,536 cut to 16 bits would
    // read as 0. The name after it fits but is not UTF-8, and the parser would refuse the whole
    // file.
    EXPECT_FALSE(file.tombstone(std::string(65'536, 'n'), 5));
    EXPECT_FALSE(file.tombstone("\xFF", 5));
    EXPECT_EQ(file.entries().size(), 1u);
    EXPECT_TRUE(VaultFile::parse(file.to_bytes()));
}

TEST(VaultFileEntriesTest, Remove) {
    const Bytes v1_bytes = v1_with({live("a", 0), live("b", 0)}).bytes();
    VaultFile file = parsed(v1_bytes);
    EXPECT_FALSE(file.remove("missing"));
    EXPECT_EQ(file.to_bytes(), v1_bytes);  // not even the version changed

    RawFile raw;
    raw.version = 1;
    raw.entries = {live("a", 0), live("b", 0)};
    VaultFile v1 = parsed(raw.bytes());
    EXPECT_TRUE(v1.remove("a"));
    // Unlike a tombstone, a removal leaves nothing to record, so the file can stay version 1.
    EXPECT_EQ(v1.format_version(), 1);
    EXPECT_EQ(v1.names(), (std::vector<std::string_view>{"b"}));
}

TEST(VaultFileEntriesTest, RemoveTakesTheNameAndKeepsTheRestFindable) {
    RawFile raw;
    // Reading folds the repeats into "a" (stamp 6), "b" (5), "c" (4) and "d" (7), in the order of
    // first appearance. Removing "a" moves the others down one place, to indexes 0, 1 and 2, and
    // finding a name must follow that move.
    raw.entries = {live("a", 1), live("b", 2), tomb("a", 3), live("c", 4),
                   live("b", 5), live("a", 6), live("d", 7)};
    VaultFile file = parsed(raw.bytes());
    EXPECT_TRUE(file.remove("a"));
    EXPECT_EQ(file.names(), (std::vector<std::string_view>{"b", "c", "d"}));
    EXPECT_EQ(file.entries()[0].stamp, 5u);
    // The operations after a removal still find the right entries.
    EXPECT_TRUE(file.tombstone("c", 40));
    EXPECT_TRUE(file.entries()[1].deleted);
    EXPECT_TRUE(file.tombstone("b", 41));
    EXPECT_TRUE(file.entries()[0].deleted);
    EXPECT_TRUE(file.tombstone("d", 42));
    EXPECT_TRUE(file.entries()[2].deleted);
    // The name is wholly gone by now, so there is nothing live to delete and a new tombstone is
    // appended at index 3.
    EXPECT_FALSE(file.tombstone("a", 43));
    EXPECT_EQ(file.entries().size(), 4u);
    EXPECT_EQ(file.entries()[3].entry_name, "a");
    EXPECT_TRUE(file.remove("a"));
    EXPECT_FALSE(file.remove("a"));
}

struct RepeatCase {
    const char* what;
    std::uint8_t version;
    std::vector<RawEntry> entries;
    // The one entry of "n" the container keeps, in the place of the first.
    RawEntry kept;
};

// A file made elsewhere may hold a name more than once. It reads as that file
// merged into an empty copy would: the newest entry of the name by the
// merge's order, where the name first stood, so the name is decided the way
// every copy that merges the file decides it.
TEST(VaultFileEntriesTest, ARepeatedNameReadsAsItsNewestEntry) {
    // Together the cases fix the order: the greater stamp wins, then a deletion over a live entry,
    // then the greater ciphertext. Version 1 has stamp 0 throughout, so there the ciphertext
    // decides: 3 beats 1.
    const RepeatCase cases[] = {
        {"a later entry stamped newer",
         2,
         {live("n", 1, Bytes{1}), live("n", 2, Bytes{2})},
         live("n", 2, Bytes{2})},
        {"a later entry stamped older",
         2,
         {live("n", 5, Bytes{1}), live("n", 2, Bytes{2})},
         live("n", 5, Bytes{1})},
        {"deleted, and an older live copy after", 2, {tomb("n", 5), live("n", 3)}, tomb("n", 5)},
        {"deleted, and a newer live copy after", 2, {tomb("n", 3), live("n", 5)}, live("n", 5)},
        {"a deletion at the same stamp", 2, {live("n", 4), tomb("n", 4)}, tomb("n", 4)},
        {"same stamp: the greater ciphertext",
         2,
         {live("n", 4, Bytes{2}), live("n", 4, Bytes{1})},
         live("n", 4, Bytes{2})},
        {"three entries, the newest between",
         2,
         {live("n", 1, Bytes{1}), live("n", 9, Bytes{9}), live("n", 3, Bytes{3})},
         live("n", 9, Bytes{9})},
        {"version 1: the greater ciphertext",
         1,
         {live("n", 0, Bytes{1}), live("n", 0, Bytes{3})},
         live("n", 0, Bytes{3})},
    };
    for (const RepeatCase& c : cases) {
        RawFile raw;
        raw.version = c.version;
        raw.entries = {live("before", 1)};
        for (const RawEntry& e : c.entries) {
            raw.entries.push_back(e);
            // An unrelated entry follows each copy, named after the current size so that it is not
            // a repeat itself: "between-2", then "between-4".
            raw.entries.push_back(live("between-" + std::to_string(raw.entries.size()), 1));
        }
        const VaultFile file = parsed(raw.bytes());
        // With two copies the file holds 5 entries, and 5 - 2 + 1 = 4 are kept. The name stays at
        // index 1, right behind "before".
        ASSERT_EQ(file.entry_count(), raw.entries.size() - c.entries.size() + 1) << c.what;
        const VaultEntry expected{"n", c.kept.wrapped_key, c.kept.ciphertext, c.kept.stamp,
                                  c.kept.flags != 0};
        EXPECT_EQ(file.entries()[1], expected) << c.what;
        EXPECT_EQ(file.live_count(), file.names().size()) << c.what;
        EXPECT_EQ(file.revision_of("n").has_value(), !expected.deleted) << c.what;

        // The same header without entries. Merging the file into it has to give the entries that
        // parsing gave, in the same order.
        RawFile empty = raw;
        empty.entries.clear();
        VaultFile merged = parsed(empty.bytes());
        ASSERT_TRUE(merged.merge_bytes(raw.bytes())) << c.what;
        EXPECT_EQ(merged.entries(), file.entries()) << c.what;
        // What is written holds the name once and reads back the same.
        EXPECT_EQ(parsed(file.to_bytes()).entries(), file.entries()) << c.what;
    }
}

}  // namespace
}  // namespace qv::crypto
