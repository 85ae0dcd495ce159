// Whose program listens on the bridge port. A bridge.txt outlives the
// program that wrote it, and any local program may take its port after
// that; the host hands the token and the browser's messages only to a
// listener of its own user.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string_view>

namespace qv::host {

// Over the texts of /proc/net/tcp and /proc/net/tcp6: true when at least one
// socket listens where a connection to 127.0.0.1:port can land (127.0.0.1,
// the IPv4 wildcard, the IPv6 wildcard or ::ffff:127.0.0.1) and every such
// socket belongs to `uid`.
bool listener_belongs_to(std::string_view tcp, std::string_view tcp6, std::uint16_t port,
                         uid_t uid);

// The same over this system's tables, for this process's user; false when
// the tables cannot be read.
bool listener_is_ours(std::uint16_t port);

}  // namespace qv::host
