#include "vault/access/profiles.hpp"

#include "platform/files.hpp"
#include "records/list_file.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/base/unicode.hpp"

#include <algorithm>
#include <cerrno>

namespace qv::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrimaryId = "default";

records::Profile primary_profile() {
    return records::Profile{std::string(kPrimaryId), "Primary", "primary"};
}

// Locks the vault when it is the one whose file is about to go, before the
// file goes: otherwise a save by any holder of the session, the bridge's
// included, would write the deleted vault back.
void lock_if_active(Session& session, ActivePath& active, const fs::path& vault_file) {
    const auto current = active_vault_path(active);
    if (current && *current == vault_file) {
        lock_vault(session, active);
    }
}

}  // namespace

Result<fs::path, Error> profiles_path(const Env& env) {
    const auto& dir = env.data_dir();
    if (!dir) {
        return system_failure(dir.error());
    }
    (void)platform::create_private_dirs(*dir);
    return *dir / "profiles.json";
}

std::vector<records::Profile> load_profiles(const Env& env) {
    std::vector<records::Profile> profiles;
    if (const auto path = profiles_path(env)) {
        auto file = records::read_profile_file(*path);
        if (file.state == records::FileState::read) {
            profiles = std::move(file.records);
        }
    }
    const bool has_primary =
        std::any_of(profiles.begin(), profiles.end(),
                    [](const records::Profile& p) { return p.id == kPrimaryId; });
    if (!has_primary) {
        profiles.insert(profiles.begin(), primary_profile());
    }
    return profiles;
}

Result<void, Error> save_profiles(const Env& env, const std::vector<records::Profile>& profiles) {
    const auto path = profiles_path(env);
    if (!path) {
        return path.failure();
    }
    // The list was read as empty from such a file; keep what it held before
    // the new list replaces it.
    if (records::read_profile_file(*path).state == records::FileState::unreadable) {
        if (auto kept = records::keep_unreadable_copy(*path, env.unix_now()); !kept) {
            return system_failure(std::move(kept).error());
        }
    }
    return system_step(platform::write_file_atomic(
        *path, records::write_profile_list_pretty(profiles), platform::kPrivateFileMode));
}

void retain_profiles_except(std::vector<records::Profile>& profiles, std::string_view id) {
    std::erase_if(profiles, [id](const records::Profile& p) { return p.id == id; });
}

Result<std::vector<records::ProfileInfo>, Error> list_profiles(const Env& env) {
    std::vector<records::ProfileInfo> infos;
    for (records::Profile& profile : load_profiles(env)) {
        const auto path = vault_path(env, profile.id);
        if (!path) {
            return path.failure();
        }
        infos.push_back(records::ProfileInfo{std::move(profile.id), std::move(profile.name),
                                             std::move(profile.role),
                                             platform::path_exists(*path)});
    }
    return infos;
}

Result<std::string, Error> create_profile(const Env& env, const std::string& name,
                                          const std::string& role) {
    const std::string_view trimmed = trim_unicode_space(name);
    if (trimmed.empty()) {
        return fail(ErrorKind::NoMemberName);
    }
    std::vector<records::Profile> profiles = load_profiles(env);
    if (profiles.size() >= kMaxProfiles) {
        return fail(Error::too_many_profiles(kMaxProfiles));
    }
    auto id = random_uuid();
    if (!id) {
        // The system random generator failed: no sentence of ours fits, so
        // the answer is the system's text for a failed device.
        return system_failure(platform::os_error_text(EIO));
    }
    profiles.push_back(records::Profile{*id, std::string(trimmed), role});
    if (auto saved = save_profiles(env, profiles); !saved) {
        return std::move(saved).failure();
    }
    return std::move(id).value();
}

Result<void, Error> delete_profile(const Env& env, Session& session, ActivePath& active,
                                   const std::string& id) {
    // An empty id selects the primary profile's files as well.
    if (id.empty() || id == kPrimaryId) {
        return fail(ErrorKind::PrimaryProfileStays);
    }
    if (const auto& dir = env.data_dir(); !dir) {
        return system_failure(dir.error());
    }
    std::vector<records::Profile> profiles = load_profiles(env);
    // Files are named by the filtered id, so an id that is not listed, such
    // as a listed one with a space added, could still name a listed
    // profile's vault: only a listed id is acted on.
    const bool listed = std::any_of(profiles.begin(), profiles.end(),
                                    [&id](const records::Profile& p) { return p.id == id; });
    if (!listed) {
        return {};
    }
    retain_profiles_except(profiles, id);
    if (auto saved = save_profiles(env, profiles); !saved) {
        return saved;
    }
    const auto vault_file = vault_path(env, id);
    if (!vault_file) {
        return vault_file.failure();
    }
    const auto secret_file = totp_secret_path(env, id);
    if (!secret_file) {
        return secret_file.failure();
    }
    lock_if_active(session, active, *vault_file);
    // Both are tried; the first failure is the answer.
    auto vault_removed = remove_vault_file(*vault_file);
    auto secret_removed = remove_if_present(*secret_file);
    return vault_removed ? secret_removed : vault_removed;
}

}  // namespace qv::vault
