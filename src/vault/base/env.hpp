// What the command bodies take from their surroundings: the per-user data
// folder, the clock and the key-derivation cost. The program passes the
// system's; tests pass a folder of their own, a fixed clock and a cheap cost.
#pragma once

#include <quorvane/crypto/kdf.hpp>
#include <quorvane/result.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qv::vault {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The system's clock: what Env::system() reads, and what a caller without an
// Env of its own (the phone sync host) hands on.
Clock system_clock();

// Whole seconds and milliseconds since the UNIX epoch; 0 for a time before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point when) noexcept;
std::uint64_t unix_millis(std::chrono::system_clock::time_point when) noexcept;

class Env final {
public:
    // This user's data folder (found by the platform rule, and made private
    // to the user when it exists), the system clock and the cost every vault
    // of the program uses.
    static Env system();

    Env(Result<std::filesystem::path, std::string> data_dir, Clock clock,
        crypto::KdfParams kdf = crypto::kSystemKdfParams);

    // The folder, or the system's text of why it cannot be named.
    const Result<std::filesystem::path, std::string>& data_dir() const noexcept {
        return m_data_dir;
    }
    // The current time in UNIX seconds (record and device times).
    std::uint64_t unix_now() const { return unix_seconds(m_clock()); }
    // The current time in UNIX milliseconds (vault entry stamps).
    std::uint64_t unix_now_ms() const { return unix_millis(m_clock()); }
    const crypto::KdfParams& kdf() const noexcept { return m_kdf; }
    const Clock& clock() const noexcept { return m_clock; }

private:
    Result<std::filesystem::path, std::string> m_data_dir;
    Clock m_clock;
    crypto::KdfParams m_kdf;
};

}  // namespace qv::vault
