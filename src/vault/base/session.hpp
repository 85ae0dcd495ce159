// The state the vault commands share for the life of the process: the
// unlocked vault (Session) and the file it is saved to (ActivePath).
//
// Lock order: Session may be held while ActivePath is taken, never the
// other way round, and nothing but copying, replacing or emptying the path
// happens while ActivePath is held. Setting the pair replaces the path while
// Session is still held, so a holder of Session that copies the path never
// sees one profile's vault with another's path.
#pragma once

#include "vault/base/errors.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::vault {

// What the parts built on this one remember of the unlocked vault between
// calls (the items' listing): kept in Session under its lock, made by its
// first user, and cleared whenever the vault is let go or replaced.
class SessionCache {
public:
    SessionCache(const SessionCache&) = delete;
    SessionCache& operator=(const SessionCache&) = delete;
    virtual ~SessionCache() = default;

    // Forgets everything it read from the vault.
    virtual void clear() noexcept = 0;

protected:
    SessionCache() = default;
};

class Session final {
public:
    class Held;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the Session lock; what it guards is reached through the token,
    // so nothing reads or changes the vault without holding the lock.
    [[nodiscard]] Held hold();

    // Runs `job` on a thread of the Session's own, once the job handed over
    // before has ended: for work a caller will want done soon but need not
    // wait for. The job takes the lock itself, like any caller. Without a
    // thread, or should the job throw, it is simply not done. Joined at the
    // latest when the Session goes. Never called while holding the lock: it
    // may wait for the job before, which takes it.
    void run_in_background(void (*job)(Session&));

private:
    std::mutex m_mutex;
    std::optional<crypto::Vault> m_vault;  // empty: locked
    // The version of the vault's file that this vault last read or wrote:
    // a save that finds another version on disk first takes in what the
    // other copy saved. Empty when unknown.
    KnownVersion m_on_disk;
    // What the listing of the items read from `m_vault`; it checks itself
    // against the vault on every listing, and is wiped whenever the vault is
    // let go. Empty until the first listing.
    std::unique_ptr<SessionCache> m_cache;
    // The thread of `run_in_background`. Last, so that it is joined before
    // what its job reaches goes.
    struct Background;
    std::unique_ptr<Background> m_background;
};

// The Session lock, held for the token's life.
class Session::Held final {
public:
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    std::optional<crypto::Vault>& vault() noexcept { return m_session.m_vault; }
    KnownVersion& on_disk() noexcept { return m_session.m_on_disk; }
    std::unique_ptr<SessionCache>& cache() noexcept { return m_session.m_cache; }
    void clear_cache() noexcept {
        if (m_session.m_cache) {
            m_session.m_cache->clear();
        }
    }

    // Releases the vault, with the version it knew and the listing read
    // from it. The vault is handed back so that the caller drops it (its keys
    // wiped) once the lock is released.
    [[nodiscard]] std::optional<crypto::Vault> release() noexcept;

private:
    friend class Session;
    explicit Held(Session& session) : m_session(session), m_lock(session.m_mutex) {}

    Session& m_session;
    std::lock_guard<std::mutex> m_lock;
};

inline Session::Held Session::hold() {
    return Held(*this);
}

// The active vault's file. Only copied, replaced or emptied while its lock
// is held, and replaced or emptied only by a holder of Session.
class ActivePath final {
public:
    void replace(const Session::Held& held, std::optional<std::filesystem::path> path);

private:
    friend Result<std::filesystem::path, Error> active_vault_path(ActivePath& active);

    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_path;
};

// Unlocks: the vault goes into Session and its file into ActivePath, the
// path set while Session is held. A vault unlocked before, of this or another
// profile, is dropped (its keys wiped). `version` is the version of the file
// the vault was read from or written to, when there is one.
void set_unlocked(Session& session, ActivePath& active, crypto::Vault vault,
                  std::filesystem::path path, KnownVersion version = std::nullopt);
// The same within a hold of Session; the vault unlocked before is handed
// back, to be dropped once the hold ends.
[[nodiscard]] std::optional<crypto::Vault> set_unlocked(Session::Held& held, ActivePath& active,
                                                        crypto::Vault vault,
                                                        std::filesystem::path path,
                                                        KnownVersion version);

// Locks: empties Session, then ActivePath.
void lock_vault(Session& session, ActivePath& active);
// The same within a hold of Session; the vault is handed back, to be
// dropped once the hold ends.
[[nodiscard]] std::optional<crypto::Vault> lock_vault(Session::Held& held, ActivePath& active);

bool is_unlocked(Session& session);

// A copy of the active path, taken under its lock; Locked when there is
// none.
Result<std::filesystem::path, Error> active_vault_path(ActivePath& active);

}  // namespace qv::vault
