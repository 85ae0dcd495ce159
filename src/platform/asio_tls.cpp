// The compiled parts of the socket library's TLS and of its WebSocket
// protocol, for the relay's client and the tests' stand-in relay only, so
// that nothing else links the TLS library through them.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
