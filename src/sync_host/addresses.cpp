/*
 * Works out the local network address and the relay addresses from the interface table and the
 * environment, keeping no state between calls. The relay lookups form a chain: relay_public_url()
 * falls back to relay_url(), and that to the built-in address, so setting QUORVANE_RELAY alone
 * changes both.
 */
#include "sync_host/addresses.hpp"

#include "vault/base/unicode.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <optional>

#ifndef QV_RELAY_URL
#error "QV_RELAY_URL must name the built-in relay address"
#endif

namespace qv::sync_host {

namespace {

std::optional<std::string> relay_from_env(const char* name) {
    const char* value = std::getenv(name);
    // Invalid UTF-8 counts as unset, and is ruled out before the trimming reads the text.
    if (value == nullptr || !vault::is_valid_utf8(value)) {
        return std::nullopt;
    }
    const std::string_view trimmed = vault::trim_unicode_space(value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace

std::string_view builtin_relay_url() {
    return QV_RELAY_URL;
}

std::string local_lan_ip() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::string(kLoopbackIp);
    }
    std::string found(kLoopbackIp);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface entry may carry no address, so the null test has to come before the family
        // is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN];
        // If the conversion fails, the loop tries the next interface. Success leaves by break, not
        // return, so that the list is still freed.
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            found = text;
            break;
        }
    }
    ::freeifaddrs(list);
    return found;
}

std::string relay_url() {
    if (auto value = relay_from_env("QUORVANE_RELAY")) {
        return std::move(*value);
    }
    return std::string(builtin_relay_url());
}

std::string relay_public_url() {
    if (auto value = relay_from_env("QUORVANE_RELAY_PUBLIC")) {
        return std::move(*value);
    }
    return relay_url();
}

}  // namespace qv::sync_host
