// Reading the two list files, and keeping a file that could not be read
// before it is overwritten.

#include "records/list_file.hpp"

#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace qv::records;
namespace fs = std::filesystem;

// Runs the list file readers and the copy helper against real files in a scratch directory. A test
// writes exact bytes, reads them back through the profile or device reader, and checks the state
// as well as the records. The state matters because an empty record list comes with a missing
// file, an unreadable one and a valid empty list alike. The copy tests then compare raw bytes,
// both in the copy and in the source.
class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.path(); }

    // The stream is a temporary, so it is flushed and closed before the path is returned. Writing
    // a name again truncates the old file, which lets one test reuse it.
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    qv::ScratchDir m_scratch{"qv-records"};
    fs::path m_dir;
};

TEST_F(ListFileTest, TellsMissingFromUnreadableFromRead) {
    const auto missing = read_profile_file(m_dir / "profiles.json");
    EXPECT_EQ(missing.state, FileState::missing);
    EXPECT_TRUE(missing.records.empty());

    const auto read = read_profile_file(
        write("profiles.json",
              "[\n  {\"id\": \"default\", \"name\": \"Primary\", \"role\": \"primary\"}\n]\n"));
    EXPECT_EQ(read.state, FileState::read);
    EXPECT_EQ(read.records, (std::vector<Profile>{{"default", "Primary", "primary"}}));

    const auto empty_list = read_device_file(write("paired_devices.json", "[]"));
    EXPECT_EQ(empty_list.state, FileState::read);
    EXPECT_TRUE(empty_list.records.empty());

    for (const std::string& bad : {
             // A file of zero bytes exists, so it counts as unreadable, not missing. In the next
             // input the first record is complete, yet it must not be returned once the second
             // fails.
             std::string(""),
             std::string("[{\"id\":\"a\",\"name\":\"b\",\"role\":\"c\"},{\"id\":\"d\"}]"),
             std::string("[] trailing"),
             std::string("\xEF\xBB\xBF[]"),
             std::string("[{\"id\":\"a\",\"name\":\"\xFF\",\"role\":\"c\"}]"),
         }) {
        SCOPED_TRACE(bad);
        const auto unreadable = read_profile_file(write("profiles.json", bad));
        EXPECT_EQ(unreadable.state, FileState::unreadable);
        EXPECT_TRUE(unreadable.records.empty());
    }

    // A directory is present under the name but has no bytes to read, so it must not pass for
    // missing.
    fs::create_directory(m_dir / "folder.json");
    EXPECT_EQ(read_device_file(m_dir / "folder.json").state, FileState::unreadable);
}

TEST_F(ListFileTest, KeepsTheUnreadableBytesBesideTheFile) {
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length; built from a plain pointer, the string would
    // end at the \0 and lose " broken".
    const std::string bytes = "[{\"id\":\"a\",\"name\":\"Kid\"}, \0 broken"s;
    const fs::path path = write("profiles.json", bytes);

    const auto kept = keep_unreadable_copy(path, 1700000000);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(*kept, m_dir / "profiles.json.unreadable-1700000000");
    EXPECT_EQ(slurp(*kept), bytes);
    // The source is copied, not moved, so it still holds its bytes.
    EXPECT_EQ(slurp(path), bytes);

    // A second failure within the same second keeps the first copy.
    write("profiles.json", "second");
    // The same stamp gives a name already taken, so -1 is added after it.
    const auto again = keep_unreadable_copy(path, 1700000000);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, m_dir / "profiles.json.unreadable-1700000000-1");
    EXPECT_EQ(slurp(*again), "second");
    EXPECT_EQ(slurp(*kept), bytes);
}

TEST_F(ListFileTest, ReportsTheSystemErrorWhenNothingCanBeCopied) {
    const auto kept = keep_unreadable_copy(m_dir / "paired_devices.json", 5);
    ASSERT_FALSE(kept.ok());
    EXPECT_NE(kept.error().find(" (os error 2)"), std::string::npos) << kept.error();
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(m_dir / "paired_devices.json.unreadable-5"));
}

}  // namespace
