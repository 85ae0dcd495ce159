// The copies of the default profile's vault file that the sync host keeps
// before a push changes it: the generations of the last pushes, and one
// from before the first push of each of the last days, so that a burst of
// pushes from a faulty or hostile phone cannot flush what the vault held
// the day before.
#pragma once

#include "platform/files.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::sync_host {

// The copy from before the latest push.
inline constexpr std::string_view kBackupFileName = "default.quorvane-vault.bak";
// Older generations beside it: .bak.1 (the previous) to .bak.4.
inline constexpr int kOlderBackups = 4;
// Daily copies, .bak.YYYY-MM-DD (the UTC date of the push); the newest
// seven dates are kept.
inline constexpr std::size_t kDailyBackups = 7;

// Days since 1970-01-01 (UTC); 0 before it.
std::int64_t unix_day(std::chrono::system_clock::time_point when) noexcept;

// The daily copy's file name for the day.
std::string daily_backup_name(std::int64_t day);

// Keeps `current`, the vault file as it was before the push now applied on
// `day`, in the folder: as the newest generation (the older ones move down
// one, the oldest falls off; nothing moves when the newest already holds
// those bytes) and, when the day has no copy yet, as the day's copy (the
// oldest dates fall off beyond kDailyBackups). Every copy is 0600. The
// temporary files of a backup write cut short are removed first, so the
// caller must hold the locked write of the vault file, which every backup
// writer takes. Failures are not reported: a backup never stops a push.
void keep_backups(const std::filesystem::path& dir, const platform::Bytes& current,
                  std::int64_t day);

// The removal of those temporary files alone; within the same locked write.
void remove_backup_leftovers(const std::filesystem::path& dir);

}  // namespace qv::sync_host
