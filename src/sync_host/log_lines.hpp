// Every line the sync host writes to its diagnostics log, in one table: the
// tag it goes under and its text, whose each {} is filled, in order, by what
// the caller hands to log_sync or append_sync_log. Support reads these lines
// in the logs users attach, so a text changes only on purpose, here.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::sync_host {

namespace tag {
inline constexpr std::string_view kApp = "APP";
inline constexpr std::string_view kRelay = "RELAY";
inline constexpr std::string_view kPair = "PAIR";
inline constexpr std::string_view kLan = "LAN";
inline constexpr std::string_view kSync = "SYNC";
}  // namespace tag

// One line of the table. The count of its holes is part of its type, and a
// text with another count does not compile, so no call can leave a hole
// open or drop an argument.
template <std::size_t Holes>
class LogLine final {
public:
    consteval LogLine(std::string_view tag, std::string_view text) : m_tag(tag), m_text(text) {
        std::size_t holes = 0;
        for (auto at = text.find("{}"); at != std::string_view::npos;
             at = text.find("{}", at + 2)) {
            ++holes;
        }
        if (holes != Holes) {
            throw "the holes of a log line and its count differ";
        }
    }

    std::string_view tag() const noexcept { return m_tag; }
    std::string_view text() const noexcept { return m_text; }

private:
    std::string_view m_tag;
    std::string_view m_text;
};

// The text with each {} replaced by the next argument; an argument's own
// braces (a device name, say) are never read as a hole.
std::string fill_log_text(std::string_view text, std::initializer_list<std::string_view> args);

namespace log_arg {
inline std::string_view text(std::string_view value) noexcept {
    return value;
}
template <std::integral Number>
std::string text(Number value) {
    return std::to_string(value);
}
}  // namespace log_arg

template <std::size_t Holes, typename... Args>
requires(sizeof...(Args) == Holes) std::string
    log_text(const LogLine<Holes>& line, const Args&... args) {
    return fill_log_text(line.text(), {std::string_view(log_arg::text(args))...});
}

namespace lines {

inline constexpr LogLine<2> kAppStarted{tag::kApp,
                                        "Quorvane Vault started — {} paired device(s), LAN IP {}"};

inline constexpr LogLine<5> kPaired{tag::kPair,
                                    "new pairing '{}' created — LAN {}:{}, relay ON ({}), rv {}"};
inline constexpr LogLine<1> kUnpaired{tag::kPair, "'{}' unpaired — its code will no longer sync"};
inline constexpr LogLine<1> kWipeFlagged{
    tag::kPair, "'{}' flagged for remote wipe — it will clear on next connect"};

inline constexpr LogLine<2> kLanCannotBind{
    tag::kLan, "could not bind port {} ({}) — LAN pairing unavailable this run"};
inline constexpr LogLine<1> kLanListening{tag::kLan, "pairing server listening on 0.0.0.0:{}"};
inline constexpr LogLine<1> kLanSentNothing{tag::kLan,
                                            "phone {} connected but sent nothing — ignored"};
inline constexpr LogLine<1> kLanBadHandshake{tag::kLan, "phone {} sent a bad handshake — rejected"};
inline constexpr LogLine<2> kLanRejected{tag::kLan, "phone {} rejected — {}"};
inline constexpr LogLine<2> kLanWipeDelivered{tag::kLan, "remote-wipe delivered to '{}' ({})"};
inline constexpr LogLine<1> kLanNoVault{tag::kLan,
                                        "'{}' asked to sync but no vault file exists yet"};
inline constexpr LogLine<3> kLanServed{tag::kLan, "served vault to '{}' ({}, {} bytes)"};
inline constexpr LogLine<0> kLanPushDropped{tag::kLan,
                                            "phone began a push but the connection dropped"};
inline constexpr LogLine<1> kLanPushReceived{tag::kLan,
                                             "received {} bytes back from phone — merging"};
// The refusals of one address past the first of a window, counted in one
// line at its end (address, count).
inline constexpr LogLine<2> kLanSentNothingAgain{
    tag::kLan, "phone {} connected but sent nothing {} more times this minute — ignored"};
inline constexpr LogLine<2> kLanBadHandshakeAgain{
    tag::kLan, "phone {} sent a bad handshake {} more times this minute — rejected"};
inline constexpr LogLine<3> kLanRejectedAgain{tag::kLan,
                                              "phone {} rejected {} more times this minute — {}"};

inline constexpr LogLine<2> kRelayRestoring{
    tag::kRelay, "re-establishing relay presence for {} device(s) at {}"};
inline constexpr LogLine<1> kRelayPresenceStopped{tag::kRelay,
                                                  "presence stopped for rv {} (device unpaired)"};
inline constexpr LogLine<3> kRelayUnreachable{
    tag::kRelay, "could NOT reach relay {} for rv {}: {} — will keep retrying every 5s"};
inline constexpr LogLine<1> kRelayParkFailed{
    tag::kRelay, "reached relay but couldn't park rv {} — retrying in 3s"};
inline constexpr LogLine<2> kRelayParked{tag::kRelay,
                                         "holding a spot at {} for rv {} — waiting for phone"};
inline constexpr LogLine<0> kRelayPhoneConnected{tag::kRelay, "phone connected via relay"};
inline constexpr LogLine<0> kRelayMalformedHello{tag::kRelay,
                                                 "rejected — malformed handshake from phone"};
inline constexpr LogLine<1> kRelayRejected{tag::kRelay, "rejected — {}"};
inline constexpr LogLine<1> kRelayWipeDelivered{tag::kRelay, "remote-wipe delivered to '{}'"};
inline constexpr LogLine<0> kRelayNoVault{tag::kRelay,
                                          "no vault file on disk yet — nothing to serve"};
inline constexpr LogLine<1> kRelaySendFailed{tag::kRelay, "dropped while sending vault to '{}'"};
inline constexpr LogLine<2> kRelayServed{tag::kRelay, "served vault to '{}' ({} bytes)"};
inline constexpr LogLine<1> kRelayClosedBeforePush{tag::kRelay, "'{}' closed before pushing back"};
inline constexpr LogLine<2> kRelayPushReceived{tag::kRelay,
                                               "received {} bytes back from '{}' — merging"};
inline constexpr LogLine<1> kRelayNoPush{tag::kRelay, "'{}' reported no changes to push back"};

inline constexpr LogLine<1> kSyncNotAVault{tag::kSync,
                                           "ignored a push that is not a vault file ({} bytes)"};
inline constexpr LogLine<0> kSyncOtherVault{
    tag::kSync,
    "ignored a push from a DIFFERENT vault — this desktop already has its own data (won't "
    "overwrite it)"};
inline constexpr LogLine<1> kSyncAdopted{
    tag::kSync,
    "adopted the phone's vault ({} items) — this desktop was empty; unlock with your phone's "
    "master password"};
inline constexpr LogLine<1> kSyncKeptOut{
    tag::kSync, "kept out {} entries of the push that do not open with this vault's key"};
inline constexpr LogLine<0> kSyncMergedOpen{tag::kSync,
                                            "applied phone changes to the open vault (merged)"};
inline constexpr LogLine<0> kSyncMergedOnDisk{
    tag::kSync, "saved phone's synced vault to disk (desktop locked)"};

}  // namespace lines

}  // namespace qv::sync_host
