// Any bytes as a phone's side of the exchange: the first 35 as the hello,
// the rest as the push, handed to the push reader in pieces whose sizes the
// input also picks. Beyond not crashing: the reader never takes more than it
// is given, never holds more body than the length it read, and ends in the
// same state however the bytes are cut.
#include "sync_host/lan/handshake.hpp"

#include <cstdio>
#include <cstdlib>

using namespace qv::sync_host;

namespace {

// Small enough that the fuzzer reaches the body's end, large enough for
// several pieces.
constexpr std::uint64_t kMaxPush = 4096;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + kHelloSize) {
        return 0;
    }
    // The first byte picks the piece size; the next 35 are the hello.
    const std::size_t piece = 1 + data[0] % 64;
    const std::span<const std::uint8_t, kHelloSize> hello(data + 1, kHelloSize);
    const auto token = parse_hello(hello);
    check(token.has_value() == (data[1] == 'Q' && data[2] == 'V' && data[3] == '1'), "magic");

    const std::span<const std::uint8_t> rest(data + 1 + kHelloSize, size - 1 - kHelloSize);
    PushReader whole(kMaxPush);
    const std::size_t taken_whole = whole.feed(rest);
    PushReader cut(kMaxPush);
    std::size_t taken_cut = 0;
    for (std::size_t at = 0; at < rest.size(); at += piece) {
        const std::size_t n = std::min(piece, rest.size() - at);
        const std::size_t took = cut.feed(rest.subspan(at, n));
        check(took <= n, "took more than given");
        check(cut.finished() || took == n, "stopped early");
        taken_cut += took;
    }
    check(taken_whole <= rest.size(), "took more than given");
    check(taken_whole == taken_cut, "the cut changed what was taken");
    check(whole.state() == cut.state(), "the cut changed the state");
    check(whole.body() == cut.body(), "the cut changed the body");
    check(whole.body().size() <= whole.length(), "more body than announced");
    if (whole.state() == PushReader::State::Complete) {
        check(whole.body().size() == whole.length() && whole.length() <= kMaxPush &&
                  whole.length() > 0,
              "complete body");
    }
    return 0;
}
