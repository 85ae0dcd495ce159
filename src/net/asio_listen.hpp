// What the deadline-bound streams and the connection gate share of the
// socket library; private to this folder, so that no other header needs it.
#pragma once

#include "net/deadline_io.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string_view>

namespace qv::net {

IoError io_error(const boost::system::error_code& ec);

// Keeps the descriptor from the processes the program starts.
void set_cloexec(int fd);

// Opens, binds and listens, reusing the address at once after a restart.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                                    std::string_view address, std::uint16_t port);

}  // namespace qv::net
