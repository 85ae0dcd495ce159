#include <sys/resource.h>

#include "shell/desktop/program.hpp"

// desktop_main: the process entry.
int main(int argc, char** argv) {
    // A password manager's memory must never land on disk in a core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    return qv::shell::run(argc, argv);
}
