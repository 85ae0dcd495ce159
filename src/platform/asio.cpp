// The socket library's own compiled parts, built once per tree for every
// file that includes it (the project builds it in its separate-compilation
// mode, see the top-level CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
