// The addresses a phone is told about: this computer's address on the local
// network and the relay's. None of them fails: each has a fallback.
#pragma once

#include <string>
#include <string_view>

namespace qv::sync_host {

inline constexpr std::string_view kLoopbackIp = "127.0.0.1";

// The first IPv4 address of a network interface that is up and is not the
// loopback, in dotted decimal; "127.0.0.1" when there is none. Only the
// system's interface table is read: nothing is sent anywhere.
std::string local_lan_ip();

// The relay the desktop connects to: QUORVANE_RELAY, trimmed, when it is set
// to valid UTF-8 that is not only white space; otherwise the built-in relay
// address. Read afresh on every call.
std::string relay_url();

// The relay address put into pairing codes: QUORVANE_RELAY_PUBLIC by the
// same rule, otherwise relay_url().
std::string relay_public_url();

// The built-in relay address, set when the program is built.
std::string_view builtin_relay_url();

}  // namespace qv::sync_host
