// The sync host's diagnostics log, `sync-diagnostics.log` in the data
// folder: one line per event, "<time stamp>  [<TAG>]  <message>\n", oldest
// first, trimmed to its newest part once it grows past kSyncLogLimit.
//
// Nothing here reports a failure: a line that cannot be written is lost.
// Never log a pairing token; name a rendezvous id only by rendezvous_label.
#pragma once

#include "sync_host/log_lines.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::sync_host {

inline constexpr std::string_view kSyncLogName = "sync-diagnostics.log";

// A file larger than this is trimmed before the next line is appended; a
// file of exactly this size is not.
inline constexpr std::uint64_t kSyncLogLimit = 262'144;
// A trim keeps at most this many bytes, the newest, from a line start.
inline constexpr std::uint64_t kSyncLogKeep = 131'072;

// "YYYY-MM-DD hh:mm:ss UTC" of the seconds since 1970 (proleptic Gregorian,
// no leap seconds; the year has at least four digits).
std::string format_log_time(std::uint64_t unix_seconds);

// The whole line, line feed included; tag and message go in unchanged.
std::string format_log_line(std::uint64_t unix_seconds, std::string_view tag,
                            std::string_view message);

// The first six characters of a rendezvous id followed by "…": all that a
// log line ever shows of it.
std::string rendezvous_label(std::string_view rendezvous_hex);

// Trims the file if it has grown past kSyncLogLimit, then appends one line
// stamped with the current time, in one write to a file opened for
// appending (mode 0600). Nothing at all without a folder. One lock of this
// process serialises the trim and the append, so no thread's line is lost
// in another's trim; it is a leaf lock, and the device list must not be
// held by the caller.
void append_sync_log(const std::optional<std::filesystem::path>& dir, std::string_view tag,
                     std::string_view message);

// append_sync_log with a copy of the state's data folder, whose lock is
// released before the file is touched.
void log_sync(const PairState& pair, std::string_view tag, std::string_view message);
// The same with the tag "RELAY", for holders of the folder handle alone.
void log_relay(const std::shared_ptr<DataDir>& data_dir, std::string_view message);

// One line of the table in log_lines.hpp, its holes filled with the
// arguments, under its own tag.
template <std::size_t Holes, typename... Args>
void append_sync_log(const std::optional<std::filesystem::path>& dir, const LogLine<Holes>& line,
                     const Args&... args) {
    append_sync_log(dir, line.tag(), log_text(line, args...));
}
template <std::size_t Holes, typename... Args>
void log_sync(const PairState& pair, const LogLine<Holes>& line, const Args&... args) {
    log_sync(pair, line.tag(), log_text(line, args...));
}
template <std::size_t Holes, typename... Args>
void log_sync(const std::shared_ptr<DataDir>& data_dir, const LogLine<Holes>& line,
              const Args&... args) {
    append_sync_log(copy_data_dir(*data_dir), line.tag(), log_text(line, args...));
}

// The whole file as text; "" without a folder, without a file, or when the
// file is not valid UTF-8.
std::string read_sync_log(const PairState& pair);

// Deletes the file; every failure, a missing file included, is ignored.
void clear_sync_log(const PairState& pair);

}  // namespace qv::sync_host
