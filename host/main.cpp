// quorvane-vault-host: started by a web browser as the extension's
// native-messaging host, with its standard input and output as the pipes.
// Whatever the browser passes on the command line is ignored.
#include "host.hpp"
#include "net/deadline_io.hpp"

#include <unistd.h>
#include <exception>

#ifdef QV_HOST_TEST_SEAMS
#include <cstdio>
#include <cstdlib>
#endif

namespace {

qv::host::Deadlines deadlines() {
    qv::host::Deadlines chosen;
#ifdef QV_HOST_TEST_SEAMS
    // Only the test build of the host reads this, so that a silent program
    // can be waited out in a fraction of a second: "connect,send,receive"
    // in milliseconds.
    if (const char* text = std::getenv("QV_HOST_TEST_DEADLINES_MS")) {
        long connect = 0, send = 0, receive = 0;
        if (std::sscanf(text, "%ld,%ld,%ld", &connect, &send, &receive) == 3) {
            chosen.connect = std::chrono::milliseconds(connect);
            chosen.send = std::chrono::milliseconds(send);
            chosen.receive = std::chrono::milliseconds(receive);
        }
    }
#endif
    return chosen;
}

}  // namespace

int main() {
    // A browser that closes its end makes the next write fail with EPIPE,
    // which ends the loop like any other failed write.
    qv::net::ignore_sigpipe();
    try {
        qv::host::host_main(STDIN_FILENO, STDOUT_FILENO, deadlines());
    } catch (const std::exception&) {
        // Out of memory for a frame: the host ends as it does for every
        // other failure of the browser's side, quietly.
    }
    return 0;
}
