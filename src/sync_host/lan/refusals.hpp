// What the local-network server does with peers that do not prove
// themselves, by address: wrong tokens are answered later and later, and
// the log gets the first refusals of each kind in full and the rest as one
// count at the end of a window, so neither a guesser nor a flood of silent
// connections can fill the log or guess at full speed. Used by the gate's
// one thread only; every call is told the time, so tests can drive it.
#pragma once

#include "sync_host/lan/server.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qv::sync_host {

class Refusals final {
public:
    enum Kind { kSentNothing, kBadHandshake, kUnknownToken, kKinds };

    Refusals(const PairState& pair, const LanLimits& limits) : m_pair(pair), m_limits(limits) {}

    // Logs the line of one refusal, or counts it for its window's end.
    void note(Kind kind, const std::string& peer, const std::string& address,
              LanClock::time_point now);

    // How long the answer to this wrong token waits; negative: no answer
    // at all, the connection is just closed.
    std::chrono::milliseconds wrong_token_wait(const std::string& address,
                                               LanClock::time_point now);

    // Writes the counts of the windows that have ended and forgets the
    // addresses that have gone quiet.
    void tick(LanClock::time_point now);

private:
    struct Window {
        bool open = false;
        LanClock::time_point start;
        std::uint32_t full = 0;
        std::uint32_t counted = 0;
        bool summary_only = false;
    };
    struct Address {
        std::array<Window, kKinds> windows;
        std::uint32_t streak = 0;
        LanClock::time_point last_wrong;
        LanClock::time_point next_answer;
    };

    Address& state_of(const std::string& address);

    const PairState& m_pair;
    const LanLimits& m_limits;
    std::map<std::string, Address> m_addresses;
};

}  // namespace qv::sync_host
