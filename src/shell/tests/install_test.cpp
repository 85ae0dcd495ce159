/*
 * Replaces a program file on a real file system and checks what is left in each outcome. The
 * fixture gives each test its own directory holding one executable, "desktop", so counting the
 * entries afterwards shows whether a temporary file stayed behind. Success must carry over the
 * permissions and follow links; failure must leave the old program's bytes and mode as they were.
 */
#include "shell/core/install.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "update_signing.hpp"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests apart when they run in parallel processes.
        m_dir = fs::temp_directory_path() /
                ("qv-install-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_program = m_dir / "desktop";
        write(m_program, "old program");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static void write(const fs::path& path, const std::string& text) {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the mode is set.
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), 0755);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static unsigned mode_of(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Keeps the set-user-id, set-group-id and sticky bits along with the permissions; a mask
        // of 0777 would hide the bit that SetUserIdIsNotCarriedOver looks for.
        return st.st_mode & 07777u;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }

    fs::path m_dir;
    fs::path m_program;
};

TEST_F(ProgramFile, TheNewProgramTakesThePlaceAndTheModeOfTheOld) {
    // 0775 has the group write bit, which a common umask of 022 takes from a newly created file,
    // so the mode has to be set explicitly to pass.
    for (const unsigned mode : {0755u, 0700u, 0750u, 0775u}) {
        ::chmod(m_program.c_str(), mode);
        const std::string next = "new program " + std::to_string(mode);
        ASSERT_TRUE(replace_program_file(m_program, bytes_of(next)).ok()) << mode;
        EXPECT_EQ(read(m_program), next);
        EXPECT_EQ(mode_of(m_program), mode);
        EXPECT_EQ(entries(), 1u) << "nothing is left beside the program";
    }
}

TEST_F(ProgramFile, SetUserIdIsNotCarriedOver) {
    ::chmod(m_program.c_str(), 04755);
    ASSERT_TRUE(replace_program_file(m_program, bytes_of("new")).ok());
    EXPECT_EQ(mode_of(m_program), 0755u);
}

TEST_F(ProgramFile, ALinkIsFollowedAndKept) {
    const fs::path real_dir = m_dir / "lib";
    fs::create_directories(real_dir);
    const fs::path real = real_dir / "desktop-real";
    write(real, "old");
    const fs::path link = m_dir / "desktop-link";
    fs::create_symlink(real, link);
    // Renaming a new file over the link itself would turn it into a plain file and leave "old" in
    // the real one.
    ASSERT_TRUE(replace_program_file(link, bytes_of("new")).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real), "new");
}

TEST_F(ProgramFile, AWriteThatFailsHalfwayLeavesTheOldProgramWhole) {
    // A file-size limit fails the write part of the way through, as a full
    // disk would, for root too.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered, so it can be raised again without privileges. Of the 4096
    // bytes written below, at most 64 fit in a file.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto replaced = replace_program_file(m_program, bytes_of(std::string(4096, 'x')));
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and signal are put back before the checks, whose own output could otherwise hit the
    // limit.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(replaced.ok());
    EXPECT_EQ(read(m_program), "old program");
    EXPECT_EQ(mode_of(m_program), 0755u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ProgramFile, NoProgramFileNothingWritten) {
    // One path doesn't exist and the other is a directory; the single entry counted afterwards is
    // the untouched "desktop".
    for (const fs::path& path : {m_dir / "missing", m_dir}) {
        EXPECT_FALSE(replace_program_file(path, bytes_of("new")).ok()) << path;
    }
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace qv::shell
