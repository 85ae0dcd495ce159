#include "listener.hpp"

#include "text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace qv::host {

namespace {

// The socket tables grow with the system's connections; a bound keeps a
// flood of them from costing the host more than this.
constexpr std::size_t kMaxTable = 64u << 20;

constexpr std::string_view kListenState = "0A";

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
// bytes, each read as a number of this machine; so the words compare with
// htonl() of the address's words.
bool accepts_loopback(std::string_view address) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (address.size() == 8) {
        const auto word = parse_hex32(address);
        return word && (*word == loopback || *word == 0);
    }
    if (address.size() != 32) {
        return false;
    }
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto word = parse_hex32(address.substr(i * 8, 8));
        if (!word) {
            return false;
        }
        words[i] = *word;
    }
    const bool wildcard = words == std::array<std::uint32_t, 4>{0, 0, 0, 0};
    const bool mapped = words == std::array<std::uint32_t, 4>{0, 0, htonl(0xFFFF), loopback};
    return wildcard || mapped;
}

// The space-separated fields of one row.
std::array<std::string_view, 8> fields_of(std::string_view row, std::size_t& count) {
    std::array<std::string_view, 8> fields{};
    count = 0;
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
    return fields;
}

// Walks one table; false when a matching listener of another user is in it.
bool scan(std::string_view table, std::uint16_t port, uid_t uid, bool& found) {
    // The first line names the columns.
    std::size_t at = table.find('\n');
    while (at != std::string_view::npos && at + 1 < table.size()) {
        const std::size_t start = at + 1;
        at = table.find('\n', start);
        const std::string_view row =
            table.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::size_t count = 0;
        const auto fields = fields_of(row, count);
        if (count < 8 || fields[3] != kListenState) {
            continue;
        }
        const std::string_view local = fields[1];
        const std::size_t colon = local.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto row_port = parse_hex32(local.substr(colon + 1));
        if (!row_port || *row_port != port || !accepts_loopback(local.substr(0, colon))) {
            continue;
        }
        const auto owner = parse_decimal(fields[7], UINT32_MAX);
        if (!owner || *owner != uid) {
            return false;
        }
        found = true;
    }
    return true;
}

std::optional<std::string> read_table(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() + static_cast<std::size_t>(got) > kMaxTable) {
            ::close(fd);
            if (got == 0) {
                return text;
            }
            return std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool listener_belongs_to(std::string_view tcp, std::string_view tcp6, std::uint16_t port,
                         uid_t uid) {
    bool found = false;
    return scan(tcp, port, uid, found) && scan(tcp6, port, uid, found) && found;
}

bool listener_is_ours(std::uint16_t port) {
    const auto tcp = read_table("/proc/net/tcp");
    if (!tcp) {
        return false;
    }
    // A system without IPv6 has no tcp6 table, and no IPv6 listener either.
    const auto tcp6 = read_table("/proc/net/tcp6");
    return listener_belongs_to(*tcp, tcp6.value_or(std::string()), port, ::getuid());
}

}  // namespace qv::host
