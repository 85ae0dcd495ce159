/*
 * Keeps, for each peer address, a log window per kind of refusal and a back-off for wrong tokens.
 * note() logs a refusal at once or adds it to the window's count, tick() later writes that count
 * as one line and drops idle addresses, and wrong_token_wait() works out how long an answer is
 * held back. They share m_addresses without a lock, so calls must not overlap.
 */
#include "sync_host/lan/refusals.hpp"

#include "sync_host/sync_log.hpp"

#include <algorithm>

namespace qv::sync_host {

namespace {

// Past this many addresses at once the others share one entry, so a flood
// from many addresses costs bounded memory.
constexpr std::size_t kMaxAddresses = 1024;
constexpr const char* kOtherAddresses = "other addresses";

void log_full_line(const PairState& pair, Refusals::Kind kind, const std::string& peer) {
    switch (kind) {
        case Refusals::kSentNothing:
            log_sync(pair, lines::kLanSentNothing, peer);
            return;
        case Refusals::kBadHandshake:
            log_sync(pair, lines::kLanBadHandshake, peer);
            return;
        default:
            log_sync(pair, lines::kLanRejected, peer, kUnknownTokenText);
            return;
    }
}

void log_summary_line(const PairState& pair, Refusals::Kind kind, const std::string& address,
                      std::uint32_t n) {
    switch (kind) {
        case Refusals::kSentNothing:
            log_sync(pair, lines::kLanSentNothingAgain, address, n);
            return;
        case Refusals::kBadHandshake:
            log_sync(pair, lines::kLanBadHandshakeAgain, address, n);
            return;
        default:
            log_sync(pair, lines::kLanRejectedAgain, address, n, kUnknownTokenText);
            return;
    }
}

}  // namespace

void Refusals::note(Kind kind, const std::string& peer, const std::string& address,
                    LanClock::time_point now) {
    Window& w = state_of(address).windows[kind];
    const std::uint32_t budget = kind == kUnknownToken ? 1 : m_limits.quiet_lines;
    if (!w.open) {
        // A window starts at its first refusal, not at fixed times.
        w = Window{true, now, 0, 0, false};
    }
    // After a window that ended with a count, summary_only sends even the first refusals of the
    // next one straight to the count.
    if (!w.summary_only && w.full < budget) {
        ++w.full;
        log_full_line(m_pair, kind, peer);
        return;
    }
    ++w.counted;
}

std::chrono::milliseconds Refusals::wrong_token_wait(const std::string& address,
                                                     LanClock::time_point now) {
    Address& a = state_of(address);
    if (now - a.last_wrong > m_limits.log_window) {
        a.streak = 0;
        a.next_answer = now;
    }
    a.last_wrong = now;
    if (++a.streak <= m_limits.free_refusals) {
        return std::chrono::milliseconds(0);
    }
    // With free_refusals at 3, the 4th wrong token waits refusal_delay, the 5th twice that and the
    // 6th four times. The bound of 16 keeps the shift small however long the streak grows.
    const std::uint32_t doublings =
        std::min<std::uint32_t>(a.streak - m_limits.free_refusals - 1, 16);
    const auto delay = std::min<std::chrono::milliseconds>(
        m_limits.refusal_delay * (1LL << doublings), m_limits.refusal_delay_max);
    // Delays queue behind the answer promised last: two tokens at the same moment with delays of 1
    // s and 2 s are answered after 1 s and 3 s.
    const LanClock::time_point answer_at = std::max(now, a.next_answer) + delay;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(answer_at - now);
    // Guesses in parallel would queue for ever: past a few of the longest
    // delays they get no answer.
    if (wait > 4 * m_limits.refusal_delay_max) {
        return std::chrono::milliseconds(-1);
    }
    a.next_answer = answer_at;
    return wait;
}

void Refusals::tick(LanClock::time_point now) {
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        bool open = false;
        for (int kind = 0; kind < kKinds; ++kind) {
            Window& w = it->second.windows[kind];
            if (w.open && now - w.start >= m_limits.log_window) {
                if (w.counted > 0) {
                    log_summary_line(m_pair, static_cast<Kind>(kind), it->first, w.counted);
                    // One line per window while the refusals go on.
                    w = Window{true, now, 0, 0, true};
                } else {
                    // A window without a count closes, so the next refusal is logged in full
                    // again.
                    w = Window{};
                }
            }
            open = open || w.open;
        }
        // By now wrong_token_wait() would reset the streak anyway, so erasing the entry loses no
        // back-off.
        if (!open && now - it->second.last_wrong > m_limits.log_window) {
            it = m_addresses.erase(it);
        } else {
            ++it;
        }
    }
}

Refusals::Address& Refusals::state_of(const std::string& address) {
    if (const auto it = m_addresses.find(address); it != m_addresses.end()) {
        return it->second;
    }
    // Peers that land in the shared entry also share its windows and its streak.
    if (m_addresses.size() >= kMaxAddresses) {
        return m_addresses[kOtherAddresses];
    }
    return m_addresses[address.empty() ? std::string("?") : address];
}

}  // namespace qv::sync_host
