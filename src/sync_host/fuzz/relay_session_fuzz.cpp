// Any bytes as what a relay delivers to a parked connection: a list of
// binary messages (each a 2-byte big-endian length and its bytes; the first
// input byte says from which send on the desktop's sends fail). Beyond not
// crashing: the desktop answers at most once, a malformed hello gets 0x00,
// and a vault goes out only to the accepted phone, as 0x01 and the file.
#include "sync_host/lan/handshake.hpp"
#include "sync_host/push.hpp"
#include "sync_host/relay/session.hpp"
#include "sync_host/tests/scripted_link.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qv::sync_host;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

constexpr std::uint8_t kVaultBytes[] = {'N', 'O', 'T', ' ', 'A', ' ', 'V', 'A', 'U', 'L', 'T'};

// One folder for the run, with a file in the place of the vault; removed
// when the run ends.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/qv-relay-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        path = pattern;
        std::ofstream(path / kVaultFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(kVaultBytes), sizeof kVaultBytes);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& data_folder() {
    static const Folder folder;
    return folder.path;
}

// The tokens of the two devices: every byte 0x11 (active) or 0x22 (wiped).
PresenceTarget target() {
    PresenceTarget target;
    target.pair.set_data_dir(data_folder());
    target.pair.devices->value = {
        {"a", "A", std::string(64, '1'), std::string(64, 'a'), "active", 1, 0},
        {"b", "B", std::string(64, '2'), std::string(64, 'b'), "wiped", 1, 0},
    };
    target.device_id = "a";
    target.rv_label = "aaaaaa";
    return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    qv::sync_host::testing::ScriptedLink link;
    link.sends_until_failure = data[0] == 0xff ? SIZE_MAX : data[0] % 4;
    for (std::size_t at = 1; at + 2 <= size;) {
        const std::size_t length = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        const std::size_t take = std::min(length, size - at);
        link.incoming.emplace_back(data + at, data + at + take);
        at += take;
    }
    std::optional<std::vector<std::uint8_t>> hello;
    for (const auto& message : link.incoming) {
        if (message.size() != kRelayKeepAlive.size() ||
            !std::equal(message.begin(), message.end(), kRelayKeepAlive.begin())) {
            hello = message;
            break;
        }
    }

    const RelaySessionEnd end = serve_relay_session(link, target());
    check((end == RelaySessionEnd::NoHello) == !hello.has_value(), "hello seen");
    check(link.sent.size() <= 1, "answered once");
    if (!hello) {
        check(link.sent.empty(), "nothing sent without a hello");
        return 0;
    }
    const bool well_formed = hello->size() == kHelloSize && (*hello)[0] == 'Q' &&
                             (*hello)[1] == 'V' && (*hello)[2] == '1';
    if (!well_formed && !link.sent.empty()) {
        check(link.sent[0] == std::vector<std::uint8_t>{kSyncReplyReject}, "malformed rejected");
    }
    if (!link.sent.empty() && link.sent[0].size() > 1) {
        const bool accepted = well_formed && std::all_of(hello->begin() + 3, hello->end(),
                                                         [](std::uint8_t b) { return b == 0x11; });
        check(accepted, "vault only to the accepted phone");
        check(link.sent[0].front() == kSyncReplyVault &&
                  std::equal(link.sent[0].begin() + 1, link.sent[0].end(), std::begin(kVaultBytes),
                             std::end(kVaultBytes)),
              "the vault as stored");
    }
    return 0;
}
