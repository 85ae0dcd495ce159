/*
 * Turns the manifest's JSON into an UpdateManifest for one platform, and tells whether it is newer
 * than a given version. Checks run in order and the first that fails ends the parse with its error
 * text, so a returned manifest has passed them all. The signature is only parsed here; checking it
 * needs the downloaded file.
 */
#include "shell/core/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "shell/core/url_scope.hpp"

namespace qv::shell {

namespace {

// A text field that may be absent; anything else in its place is refused.
bool optional_text(const nlohmann::json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    // JSON null counts as absent, and out keeps what it held, an empty string for both callers.
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view json,
                                                          std::string_view platform) {
    if (json.size() > kMaxManifestBytes) {
        return fail("The update manifest is too large.");
    }
    // With exceptions turned off, broken JSON yields a discarded value, tested next, rather than a
    // throw.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return fail("The update manifest is not a JSON object.");
    }
    UpdateManifest m;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) {
        return fail("The update manifest has no version.");
    }
    m.version_text = version->get<std::string>();
    const std::optional<SemVer> parsed = parse_semver(m.version_text);
    if (!parsed) {
        return fail("The update manifest's version is not a version: " + m.version_text);
    }
    m.version = *parsed;
    if (!optional_text(doc, "notes", m.notes) || !optional_text(doc, "pub_date", m.pub_date)) {
        return fail("The update manifest's notes or date are not texts.");
    }
    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
        return fail("The update manifest lists no platforms.");
    }
    // Entries for other platforms are not looked at, so a mistake in one of them does not block
    // this one.
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
        return fail("The update manifest has no download for " + std::string(platform) + ".");
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() ||
        !signature->is_string()) {
        return fail("The update manifest's download has no address or signature.");
    }
    m.url = url->get<std::string>();
    // The download must come over TLS like the manifest did: the signature
    // guards the file, but not which file a network in the middle hands us.
    const std::optional<Url> address = parse_url(m.url);
    if (!address || address->scheme != "https" || !address->hierarchical || address->host.empty()) {
        return fail("The update's download address is not an https address.");
    }
    const auto signature_file = decode_base64(signature->get<std::string>());
    if (!signature_file) {
        return fail("The update's signature is not Base64.");
    }
    // signature_file owns the bytes this view reads; the parsed signature holds its own copies and
    // may outlast them.
    auto sig = parse_minisign_signature(std::string_view(
        reinterpret_cast<const char*>(signature_file->data()), signature_file->size()));
    if (!sig) {
        return std::move(sig).failure();
    }
    m.signature = std::move(sig).value();
    return m;
}

std::optional<UpdateManifest> newer_release(UpdateManifest manifest, const SemVer& current) {
    // An equal or older version gives nothing: 1.2.0 offered to 1.2.0 is no update, and an older
    // manifest cannot lead to a downgrade.
    if (manifest.version > current) {
        return manifest;
    }
    return std::nullopt;
}

}  // namespace qv::shell
