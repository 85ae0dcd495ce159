#include <sys/resource.h>

#include "net/deadline_io.hpp"
#include "shell/desktop/program.hpp"

// desktop_main: the process entry.
int main(int argc, char** argv) {
    // A password manager's memory must never land on disk in a core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A client of the bridge that goes away mid-reply must not end the
    // program.
    qv::net::ignore_sigpipe();
    return qv::shell::run(argc, argv);
}
