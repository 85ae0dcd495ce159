#include "sync_host/backups.hpp"

#include "vault/base/storage.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

fs::path older_backup(const fs::path& dir, int generation) {
    std::string name(kBackupFileName);
    name += '.';
    name += std::to_string(generation);
    return dir / name;
}

// Whether the name is a daily copy's: the backup's name, a dot and a date
// written as daily_backup_name writes it. Those sort by their dates.
bool is_daily_backup_name(std::string_view name) {
    if (!name.starts_with(kBackupFileName) || name.size() != kBackupFileName.size() + 11 ||
        name[kBackupFileName.size()] != '.') {
        return false;
    }
    const std::string_view date = name.substr(kBackupFileName.size() + 1);
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) {
            return false;
        }
    }
    return true;
}

// The newest is the file as it was before this push; the ones before it
// move down a generation, the oldest falls off. Nothing moves when the file
// is what the newest backup already holds, so a run of pushes that change
// nothing cannot push the older generations out.
void keep_generation(const fs::path& dir, const platform::Bytes& current) {
    const fs::path newest = dir / kBackupFileName;
    if (platform::path_exists(newest)) {
        std::error_code ignored;
        // Only a backup of the same size can hold the same bytes.
        if (fs::file_size(newest, ignored) == current.size()) {
            const auto held = platform::read_regular_file(newest, vault::kMaxVaultFileBytes);
            if (held && *held == current) {
                return;
            }
        }
        for (int generation = kOlderBackups - 1; generation >= 1; --generation) {
            const fs::path from = older_backup(dir, generation);
            if (platform::path_exists(from)) {
                fs::rename(from, older_backup(dir, generation + 1), ignored);
            }
        }
        fs::rename(newest, older_backup(dir, 1), ignored);
    }
    (void)platform::write_file_atomic(newest, current, platform::kPrivateFileMode);
}

// The generations follow the pushes, however many come in a day; the first
// push of a day also leaves the file as it was before it, and that copy
// stays until seven later dates have one.
void keep_daily(const fs::path& dir, const platform::Bytes& current, std::int64_t day) {
    const fs::path today = dir / daily_backup_name(day);
    if (platform::path_exists(today)) {
        return;
    }
    if (!platform::write_file_atomic(today, current, platform::kPrivateFileMode)) {
        return;
    }
    std::vector<std::string> dailies;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_daily_backup_name(name)) {
            dailies.push_back(std::move(name));
        }
    }
    if (dailies.size() <= kDailyBackups) {
        return;
    }
    std::sort(dailies.begin(), dailies.end());
    for (std::size_t i = 0; i + kDailyBackups < dailies.size(); ++i) {
        (void)platform::remove_file(dir / dailies[i]);
    }
}

}  // namespace

std::int64_t unix_day(std::chrono::system_clock::time_point when) noexcept {
    const auto days = std::chrono::floor<std::chrono::days>(when).time_since_epoch().count();
    return std::max<std::int64_t>(days, 0);
}

std::string daily_backup_name(std::int64_t day) {
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{std::clamp<std::int64_t>(day, 0, 2'932'896)}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    std::string name(kBackupFileName);
    name += '.';
    name += text;
    return name;
}

void remove_backup_leftovers(const fs::path& dir) {
    // Every backup is written through a temporary named after it:
    // ".default.quorvane-vault.bak" and what follows, then ".tmp-".
    std::string prefix = ".";
    prefix += kBackupFileName;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.find(".tmp-", prefix.size()) != std::string::npos) {
            (void)platform::remove_file(it->path());
        }
    }
}

void keep_backups(const fs::path& dir, const platform::Bytes& current, std::int64_t day) {
    remove_backup_leftovers(dir);
    keep_generation(dir, current);
    keep_daily(dir, current, day);
}

}  // namespace qv::sync_host
