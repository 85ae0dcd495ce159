/*
 * Puts a vault and its path into the shared state, takes them out again, and runs one background
 * job at a time. The forms given a Held do the work and hand back the old vault; those given a
 * Session take the lock, call them, and drop that vault after unlocking. A thread that already
 * holds the Session must use the Held forms, because the mutex is not recursive.
 */
#include "vault/base/session.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace qv::vault {

// Replaced under its own lock.
struct Session::Background {
    // Separate from the Session lock, which the job takes while a caller may be waiting here to
    // join it.
    std::mutex mutex;
    std::jthread thread;
};

Session::Session() : m_background(std::make_unique<Background>()) {}

// Defined here, where Background is complete, as its unique_ptr needs to delete it.
Session::~Session() = default;

void Session::run_in_background(void (*job)(Session&)) {
    const std::lock_guard lock(m_background->mutex);
    // The job before ends first: two of them never run at once.
    if (m_background->thread.joinable()) {
        // Assigning over the old thread would join it too, but only after the new one had started.
        m_background->thread.join();
    }
    try {
        m_background->thread = std::jthread([this, job]() noexcept {
            try {
                job(*this);
            } catch (...) {
                // Not done: whoever wanted it done does it when it comes.
            }
        });
    } catch (const std::system_error&) {
        // No thread: likewise.
    }
}

std::optional<crypto::Vault> Session::Held::release() noexcept {
    // A plain move would leave the optional engaged, and the Session would still count as
    // unlocked.
    auto previous = std::exchange(m_session.m_vault, std::nullopt);
    m_session.m_on_disk.reset();
    clear_cache();
    return previous;
}

// The unnamed Held is proof that the caller holds Session.
void ActivePath::replace(const Session::Held&, std::optional<std::filesystem::path> path) {
    const std::lock_guard lock(m_mutex);
    m_path = std::move(path);
}

std::optional<crypto::Vault> set_unlocked(Session::Held& held, ActivePath& active,
                                          crypto::Vault vault, std::filesystem::path path,
                                          KnownVersion version) {
    auto previous = std::exchange(held.vault(), std::move(vault));
    // An empty version also overwrites the old one, so the next save reads the file first.
    held.on_disk() = version;
    held.clear_cache();
    active.replace(held, std::move(path));
    return previous;
}

void set_unlocked(Session& session, ActivePath& active, crypto::Vault vault,
                  std::filesystem::path path, KnownVersion version) {
    std::optional<crypto::Vault> previous;
    {
        auto held = session.hold();
        previous = set_unlocked(held, active, std::move(vault), std::move(path), version);
    }
    // `previous` is dropped here, outside the locks; its keys are wiped.
}

std::optional<crypto::Vault> lock_vault(Session::Held& held, ActivePath& active) {
    auto previous = held.release();
    active.replace(held, std::nullopt);
    return previous;
}

void lock_vault(Session& session, ActivePath& active) {
    std::optional<crypto::Vault> previous;
    {
        auto held = session.hold();
        previous = lock_vault(held, active);
    }
}

// The lock ends with the call, so the answer may be outdated at once.
bool is_unlocked(Session& session) {
    return session.hold().vault().has_value();
}

Result<std::filesystem::path, Error> active_vault_path(ActivePath& active) {
    const std::lock_guard lock(active.m_mutex);
    if (!active.m_path) {
        return fail(ErrorKind::Locked);
    }
    return *active.m_path;
}

}  // namespace qv::vault
