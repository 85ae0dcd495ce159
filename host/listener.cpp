#include "listener.hpp"

#include "descriptor.hpp"
#include "text.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qv::host {

namespace {

// One listening socket: its address as four 32-bit words of network-order
// bytes (IPv4 in the first word), its port and its owner.
struct Listener {
    bool v6 = false;
    std::array<std::uint32_t, 4> address{};
    std::uint16_t port = 0;
    std::optional<std::uint32_t> uid;  // none when it did not read: never ours
};

// The socket tables grow with the system's connections; a bound keeps a
// flood of them from costing the host more than this.
constexpr std::size_t kMaxTable = 64u << 20;

constexpr std::string_view kListenState = "0A";

bool accepts_loopback(const Listener& listener) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (!listener.v6) {
        return listener.address[0] == loopback || listener.address[0] == 0;
    }
    const bool wildcard = listener.address == std::array<std::uint32_t, 4>{0, 0, 0, 0};
    const bool mapped =
        listener.address == std::array<std::uint32_t, 4>{0, 0, htonl(0xFFFF), loopback};
    return wildcard || mapped;
}

bool all_ours(const std::vector<Listener>& listeners, std::uint16_t port, uid_t uid) {
    bool found = false;
    for (const Listener& listener : listeners) {
        if (listener.port != port || !accepts_loopback(listener)) {
            continue;
        }
        if (listener.uid != uid) {
            return false;
        }
        found = true;
    }
    return found;
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char ch : text) {
        std::uint32_t digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<std::uint32_t>(ch - '0');
        } else if (ch >= 'A' && ch <= 'F') {
            digit = static_cast<std::uint32_t>(ch - 'A' + 10);
        } else if (ch >= 'a' && ch <= 'f') {
            digit = static_cast<std::uint32_t>(ch - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = (value << 4) | digit;
    }
    return value;
}

// The kernel prints an address as the 32-bit words of its network-order
// bytes, each read as a number of this machine, which is how Listener
// keeps them.
bool parse_address(std::string_view text, Listener& listener) {
    if (text.size() != 8 && text.size() != 32) {
        return false;
    }
    listener.v6 = text.size() == 32;
    for (std::size_t i = 0; i * 8 < text.size(); ++i) {
        const auto word = parse_hex32(text.substr(i * 8, 8));
        if (!word) {
            return false;
        }
        listener.address[i] = *word;
    }
    return true;
}

// The space-separated fields of one row, at most eight.
std::size_t fields_of(std::string_view row, std::array<std::string_view, 8>& fields) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < fields.size()) {
        at = row.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(row.find(' ', at), row.size());
        fields[count++] = row.substr(at, end - at);
        at = end;
    }
    return count;
}

// The listening sockets of a /proc/net/tcp or tcp6 text; rows that do not
// read are left out.
void listeners_of_table(std::string_view table, std::vector<Listener>& out) {
    // The first line names the columns.
    std::size_t at = table.find('\n');
    while (at != std::string_view::npos && at + 1 < table.size()) {
        const std::size_t start = at + 1;
        at = table.find('\n', start);
        const std::string_view row =
            table.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::array<std::string_view, 8> fields{};
        if (fields_of(row, fields) < 8 || fields[3] != kListenState) {
            continue;
        }
        const std::string_view local = fields[1];
        const std::size_t colon = local.find(':');
        Listener listener;
        if (colon == std::string_view::npos || !parse_address(local.substr(0, colon), listener)) {
            continue;
        }
        const auto port = parse_hex32(local.substr(colon + 1));
        if (!port || *port > 0xFFFF) {
            continue;
        }
        listener.port = static_cast<std::uint16_t>(*port);
        if (const auto uid = parse_decimal(fields[7], UINT32_MAX)) {
            listener.uid = static_cast<std::uint32_t>(*uid);
        }
        out.push_back(listener);
    }
}

std::optional<std::string> read_table(const char* path) {
    const Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            return text;
        }
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxTable) {
            return std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The listening TCP sockets of one address family, asked of the kernel's
// socket-diagnostics interface. Unlike the /proc tables, which list every
// connection and every closed one still waiting out its time (thousands
// after a busy minute, each bridge request leaves one), the kernel walks
// only its listeners for this.
std::optional<std::vector<Listener>> listeners_by_netlink(std::uint8_t family) {
    const Descriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof ask)) {
        return std::nullopt;
    }
    std::vector<Listener> listeners;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        auto size = static_cast<unsigned>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, size);
             message = NLMSG_NEXT(message, size)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return listeners;
            }
            if (message->nlmsg_type == NLMSG_ERROR ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return std::nullopt;
            }
            inet_diag_msg socket_info;
            std::memcpy(&socket_info, NLMSG_DATA(message), sizeof socket_info);
            Listener listener;
            listener.v6 = socket_info.idiag_family == AF_INET6;
            std::memcpy(listener.address.data(), socket_info.id.idiag_src,
                        sizeof socket_info.id.idiag_src);
            if (!listener.v6) {
                listener.address[1] = listener.address[2] = listener.address[3] = 0;
            }
            listener.port = ntohs(socket_info.id.idiag_sport);
            listener.uid = socket_info.idiag_uid;
            listeners.push_back(listener);
        }
    }
}

}  // namespace

bool listener_belongs_to(std::string_view tcp, std::string_view tcp6, std::uint16_t port,
                         uid_t uid) {
    std::vector<Listener> listeners;
    listeners_of_table(tcp, listeners);
    listeners_of_table(tcp6, listeners);
    return all_ours(listeners, port, uid);
}

bool listener_is_ours(std::uint16_t port) {
    if (auto listeners = listeners_by_netlink(AF_INET)) {
        // A system without IPv6 answers nothing for it, and has no IPv6
        // listener either.
        if (const auto v6 = listeners_by_netlink(AF_INET6)) {
            listeners->insert(listeners->end(), v6->begin(), v6->end());
        }
        return all_ours(*listeners, port, ::getuid());
    }
    // Kernels without socket diagnostics still have the tables.
    const auto tcp = read_table("/proc/net/tcp");
    if (!tcp) {
        return false;
    }
    const auto tcp6 = read_table("/proc/net/tcp6");
    return listener_belongs_to(*tcp, tcp6.value_or(std::string()), port, ::getuid());
}

}  // namespace qv::host
