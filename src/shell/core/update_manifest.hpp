// The update manifest of the release store: the newest version, its notes
// and date, and for each platform the file to download and its minisign
// signature. Read here from the bytes the endpoint answered; nothing of it is
// trusted until the downloaded file's signature passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane/result.hpp>

#include "shell/core/app_context.hpp"
#include "shell/core/minisign.hpp"

namespace qv::shell {

// The manifest's key for the download of this build. The Linux download is
// the `desktop` program itself.
#if defined(__x86_64__)
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatform = "linux-aarch64";
#else
#error "no update platform key for this architecture"
#endif

// What the endpoint may answer, and what a download may be; longer answers
// are cut off, not buffered.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
// The program is a few megabytes; the bound leaves it room to grow.
inline constexpr std::uint64_t kMaxDownloadBytes = 256ull * 1024 * 1024;

struct UpdateManifest {
    std::string version_text;
    SemVer version;
    std::string notes;     // empty when the manifest has none
    std::string pub_date;  // likewise
    std::string url;       // https only
    MinisignSignature signature;
};

// The manifest's entry for `platform`. Fields: "version" (x.y.z), "notes"
// and "pub_date" (texts, optional), "platforms" -> {platform: {"url",
// "signature"}}, the signature being the signature file in Base64.
Result<UpdateManifest, std::string> parse_update_manifest(std::string_view json,
                                                          std::string_view platform);

// The manifest when it offers something newer than `current`.
std::optional<UpdateManifest> newer_release(UpdateManifest manifest, const SemVer& current);

}  // namespace qv::shell
