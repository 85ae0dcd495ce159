/*
 * Checks that a port counts as the user's own only if the sockets that could take a loopback
 * connection to it belong to that user. The rule is first tested on made-up IPv4 and IPv6 socket
 * tables in the Linux kernel's text format, built by the helpers below. It is then tested on a
 * real socket as it is bound, set listening and closed.
 */
#include "listener.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

namespace {

using qv::host::listener_belongs_to;
using qv::host::listener_is_ours;

// Rows as this machine's kernel writes them (addresses of a little-endian
// machine: 127.0.0.1 is 0100007F).
std::string table(const std::string& rows) {
    return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
           "timeout inode\n" +
           rows;
}

// The local address and port are in hexadecimal, the state is a hexadecimal code and the uid is
// decimal. All are passed as text so that a case can put in a malformed value.
std::string row(const std::string& local, const std::string& state, const std::string& uid) {
    return "   0: " + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 4711 1 0000 100 0 0 10 0\n";
}

// Differs from row in the remote address, which takes 32 hexadecimal digits instead of 8.
std::string row6(const std::string& local, const std::string& state, const std::string& uid) {
    return "   0: " + local + " 00000000000000000000000000000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 4712 1 0000 100 0 0 10 0\n";
}

TEST(HostListener, BelongsOnlyToTheUsersOwnSocket) {
    // A socket on the IPv6 wildcard address can also take IPv4 connections, so one of another user
    // spoils the result even beside an own listener on 127.0.0.1.
    const std::string v6_any = "00000000000000000000000000000000";
    const std::string v6_mapped = "0000000000000000FFFF00000100007F";
    const struct {
        std::string tcp, tcp6;
        // True needs at least one matching listener, and none of another user. A matching row
        // whose uid is no number or too large gives false, while lines too broken to match are
        // passed over.
        bool ours;
    } cases[] = {
        {table(row("0100007F:1F90", "0A", "1000")), table(""), true},
        {table(row("0100007F:1F90", "0A", "1001")), table(""), false},
        {table(""), table(""), false},                                  // nobody listens
        {table(row("0100007F:1F91", "0A", "1000")), table(""), false},  // another port
        {table(row("0100007F:1F90", "01", "1001") + row("0100007F:1F90", "0A", "1000")), table(""),
         true},  // a connection of another user is no listener
        {table(row("00000000:1F90", "0A", "1000")), table(""), true},
        {table(row("00000000:1F90", "0A", "1001")), table(""), false},
        {table(row("0100A8C0:1F90", "0A", "1001") + row("0100007F:1F90", "0A", "1000")), table(""),
         true},  // 192.168.0.1 takes no loopback connection
        {table(row("0100007F:1F90", "0A", "1000")), table(row6(v6_any + ":1F90", "0A", "1001")),
         false},
        {table(""), table(row6(v6_mapped + ":1F90", "0A", "1000")), true},
        {table(""), table(row6(v6_mapped + ":1F90", "0A", "1001")), false},
        {table(row("0100007F:1F90", "0A", "1000")),
         table(row6("00000000000000000000000001000000:1F90", "0A", "1001")), true},  // ::1
        {table(row("0100007F:1F90", "0A", "x")), table(""), false},
        {table(row("0100007F:1F90", "0A", "99999999999")), table(""), false},
        {table("garbage\n\n   0: 0100007F\n" + row("0100007F:1F90", "0A", "1000")), table(""),
         true},
        {"no header and no rows", "", false},
    };
    for (const auto& c : cases) {
        // Port 8080 is 1F90 in the rows, so 1F91 is 8081. State 0A is listening and 01 is an
        // established connection.
        EXPECT_EQ(listener_belongs_to(c.tcp, c.tcp6, 8080, 1000), c.ours) << c.tcp << c.tcp6;
    }
}

TEST(HostListener, FindsThisProcesssOwnListener) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port stays 0 and the kernel picks a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Reads back the chosen port, which arrives in network byte order and is turned round below.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    EXPECT_FALSE(listener_is_ours(port));  // bound, not yet listening
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(listener_is_ours(port));
    ::close(fd);
    // With the socket closed nobody listens, so the answer must be false again; a result kept from
    // the call before would fail here.
    EXPECT_FALSE(listener_is_ours(port));
}

}  // namespace
