// What the update endpoint answers and what a manifest carries: the
// manifest reader, the signature and key readers and the check must take
// any bytes, and never pass a file that the signature does not cover.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/core/minisign.hpp"
#include "shell/core/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const qv::shell::MinisignKey key =
        qv::shell::parse_wrapped_minisign_key(qv::shell::configured_update_public_key()).value();
    (void)qv::shell::parse_update_manifest(text, qv::shell::kUpdatePlatform);
    (void)qv::shell::parse_minisign_key(text);
    (void)qv::shell::decode_base64(text);
    if (const auto signature = qv::shell::parse_minisign_signature(text)) {
        // No one holds the secret half of the built-in key here, so nothing
        // the fuzzer makes may pass.
        if (qv::shell::verify_minisign(key, *signature, std::span(data, size)).ok()) {
            __builtin_trap();
        }
    }
    return 0;
}
