/*
 * Exercises the file functions against a real file system: private folders, atomic replacement,
 * bounded reads, removal and the error texts. Most tests work in a scratch folder, act through the
 * functions under test, and then look at the result independently through plain streams, stat and
 * a count of the folder's entries. That count is how a leftover temporary file shows up. Two tests
 * disturb the process itself, one by lowering its file-size limit and one by killing a forked
 * writer.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace qv::platform;

// GoogleTest builds a new fixture object for each test, so the tests share no files and can reuse
// names such as "f" and "vault.bin".
class Files : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.path(); }

    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file is there.
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Keeps the nine permission bits and drops the file type, so results compare directly with
    // values such as 0600.
    static unsigned mode_of(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    // Counts direct entries only, hidden ones included, so a temporary file beside the target is
    // seen whatever its name.
    std::size_t entries_in_dir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }

    qv::ScratchDir m_scratch{"qv-platform"};
    fs::path m_dir;
};

TEST(OsErrorText, NamesTheErrorAndItsNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST_F(Files, PrivateFoldersAreCreatedWithEveryAncestor) {
    const fs::path deep = m_dir / "a" / "b" / "c";
    ASSERT_TRUE(create_private_dirs(deep).ok());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(mode_of(deep), 0700u);
    // The ancestors made on the way must be as closed as the last folder, not left to the umask.
    EXPECT_EQ(mode_of(m_dir / "a"), 0700u);
    EXPECT_TRUE(create_private_dirs(deep).ok()) << "an existing folder is no error";
}

TEST_F(Files, AFileInTheWayOfAFolderIsTheSystemsError) {
    std::ofstream(m_dir / "blocker") << "x";
    const auto made = create_private_dirs(m_dir / "blocker" / "inner");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "Not a directory (os error 20)");
}

TEST_F(Files, AtomicWriteCreatesPrivateFilesAndReplacesWhole) {
    const fs::path path = m_dir / "vault.bin";
    ASSERT_TRUE(write_file_atomic(path, std::string_view("first version")).ok());
    EXPECT_EQ(slurp(path), "first version");
    EXPECT_EQ(mode_of(path), 0600u);

    // The second text is shorter on purpose: writing "new" over "first version" in place without
    // truncating would leave "newst version".
    ASSERT_TRUE(write_file_atomic(path, std::string_view("new")).ok());
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(entries_in_dir(), 1u) << "no temporary file is left behind";
}

TEST_F(Files, AtomicWriteIntoAMissingFolderFailsAndLeavesNothing) {
    const auto written = write_file_atomic(m_dir / "missing" / "f", std::string_view("x"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
    // Zero entries also shows that the missing folder was not created on the way.
    EXPECT_EQ(entries_in_dir(), 0u);
}

TEST_F(Files, AtomicWriteOverAFolderFailsAndKeepsTheFolder) {
    fs::create_directory(m_dir / "taken");
    const auto written = write_file_atomic(m_dir / "taken", std::string_view("x"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(m_dir / "taken"));
    // The one entry is the folder itself, so the failed write left no temporary file beside it.
    EXPECT_EQ(entries_in_dir(), 1u);
}

TEST_F(Files, AnAtomicFileDroppedUncommittedChangesNothing) {
    const fs::path path = m_dir / "vault.bin";
    ASSERT_TRUE(write_file_atomic(path, std::string_view("old")).ok());
    {
        // The inner block destroys the file object without a commit, before the checks below look
        // at the folder.
        auto file = AtomicFile::create(path);
        ASSERT_TRUE(file.ok());
        const std::string_view text = "half of the new";
        EXPECT_TRUE(file->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    }
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries_in_dir(), 1u);
}

// A write that fails part-way (here: past a file-size limit, as a full disk
// would) is answered by commit with the system's text, and the old file
// stays whole.
TEST_F(Files, AFailedWriteKeepsTheOldFile) {
    const fs::path path = m_dir / "vault.bin";
    ASSERT_TRUE(write_file_atomic(path, std::string_view("old")).ok());

    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Going past the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails with EFBIG, error 27, instead.
    const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
    // limit again. The 5000 bytes written below then cross the limit of 1000 part-way.
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The outcome is only stored here and checked after the limit and the handler are restored, so
    // a failed check cannot leave them changed for later tests.
    const auto written = write_file_atomic(path, std::string(5000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "File too large (os error 27)");
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries_in_dir(), 1u);
}

// A writer killed at any moment leaves the old file or the new one, never a
// torn mix: the child rewrites the file alternately with two large contents
// until it is killed at a random point.
TEST_F(Files, AWriterKilledMidWriteLeavesAWholeFile) {
    const fs::path path = m_dir / "vault.bin";
    // The contents differ in both letter and length, 2 MiB against 3 MiB, so a mixed or shortened
    // file equals neither.
    const std::string a(2 << 20, 'a');
    const std::string b(3 << 20, 'b');
    ASSERT_TRUE(write_file_atomic(path, a).ok());

    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test runner; it
            // starts with b, which differs from the a written before the first round.
            for (unsigned i = 0;; ++i) {
                (void)write_file_atomic(path, (i % 2) ? a : b);
            }
        }
        // The delay grows from 3 ms in round 0 to 80 ms in round 11, so the kills fall at
        // different points of the writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read and before the next
        // round starts another writer.
        int status = 0;
        ::waitpid(child, &status, 0);

        // SIGKILL runs no destructors in the child, so the content alone is checked here, not the
        // number of entries.
        const std::string now = slurp(path);
        EXPECT_TRUE(now == a || now == b) << "torn file of " << now.size() << " bytes";
    }
}

TEST_F(Files, RegularFilesAreReadUpToTheBound) {
    const fs::path path = m_dir / "f";
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    // The bound is inclusive: 100 bytes pass with a bound of 100 and fail as TooLarge with 99. An
    // empty file passes even with a bound of 0.
    const auto exact = read_regular_file(path, 100);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->size(), 100u);

    const auto over = read_regular_file(path, 99);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, ReadFailure::Kind::TooLarge);

    const auto empty_path = m_dir / "empty";
    std::ofstream(empty_path).flush();
    const auto empty = read_regular_file(empty_path, 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST_F(Files, TheStartOfAFileIsReadWithItsSize) {
    const fs::path path = m_dir / "f";
    std::ofstream(path, std::ios::binary) << "0123456789";
    struct Case {
        std::size_t start_bytes;
        std::string_view expected;
    };
    // Asking for more than the file holds, 64 of 10 bytes, gives the whole file, and asking for 0
    // gives no bytes; the reported size stays 10 in each case.
    const Case cases[] = {{4, "0123"}, {10, "0123456789"}, {64, "0123456789"}, {0, ""}};
    for (const Case& c : cases) {
        const auto start = read_regular_file_start(path, c.start_bytes, 100);
        ASSERT_TRUE(start.ok()) << c.start_bytes;
        EXPECT_EQ(std::string(start->bytes.begin(), start->bytes.end()), c.expected);
        EXPECT_EQ(start->size, 10u);
    }
    // The bound is on the whole file, not on the part read.
    const auto over = read_regular_file_start(path, 4, 9);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, ReadFailure::Kind::TooLarge);

    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so this
    // also checks that the call returns.
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& other : {fifo, fs::path("/dev/zero"), m_dir}) {
        const auto read = read_regular_file_start(other, 4, 1 << 20);
        ASSERT_FALSE(read.ok()) << other;
        EXPECT_EQ(read.error().kind, ReadFailure::Kind::NotRegular) << other;
    }
    EXPECT_EQ(read_regular_file_start(m_dir / "nope", 4, 10).error().kind, ReadFailure::Kind::Io);
}

TEST_F(Files, NothingButRegularFilesIsRead) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero never reaches an end, and a folder can be opened but not read as a file; each must
    // be reported by its kind rather than as an Io failure.
    const fs::path paths[] = {fifo, "/dev/zero", m_dir};
    for (const fs::path& path : paths) {
        const auto read = read_regular_file(path, 1 << 20);
        ASSERT_FALSE(read.ok()) << path;
        EXPECT_EQ(read.error().kind, ReadFailure::Kind::NotRegular) << path;
    }
}

TEST_F(Files, AMissingFileIsAnIoFailureWithTheSystemsText) {
    const auto read = read_regular_file(m_dir / "nope", 10);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ReadFailure::Kind::Io);
    EXPECT_EQ(read.error().error_number, ENOENT);
    EXPECT_EQ(read.error().text, "No such file or directory (os error 2)");
}

TEST_F(Files, RemoveTellsWhetherAFileWasThere) {
    const fs::path path = m_dir / "f";
    std::ofstream(path) << "x";
    EXPECT_TRUE(path_exists(path));
    const auto removed = remove_file(path);
    ASSERT_TRUE(removed.ok());
    // ok() says only that nothing went wrong; the value inside tells whether a file was removed. A
    // second removal therefore succeeds with false.
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(path_exists(path));
    const auto again = remove_file(path);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
}

}  // namespace

namespace {

TEST_F(Files, APathWithANulIsNeverCutShort) {
    const fs::path real = m_dir / "f";
    std::ofstream(real) << "kept";
    // As a C string this path ends at the NUL and would name the existing file "f", so a function
    // that passed it on unchecked would act on the wrong file.
    const fs::path cut = real.string() + std::string(1, '\0') + "x";
    const auto read = read_regular_file(cut, 100);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, "Invalid argument (os error 22)");
    EXPECT_FALSE(write_file_atomic(cut, std::string_view("new")).ok());
    EXPECT_FALSE(remove_file(cut).ok());
    EXPECT_FALSE(path_exists(cut));
    // The content shows that neither the write nor the removal reached the file with the shortened
    // name.
    EXPECT_EQ(slurp(real), "kept");
}

TEST_F(Files, AnOpenDataFolderIsMadePrivate) {
    const fs::path open_dir = m_dir / "open";
    fs::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0755);
    tighten_private_dir(open_dir);
    EXPECT_EQ(mode_of(open_dir), 0700u);
    // A missing folder is passed over and must not be created.
    tighten_private_dir(m_dir / "missing");
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

TEST_F(Files, ANewFileIsPutInPlaceOnlyWhereNothingIs) {
    const fs::path path = m_dir / "f";
    {
        auto first = AtomicFile::create(path);
        ASSERT_TRUE(first.ok());
        // The length of 3 leaves out the literal's closing NUL.
        first->write(std::span(reinterpret_cast<const std::uint8_t*>("one"), 3));
        ASSERT_TRUE(first->commit_new().ok());
    }
    // Creating the second file succeeds although the path is taken; the refusal comes from
    // commit_new, which unlike write_file_atomic does not replace what is there.
    auto second = AtomicFile::create(path);
    ASSERT_TRUE(second.ok());
    second->write(std::span(reinterpret_cast<const std::uint8_t*>("two"), 3));
    const auto placed = second->commit_new();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "File exists (os error 17)");
    EXPECT_EQ(slurp(path), "one");
}

}  // namespace
