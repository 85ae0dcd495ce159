#include "platform/files.hpp"

#include "platform/fd.hpp"
#include "platform/testing/version_seam.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <utility>

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

Failure<std::string> errno_failure(int error_number) {
    return fail(os_error_text(error_number));
}

// What every temporary name of a file begins with.
std::string temp_prefix_for(const fs::path& path) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on
    // const char* + std::string&& in optimised builds.
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += ".tmp-";
    return prefix;
}

// A name no other writer picks: the process id, a counter and random bits.
std::string temp_name_for(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = temp_prefix_for(path);
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    name += '-';
    name += std::to_string(random() & 0xffffff);
    return name;
}

// Asks for huge pages under a buffer of tens of megabytes about to be
// filled: here each small page costs a fault on first touch, and a large
// vault file has thousands of them. Only a hint; nothing depends on it.
void advise_large_buffer(std::uint8_t* data, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (size >= 4 * kHuge && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void sync_folder(const fs::path& folder) {
    // Makes the rename itself durable. Some file systems refuse fsync on a
    // folder; the new file is in place either way, so that is no failure.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::atomic<detail::VersionSeam> g_version_seam{nullptr};

FileVersion version_of(const struct stat& st) {
    const FileVersion version{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    const detail::VersionSeam seam = g_version_seam.load();
    return seam != nullptr ? seam(version) : version;
}

// Whether `inner` is `outer` or lies below it; both are canonical.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

// The folder with every link resolved, as far as it exists.
fs::path canonical_as_far_as_possible(const fs::path& dir) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(dir, ec);
    return ec ? dir.lexically_normal() : resolved;
}

}  // namespace

namespace detail {

VersionSeam set_version_seam(VersionSeam seam) noexcept {
    return g_version_seam.exchange(seam);
}

}  // namespace detail

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

Result<void, std::string> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) {
        return {};
    }
    if (holds_nul(dir)) {
        return errno_failure(EINVAL);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return {};
        }
        return errno_failure(ENOTDIR);
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        auto parent = create_private_dirs(dir.parent_path());
        if (!parent) {
            return parent;
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno_failure(errno);
    }
    return {};
}

void tighten_private_dir(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(dir.c_str(), 0700);
    }
}

bool holds_nul(const fs::path& path) noexcept {
    return path.native().find('\0') != std::string::npos;
}

std::optional<FileVersion> file_version(const fs::path& path) {
    struct stat st {};
    if (holds_nul(path) || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return version_of(st);
}

Result<FileLock, std::string> FileLock::take(const fs::path& path) {
    if (holds_nul(path)) {
        return errno_failure(EINVAL);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        return errno_failure(errno);
    }
    // flock, not fcntl: its lock belongs to the open file, so two threads of
    // one process exclude each other as two processes do.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error_number = errno;
            ::close(fd);
            return errno_failure(error_number);
        }
    }
    return FileLock(fd);
}

Result<void, std::string> FileLock::leave_note(std::span<const std::uint8_t> note) {
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t n =
            ::pwrite(m_fd, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return errno_failure(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(note.size())) != 0) {
        return errno_failure(errno);
    }
    return {};
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock::~FileLock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the lock
    }
}

fs::path lock_path_for(const fs::path& path) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on
    // const char* + std::string&& in optimised builds.
    std::string name = ".";
    name += path.filename().string();
    name += ".lock";
    fs::path lock = path;
    lock.replace_filename(name);
    return lock;
}

void remove_temp_leftovers(const fs::path& path) {
    const std::string prefix = temp_prefix_for(path);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().native().starts_with(prefix)) {
            ::unlink(it->path().c_str());
        }
    }
}

Result<fs::path, std::string> user_destination(const fs::path& dest,
                                               const fs::path& protected_dir) {
    if (holds_nul(dest) || dest.empty()) {
        return errno_failure(EINVAL);
    }
    // Follow links one hop at a time, as the system would on open: the file
    // that would be written is the last link's target.
    fs::path target = dest;
    constexpr int kMaxHops = 40;
    for (int hops = 0;; ++hops) {
        if (hops > kMaxHops) {
            return errno_failure(ELOOP);
        }
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                break;  // a new file
            }
            return errno_failure(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const fs::path link = fs::read_symlink(target, ec);
            if (ec) {
                return errno_failure(ec.value());
            }
            target = link.is_absolute() ? link : target.parent_path() / link;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            return errno_failure(EISDIR);
        }
        if (!S_ISREG(st.st_mode)) {
            return errno_failure(EPERM);
        }
        break;
    }
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        return errno_failure(EISDIR);
    }
    // The folder must exist (none is created): resolving it names the real
    // place, whatever links lead there.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    const fs::path real_folder = fs::canonical(folder, ec);
    if (ec) {
        return errno_failure(ec.value());
    }
    fs::path resolved = real_folder / name;
    if (!protected_dir.empty() &&
        lies_within(resolved, canonical_as_far_as_possible(protected_dir))) {
        return errno_failure(EACCES);
    }
    return resolved;
}

Result<AtomicFile, std::string> AtomicFile::create(const fs::path& path, unsigned mode) {
    if (holds_nul(path)) {
        return errno_failure(EINVAL);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = path.parent_path() / temp_name_for(path);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              static_cast<mode_t>(mode));
        if (fd >= 0) {
            return AtomicFile(path, std::move(temp), fd);
        }
        if (errno != EEXIST) {
            return errno_failure(errno);
        }
    }
    return errno_failure(EEXIST);
}

AtomicFile::AtomicFile(fs::path path, fs::path temp, int fd)
    : m_path(std::move(path)), m_temp(std::move(temp)), m_fd(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_error(other.m_error) {
    other.m_temp.clear();
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
    }
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (m_error == 0 && m_fd >= 0) {
        m_error = write_all(m_fd, bytes);
    }
    return m_error == 0;
}

bool AtomicFile::set_mode(unsigned mode) {
    if (m_error == 0 && m_fd >= 0 && ::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) {
        m_error = errno;
    }
    return m_error == 0;
}

int AtomicFile::finish() {
    if (m_fd < 0 && m_error == 0) {
        m_error = EBADF;  // committed already
    }
    if (m_error == 0 && ::fsync(m_fd) != 0) {
        m_error = errno;
    }
    if (m_fd >= 0) {
        // close() can report a deferred write error of its own.
        if (::close(m_fd) != 0 && m_error == 0) {
            m_error = errno;
        }
        m_fd = -1;
    }
    return m_error;
}

Result<void, std::string> AtomicFile::commit() {
    if (finish() == 0 && ::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        m_error = errno;
    }
    if (m_error != 0) {
        return errno_failure(m_error);
    }
    m_temp.clear();
    sync_folder(m_path.parent_path());
    return {};
}

Result<void, std::string> AtomicFile::commit_new() {
    if (finish() == 0 &&
        ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
        m_error = errno;
        // File systems without the flag still refuse to link over a name.
        if ((m_error == EINVAL || m_error == ENOSYS) &&
            ::link(m_temp.c_str(), m_path.c_str()) == 0) {
            m_error = 0;
            ::unlink(m_temp.c_str());
        }
    }
    if (m_error != 0) {
        return errno_failure(m_error);
    }
    m_temp.clear();
    sync_folder(m_path.parent_path());
    return {};
}

Result<void, std::string> write_file_atomic(const fs::path& path,
                                            std::span<const std::uint8_t> bytes, unsigned mode) {
    auto file = AtomicFile::create(path, mode);
    if (!file) {
        return file.failure();
    }
    file->write(bytes);
    return file->commit();
}

Result<void, std::string> write_file_atomic(const fs::path& path, std::string_view text,
                                            unsigned mode) {
    return write_file_atomic(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

namespace {

ReadFailure io_failure(int error_number) {
    return ReadFailure{ReadFailure::Kind::Io, error_number, os_error_text(error_number)};
}

ReadFailure not_regular() {
    return ReadFailure{ReadFailure::Kind::NotRegular, 0, "not a regular file"};
}

ReadFailure too_large() {
    return ReadFailure{ReadFailure::Kind::TooLarge, 0, "file too large"};
}

// Opens a regular file of at most `max_bytes` for reading into `file`;
// `st` receives what the open descriptor is. Anything else is refused
// before it is opened for reading, so a FIFO cannot block the caller and a
// device cannot feed it without end.
Result<void, ReadFailure> open_regular(const fs::path& path, std::uint64_t max_bytes,
                                       struct stat& st, std::optional<Fd>& file) {
    if (holds_nul(path)) {
        return fail(io_failure(EINVAL));
    }
    // Look before opening: opening some devices has effects of its own.
    if (::stat(path.c_str(), &st) != 0) {
        return fail(io_failure(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(not_regular());
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return fail(too_large());
    }
    // O_NONBLOCK keeps a FIFO swapped in after the look from blocking the
    // open; the descriptor is checked again below.
    file.emplace(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file->valid()) {
        return fail(io_failure(errno));
    }
    if (::fstat(file->get(), &st) != 0) {
        return fail(io_failure(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(not_regular());
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return fail(too_large());
    }
    return {};
}

ssize_t read_some(const Fd& file, std::uint8_t* into, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(file.get(), into, room);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// Reads until `into` is full or the file ends: answers how much came.
Result<std::size_t, ReadFailure> read_up_to(const Fd& file, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = read_some(file, into.data() + got, into.size() - got);
        if (n < 0) {
            return fail(io_failure(errno));
        }
        if (n == 0) {
            break;  // it shrank since the look
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

Result<FileStart, ReadFailure> read_regular_file_start(const fs::path& path,
                                                       std::size_t start_bytes,
                                                       std::uint64_t max_bytes) {
    struct stat st {};
    std::optional<Fd> file;
    if (auto opened = open_regular(path, max_bytes, st, file); !opened) {
        return std::move(opened).failure();
    }
    FileStart start;
    start.size = static_cast<std::uint64_t>(st.st_size);
    start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(start_bytes, start.size)));
    const auto got = read_up_to(*file, start.bytes);
    if (!got) {
        return got.failure();
    }
    start.bytes.resize(*got);
    return start;
}

Result<Bytes, ReadFailure> read_regular_file(const fs::path& path, std::uint64_t max_bytes,
                                             FileVersion* version) {
    struct stat st {};
    std::optional<Fd> opened;
    if (auto checked = open_regular(path, max_bytes, st, opened); !checked) {
        return std::move(checked).failure();
    }
    const Fd& file = *opened;
    if (version != nullptr) {
        *version = version_of(st);
    }

    // Read straight into a buffer of the size the file had when looked at:
    // a vault file is read whole on every unlock, and a large one is tens of
    // megabytes, so it is neither copied a second time nor faulted in a
    // small page at a time.
    const auto expected = static_cast<std::size_t>(st.st_size);
    Bytes bytes;
    bytes.reserve(expected);
    advise_large_buffer(bytes.data(), expected);
    bytes.resize(expected);
    const auto got = read_up_to(file, bytes);
    if (!got) {
        return got.failure();
    }
    bytes.resize(*got);
    // Read on up to one byte past the bound, so a file that grew since the
    // look is still caught.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t n = read_some(file, chunk, sizeof chunk);
        if (n < 0) {
            return fail(io_failure(errno));
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return fail(too_large());
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

Result<bool, std::string> remove_file(const fs::path& path) {
    if (holds_nul(path)) {
        return errno_failure(EINVAL);
    }
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    return errno_failure(errno);
}

bool path_exists(const fs::path& path) {
    struct stat st {};
    return !holds_nul(path) && ::stat(path.c_str(), &st) == 0;
}

}  // namespace qv::platform
