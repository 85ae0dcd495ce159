#include "sync_host/sync_log.hpp"

#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "sync_host/own_files.hpp"
#include "vault/base/unicode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

// The file is meant to stay near kSyncLogLimit; anything much larger was
// not written by us and is not read whole.
constexpr std::uint64_t kMaxReadBytes = 64u * 1024u * 1024u;

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date, by eras of 400
// years (146,097 days), so it holds for any day count without tables.
CivilDate civil_from_days(std::int64_t days) {
    days += 719'468;  // from 0000-03-01
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // March = 0
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month =
        static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const std::int64_t year =
        static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Writes all of it, retrying what a signal interrupted; stops at any other
// error or when the system takes nothing.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Replaces a file that has grown past the limit with its newest lines: the
// last kSyncLogKeep bytes, from just after the first line feed in them.
// Only that tail is read, whatever the file's size.
void trim_if_needed(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) <= kSyncLogLimit) {
        return;
    }
    const platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t keep = std::min(size, kSyncLogKeep);
    std::string tail(static_cast<std::size_t>(keep), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(file.get(), tail.data() + got, tail.size() - got,
                                  static_cast<off_t>(size - keep + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return;
        }
        if (n == 0) {
            break;  // shorter than it was a moment ago
        }
        got += static_cast<std::size_t>(n);
    }
    tail.resize(got);
    // The first kept line is dropped even when the cut fell on a line start.
    if (const std::size_t feed = tail.find('\n'); feed != std::string::npos) {
        tail.erase(0, feed + 1);
    }
    (void)replace_own_file(path, tail);
}

void append_line(const fs::path& path, std::string_view line) {
    const platform::Fd file(::open(path.c_str(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                                   platform::kPrivateFileMode));
    if (!file.valid()) {
        return;
    }
    // A log made before by another program may be readable by others.
    (void)::fchmod(file.get(), platform::kPrivateFileMode);
    write_all(file.get(), line);
}

fs::path log_path(const fs::path& dir) {
    return dir / kSyncLogName;
}

}  // namespace

std::string format_log_time(std::uint64_t unix_seconds) {
    const auto days = static_cast<std::int64_t>(unix_seconds / 86'400);
    const auto second_of_day = static_cast<unsigned>(unix_seconds % 86'400);
    const CivilDate date = civil_from_days(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02u:%02u:%02u UTC", date.year,
                  date.month, date.day, second_of_day / 3600, second_of_day / 60 % 60,
                  second_of_day % 60);
    return text;
}

std::string format_log_line(std::uint64_t unix_seconds, std::string_view tag,
                            std::string_view message) {
    std::string line = format_log_time(unix_seconds);
    line.reserve(line.size() + tag.size() + message.size() + 7);
    line += "  [";
    line += tag;
    line += "]  ";
    line += message;
    line += '\n';
    return line;
}

std::string fill_log_text(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string line;
    auto next = args.begin();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "{}") == 0 && next != args.end()) {
            line += *next++;
            ++at;
        } else {
            line += text[at];
        }
    }
    return line;
}

std::string rendezvous_label(std::string_view rendezvous_hex) {
    return std::string(rendezvous_hex.substr(0, 6)) + "\u2026";
}

void append_sync_log(const std::optional<fs::path>& dir, std::string_view tag,
                     std::string_view message) {
    if (!dir) {
        return;
    }
    const fs::path path = log_path(*dir);
    const std::lock_guard lock(log_mutex());
    trim_if_needed(path);
    append_line(path, format_log_line(unix_now(), tag, message));
}

void log_sync(const PairState& pair, std::string_view tag, std::string_view message) {
    append_sync_log(pair.copy_data_dir(), tag, message);
}

void log_relay(const std::shared_ptr<DataDir>& data_dir, std::string_view message) {
    append_sync_log(copy_data_dir(*data_dir), tag::kRelay, message);
}

std::string read_sync_log(const PairState& pair) {
    const std::optional<fs::path> dir = pair.copy_data_dir();
    if (!dir) {
        return {};
    }
    auto bytes = platform::read_regular_file(log_path(*dir), kMaxReadBytes);
    if (!bytes) {
        return {};
    }
    std::string text(bytes->begin(), bytes->end());
    if (!vault::is_valid_utf8(text)) {
        return {};
    }
    return text;
}

void clear_sync_log(const PairState& pair) {
    const std::optional<fs::path> dir = pair.copy_data_dir();
    if (!dir) {
        return;
    }
    // Under the log's lock, so a trim in progress cannot bring it back.
    const std::lock_guard lock(log_mutex());
    std::error_code ignored;
    fs::remove(log_path(*dir), ignored);
}

}  // namespace qv::sync_host
