// File operations with the guarantees the vault needs: writes that a crash
// or a full disk cannot tear, reads that only take regular files and never
// more than a bound, and failures worded as the system words them.
#pragma once

#include <quorvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

using Bytes = std::vector<std::uint8_t>;

// Mode of files that hold secrets (vaults, the authenticator secret,
// profiles, plaintext exports).
inline constexpr unsigned kPrivateFileMode = 0600;
// Mode of files the user asked for that hold nothing of the vault's; the
// umask still applies.
inline constexpr unsigned kUserFileMode = 0666;

// The system's description of an error number followed by
// " (os error <n>)", the form in which file failures reach the user.
std::string os_error_text(int error_number);

// Creates the folder with every missing ancestor; each folder created here
// gets mode 0700. An existing folder is no error.
Result<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Takes group and other access away from an existing folder (not through a
// link); a folder that is not there is left to be created later.
void tighten_private_dir(const std::filesystem::path& dir);

// True when the path holds a NUL byte: the system would see only the part
// before it, which is another path than the one asked for.
bool holds_nul(const std::filesystem::path& path) noexcept;

// Which file a path named when it was looked at. Every replace by rename
// gives a new inode, and a write in place a new time or size, so a changed
// version means that someone wrote the file since.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version of what the path names now; nothing when it names nothing
// (or cannot be looked at).
std::optional<FileVersion> file_version(const std::filesystem::path& path);

// An exclusive advisory lock on a file, created (0600) when missing and
// never removed, so that every process agrees on one lock file. Held by any
// other process or thread, take() waits. Released when dropped, also when
// the process dies.
class FileLock final {
public:
    static Result<FileLock, std::string> take(const std::filesystem::path& path);

    // Replaces what the lock file holds, for the holder to tell the next
    // holders something of the file it guards (the lock stays where it is:
    // the lock file is written in place, never replaced).
    Result<void, std::string> leave_note(std::span<const std::uint8_t> note);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// The lock file every writer of `path` takes, beside it: ".<name>.lock".
std::filesystem::path lock_path_for(const std::filesystem::path& path);

// Removes the temporary files that AtomicFile leaves beside `path` when its
// process dies mid-write. Only for a caller that holds the lock every writer
// of `path` takes, so that none of them is still being written.
void remove_temp_leftovers(const std::filesystem::path& path);

// Where a file the user chose may be written: the path with every link
// followed, so that a link is written through to its target. Refused (with
// the system's text of the reason) when the path holds a NUL, when it ends
// inside `protected_dir` (the program's own files), and when something
// other than a regular file is there (a folder, device, FIFO or socket).
Result<std::filesystem::path, std::string> user_destination(
    const std::filesystem::path& dest, const std::filesystem::path& protected_dir);

// A file written whole or not at all: the bytes go to a new file in the
// same folder, and commit() flushes it to disk, renames it over `path` and
// flushes the folder, so a crash or a failed write leaves the old file whole
// and a reader never sees half a file. Dropped without commit(), the new
// file is removed and `path` is untouched. The folder must exist. A new file
// gets `mode` (less the umask).
class AtomicFile final {
public:
    static Result<AtomicFile, std::string> create(const std::filesystem::path& path,
                                                  unsigned mode = kPrivateFileMode);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Appends; false once anything failed (commit() then says what).
    bool write(std::span<const std::uint8_t> bytes);
    // Gives the new file exactly `mode`, whatever the umask, before it
    // takes the place of the old one; false once anything failed.
    bool set_mode(unsigned mode);
    // Makes the written bytes the file at `path`; the system's error text of
    // the first failure otherwise.
    Result<void, std::string> commit();
    // As commit(), but never replaces: when something is at `path` already
    // it stays, and the answer is the system's text for an existing file.
    Result<void, std::string> commit_new();

private:
    AtomicFile(std::filesystem::path path, std::filesystem::path temp, int fd);
    // Flushes and closes the new file; the first error number so far.
    int finish();

    std::filesystem::path m_path;
    std::filesystem::path m_temp;
    int m_fd;
    int m_error = 0;
};

// Replaces the file at `path` with exactly `bytes`, through an AtomicFile.
Result<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes,
                                            unsigned mode = kPrivateFileMode);
Result<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                            std::string_view text,
                                            unsigned mode = kPrivateFileMode);

struct ReadFailure {
    enum class Kind {
        Io,          // could not be opened or read; see error_number
        NotRegular,  // a folder, FIFO, device or socket
        TooLarge,    // more than the bound
    };
    Kind kind;
    int error_number;  // errno for Io, else 0
    std::string text;  // the system's text for Io; a short description otherwise
};

// Reads a whole regular file of at most `max_bytes`. Anything else is
// refused before it is opened for reading, so a FIFO cannot block the
// caller and a device cannot feed it without end. `version`, when given,
// receives the version of the file that was read.
Result<Bytes, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t max_bytes,
                                             FileVersion* version = nullptr);

// The first `start_bytes` of a regular file (fewer when it is shorter) and
// the size it had when opened, with the refusals of read_regular_file: so
// that the start of a large file can be at work while the rest is read.
struct FileStart {
    Bytes bytes;
    std::uint64_t size = 0;
};
Result<FileStart, ReadFailure> read_regular_file_start(const std::filesystem::path& path,
                                                       std::size_t start_bytes,
                                                       std::uint64_t max_bytes);

// Removes a file. True when one was removed, false when none was there.
Result<bool, std::string> remove_file(const std::filesystem::path& path);

// Whether the system can read the metadata of the path (a folder counts).
bool path_exists(const std::filesystem::path& path);

}  // namespace qv::platform
