#include "vault/base/env.hpp"

#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace qv::vault {

namespace {

template <class Unit>
std::uint64_t since_epoch(std::chrono::system_clock::time_point when) noexcept {
    const auto count = std::chrono::duration_cast<Unit>(when.time_since_epoch()).count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::uint64_t unix_seconds(std::chrono::system_clock::time_point when) noexcept {
    return since_epoch<std::chrono::seconds>(when);
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point when) noexcept {
    return since_epoch<std::chrono::milliseconds>(when);
}

Clock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

Env Env::system() {
    auto dir = platform::data_dir();
    // A folder made by an older version or by hand may let others in; the
    // vaults and the authenticator secrets inside are this user's alone.
    if (dir) {
        platform::tighten_private_dir(*dir);
    }
    return Env(std::move(dir), system_clock());
}

Env::Env(Result<std::filesystem::path, std::string> data_dir, Clock clock, crypto::KdfParams kdf)
    : m_data_dir(std::move(data_dir)), m_clock(std::move(clock)), m_kdf(kdf) {}

}  // namespace qv::vault
