#include "records/list_file.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

namespace qv::records {

namespace {

std::string system_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// Far more than five profiles or a household's phones take; a file past it
// is not theirs, and is not read into memory.
constexpr std::uint64_t kMaxListFileBytes = 1 << 20;

// The whole file, or nothing when it cannot be read; `missing` tells the
// two failures apart.
std::optional<std::string> read_whole(const std::filesystem::path& path, bool& missing) {
    auto bytes = platform::read_regular_file(path, kMaxListFileBytes);
    if (!bytes) {
        missing = bytes.error().kind == platform::ReadFailure::Kind::Io &&
                  bytes.error().error_number == ENOENT;
        return std::nullopt;
    }
    missing = false;
    return std::string(bytes->begin(), bytes->end());
}

template <class T, class Parse>
ListFile<T> read_list_file(const std::filesystem::path& path, Parse parse) {
    ListFile<T> file;
    bool missing = false;
    const auto text = read_whole(path, missing);
    if (!text) {
        file.state = missing ? FileState::missing : FileState::unreadable;
        return file;
    }
    auto list = parse(*text);
    if (!list) {
        file.state = FileState::unreadable;
        return file;
    }
    file.state = FileState::read;
    file.records = std::move(list).value();
    return file;
}

}  // namespace

ListFile<Profile> read_profile_file(const std::filesystem::path& path) {
    return read_list_file<Profile>(path, parse_profile_list);
}

ListFile<Device> read_device_file(const std::filesystem::path& path) {
    return read_list_file<Device>(path, parse_device_list);
}

qv::Result<std::filesystem::path, std::string> keep_unreadable_copy(
    const std::filesystem::path& path, std::uint64_t unix_seconds) {
    const std::string base =
        path.filename().string() + ".unreadable-" + std::to_string(unix_seconds);
    // Never replace an earlier copy: a second failure within the same second
    // gets a name of its own.
    constexpr int kAttempts = 100;
    std::error_code ec;
    for (int n = 0; n < kAttempts; ++n) {
        auto target = path;
        target.replace_filename(n == 0 ? base : base + "-" + std::to_string(n));
        ec.clear();
        if (std::filesystem::copy_file(path, target, std::filesystem::copy_options::none, ec)) {
            return target;
        }
        if (ec != std::errc::file_exists) {
            break;
        }
    }
    return qv::fail(system_error_text(ec));
}

}  // namespace qv::records
